#pragma once
// The in-house DSP library: plain records and free functions, single precision, all memory
// from the arena. This header pulls in every record and holds the library's compile-time
// configuration and the build report that the plug-in prints at construction.

#include "buffer.h"
#include "curve.h"
#include "delay.h"
#include "diffuse.h"
#include "filter.h"
#include "mix.h"
#include "note_values.h"

#include <cstdio>

// Operating system.
#if defined(_WIN32)
#define MW_OS_WINDOWS 1
#else
#define MW_OS_WINDOWS 0
#endif
#if defined(__APPLE__)
#define MW_OS_MACOS 1
#else
#define MW_OS_MACOS 0
#endif
#if defined(__linux__)
#define MW_OS_LINUX 1
#else
#define MW_OS_LINUX 0
#endif
#if defined(__EMSCRIPTEN__)
#define MW_OS_EMSCRIPTEN 1
#else
#define MW_OS_EMSCRIPTEN 0
#endif

// Compiler.
#if defined(_MSC_VER) && !defined(__clang__)
#define MW_COMPILER_MSVC 1
#else
#define MW_COMPILER_MSVC 0
#endif
#if defined(__clang__)
#define MW_COMPILER_CLANG 1
#else
#define MW_COMPILER_CLANG 0
#endif

// Architecture and SIMD.
#if defined(__x86_64__) || defined(_M_X64)
#define MW_ARCH_X64 1
#else
#define MW_ARCH_X64 0
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
#define MW_ARCH_ARM64 1
#else
#define MW_ARCH_ARM64 0
#endif
#if defined(__ARM_NEON)
#define MW_SIMD_ARM_NEON 1
#else
#define MW_SIMD_ARM_NEON 0
#endif

// Debugging aids: active only in debug builds.
#if defined(NDEBUG)
#define MW_DEBUG 0
#else
#define MW_DEBUG 1
#endif

#if MW_COMPILER_MSVC
#define MW_DEBUG_BREAK() (__debugbreak())
#elif MW_COMPILER_CLANG
#define MW_DEBUG_BREAK() (__builtin_debugtrap())
#else
#define MW_DEBUG_BREAK() (__builtin_trap())
#endif

#if MW_DEBUG
#define MW_ASSERT(condition) (do { if (!(condition)) MW_DEBUG_BREAK(); } while (false))
#else
#define MW_ASSERT(condition) (do { ; } while (false))
#endif

#ifndef MW_PROFILER_ENABLE
#define MW_PROFILER_ENABLE 0
#endif

#define MW_STRINGIFY_EXPANDED(...) MW_STRINGIFY(__VA_ARGS__)
#define MW_STRINGIFY(...) #__VA_ARGS__

// One build-report line: "[file:line]  message".
#define MW_LOG(format, ...) std::printf("[%s:%d]  " format "\n", __FILE__, __LINE__, ##__VA_ARGS__)

namespace morrowick {

// Prints the build timestamp and the library's compile-time configuration, one line each.
inline void print_build_report()
{
    MW_LOG("Build timestamp: %s %s", __DATE__, __TIME__);
    MW_LOG("Context:");
    MW_LOG("    MW_OS_WINDOWS = %d MW_OS_MACOS = %d MW_OS_LINUX = %d MW_OS_EMSCRIPTEN = %d -- size_t is %d bits",
           MW_OS_WINDOWS, MW_OS_MACOS, MW_OS_LINUX, MW_OS_EMSCRIPTEN, (int) (sizeof(size_t) * 8));
    MW_LOG("    MW_COMPILER_MSVC = %d MW_COMPILER_CLANG = %d", MW_COMPILER_MSVC, MW_COMPILER_CLANG);
    MW_LOG("    MW_ARCH_X64 = %d MW_ARCH_ARM64 = %d", MW_ARCH_X64, MW_ARCH_ARM64);
    MW_LOG("    MW_SIMD_ARM_NEON = %d", MW_SIMD_ARM_NEON);
    MW_LOG("    MW_DEBUG = %d", MW_DEBUG);
    MW_LOG("    MW_ASSERT = %s", MW_STRINGIFY_EXPANDED(MW_ASSERT(x)));
    MW_LOG("    MW_DEBUG_BREAK = %s", MW_STRINGIFY_EXPANDED(MW_DEBUG_BREAK()));
    MW_LOG("Features");
    MW_LOG("    MW_PROFILER_ENABLE = %d", MW_PROFILER_ENABLE);
    MW_LOG("");
}

} // namespace morrowick
