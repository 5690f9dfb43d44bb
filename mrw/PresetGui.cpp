#include "mrw/PresetGui.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace mrw {

namespace {

#if JUCE_LINUX || JUCE_BSD
// The openers the framework tries for a folder, in its order; the folder is the script's first
// argument, so no character of its path means anything to the shell.
constexpr const char* openFolderScript =
    "xdg-open \"$1\" || /etc/alternatives/x-www-browser \"$1\" || firefox \"$1\" || mozilla \"$1\""
    " || google-chrome \"$1\" || chromium-browser \"$1\" || opera \"$1\" || konqueror \"$1\"";
#endif

// What a secondary click on the name opens is named as the user's desktop calls it.
#if JUCE_MAC
constexpr const char* nameHelp = "Show preset browser. Right-click / CTRL-click to reveal in Finder. Scroll for prev/next";
#else
constexpr const char* nameHelp = "Show preset browser. Right-click / CTRL-click to reveal in file manager. Scroll for prev/next";
#endif

} // namespace

void revealInFileManager(const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD
    const juce::File folder = file.isDirectory() ? file : file.getParentDirectory();
    if (!folder.isDirectory())
        return;
    // Everything is made before forking: a child of a process with threads may only make calls
    // that are safe in a signal handler (setsid, fork, execve, _exit) until it has run execve.
    const std::string path = folder.getFullPathName().toStdString();
    const char* const arguments[] = { "/bin/sh", "-c", openFolderScript, "sh", path.c_str(), nullptr };
    const pid_t child = fork();
    if (child == 0) {
        setsid(); // out of the host's session and process group, as the framework's opener is
        if (fork() == 0)
            execve(arguments[0], const_cast<char* const*>(arguments), environ);
        _exit(0); // the child, and the grandchild should execve fail
    }
    // The child ends at once; waiting for it is what keeps it from staying behind as defunct.
    if (child > 0)
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
#else
    file.revealToUser();
#endif
}

PresetGui::PresetGui(Presets& p)
    : presets(p), browser(p)
{
    nameButton.setTooltip(nameHelp);
    previousButton.setTooltip("Load previous preset");
    nextButton.setTooltip("Load next preset");
    saveButton.setTooltip("Save preset...");
    deleteButton.setTooltip("Delete current preset...");

    nameButton.value.referTo(presets.presetNameValue);

    nameButton.onClick = [this] {
        browser.showAt(browserBounds, PresetBrowserComponent::browseAction, browserScale);
    };
    nameButton.onPopupMenuClick = [this] {
        const auto current = presets.currentPresetFile;
        reveal(current.existsAsFile() ? current : presets.options.directory);
    };
    // A step up loads the previous preset, a step down the next.
    nameButton.onWheel = [this](bool up) { presets.loadPresetRelativeToCurrent(up ? -1 : 1); };
    saveButton.onClick = [this] {
        browser.showAt(browserBounds, PresetBrowserComponent::saveAction, browserScale);
    };
    deleteButton.onClick = [this] {
        browser.showAt(browserBounds, PresetBrowserComponent::deleteAction, browserScale);
    };
    previousButton.onClick = [this] { presets.loadPresetRelativeToCurrent(-1); };
    nextButton.onClick = [this] { presets.loadPresetRelativeToCurrent(1); };

    // "<" and ">" draw as one pair.
    previousButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    nextButton.setConnectedEdges(juce::Button::ConnectedOnLeft);

    // A click leaves the keyboard alone: a button holding it would take Return and Space (a
    // second click, or the host's play key) from whoever should have them.
    for (juce::Button* button :
         std::initializer_list<juce::Button*> { &nameButton, &previousButton, &nextButton, &saveButton, &deleteButton }) {
        button->setWantsKeyboardFocus(false);
        button->setMouseClickGrabsKeyboardFocus(false);
    }
}

PresetGui::~PresetGui() = default;

} // namespace mrw
