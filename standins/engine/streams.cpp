// Streams: WAV and Ogg Vorbis files, and internet streams ("http://..." names), played on a
// channel of the shared pool. Position and time move on the virtual clock at the channel's
// frequency; a stream opened with the loop flag (0x2) wraps at its end, others stop there
// and free their channel. A file holds one sub-stream, index 0.
//
// Internet streams never touch the network: they connect for 100 ms, then buffer at 20 % per
// 100 ms up to the pre-buffer percentage, then are ready and play. What the station does is
// chosen by test control commands (see control() below) before the stream is opened.
#include <map>
#include <string>

#include "engine.h"
#include "stream_file.h"

namespace standin {
namespace {

struct NetSettings {
    int buffer_size = 64000;
    int prebuffer_percent = 95;
    int rebuffer_percent = 95;
    std::string proxy;
};
NetSettings net;

struct Station {
    std::string protocol = "shoutcast";  // shoutcast, icecast or http
    bool error = false;                  // the server refuses after connecting
    unsigned int flags = 0x1;
    int bitrate = 128;
};
Station station;
std::string last_server_status;
bool have_server_status = false;

enum NetState { kNotConnected = 0, kConnecting = 1, kBuffering = 2, kReady = 3, kError = 4 };

struct Stream {
    StreamFile file;
    bool internet = false;
    Station station;
    int prebuffer_percent = 95;
    uint64_t opened_ms = 0;
    bool status_reported = false;
    unsigned int mode = 0;
    int channel = -1;
    bool playing = false;
    uint64_t position = 0;  // in samples
    double fraction = 0;
};

std::map<const void*, Stream> streams;

constexpr uint64_t kConnectMs = 100;

int buffer_percent(const Stream& s) {
    uint64_t age = now_ms() - s.opened_ms;
    if (age < kConnectMs) return 0;
    uint64_t percent = (age - kConnectMs) / 5;  // 20 % per 100 ms
    return percent > 100 ? 100 : static_cast<int>(percent);
}

NetState net_state(const Stream& s) {
    if (now_ms() - s.opened_ms < kConnectMs) return kConnecting;
    if (s.station.error) return kError;
    return buffer_percent(s) >= s.prebuffer_percent ? kReady : kBuffering;
}

// The engine-wide text of the last server answer, set once a stream is past connecting.
void note_server_status(Stream& s) {
    if (!s.internet || s.status_reported || net_state(s) == kConnecting) return;
    s.status_reported = true;
    have_server_status = true;
    if (s.station.error) {
        last_server_status = "HTTP/1.0 404 Not Found";
    } else {
        last_server_status = s.station.protocol == "shoutcast" ? "ICY 200 OK" : "HTTP/1.0 200 OK";
    }
}

// Tags the stream shows: an internet stream's arrive with the server's answer.
std::size_t visible_tags(const Stream& s) {
    if (!s.internet) return s.file.tags.size();
    NetState state = net_state(s);
    return state == kBuffering || state == kReady ? s.file.tags.size() : 0;
}

Stream* find_stream(const void* handle, const char* function) {
    if (!check_handle(handle, HandleKind::Stream, function)) return nullptr;
    auto found = streams.find(handle);
    return found == streams.end() ? nullptr : &found->second;
}

// The pool channel the stream plays on, if it still does.
Channel* own_channel(const void* handle, const Stream& s) {
    if (!s.playing) return nullptr;
    Channel* channel = find_channel(s.channel);
    if (!channel || !channel->playing || channel->source_handle != handle) return nullptr;
    return channel;
}

void stop(const void* handle, Stream& s) {
    if (Channel* channel = own_channel(handle, s)) stop_channel(*channel);
    s.playing = false;
}

void close_all() {
    for (auto& [handle, s] : streams) {
        stop(handle, s);
        release_handle(handle);
    }
    streams.clear();
}

void reset() {
    close_all();
    net = NetSettings{};
    station = Station{};
    last_server_status.clear();
    have_server_status = false;
}

void tick(uint32_t ms) {
    Channel* system = find_channel(FSOUND_SYSTEMCHANNEL);
    for (auto& [handle, s] : streams) {
        note_server_status(s);
        if (!s.playing) continue;
        Channel* channel = own_channel(handle, s);
        if (!channel) {  // stopped through the channel, or the channel went to another sound
            s.playing = false;
            continue;
        }
        if (channel->paused || (system && system->paused)) continue;
        if (s.internet && net_state(s) != kReady) continue;
        s.fraction += static_cast<double>(channel->frequency) * ms / 1000.0;
        auto whole = static_cast<uint64_t>(s.fraction);
        s.fraction -= static_cast<double>(whole);
        s.position += whole;
        uint32_t length = s.file.length;
        if (length > 0 && s.position >= length) {
            if (s.mode & 0x2u) {
                s.position %= length;
            } else {
                s.position = length;
                stop(handle, s);
            }
        }
        channel->position = static_cast<uint32_t>(s.position);
    }
}

bool control(const Words& words, std::string& answer) {
    // streams: how many streams are open (one opened for a single call must be closed again)
    if (words[0] == "streams" && words.size() == 1) {
        answer = std::to_string(streams.size());
        return true;
    }
    // station shoutcast|icecast|http | station error|ok | station flags N | station bitrate N:
    // how the next internet stream's server behaves
    if (words[0] != "station" || words.size() < 2) return false;
    const std::string& what = words[1];
    if (words.size() == 2 && (what == "shoutcast" || what == "icecast" || what == "http")) {
        station.protocol = what;
    } else if (words.size() == 2 && what == "error") {
        station.error = true;
    } else if (words.size() == 2 && what == "ok") {
        station.error = false;
    } else if (words.size() == 3 && what == "flags") {
        station.flags = static_cast<unsigned int>(std::stoul(words[2], nullptr, 0));
    } else if (words.size() == 3 && what == "bitrate") {
        station.bitrate = std::stoi(words[2]);
    } else {
        answer = "error: station shoutcast|icecast|http|error|ok, flags N, bitrate N";
    }
    return true;
}

const AreaRegistration kArea({"streams", tick, close_all, reset, control});

void add_station_tags(Stream& s, const std::string& name) {
    if (s.station.protocol == "shoutcast") {
        s.file.tags.push_back(StreamTag{kTagShoutcast, "icy-name", "VORN Test Radio"});
        s.file.tags.push_back(StreamTag{kTagShoutcast, "icy-url", name});
        s.file.tags.push_back(StreamTag{kTagShoutcast, "icy-br", std::to_string(s.station.bitrate)});
    } else if (s.station.protocol == "icecast") {
        s.file.tags.push_back(StreamTag{kTagIcecast, "ice-name", "VORN Test Radio"});
        s.file.tags.push_back(StreamTag{kTagIcecast, "ice-url", name});
    }
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

FSOUND_STREAM* FMOD_CALL FSOUND_Stream_Open(const char* name, unsigned int mode, int offset, int length) {
    STANDIN_ENTER(static_cast<FSOUND_STREAM*>(nullptr), name, mode, offset, length);
    if (!settings.started || name == nullptr) return nullptr;
    Stream s;
    s.mode = mode;
    if (std::string(name).rfind("http://", 0) == 0) {
        s.internet = true;
        s.station = station;
        s.prebuffer_percent = net.prebuffer_percent;
        s.opened_ms = now_ms();
        s.file.length = 0;  // endless
        add_station_tags(s, name);
    } else if (!read_stream_file(name, s.file)) {
        return nullptr;
    }
    FSOUND_STREAM* handle = new_handle<FSOUND_STREAM>(HandleKind::Stream);
    streams[handle] = std::move(s);
    return handle;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Close(FSOUND_STREAM* stream) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream));
    Stream* s = find_stream(stream, __func__);
    if (!s) return 0;
    stop(stream, *s);
    streams.erase(stream);
    release_handle(stream);
    return 1;
}

#define WITH_STREAM(failure, ...)                                                        \
    STANDIN_ENTER(failure, static_cast<const void*>(stream) __VA_OPT__(, ) __VA_ARGS__); \
    Stream* s = find_stream(stream, __func__);                                           \
    if (!s) return failure

int FMOD_CALL FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream) {
    STANDIN_ENTER(-1, channel, static_cast<const void*>(stream));
    Stream* s = find_stream(stream, __func__);
    if (!s) return -1;
    stop(stream, *s);
    if (s->file.length > 0 && s->position >= s->file.length) s->position = 0;
    unsigned int loop_mode = (s->mode & 0x2u) ? 2 : 1;
    int number = start_channel(channel, Channel::Source::Stream, stream, s->file.length, s->file.rate, 255, 128,
                               loop_mode, false);
    if (number < 0) return -1;
    s->channel = number;
    s->playing = true;
    s->fraction = 0;
    find_channel(number)->position = static_cast<uint32_t>(s->position);
    return number;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Stop(FSOUND_STREAM* stream) {
    WITH_STREAM(fmod_i8{0});
    stop(stream, *s);
    s->position = 0;
    s->fraction = 0;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_SetPosition(FSOUND_STREAM* stream, unsigned int position) {
    WITH_STREAM(fmod_i8{0}, position);
    if (position >= s->file.length) return 0;  // an internet stream has no positions
    s->position = position;
    s->fraction = 0;
    return 1;
}

unsigned int FMOD_CALL FSOUND_Stream_GetPosition(FSOUND_STREAM* stream) {
    WITH_STREAM(0u);
    return static_cast<unsigned int>(s->position);
}

fmod_i8 FMOD_CALL FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms) {
    WITH_STREAM(fmod_i8{0}, ms);
    if (ms < 0) return 0;
    uint64_t position = static_cast<uint64_t>(ms) * s->file.rate / 1000;
    if (position >= s->file.length) return 0;
    s->position = position;
    s->fraction = 0;
    return 1;
}

int FMOD_CALL FSOUND_Stream_GetTime(FSOUND_STREAM* stream) {
    WITH_STREAM(0);
    return static_cast<int>(s->position * 1000 / static_cast<uint64_t>(s->file.rate));
}

int FMOD_CALL FSOUND_Stream_GetLength(FSOUND_STREAM* stream) {
    WITH_STREAM(0);
    return static_cast<int>(s->file.length);
}

int FMOD_CALL FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream) {
    WITH_STREAM(0);
    return static_cast<int>(static_cast<uint64_t>(s->file.length) * 1000 / static_cast<uint64_t>(s->file.rate));
}

