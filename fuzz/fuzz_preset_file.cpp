// Each input is the content of a preset file in the user's category, loaded by the instance's
// preset manager the way the preset bar and the browser load one.

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

const juce::File& presetFile()
{
    static const juce::File file = [] {
        const auto folder = fuzz_support::processor().presets.options.directory.getChildFile("User");
        folder.createDirectory();
        return folder.getChildFile("Fuzzed.tarnova");
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    presetFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Written with plain calls: the framework's file writing is not what is under test.
    const int fd = open(presetFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
    const fuzz_support::RunningAnInput running;
    fuzz_support::processor().presets.loadPreset(presetFile());
    return 0;
}
