// Streams and the internet-stream settings. No stream opens yet; the network settings are kept.
#include <string>

#include "engine.h"

namespace standin {
namespace {

struct NetSettings {
    int buffer_size = 64000;
    int prebuffer_percent = 95;
    int rebuffer_percent = 95;
    std::string proxy;
};
NetSettings net;

void reset() { net = NetSettings{}; }

const AreaRegistration kArea({"streams", nullptr, nullptr, reset, nullptr});

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

FSOUND_STREAM* FMOD_CALL FSOUND_Stream_Open(const char* name, unsigned int mode, int offset, int length) {
    STANDIN_ENTER(static_cast<FSOUND_STREAM*>(nullptr), name, mode, offset, length);
    return nullptr;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Close(FSOUND_STREAM* stream) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream));
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

int FMOD_CALL FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream) {
    STANDIN_ENTER(-1, channel, static_cast<const void*>(stream));
    check_handle(stream, HandleKind::Stream, __func__);
    return -1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Stop(FSOUND_STREAM* stream) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream));
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Stream_SetPosition(FSOUND_STREAM* stream, unsigned int position) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream), position);
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

unsigned int FMOD_CALL FSOUND_Stream_GetPosition(FSOUND_STREAM* stream) {
    STANDIN_ENTER(0u, static_cast<const void*>(stream));
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream), ms);
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

int FMOD_CALL FSOUND_Stream_GetTime(FSOUND_STREAM* stream) {
    STANDIN_ENTER(0, static_cast<const void*>(stream));
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

int FMOD_CALL FSOUND_Stream_GetLength(FSOUND_STREAM* stream) {
    STANDIN_ENTER(0, static_cast<const void*>(stream));
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

int FMOD_CALL FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream) {
    STANDIN_ENTER(0, static_cast<const void*>(stream));
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Stream_SetSubStream(FSOUND_STREAM* stream, int index) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream), index);
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Stream_GetNumTagFields(FSOUND_STREAM* stream, int* num) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream), Out{num});
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Stream_GetTagField(FSOUND_STREAM* stream, int num, int* type, char** name, void** value,
                                            int* length) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream), num, Out{type}, Out{name}, Out{value}, Out{length});
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Net_SetProxy(const char* proxy) {
    STANDIN_ENTER(fmod_i8{0}, proxy);
    net.proxy = proxy ? proxy : "";
    return 1;
}

char* FMOD_CALL FSOUND_Stream_Net_GetLastServerStatus() {
    STANDIN_ENTER(static_cast<char*>(nullptr));
    return nullptr;  // no internet stream has connected
}

fmod_i8 FMOD_CALL FSOUND_Stream_Net_SetBufferProperties(int buffersize, int prebuffer_percent, int rebuffer_percent) {
    STANDIN_ENTER(fmod_i8{0}, buffersize, prebuffer_percent, rebuffer_percent);
    if (buffersize < 1 || prebuffer_percent < 1 || prebuffer_percent > 99 || rebuffer_percent < 1 ||
        rebuffer_percent > 99) {
        return 0;
    }
    net.buffer_size = buffersize;
    net.prebuffer_percent = prebuffer_percent;
    net.rebuffer_percent = rebuffer_percent;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Net_GetBufferProperties(int* buffersize, int* prebuffer_percent,
                                                        int* rebuffer_percent) {
    STANDIN_ENTER(fmod_i8{0}, Out{buffersize}, Out{prebuffer_percent}, Out{rebuffer_percent});
    if (!buffersize || !prebuffer_percent || !rebuffer_percent) return 0;
    *buffersize = net.buffer_size;
    *prebuffer_percent = net.prebuffer_percent;
    *rebuffer_percent = net.rebuffer_percent;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Net_GetStatus(FSOUND_STREAM* stream, int* status, int* bufferpercentused,
                                              int* bitrate, unsigned int* flags) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream), Out{status}, Out{bufferpercentused}, Out{bitrate},
                  Out{flags});
    check_handle(stream, HandleKind::Stream, __func__);
    return 0;
}

}  // extern "C"
