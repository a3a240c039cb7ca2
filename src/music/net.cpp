// Internet stream settings and status (the Net family). The values are the engine's; the
// library keeps none of them.
#include "conversions.h"
#include "export.h"
#include "library_state.h"

using namespace vorn;

VORN_EXPORT double VORN_CDECL VORN_Net_Buffer(double selector, double size, double prebuffer, double rebuffer) {
    if (is(selector, 0)) {
        return from_bool8(FSOUND_Stream_Net_SetBufferProperties(to_int(size), to_int(prebuffer), to_int(rebuffer)));
    }
    int buffer_size = 0, prebuffer_percent = 0, rebuffer_percent = 0;
    FSOUND_Stream_Net_GetBufferProperties(&buffer_size, &prebuffer_percent, &rebuffer_percent);
    if (is(selector, 1)) return from_int(buffer_size);
    if (is(selector, 2)) return from_int(prebuffer_percent);
    if (is(selector, 3)) return from_int(rebuffer_percent);
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_Net_Status(double selector) {
    int status = 0, percent = 0, bitrate = 0;
    unsigned int flags = 0;
    FSOUND_Stream_Net_GetStatus(state.CurrentStream, &status, &percent, &bitrate, &flags);
    if (is(selector, 1)) {
        static constexpr int kStates[] = {0, 1, 2, 3, -1};  // not connected .. ready, error
        return status >= 0 && status <= 4 ? kStates[status] : 0;
    }
    if (is(selector, 2)) return from_int(percent);
    if (is(selector, 3)) return from_int(bitrate);
    if (is(selector, 4)) {
        // The word as a whole: a combination of protocol and format bits matches nothing.
        static constexpr struct { unsigned int flags; int result; } kFlags[] = {
            {0x1, 1}, {0x2, 2}, {0x4, 3}, {0x10000, 4}, {0x20000, 5},
        };
        for (const auto& row : kFlags) {
            if (flags == row.flags) return row.result;
        }
    }
    return 0;
}

VORN_EXPORT const char* VORN_CDECL VORN_Net_Server() { return FSOUND_Stream_Net_GetLastServerStatus(); }

VORN_EXPORT double VORN_CDECL VORN_Net_Proxy(const char* proxy) {
    if (proxy == nullptr) return 0;  // no text to hand on: the engine's failure value
    return from_bool8(FSOUND_Stream_Net_SetProxy(proxy));
}
