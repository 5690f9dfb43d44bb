// Whether two ranges of samples share memory: the check that decides if two channels may be
// run side by side.

#include "morrowick/buffer.h"

#include <gtest/gtest.h>

using morrowick::buffer_ranges_apart;

namespace {

struct RangeCase {
    const char* what;
    int a_start;
    int a_count;
    int b_start;
    int b_count;
    bool apart;
};

TEST(BufferRangesApart, DecidesFromStartsAndCounts)
{
    // Ranges inside one array, given as offsets in floats.
    const RangeCase cases[] = {
        { "b right after a", 0, 4, 4, 4, true },
        { "b overlaps a's last sample", 0, 4, 3, 4, false },
        { "a right after b", 8, 4, 4, 4, true },
        { "a starts at b's last sample", 7, 4, 4, 4, false },
        { "same start", 2, 3, 2, 3, false },
        { "a inside a longer b", 5, 2, 4, 8, false },
        { "long a reaches a short b", 0, 8, 6, 1, false },
        { "short b ends where a starts", 6, 8, 0, 6, true },
        { "short a ends where long b starts", 0, 3, 3, 20, true },
        { "a of no samples at b's start", 4, 0, 4, 4, true },
        { "negative count taken as none", 4, -3, 0, 4, true },
        { "both empty at one place", 4, 0, 4, 0, true },
    };
    static float samples[32];
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(buffer_ranges_apart(samples + c.a_start, c.a_count, samples + c.b_start, c.b_count), c.apart);
        // The order of the two ranges does not matter.
        EXPECT_EQ(buffer_ranges_apart(samples + c.b_start, c.b_count, samples + c.a_start, c.a_count), c.apart);
    }
}

TEST(BufferRangesApart, EqualCountsMatchTheGeneralForm)
{
    static float samples[16];
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int n = 0; n < 5; ++n) {
                // Two runs of n floats overlap when n > 0 and their starts lie less than n apart.
                const int distance = a > b ? a - b : b - a;
                const bool expected = n == 0 || distance >= n;
                EXPECT_EQ(buffer_ranges_apart(samples + a, samples + b, n), expected)
                    << "starts " << a << " and " << b << ", " << n << " samples";
            }
}

} // namespace
