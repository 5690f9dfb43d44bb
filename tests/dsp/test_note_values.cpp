// The note-value table and the conversion of delay settings into lengths in samples.

#include "morrowick/note_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace morrowick;

namespace {

// The table: name and length in quarter notes (T = two thirds, D = one and a half times).
struct Note { const char* name; float quarters; };
const Note notes[31] = {
    { "1/128", 0.125f / 4.0f }, { "1/64T", 1.0f / 24.0f }, { "1/128D", 0.046875f },
    { "1/64", 0.0625f }, { "1/32T", 1.0f / 12.0f }, { "1/64D", 0.09375f },
    { "1/32", 0.125f }, { "1/16T", 1.0f / 6.0f }, { "1/32D", 0.1875f },
    { "1/16", 0.25f }, { "1/8T", 1.0f / 3.0f }, { "1/16D", 0.375f },
    { "1/8", 0.5f }, { "1/4T", 2.0f / 3.0f }, { "1/8D", 0.75f },
    { "1/4", 1.0f }, { "1/2T", 4.0f / 3.0f }, { "1/4D", 1.5f },
    { "1/2", 2.0f }, { "1/1T", 8.0f / 3.0f }, { "1/2D", 3.0f },
    { "1/1", 4.0f }, { "2/1T", 16.0f / 3.0f }, { "1/1D", 6.0f },
    { "2/1", 8.0f }, { "4/1T", 32.0f / 3.0f }, { "2/1D", 12.0f },
    { "4/1", 16.0f }, { "8/1T", 64.0f / 3.0f }, { "4/1D", 24.0f },
    { "8/1", 32.0f },
};

constexpr float rate = 48000.0f;
constexpr float min_len = 2400.0f;  // 50 ms
constexpr float max_len = 96000.0f; // 2 s

} // namespace

TEST(NoteValues, NamesAreTheThirtyOneNotesInOrder)
{
    const char* const* names = get_note_duration_strings();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(note_duration_count, 31);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(std::string(names[i]), notes[i].name) << i;
    EXPECT_EQ(get_note_duration_strings(), names) << "one static table";
}

TEST(NoteValues, LengthsAtOneBeatPerSecondAreTheQuarterNoteCounts)
{
    // 60 bpm at 1 Hz: one sample per beat, so the length in samples is the table's entry.
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(to_sample_count(Timebase::notes, static_cast<float>(i), 60.0f, 1.0f), notes[i].quarters) << i;
    EXPECT_EQ(to_sample_count(Timebase::notes, 1.0f, 60.0f, 1.0f), 0.041666668f);
    EXPECT_EQ(to_sample_count(Timebase::notes, 28.0f, 60.0f, 1.0f), 21.333334f);
}

TEST(NoteValues, LengthsAreSortedAndTripletsAndDotsAreTwoThirdsAndOneAndAHalf)
{
    auto quarters = [](int index) { return to_sample_count(Timebase::notes, static_cast<float>(index), 60.0f, 1.0f); };
    for (int i = 1; i < 31; ++i)
        EXPECT_LT(quarters(i - 1), quarters(i));
    // Straight notes sit at 0, 3, .., 30, each twice the one before; after the straight note
    // at 3k come its dotted value (3k + 2) and, at 3k + 1, the triplet of the next straight one.
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(notes[3 * k].name);
        EXPECT_EQ(quarters(3 * k + 3), 2.0f * quarters(3 * k));
        EXPECT_EQ(quarters(3 * k + 2), 1.5f * quarters(3 * k));
        EXPECT_FLOAT_EQ(quarters(3 * k + 1), quarters(3 * k + 3) * 2.0f / 3.0f);
    }
}

TEST(NoteValues, NotesAt120BpmAnd48kHz)
{
    // spb = 48000 / (120 / 60) = 24000.
    struct Case { float index; float samples; };
    const Case cases[] = { { 15, 24000.0f }, { 14, 18000.0f }, { 30, 768000.0f }, { 0, 750.0f },
                           { 21, 96000.0f }, { 5, 2250.0f } };
    for (const Case& c : cases)
        EXPECT_EQ(to_sample_count(Timebase::notes, c.index, 120.0f, rate), c.samples) << c.index;
}

TEST(NoteValues, NoteIndexRoundsHalvesAwayFromZero)
{
    auto samples = [](float v) { return to_sample_count(Timebase::notes, v, 60.0f, 1.0f); };
    EXPECT_EQ(samples(14.5f), notes[15].quarters);
    EXPECT_EQ(samples(14.49f), notes[14].quarters);
    EXPECT_EQ(samples(0.5f), notes[1].quarters);
    EXPECT_EQ(samples(-0.4f), notes[0].quarters);
}

TEST(NoteValues, IndexOutsideTheTableReadsItsNearestEnd)
{
    // Mend: -0.5 rounds to -1 and 31 lies past the end; neither reads outside the table.
    auto samples = [](float v) { return to_sample_count(Timebase::notes, v, 60.0f, 1.0f); };
    EXPECT_EQ(samples(-0.5f), notes[0].quarters);
    EXPECT_EQ(samples(-1000.0f), notes[0].quarters);
    EXPECT_EQ(samples(31.0f), notes[30].quarters);
    EXPECT_EQ(samples(1e30f), notes[30].quarters);
    EXPECT_EQ(samples(std::numeric_limits<float>::infinity()), notes[30].quarters);
    EXPECT_EQ(samples(std::nanf("")), notes[0].quarters);
}

