// Storage for string results: each export that builds a text owns one of these, so the text
// it hands out is overwritten only by that export's own next call.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace vorn {

// Copy `text` into `buffer` of N bytes, cut to N-1 bytes if longer; always terminated.
template <std::size_t N>
const char* copy_text(char (&buffer)[N], const char* text) {
    std::size_t length = text ? strnlen(text, N - 1) : 0;
    if (length) std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return buffer;
}

// A fixed-size result buffer, constant-initialised.
template <std::size_t N>
struct FixedText {
    char buffer[N] = "";
    const char* set(const char* text) { return copy_text(buffer, text); }
};

// A result of any length (a tag value the engine gives can be of any size).
struct GrowingText {
    std::string text;
    const char* set(const char* data, std::size_t length) {
        text.assign(data, length);
        return text.c_str();
    }
};

}  // namespace vorn
