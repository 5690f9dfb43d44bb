/*
 * Writes 32-bit float WAV files whose length is fixed before the first sample. floatWavHeader
 * builds the whole header as bytes, as RIFF or as RF64 according to floatWavNeedsRf64, and
 * WavOutput::open writes it to the stream it takes over. write interleaves each block's samples
 * bit for bit and counts down framesLeft. close flushes and releases the stream, and reports
 * success only when every announced frame went out. Calls go open, then write any number of times,
 * then close; write and close return false while no stream is held.
 */
#include "wav_output.h"

#include <cstring>
#include <limits>

namespace tarnova::render {

namespace {

constexpr uint16_t formatIeeeFloat = 3;
constexpr int bytesPerSample = 4;          // 32-bit float
constexpr uint32_t formatChunkBytes = 18;  // WAVEFORMATEX: the 16 bytes of PCM and its extension size
constexpr uint32_t factChunkBytes = 4;     // the frame count
constexpr uint32_t ds64ChunkBytes = 28;    // RIFF length, data length, frame count, an empty table
constexpr uint32_t chunkHeaderBytes = 8;   // identifier and length
constexpr uint32_t unknownLength32 = 0xffffffffu; // RF64: "see the ds64 chunk"

void appendText(std::vector<uint8_t>& bytes, const char* four)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(four[i]));
}

void appendLittleEndian(std::vector<uint8_t>& bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t headerBytes(bool rf64)
{
    // A plain RIFF header is 12 + 26 + 12 + 8 = 58 bytes, and RF64 adds the 36 bytes of the ds64
    // chunk for 94 in all; the last 8 are the data chunk's identifier and length, so the samples
    // follow straight after.
    return 12 + (rf64 ? chunkHeaderBytes + ds64ChunkBytes : 0) + chunkHeaderBytes + formatChunkBytes
         + chunkHeaderBytes + factChunkBytes + chunkHeaderBytes;
}

uint64_t dataBytes(int channels, int64_t frames)
{
    // Computed in 64 bits so that long renders do not wrap; for example, 2 channels of 48000
    // frames give 48000 × 2 × 4 = 384000 bytes.
    return static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * bytesPerSample;
}

} // namespace

// For stereo at 8 bytes a frame, RIFF holds up to 536870905 frames (50 + 8 × 536870905 =
// 4294967290); one frame more gives 4294967298 and needs RF64.
bool floatWavNeedsRf64(int channels, int64_t frames)
{
    // The RIFF length counts everything after its own field; a data chunk of odd length would
    // take a pad byte, which float frames never need.
    return headerBytes(false) - 8 + dataBytes(channels, frames) > std::numeric_limits<uint32_t>::max();
}

std::vector<uint8_t> floatWavHeader(int channels, int sampleRate, int64_t frames, bool rf64)
{
    const uint64_t data = dataBytes(channels, frames);
    // Everything after the 8 bytes of the RIFF or RF64 identifier and its length field: the rest
    // of the header plus the samples.
    const uint64_t riffLength = headerBytes(rf64) - 8 + data;
    const auto blockAlign = static_cast<uint16_t>(channels * bytesPerSample);
    std::vector<uint8_t> bytes;
    appendText(bytes, rf64 ? "RF64" : "RIFF");
    // In RF64 the 32-bit RIFF, fact and data lengths hold the marker, and their real values go in
    // the ds64 chunk that follows.
    appendLittleEndian(bytes, rf64 ? unknownLength32 : riffLength, 4);
    appendText(bytes, "WAVE");
    if (rf64) {
        appendText(bytes, "ds64");
        appendLittleEndian(bytes, ds64ChunkBytes, 4);
        appendLittleEndian(bytes, riffLength, 8);
        appendLittleEndian(bytes, data, 8);
        appendLittleEndian(bytes, static_cast<uint64_t>(frames), 8);
        appendLittleEndian(bytes, 0, 4); // no other chunk lengths
    }
    appendText(bytes, "fmt ");
    appendLittleEndian(bytes, formatChunkBytes, 4);
    appendLittleEndian(bytes, formatIeeeFloat, 2);
    appendLittleEndian(bytes, static_cast<uint64_t>(channels), 2);
    appendLittleEndian(bytes, static_cast<uint64_t>(sampleRate), 4);
    // The byte rate is sampleRate × blockAlign, for example 48000 × 8 = 384000 for stereo.
    appendLittleEndian(bytes, static_cast<uint64_t>(sampleRate) * blockAlign, 4);
    appendLittleEndian(bytes, blockAlign, 2);
    appendLittleEndian(bytes, bytesPerSample * 8, 2);
    appendLittleEndian(bytes, 0, 2); // no extension
    appendText(bytes, "fact");
    appendLittleEndian(bytes, factChunkBytes, 4);
    appendLittleEndian(bytes, rf64 ? unknownLength32 : static_cast<uint64_t>(frames), 4);
    appendText(bytes, "data");
    appendLittleEndian(bytes, rf64 ? unknownLength32 : data, 4);
    return bytes;
}

bool WavOutput::open(std::unique_ptr<juce::OutputStream> destination, int channelCount, int sampleRate, int64_t frames)
{
    stream = std::move(destination);
    channels = channelCount;
    framesLeft = frames;
    const auto header = floatWavHeader(channels, sampleRate, frames, floatWavNeedsRf64(channels, frames));
    // The header is written once, before any sample. A null destination gives false even though
    // channels and framesLeft are already set.
    return stream != nullptr && stream->write(header.data(), header.size());
}

bool WavOutput::write(const juce::AudioBuffer<float>& block, int count)
{
    // Rejects a block with more frames than are still announced, fewer samples than count, or
    // fewer channels than the file; nothing is written in that case and framesLeft is unchanged.
    if (stream == nullptr || count > framesLeft || count > block.getNumSamples() || channels > block.getNumChannels())
        return false;
    // Each sample's bits as they are, least significant byte first.
    interleaved.resize(static_cast<size_t>(count) * static_cast<size_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
        const float* samples = block.getReadPointer(channel);
        for (int i = 0; i < count; ++i) {
            uint32_t bits = 0;
            // Copies the float's bits into an integer without converting its value;
            // swapIfBigEndian then puts them in the little-endian order that WAV uses.
            std::memcpy(&bits, samples + i, sizeof bits);
            interleaved[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(channel)]
                = juce::ByteOrder::swapIfBigEndian(bits);
        }
    }
    // Counted before the stream write, so frames from a write that failed still count as sent.
    framesLeft -= count;
    return stream->write(interleaved.data(), interleaved.size() * sizeof(uint32_t));
}

bool WavOutput::close()
{
    if (stream == nullptr)
        return false;
    stream->flush();
    // Fewer frames than the header announced makes the file fail, because its lengths are already
    // written.
    bool written = framesLeft == 0;
    // Only a file stream reports a status; any other stream is judged by the frame count alone.
    if (auto* file = dynamic_cast<juce::FileOutputStream*>(stream.get()))
        written = written && file->getStatus().wasOk();
    // Releases the owned stream; write and close return false after this.
    stream.reset();
    return written;
}

} // namespace tarnova::render
