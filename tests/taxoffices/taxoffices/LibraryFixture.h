/*
 * Opens the built library once for a test suite and gives the tests typed access to its exports.
 * Suites derived from this class share the handle, which is valid between suite set-up and
 * tear-down.
 */
#pragma once
// The built Urvena.D32, loaded once per test suite as a host loads it, with its exports by name.
#include "taxoffices/Text.h"
#include "taxoffices/Urvena.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

class UrvenaLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test;
        // RTLD_LOCAL keeps the library's symbols out of the global scope.
        handle = dlopen(URVENA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    static void TearDownTestSuite() { dlclose(handle); }

    template <class F>
    static F fn(const char* name)
    {
        void* p = dlsym(handle, name);
        EXPECT_NE(p, nullptr) << name;
        // The cast is unchecked, so F must match the export's real signature exactly.
        return reinterpret_cast<F>(p);
    }

    using WideFn = void (*)(char16_t**, const char16_t*);
    using NarrowFn = void (*)(char**, const char*);
    using ShortFn = void (*)(unsigned char*, const unsigned char*);

    static std::u16string wide(const char* name, const std::string& utf8)
    {
        char16_t* result = nullptr;
        fn<WideFn>(name)(&result, urvena::fromUtf8(utf8).c_str());
        // Copied before the library's buffer is freed; null becomes an empty string.
        std::u16string out = result ? result : u"";
        fn<void (*)(char16_t*)>("UrvenaFreeWS")(result);
        return out;
    }

    static inline void* handle = nullptr;
};

