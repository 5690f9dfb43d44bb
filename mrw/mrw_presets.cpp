#include "mrw/mrw_presets.h"

#include "mrw/XmlReading.h"

#include <algorithm>
#include <atomic>
#include <climits>

#if JUCE_WINDOWS
 #include <process.h>
#else
 #include <unistd.h>
#endif

namespace mrw {

namespace {

constexpr const char* allCategory = "[All]";
constexpr const char* factoryCategory = "Factory";
constexpr const char* userCategory = "User";

// A state document's parameter elements and the attribute naming their parameter.
constexpr const char* parameterTag = "PARAMETER";
constexpr const char* idAttribute = "id";

// Notifications come from the render thread too: the table of last values must not lock.
static_assert(std::atomic<float>::is_always_lock_free);

// How often the modified mark is brought up to date: 20 times a second.
constexpr int markTimerPeriodMs = 50;

// Parameter changes are ignored until the timer has ticked this often after a load, save or
// mark (50 to 100 ms), so that a load's own parameter changes do not mark the preset modified.
constexpr uint64_t ticksBeforeChangesCount = 2;

// The directory search returns entries in whatever order the file system keeps them; sorting
// by name gives every machine the same order. Natural order ("Mix 2" before "Mix 10"), letter
// case ignored, ties broken with case so that the order is total.
bool comesBefore(const juce::String& a, const juce::String& b)
{
    const int natural = a.compareNatural(b, false);
    return natural != 0 ? natural < 0 : a.compare(b) < 0;
}

// Moves every exact match of name to the front, once; nothing happens when there is none.
void moveToFront(juce::StringArray& names, const juce::String& name)
{
    if (!names.contains(name, false))
        return;
    names.removeString(name, false);
    names.insert(0, name);
}

// A preset file that parses and holds at least one parameter element (tag in any letter case,
// as the processor reads it) is a state document; anything else would load nothing and must
// not be reported as loaded.
bool isStateDocument(const juce::XmlElement& xml)
{
    for (auto* child : xml.getChildIterator())
        if (child->getTagName().equalsIgnoreCase(parameterTag))
            return true;
    return false;
}

// The entry called `name` directly inside `folder`. Joined by hand: the framework's getChildFile
// would take a name starting with "~" as a home folder and one starting with "/" as a path of
// its own. No file for a name that is empty, "." or "..", or holds a path separator.
juce::File entryInside(const juce::File& folder, const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsChar('/'))
        return {};
    const juce::File entry(folder.getFullPathName() + juce::File::getSeparatorString() + name);
    return entry.getParentDirectory() == folder ? entry : juce::File();
}

// Value trees have nothing that matches a text element (the framework asserts on one), and a
// state document is read from attributes only: text anywhere in a preset is dropped before the
// conversion. The reader's nesting limit bounds the recursion.
void dropText(juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        dropText(*child);
}

// Buffer of the file stream, as the framework's whole-file writing uses.
constexpr size_t writeBufferSize = 16384;

// The longest file name where the file system cannot be asked (POSIX's NAME_MAX on Linux).
constexpr int usualLongestFileName = 255;

// Hex digits of each part of a temporary file's name.
constexpr int temporaryNamePartDigits = 8;

// Names the temporary file beside target so that no two writers ever share one, whether they
// are threads of one host or several hosts opening projects at once: the process id keeps
// processes apart, the counter keeps the writers of one process apart, and the random part
// guards against a file left behind by a process that died with the same id. Every part has a
// fixed width, so the name is 29 bytes whatever the target's name.
juce::File temporarySibling(const juce::File& target)
{
    static std::atomic<juce::uint32> writersSoFar { 0 };
   #if JUCE_WINDOWS
    const auto processId = static_cast<juce::uint32>(_getpid());
   #else
    const auto processId = static_cast<juce::uint32>(getpid());
   #endif
    const auto part = [](juce::uint32 n) {
        return juce::String::toHexString(static_cast<juce::int64>(n)).paddedLeft('0', temporaryNamePartDigits);
    };
    const auto random = juce::Uuid().toString().substring(0, temporaryNamePartDigits);
    return target.getSiblingFile("." + part(processId) + part(++writersSoFar) + random + ".tmp");
}

} // namespace

