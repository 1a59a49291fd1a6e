// libvellaac's file interface over arbitrary bytes: opened from memory,
// read to the end in blocks of a size the input picks, then seeks to places
// the input picks (before, inside and past what was read), each followed by
// a short read; the same bytes also through the callbacks of a stream read
// once, which seeks forward only.  The reads go to buffers of exactly the
// size asked for, so that the sanitizers see any write beyond them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vellaac/vellaac.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int64_t read_input(void* opaque, uint8_t* buffer, size_t size) {
    auto* in = static_cast<Input*>(opaque);
    const size_t n = std::min({size, in->size - in->at, size_t{4096}});
    std::memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return static_cast<int64_t>(n);
}

// A value of the input's last bytes, or of its size where it is short.
uint64_t pick(const uint8_t* data, size_t size, size_t k) {
    return size > k ? data[size - 1 - k] : size;
}

void exercise(vellaac_file* file, const uint8_t* data, size_t size) {
    vellaac_file_info info = VELLAAC_FILE_INFO_INIT;
    if (vellaac_file_get_info(file, &info) != VELLAAC_OK || info.channels == 0) return;
    const size_t block = 1 + pick(data, size, 0) * 7;
    std::vector<int16_t> pcm(block * info.channels);
    std::vector<float> floats(block * info.channels);
    size_t n = 0;
    uint64_t total = 0;
    for (int i = 0; i < 100000; ++i) {
        const int r = i % 2 == 0 ? vellaac_file_read(file, pcm.data(), block, &n)
                                 : vellaac_file_read_float(file, floats.data(), block, &n);
        if (r != VELLAAC_OK || n == 0) break;
        total += n;
    }
    const uint64_t places[] = {
        0, total / 2, total > 0 ? total - 1 : 0, total + 1, pick(data, size, 1) * 331, 1023};
    for (uint64_t at : places) {
        if (vellaac_file_seek(file, at) != VELLAAC_OK) break;
        vellaac_file_read(file, pcm.data(), block, &n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vellaac_file* file = nullptr;
    if (vellaac_file_open_memory(data, size, &file) == VELLAAC_OK) {
        exercise(file, data, size);
        // A track of the file's other than the first.
        vellaac_file* again = nullptr;
        if (vellaac_file_open_memory(data, size, &again) == VELLAAC_OK &&
            vellaac_file_select_track(again, 2) == VELLAAC_OK) {
            exercise(again, data, size);
        }
        vellaac_file_close(again);
    }
    vellaac_file_close(file);

    Input in{data, size, 0};
    const vellaac_io io{read_input, nullptr, nullptr};
    if (vellaac_file_open_callbacks(&io, &in, &file) == VELLAAC_OK) exercise(file, data, size);
    vellaac_file_close(file);
    return 0;
}
