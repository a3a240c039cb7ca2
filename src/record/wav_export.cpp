// Writing the recording sample as a RIFF WAVE file: the 44-byte PCM header, then the sample's
// bytes exactly as the engine holds them.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "export.h"
#include "fmod_api.h"
#include "library_state.h"

using namespace vorn;

namespace {

void put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

// Only a regular file is removed: a path that names a device (natively, /dev/full say) stays.
void remove_unfinished(const char* path) {
#if !defined(_WIN32)
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return;
#endif
    std::remove(path);
}

bool write_all(std::FILE* file, const void* data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// The engine's lock takes the data's length as a signed 32-bit number, and the RIFF sizes are
// 32-bit (36 + data must fit): the largest sample the file can carry whole has 2^31 - 1 bytes.
constexpr uint64_t kMaxDataBytes = INT32_MAX;

}  // namespace

// 1 when the whole file was written. A file that cannot be finished (the engine refuses the
// lock or hands out fewer bytes than the data has, or a write fails part-way) would carry a
// header promising bytes it lacks: it is removed and the result is 0. A sample whose rate the
// engine does not give, or that is too big for the file, is refused before any file is made.
VORN_EXPORT double VORN_CDECL VORN_R_Save(const char* path) {
    FSOUND_SAMPLE* sample = state.RecordSample;
    if (!sample || !path) return 0;

    unsigned int mode = FSOUND_Sample_GetMode(sample);
    uint32_t bits = (mode & 0x10) ? 16 : 8;
    uint32_t channels = (mode & 0x40) ? 2 : 1;
    uint32_t length = FSOUND_Sample_GetLength(sample);
    uint64_t data_bytes = (static_cast<uint64_t>(length) * channels * bits) >> 3;
    int rate = 0;
    if (!FSOUND_Sample_GetDefaults(sample, &rate, nullptr, nullptr, nullptr)) return 0;
    if (data_bytes > kMaxDataBytes) return 0;
    auto data_length = static_cast<uint32_t>(data_bytes);
    uint32_t byte_rate = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int64_t>(rate) * channels * bits) / 8);
    uint32_t block_align = channels * bits / 8;

    uint8_t riff[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    put32(riff + 4, 36 + data_length);
    uint8_t format[24] = {'f', 'm', 't', ' '};
    put32(format + 4, 16);
    put16(format + 8, 1);
    put16(format + 10, channels);
    put32(format + 12, static_cast<uint32_t>(rate));
    put32(format + 16, byte_rate);
    put16(format + 20, block_align);
    put16(format + 22, bits);
    uint8_t data_header[8] = {'d', 'a', 't', 'a'};
    put32(data_header + 4, data_length);

    std::FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    bool complete = write_all(file, riff, sizeof riff) && write_all(file, format, sizeof format) &&
                    write_all(file, data_header, sizeof data_header);

    void* first = nullptr;
    void* second = nullptr;
    unsigned int first_length = 0, second_length = 0;
    if (FSOUND_Sample_Lock(sample, 0, static_cast<int>(data_length), &first, &second, &first_length,
                           &second_length)) {
        // A lock from 0 over the whole data gives it all as the first region; an engine that
        // splits it gives the rest as the second. Exactly the data's bytes are written, none
        // beyond what a region holds; fewer than the header promises leave the file unfinished.
        uint32_t from_first = first ? std::min(first_length, data_length) : 0;
        uint32_t from_second = second ? std::min(second_length, data_length - from_first) : 0;
        if (complete) {
            complete = from_first + from_second == data_length && write_all(file, first, from_first) &&
                       write_all(file, second, from_second);
        }
        FSOUND_Sample_Unlock(sample, first, second, first_length, second_length);
    } else {
        complete = false;
    }

    if (std::fclose(file) != 0) complete = false;
    if (!complete) {
        remove_unfinished(path);
        return 0;
    }
    return 1;
}
