#pragma once
// Blocks of channels over plain vectors with the view the DSP records process: filled with one
// value, or with guard samples past the view's end that an operation must never write.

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

// `channels` channels of `samples` samples each, all `value`, and the block view over them
// that the DSP records process.
struct Io {
    Io(int channels, int samples, float value = 0.0f)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(samples), value))
    {
        view.num_channels = channels;
        view.num_samples = samples;
        for (size_t c = 0; c < data.size(); ++c)
            view.channels[c] = data[c].data();
    }
    std::vector<std::vector<float>> data;
    morrowick::Buffer view {};

    // The view points into this object's own vectors: a copy would point into the original.
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;
};

} // namespace test_support
