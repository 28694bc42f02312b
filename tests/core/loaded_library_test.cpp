/*
 * Opens a shared library at run time, binds functions by name, and checks both the working
 * pointers and the error texts. The tests go through open, bind and complete in that order: the
 * outcome of bind is not looked at, and complete() is where a missing function shows.
 */
#include "core/loaded_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

TEST(LoadedLibrary, binds_functions_that_work_like_the_linked_ones) {
    auto library = core::LoadedLibrary::open("libz.so.1", "the compression library");
    ASSERT_TRUE(library.ok()) << library.error();
    // decltype takes the signature from zlib.h without calling the linked function, so calls
    // through the pointer are type-checked.
    decltype(&::zlibVersion) version = nullptr;
    decltype(&::crc32) checksum = nullptr;
    library->bind("zlibVersion", version);
    library->bind("crc32", checksum);
    ASSERT_TRUE(library->complete().ok());
    EXPECT_EQ(std::string(version()), ZLIB_VERSION);
    const unsigned char text[] = "123456789";
    EXPECT_EQ(checksum(0, text, 9), 0xCBF43926UL);  // the CRC-32 check value
}

TEST(LoadedLibrary, names_what_is_missing) {
    struct Case {
        const char* soname;
        const char* function;  // bound when the library opens
        std::string error_start;
    };
    const Case cases[] = {
        {"libhub-no-such-library.so.7", nullptr,
         "could not load the test library (libhub-no-such-library.so.7): "},
        {"libz.so.1", "hub_no_such_function", "could not load the test library (libz.so.1): it has no hub_no_such_function"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        auto library = core::LoadedLibrary::open(c.soname, "the test library");
        std::string error;
        if (!library.ok()) {
            error = library.error();
        } else {
            void (*slot)() = nullptr;
            // The missing name sits between two that exist, so a later bind that succeeds must not
            // hide the earlier failure.
            library->bind("zlibVersion", slot);
            library->bind(c.function, slot);
            library->bind("crc32", slot);
            const auto completed = library->complete();
            ASSERT_FALSE(completed.ok());
            error = completed.error();
        }
        // Only this prefix is fixed; the text after it is not compared.
        EXPECT_EQ(error.substr(0, c.error_start.size()), c.error_start) << error;
    }
}

}  // namespace
