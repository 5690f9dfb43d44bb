#pragma once
// Shared by the test programs. A throw-away home folder: constructing a processor creates its
// preset folder below the documents folder ($HOME/Documents unless
// $HOME/.config/user-dirs.dirs says otherwise), and a test must never touch the real one. And,
// for the DSP records, the arenas (arena.h) and blocks of channels over plain vectors
// (channels.h).

#include "arena.h"
#include "channels.h"
#include "message_loop.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

namespace test_support {

// An environment variable set for this object's lifetime; afterwards it holds what it held
// before, or is unset again when it was not set.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* variable, const juce::String& value)
        : name(variable)
    {
        if (const char* old = std::getenv(variable))
            previous = std::string(old);
        setenv(variable, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            setenv(name.c_str(), previous->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

// What a shell command printed on standard output, and its exit code (-1 when it could not be
// started or did not exit normally).
struct ShellOutput {
    int exitCode = -1;
    std::string out;
};

inline ShellOutput runShellCommand(const std::string& command)
{
    ShellOutput result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        result.out.append(chunk, got);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Ends the whole test program with a failure, instead of letting it hang, when the code run
// during this object's lifetime has not returned after `seconds`. Not a measure of speed: the
// bound is far above what the code needs even under a sanitizer on a loaded machine.
class Watchdog {
public:
    explicit Watchdog(std::string whatRuns, int seconds = 120)
        : what(std::move(whatRuns)),
          thread([this, seconds] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!finished.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) {
                  std::fprintf(stderr, "watchdog: %s did not return within %d s\n", what.c_str(), seconds);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
        thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string what;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
};

// A new empty folder in the temporary directory, named from `prefix`. mkdtemp picks the name and
// creates the folder in one step, so test programs running side by side never share (and then
// delete) each other's folders.
inline juce::File makeUniqueTemporaryFolder(const char* prefix)
{
    const juce::File temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    std::string pattern = temp.getChildFile(juce::String(prefix) + "-XXXXXX").getFullPathName().toStdString();
    const char* created = mkdtemp(pattern.data());
    EXPECT_NE(created, nullptr) << pattern;
    return created != nullptr ? juce::File(juce::String(created)) : juce::File();
}

// Sets a file size limit for the process while it exists; writing past it fails (the signal it
// would raise is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit old {};
    void (*previousHandler)(int) = nullptr;
};

// HOME, and the configuration folder XDG_CONFIG_HOME inside it, pointing at a fresh empty
// folder in the temporary directory for this object's lifetime; afterwards the folder is
// deleted and both variables are as they were.
class TemporaryHome {
public:
    explicit TemporaryHome(const char* prefix = "tarnova-home")
        : folder(makeUniqueTemporaryFolder(prefix)),
          home("HOME", folder.getFullPathName()),
          config("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName())
    {
    }

    ~TemporaryHome() { folder.deleteRecursively(); }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const juce::File& path() const { return folder; }

private:
    juce::File folder;
    ScopedEnvironmentVariable home;
    ScopedEnvironmentVariable config;
};

// One temporary home for a whole test program, for programs whose tests all construct
// processors. Registered with useTemporaryHomeForTheWholeProgram().
class TemporaryHomeEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        home.emplace();
        ASSERT_TRUE(home->path().isDirectory());
    }
    void TearDown() override { home.reset(); }

private:
    std::optional<TemporaryHome> home;
};

// At namespace scope: `const auto* const temporaryHome = useTemporaryHomeForTheWholeProgram();`
inline testing::Environment* useTemporaryHomeForTheWholeProgram()
{
    return testing::AddGlobalTestEnvironment(new TemporaryHomeEnvironment);
}

// JUCE's ranges assert on a normalised value outside 0..1, NaN included; a host's value
// reaches them unchecked, and a release build (a host's) carries on. While this exists, those
// assertions are passed over; every other message goes to the logger that was there.
class OutOfRangeAssertionsPassed : public juce::Logger {
public:
    OutOfRangeAssertionsPassed() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~OutOfRangeAssertionsPassed() override { juce::Logger::setCurrentLogger(previous); }

private:
    void logMessage(const juce::String& message) override
    {
        if (!message.contains("juce_NormalisableRange.h") && previous != nullptr)
            previous->writeToLog(message);
    }
    juce::Logger* previous;
};

} // namespace test_support