fmod_i8 FMOD_CALL FSOUND_Stream_SetSubStream(FSOUND_STREAM* stream, int index) {
    WITH_STREAM(fmod_i8{0}, index);
    if (index != 0) return 0;  // a file is one sub-stream
    s->position = 0;
    s->fraction = 0;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_GetNumTagFields(FSOUND_STREAM* stream, int* num) {
    WITH_STREAM(fmod_i8{0}, Out{num});
    if (!num) return 0;
    *num = static_cast<int>(visible_tags(*s));
    override_out(__func__, 0, num);
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_GetTagField(FSOUND_STREAM* stream, int num, int* type, char** name, void** value,
                                            int* length) {
    WITH_STREAM(fmod_i8{0}, num, Out{type}, Out{name}, Out{value}, Out{length});
    if (num < 0 || static_cast<std::size_t>(num) >= visible_tags(*s) || !type || !name || !value || !length) return 0;
    StreamTag& tag = s->file.tags[static_cast<std::size_t>(num)];
    *type = tag.type;
    *name = tag.name.data();
    *value = tag.value.data();
    *length = static_cast<int>(tag.value.size());
    override_out(__func__, 0, type);
    override_out(__func__, 1, name);
    override_out(__func__, 2, value);
    override_out(__func__, 3, length);
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Net_SetProxy(const char* proxy) {
    STANDIN_ENTER(fmod_i8{0}, proxy);
    if (proxy == nullptr) return 0;
    net.proxy = proxy;
    return 1;
}

char* FMOD_CALL FSOUND_Stream_Net_GetLastServerStatus() {
    STANDIN_ENTER(static_cast<char*>(nullptr));
    return have_server_status ? last_server_status.data() : nullptr;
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
    override_out(__func__, 0, buffersize);
    override_out(__func__, 1, prebuffer_percent);
    override_out(__func__, 2, rebuffer_percent);
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Net_GetStatus(FSOUND_STREAM* stream, int* status, int* bufferpercentused,
                                              int* bitrate, unsigned int* flags) {
    WITH_STREAM(fmod_i8{0}, Out{status}, Out{bufferpercentused}, Out{bitrate}, Out{flags});
    if (!s->internet || !status || !bufferpercentused || !bitrate || !flags) return 0;  // a file: nothing written
    note_server_status(*s);
    NetState state = net_state(*s);
    *status = state;
    *bufferpercentused = state == kBuffering || state == kReady ? buffer_percent(*s) : 0;
    *bitrate = state == kBuffering || state == kReady ? s->station.bitrate : 0;
    *flags = state == kBuffering || state == kReady ? s->station.flags : 0;
    override_out(__func__, 0, status);
    override_out(__func__, 1, bufferpercentused);
    override_out(__func__, 2, bitrate);
    override_out(__func__, 3, flags);
    return 1;
}

}  // extern "C"
