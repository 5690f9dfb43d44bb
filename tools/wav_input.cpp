#include "wav_input.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarnova::render {

namespace {

uint32_t littleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
         | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Where a RIFF WAV file's data chunk starts and how many bytes its header claims for it; none
// for files without such a chunk (RF64 keeps its lengths elsewhere).
struct DataChunk {
    int64_t offset = 0;
    int64_t claimedBytes = 0;
};

std::optional<DataChunk> findDataChunk(int fd, int64_t fileSize)
{
    constexpr int64_t riffHeaderBytes = 12; // "RIFF", the RIFF length, "WAVE"
    constexpr int64_t chunkHeaderBytes = 8; // identifier and length
    unsigned char header[riffHeaderBytes];
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)
        || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // Every step moves on by at least a chunk header, so the walk ends at the end of the file.
    for (int64_t at = riffHeaderBytes; at + chunkHeaderBytes <= fileSize;) {
        unsigned char chunk[chunkHeaderBytes];
        if (pread(fd, chunk, sizeof chunk, at) != static_cast<ssize_t>(sizeof chunk))
            return std::nullopt;
        const int64_t length = littleEndian32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0)
            return DataChunk { at + chunkHeaderBytes, length };
        at += chunkHeaderBytes + length + (length & 1); // chunks are padded to even lengths
    }
    return std::nullopt;
}

std::string describeContainer(int container)
{
    SF_FORMAT_INFO format {};
    format.format = container;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 && format.name != nullptr)
        return format.name;
    return "another format";
}

} // namespace

std::optional<Failure> WavInput::open(const juce::File& path)
{
    const auto name = quoted(path.getFullPathName());
    // Not blocking: opening a pipe would wait for a writer.
    const int fd = ::open(path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Failure { "input file " + name + (errno == ENOENT ? " does not exist" : " cannot be read") };
    struct stat status {};
    if (fstat(fd, &status) != 0 || ! S_ISREG(status.st_mode)) {
        ::close(fd);
        return Failure { "input " + name + (S_ISDIR(status.st_mode) ? " is a folder" : " is not a regular file") };
    }
    device = status.st_dev;
    inode = status.st_ino;
    const auto chunk = findDataChunk(fd, status.st_size);

    file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE); // closes fd from here on, also on failure
    if (file == nullptr) {
        if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
            return Failure { "input " + name + " is not a WAV file" };
        return Failure { "input " + name + " cannot be read as a WAV file: " + sf_strerror(nullptr) };
    }
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_RF64)
        return Failure { "input " + name + " is not a WAV file (it is " + describeContainer(container) + ")" };

    if (chunk && chunk->offset + chunk->claimedBytes > status.st_size)
        shortfall = "input " + name + " is cut short: its header claims " + std::to_string(chunk->claimedBytes)
                    + " bytes of audio, the file holds " + std::to_string(status.st_size - chunk->offset)
                    + "; rendering the " + std::to_string(info.frames) + " frames that are there";
    return std::nullopt;
}

} // namespace tarnova::render
