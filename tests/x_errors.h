#pragma once
// X errors in a test program. The framework installs a handler that ignores X errors only in
// its own applications, and a host installs one of its own; a test program is neither, and the
// X library's default handler ends the process on the first harmless failed request (a window
// property the framework asks for before the window is mapped, for instance).

#include <dlfcn.h>

namespace test_support {

// Installs a handler that ignores X errors, as hosts do. The X library is the one the framework
// loads; its own headers are not needed for this one function.
inline bool ignoreXErrorsLikeAHost()
{
    using Handler = int (*)(void* display, void* event);
    void* library = dlopen("libX11.so.6", RTLD_LAZY);
    if (library == nullptr)
        return false;
    auto setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(library, "XSetErrorHandler"));
    if (setHandler == nullptr)
        return false;
    setHandler([](void*, void*) { return 0; });
    return true;
}

} // namespace test_support
