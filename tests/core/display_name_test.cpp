/*
 * Checks that DisplayName keeps valid UTF-8 paths, including an empty one, byte for byte, and
 * replaces a byte that does not decode with the UTF-8 encoding of U+FFFD.
 */
#include "dctlab/display_name.h"

#include <gtest/gtest.h>

namespace dctlab {
namespace {

TEST(DisplayName, DecodesUtf8NamesAndMarksBytesThatDoNotDecode)
{
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        { "/music/a.wav", "/music/a.wav" },
        { "/music/\xd0\xb7\xd0\xb2\xd1\x83\xd0\xba.wav",
            "/music/\xd0\xb7\xd0\xb2\xd1\x83\xd0\xba.wav" },
        { "caf\xe9.wav", "caf\xef\xbf\xbd.wav" }, // Latin-1 é: U+FFFD
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayName(c.path), c.shown) << c.path;
}

} // namespace
} // namespace dctlab
