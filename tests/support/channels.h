#pragma once
// A block of channels over plain vectors, with optional guard samples past the view's end that
// an operation must never write, for the DSP records that take whole buffers.

#include "morrowick/buffer.h"

#include <cstddef>
#include <vector>

namespace test_support {

struct Channels {
    Channels(int channels, int samples, int guard = 0)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(samples + guard), 0.0f))
    {
        view = morrowick::Buffer {};
        view.num_channels = channels;
        view.num_samples = samples;
        for (size_t c = 0; c < data.size(); ++c)
            view.channels[c] = data[c].data();
    }
    std::vector<std::vector<float>> data;
    morrowick::Buffer view;
};

} // namespace test_support
