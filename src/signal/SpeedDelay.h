#pragma once
// The speed delay: each pitch channel is written at one sample per sample and read back by a
// free-running reader moving at an octave speed (negative speeds read backwards), with a
// 4-point cubic interpolation and a short duck whenever the reader crosses the write head.

#include "morrowick/buffer.h"
#include "morrowick/delay.h"
#include "morrowick/filter.h"

#include <cstdint>

struct SpeedReader {
    int32_t read_index; // buffer index of the next sample to enter the history
    float phase;        // read position ahead of the history; each whole unit is a sample to take
    float hist[4];      // the last four samples taken
    uint8_t hist_pos;   // slot of the oldest sample in hist
    int32_t fade_out;   // remaining samples of the duck's fade-out
    int32_t fade_in;    // remaining samples of the duck's fade-in
    // False from preparation until the ring's first length is in force. The ring holds nothing
    // but silence until then, so the switch to that length has nothing to clear.
    bool first_length_taken;
};

// Prepares the 2-channel ring of 16 s at the host rate (2 s at 8x) and zeroes the readers.
void speed_delay_prepare(morrowick::block::Delay* speedDelay, SpeedReader* readers,
                         float sample_rate, morrowick::Memory* memory);

// Replaces each channel c of `io` (the oversampled pitch channels), sample by sample, by what
// reader c reads at speeds[c]; the ring lengths follow speedDelay->length through a write fade.
void speed_delay_process(morrowick::block::Delay* speedDelay, SpeedReader* readers,
                         morrowick::Buffer* io, const float speeds[2]);

// The pitch filter and then the speed delay on the same channels: what filter_process and then
// speed_delay_process give, computed sample by sample in one loop where the filter and both
// channels allow it.
void speed_delay_process_filtered(morrowick::block::Delay* speedDelay, SpeedReader* readers,
                                  morrowick::block::Filter* filter, morrowick::Buffer* io, const float speeds[2]);
