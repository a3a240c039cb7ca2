// Stream tags, position and length (the S family): from the current stream or from a file
// opened as a stream for the call and closed before the export returns.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "text_result.h"

using namespace vorn;

namespace {

// Whatever the engine gives (a tag value may be megabytes) is copied whole, up to the largest
// tag any format the engine reads can hold: an ID3v2 tag's size is a 28-bit number, so no field
// of one reaches 2^28 bytes (Vorbis comments and stream headers are smaller in practice). A
// longer name or value, or a length beyond it, is cut there.
GrowingText tag_result;
constexpr std::size_t kMaxTagBytes = (std::size_t{1} << 28) - 1;

const char* type_name(int type) {
    static constexpr const char* kNames[] = {"VORBIS", "ID3V1", "ID3V2", "SHOUTCAST", "ICECAST", "ASF"};
    return type >= 0 && type < 6 ? kNames[type] : nullptr;
}

// The stream a source names: the current stream for a '0' text, else a file opened now (and
// `temporary` set, so the caller closes it). A null text names nothing.
FSOUND_STREAM* stream_of(const char* source, bool& temporary) {
    temporary = false;
    if (source == nullptr) return nullptr;
    if (is_current_key(source)) return state.CurrentStream;
    temporary = true;
    return FSOUND_Stream_Open(source, 0, 0, 0);
}

const char* field_text(double selector, int type, const char* name, const void* value, int length) {
    if (is(selector, 1)) return type_name(type);
    if (is(selector, 2)) return name ? tag_result.set(name, strnlen(name, kMaxTagBytes)) : nullptr;
    if (is(selector, 3)) {
        if (value == nullptr) return nullptr;
        std::size_t limit = length > 0 ? std::min(static_cast<std::size_t>(length), kMaxTagBytes) : 0;
        const void* zero = std::memchr(value, 0, limit);
        std::size_t size = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - static_cast<const char*>(value))
                                : limit;
        return tag_result.set(static_cast<const char*>(value), size);
    }
    if (is(selector, 4)) {
        char text[12];
        int written = std::snprintf(text, sizeof text, "%d", length);
        return tag_result.set(text, static_cast<std::size_t>(written));
    }
    return nullptr;
}

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_S_NumTags(const char* source) {
    bool temporary;
    FSOUND_STREAM* stream = stream_of(source, temporary);
    if (stream == nullptr) return -1;
    int count = 0;
    fmod_i8 answer = FSOUND_Stream_GetNumTagFields(stream, &count);
    if (temporary) FSOUND_Stream_Close(stream);
    return answer ? from_int(count) : -1;
}

VORN_EXPORT const char* VORN_CDECL VORN_S_GetTag(double index, double selector, const char* source) {
    bool temporary;
    FSOUND_STREAM* stream = stream_of(source, temporary);
    if (stream == nullptr) return nullptr;
    int type = 0, length = 0;
    char* name = nullptr;
    void* value = nullptr;
    // The real engine faults when asked for the field at index = count, so only an index the
    // count covers is handed on; the count is asked afresh, as an internet stream's tags grow.
    const int field = to_int(index);
    int count = 0;
    fmod_i8 answer = FSOUND_Stream_GetNumTagFields(stream, &count) && field >= 0 && field < count;
    if (answer) answer = FSOUND_Stream_GetTagField(stream, field, &type, &name, &value, &length);
    // Taken while the stream is open: the name and value are the stream's.
    const char* result = answer ? field_text(selector, type, name, value, length) : nullptr;
    if (temporary) FSOUND_Stream_Close(stream);
    return result;
}

VORN_EXPORT double VORN_CDECL VORN_S_Seek(double milliseconds) {
    return from_bool8(FSOUND_Stream_SetTime(state.CurrentStream, to_int(milliseconds)));
}

VORN_EXPORT double VORN_CDECL VORN_S_Position(double position) {
    if (is(position, 0)) return from_unsigned(FSOUND_Stream_GetPosition(state.CurrentStream));
    return from_bool8(FSOUND_Stream_SetPosition(state.CurrentStream, to_position(position)));
}

VORN_EXPORT double VORN_CDECL VORN_S_Length(double unit) {
    if (is(unit, 0)) return from_int(FSOUND_Stream_GetLengthMs(state.CurrentStream));
    return from_int(FSOUND_Stream_GetLength(state.CurrentStream));
}