WriteResult replaceFileWhole(const juce::File& target, const void* data, size_t size)
{
    const juce::TemporaryFile temporary(target, temporarySibling(target));
    {
        juce::FileOutputStream stream(temporary.getFile(), writeBufferSize);
        if (!stream.openedOk())
            return WriteResult::notWritten;
        const bool accepted = stream.write(data, size);
        stream.flush();
        if (!accepted || stream.getStatus().failed())
            return WriteResult::notWritten;
    }
    if (temporary.getFile().getSize() != static_cast<juce::int64>(size))
        return WriteResult::notWritten;
    // One rename: on this platform a failure (the target is a folder, say) does not go away
    // by trying again.
    return temporary.getFile().replaceFileIn(target) ? WriteResult::written : WriteResult::notMoved;
}

int longestFileName(const juce::File& folder)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused(folder);
    return usualLongestFileName;
   #else
    const long longest = pathconf(folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return longest > 0 && longest < INT_MAX ? static_cast<int>(longest) : usualLongestFileName;
   #endif
}

Presets::Presets(Options o)
    : options(std::move(o))
{
    options.directory.createDirectory();
    if (options.processor != nullptr)
        options.processor->addListener(this);
    rememberParameterValues();
    startTimer(markTimerPeriodMs);
}

Presets::~Presets()
{
    if (options.processor != nullptr)
        options.processor->removeListener(this);
    // Stopped here rather than by the timer base: hosts may destroy an instance on a thread
    // other than the message thread, and a timer must not be running when its base goes.
    stopTimer();
}

juce::StringArray Presets::getCategories() const
{
    juce::StringArray names;
    for (const auto& folder : options.directory.findChildFiles(juce::File::findDirectories, false, "*"))
        names.add(folder.getFileName());
    std::sort(names.begin(), names.end(), comesBefore);

    moveToFront(names, userCategory);
    moveToFront(names, factoryCategory);
    names.insert(0, allCategory);
    return names;
}

juce::Array<Presets::Preset> Presets::getPresetsInCategory(juce::String category) const
{
    // A category is a folder name, never a path: the lookup stays inside the preset folder.
    const auto folder = category == allCategory ? options.directory : entryInside(options.directory, category);
    if (folder == juce::File())
        return {};
    // No cycles: a symbolic link back up the tree must not make the search endless.
    auto files = folder.findChildFiles(juce::File::findFiles, true, "*." + options.fileExtension,
                                       juce::File::FollowSymlinks::noCycles);
    std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return comesBefore(a.getFullPathName(), b.getFullPathName());
    });

    juce::Array<Preset> presets;
    for (const auto& file : files)
        // Hidden files are no presets (a save refuses such names): a temporary file, say, that
        // a writer killed half-way left behind.
        if (!file.getFileName().startsWithChar('.'))
            presets.add({ file.getFileNameWithoutExtension(), file });
    return presets;
}

Presets::Preset Presets::getCurrentPreset() const
{
    return { currentPresetFile.getFileNameWithoutExtension(),
             currentPresetFile.existsAsFile() ? currentPresetFile : options.directory };
}

juce::File Presets::getUserPresetFileWithName(const juce::String& name) const
{
    // The name comes from the user: it must name a file in the "User" folder and nowhere else.
    // A leading dot also covers "." and ".." (and would make a hidden file).
    if (name.isEmpty() || name.startsWithChar('.') || name.containsChar('\\'))
        return {};
    // The extension is appended, so "Mix 1.5" keeps its ".5".
    return entryInside(options.directory.getChildFile(userCategory), name + "." + options.fileExtension);
}

void Presets::loadPreset(juce::File file)
{
    tryLoadPreset(file);
}

bool Presets::tryLoadPreset(const juce::File& file)
{
    if (!file.existsAsFile())
        return false;

    // A file that cannot be read, is too large or does not parse gives no element.
    const auto xml = readXmlFile(file).element;
    if (xml == nullptr || !isStateDocument(*xml))
        return false;

    if (!options.setState)
        return false;

    dropText(*xml);
    // The session's parameters stay as they are: their elements go before the state is applied.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;) {
        auto* next = child->getNextElement();
        if (child->getTagName().equalsIgnoreCase(parameterTag)
            && options.sessionParameterIds.contains(child->getStringAttribute(idAttribute), false))
            xml->removeChildElement(child, true);
        child = next;
    }
    const bool modified = options.setState(juce::ValueTree::fromXml(*xml));
    currentPresetFile = file;
    presetChanged(modified);
    return true;
}

