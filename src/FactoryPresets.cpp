#include "FactoryPresets.h"

#include "FactoryPresetData.h"

#include <atomic>

#if JUCE_WINDOWS
 #include <process.h>
#else
 #include <unistd.h>
#endif

namespace {

// Names the temporary file beside target so that no two writers ever share one, whether they
// are threads of one host or several hosts opening projects at once: the process id keeps
// processes apart, the counter keeps the writers of one process apart, and the random part
// guards against a file left behind by a process that died with the same id.
juce::File uniqueTemporarySibling(const juce::File& target)
{
    static std::atomic<juce::uint64> writersSoFar { 0 };
   #if JUCE_WINDOWS
    const auto processId = static_cast<juce::int64>(_getpid());
   #else
    const auto processId = static_cast<juce::int64>(getpid());
   #endif
    const auto name = "." + target.getFileName() + ".tmp-" + juce::String(processId) + "-"
                      + juce::String(static_cast<juce::int64>(++writersSoFar)) + "-"
                      + juce::Uuid().toString().substring(0, 12);
    return target.getSiblingFile(name);
}

// Writes the bytes whole into a file of its own beside target and renames it over target, so
// that a reader or a concurrent writer only ever sees a missing file or a complete one. The
// temporary file is removed in every case when this returns.
void writeWhole(const juce::File& target, const char* data, int size)
{
    const juce::TemporaryFile temporary(target, uniqueTemporarySibling(target));
    {
        juce::FileOutputStream out(temporary.getFile(), 8192);
        if (!out.openedOk())
            return;
        if (!out.write(data, static_cast<size_t>(size)))
            return;
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    // One rename: on this platform a failure (the target is a folder, say) does not go away
    // by trying again.
    temporary.getFile().replaceFileIn(target);
}

} // namespace

void installFactoryPresets(const juce::File& presetDirectory)
{
    namespace resources = tarnova::factory_presets;

    const auto folder = presetDirectory.getChildFile("Factory").getChildFile("0");
    folder.createDirectory();
    if (!folder.isDirectory())
        return;

    for (int i = 0; i < resources::namedResourceListSize; ++i) {
        const auto target = folder.getChildFile(resources::originalFilenames[i]);
        // A file that is there stays as it is: the user may have edited it.
        if (target.existsAsFile())
            continue;
        int size = 0;
        const char* data = resources::getNamedResource(resources::namedResourceList[i], size);
        if (data != nullptr && size != 0)
            writeWhole(target, data, size);
    }
}
