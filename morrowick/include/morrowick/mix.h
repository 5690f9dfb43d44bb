#pragma once
// The wet/dry crossfader: saves the dry input, then crossfades it with the wet signal.

#include "buffer.h"
#include "curve.h"

#include <cstdint>

namespace morrowick {

struct Mix {
    float mix;      // wet proportion: 0 dry only, 1 wet only; written by the caller
    Buffer dry;     // the saved dry signal, largest block long
    Curve dry_gain; // towards 1 - mix
    Curve wet_gain; // towards mix
    int32_t ramp_samples;
};

void mix_prepare(Mix* mix, int num_channels, int max_block, int ramp_samples, Memory* memory);

// Saves the input's first `num_samples` of each dry channel; call before the wet path runs.
void mix_process_dry(Mix* mix, Buffer* input);

// wet = dry * dry_gain + wet * wet_gain, in place; dry channel c mod dry channels feeds wet c.
void mix_process_wet(Mix* mix, Buffer* wet);

} // namespace morrowick
