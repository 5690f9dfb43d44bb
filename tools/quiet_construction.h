#pragma once
// The processor prints its build report to standard output each time it is constructed. The
// tools keep their standard output for their results, so they construct processors (and what
// holds one) through this, which sends that report to /dev/null.

#include <cstdio>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>

namespace tarnova {

// Sends standard output (the C stream, the C++ stream and the file descriptor under both) to
// /dev/null for its lifetime. When /dev/null cannot be opened, output stays where it is.
class StandardOutputSilenced {
public:
    StandardOutputSilenced()
    {
        flush();
        saved = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && devNull >= 0)
            silenced = dup2(devNull, STDOUT_FILENO) >= 0;
        if (devNull >= 0)
            close(devNull);
    }

    ~StandardOutputSilenced()
    {
        flush();
        if (silenced)
            dup2(saved, STDOUT_FILENO);
        if (saved >= 0)
            close(saved);
    }

    StandardOutputSilenced(const StandardOutputSilenced&) = delete;
    StandardOutputSilenced& operator=(const StandardOutputSilenced&) = delete;

private:
    static void flush()
    {
        std::fflush(stdout);
        std::cout.flush();
    }

    int saved = -1;
    bool silenced = false;
};

// Constructs whatever `construct` returns without its build report on standard output.
template <typename Construct>
auto constructQuietly(Construct&& construct)
{
    const StandardOutputSilenced silenced;
    return construct();
}

} // namespace tarnova