void Presets::loadPresetRelativeToCurrent(int delta)
{
    // Every preset once, in the order the "[All]" list shows them, so that previous and next
    // reach each neighbour once and wrap around at both ends.
    juce::Array<juce::File> files;
    for (const auto& preset : getPresetsInCategory(allCategory))
        files.add(preset.file);

    const int n = files.size();
    if (n == 0)
        return;

    // Stepping goes from the current preset, or after a delete from where the deleted one was.
    const juce::File place = currentPresetFile != juce::File() ? currentPresetFile : lastPresetFile;
    // The exact path first; on a case-sensitive file system two files may differ only in case.
    int position = files.indexOf(place);
    if (position < 0 && place != juce::File()) {
        for (int i = 0; i < n; ++i) {
            if (files[i].getFullPathName().equalsIgnoreCase(place.getFullPathName())) {
                position = i;
                break;
            }
        }
    }
    // A place no longer in the list (its file was deleted) lies between the entries the list's
    // order puts before and after it: the step forward starts from the last entry before it,
    // the step back from the first entry after it.
    if (position < 0 && place != juce::File()) {
        int before = 0;
        while (before < n && comesBefore(files[before].getFullPathName(), place.getFullPathName()))
            ++before;
        position = delta > 0 ? before - 1 : before;
    }

    const auto wrap = [n](int64_t p) { return static_cast<int>(((p % n) + n) % n); };
    // A file that does not load is passed over in the direction of the step; each entry is
    // tried at most once.
    const int direction = delta < 0 ? -1 : 1;
    int64_t candidate = static_cast<int64_t>(position) + delta;
    for (int attempt = 0; attempt < n; ++attempt, candidate += direction)
        if (tryLoadPreset(files[wrap(candidate)]))
            return;
}

void Presets::presetChanged(bool modified)
{
    if (currentPresetFile != juce::File())
        lastPresetFile = currentPresetFile;
    const auto name = currentPresetFile.getFileNameWithoutExtension();
    const juce::String prefix = name.isNotEmpty() && modified ? modifiedMarker : " ";
    presetNameValue = prefix + name;
    parameterChanged = false;
    ticksSinceChange = 0;
}

void Presets::audioProcessorParameterChanged(juce::AudioProcessor*, int parameterIndex, float)
{
    // Hosts and format layers notify values that did not change (an LV2 layer sets the bypass
    // from the host's "enabled" port on every block, a preparation reports every value): only a
    // notification that leaves the parameter holding another value than at its last one is a
    // change. The held value, not the notified one: a parameter with steps rounds what it is
    // given, and a later report sends the rounded value. An index outside the table counts as
    // a change.
    if (parameterIndex >= 0 && parameterIndex < lastValueCount) {
        if (sessionParameters[static_cast<size_t>(parameterIndex)])
            return;
        const float held = options.processor->getParameters().getUnchecked(parameterIndex)->getValue();
        if (lastValues[static_cast<size_t>(parameterIndex)].exchange(held) == held)
            return;
    }
    if (ticksSinceChange >= ticksBeforeChangesCount)
        parameterChanged.exchange(true);
}

void Presets::rememberParameterValues()
{
    if (lastValues != nullptr || options.processor == nullptr)
        return;
    const auto& parameters = options.processor->getParameters();
    if (parameters.isEmpty())
        return;
    lastValues = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(parameters.size()));
    sessionParameters = std::make_unique<bool[]>(static_cast<size_t>(parameters.size()));
    for (int i = 0; i < parameters.size(); ++i) {
        lastValues[static_cast<size_t>(i)].store(parameters[i]->getValue());
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(parameters[i]);
        sessionParameters[static_cast<size_t>(i)] =
            withId != nullptr && options.sessionParameterIds.contains(withId->paramID, false);
    }
    lastValueCount = parameters.size();
}

void Presets::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) {}

void Presets::timerCallback()
{
    ++ticksSinceChange;
    bool expected = true;
    if (parameterChanged.compare_exchange_strong(expected, false))
        presetChanged(true);
}

} // namespace mrw