TEST(NoteValues, SecondsAreValueTimesRate)
{
    EXPECT_EQ(to_sample_count(Timebase::seconds, 0.5f, 120.0f, rate), 24000.0f);
    EXPECT_EQ(to_sample_count(Timebase::seconds, 0.01f, 120.0f, rate), 0.01f * rate);
}

TEST(NoteValues, OtherTimebasesConvertToNothing)
{
    for (int t : { 0, 4, -1, 99 })
        EXPECT_EQ(to_sample_count(static_cast<Timebase>(t), 5.0f, 120.0f, rate), 0.0f) << t;
}

TEST(TempoSync, NotesAreClampedAndTheDisplayValueFollowsTheClampedRange)
{
    // At 120 bpm the notes under 2400 samples are 0..5 (750 .. 2250); the longest not above
    // 96000 is 21 ("1/1", exactly 96000).
    struct Case { float value; float samples; float shown; };
    const Case cases[] = {
        { 0.0f, 2400.0f, 5.0f },
        { 30.0f, 96000.0f, 21.0f },
        { 15.0f, 24000.0f, 15.0f },
        { 21.0f, 96000.0f, 21.0f },
        { 6.0f, 3000.0f, 6.0f },
        { 5.0f, 2400.0f, 5.0f },
        { 22.0f, 96000.0f, 21.0f },
        { 14.6f, 24000.0f, 14.6f }, // the display clamps the value as passed, not the index
        { 3.2f, 2400.0f, 5.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const TempoSyncValue v = get_tempo_sync_value(Timebase::notes, c.value, min_len, max_len, 120.0f, rate);
        EXPECT_EQ(v.samples, c.samples);
        EXPECT_EQ(v.value, c.shown);
    }
}

TEST(TempoSync, SecondsAreClampedToTheLimitsInSeconds)
{
    struct Case { float value; float samples; float shown; };
    const Case cases[] = {
        { 0.01f, 2400.0f, 0.05f },
        { 3.0f, 96000.0f, 2.0f },
        { 0.5f, 24000.0f, 0.5f },
        { 0.05f, 0.05f * rate, 0.05f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const TempoSyncValue v = get_tempo_sync_value(Timebase::seconds, c.value, min_len, max_len, 120.0f, rate);
        EXPECT_EQ(v.samples, c.samples);
        EXPECT_EQ(v.value, c.shown);
    }
}

TEST(TempoSync, OtherTimebasesGiveTheMinimumAndShowZero)
{
    for (int t : { 0, 4, 7 }) {
        for (float value : { 3.0f, -2.0f, 0.0f }) {
            const TempoSyncValue v = get_tempo_sync_value(static_cast<Timebase>(t), value, min_len, max_len, 120.0f, rate);
            EXPECT_EQ(v.samples, min_len);
            EXPECT_EQ(v.value, 0.0f);
        }
    }
}

TEST(TempoSync, NotesAltBehavesAsNotes)
{
    for (float bpm : { 30.0f, 97.0f, 120.0f, 300.0f }) {
        for (int i = 0; i <= 30; ++i) {
            const float value = static_cast<float>(i);
            const TempoSyncValue a = get_tempo_sync_value(Timebase::notes, value, min_len, max_len, bpm, 44100.0f);
            const TempoSyncValue b = get_tempo_sync_value(Timebase::notes_alt, value, min_len, max_len, bpm, 44100.0f);
            EXPECT_EQ(a.samples, b.samples);
            EXPECT_EQ(a.value, b.value);
            EXPECT_EQ(to_sample_count(Timebase::notes, value, bpm, 44100.0f),
                      to_sample_count(Timebase::notes_alt, value, bpm, 44100.0f));
        }
    }
}

TEST(TempoSync, TempoTooSlowForAnyNoteLeavesTheTopAtThirty)
{
    // At 0.5 bpm a beat is 5,760,000 samples: even "1/128" (180,000) exceeds the maximum.
    const TempoSyncValue top = get_tempo_sync_value(Timebase::notes, 30.0f, min_len, max_len, 0.5f, rate);
    EXPECT_EQ(top.samples, max_len);
    EXPECT_EQ(top.value, 30.0f);
    const TempoSyncValue mid = get_tempo_sync_value(Timebase::notes, 12.0f, min_len, max_len, 0.5f, rate);
    EXPECT_EQ(mid.samples, max_len);
    EXPECT_EQ(mid.value, 12.0f);
}

TEST(TempoSync, ALengthEqualToTheMinimumIsNotShorterThanIt)
{
    // With the minimum at exactly 2250 ("1/64D" at 120 bpm), the longest note shorter than it
    // is 4 ("1/32T", 2000).
    const TempoSyncValue v = get_tempo_sync_value(Timebase::notes, 0.0f, 2250.0f, max_len, 120.0f, rate);
    EXPECT_EQ(v.samples, 2250.0f);
    EXPECT_EQ(v.value, 4.0f);
}

TEST(TempoSync, LengthBelowAMinimumAboveTheMaximumYieldsTheMinimum)
{
    // The lower test comes first: 480 samples are below the minimum 5000, and stay there
    // although that is above the maximum 1000.
    const TempoSyncValue v = get_tempo_sync_value(Timebase::seconds, 0.01f, 5000.0f, 1000.0f, 120.0f, rate);
    EXPECT_EQ(v.samples, 5000.0f);
}
