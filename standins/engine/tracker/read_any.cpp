#include <cstring>

#include "tracker/module.h"

namespace tracker {

bool read_any(const uint8_t* data, std::size_t size, Module& out) {
    if (data == nullptr) return false;
    auto starts_with = [&](std::size_t at, const char* magic) {
        std::size_t n = std::strlen(magic);
        return size >= at + n && std::memcmp(data + at, magic, n) == 0;
    };
    if (starts_with(0, "Extended Module: ")) return read_xm(data, size, out);
    if (starts_with(0, "IMPM")) return read_it(data, size, out);
    if (starts_with(44, "SCRM")) return read_s3m(data, size, out);
    return read_mod(data, size, out);
}

}  // namespace tracker
