// Streams: WAV and Ogg Vorbis files, and internet streams ("http://..." names), played on a
// channel of the shared pool. Time moves on the virtual clock at the channel's frequency; a
// stream opened with the loop flag (0x2) wraps at its end, others stop there, free their
// channel and report their end. A file stream's sound is decoded as it plays (decoders/), into a
// ring that is kept filled ahead of the mixing on every step of the clock. Lengths and positions are in the real engine's units: bytes
// (the PCM data of a WAV, the file of an Ogg), the position being how far the file has been
// read, which runs ahead of what plays. No file holds more than one sub-stream, so none can
// be chosen.
//
// Internet streams are read from their server over HTTP (SHOUTcast's "ICY" answers too), as
// the real engine reads them: a blocking open returns once the buffer holds the pre-buffer
// percentage, a nonblocking one connects at the next tick of the clock; the buffer then fills
// from the server and drains at the stream's bitrate while it plays. Once a test arms the
// simulated station (any `station` control command, see control() below), internet streams
// opened after it never touch the network: they connect for 100 ms, then buffer at 20 % per
// 100 ms up to the pre-buffer percentage, then are ready and play.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "mixer/mixer.h"
#include "net_http.h"
#include "stream_feed.h"
#include "stream_file.h"
#include "wave_file.h"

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
bool station_armed = false;  // internet streams opened now are simulated
std::string last_server_status;
bool have_server_status = false;

enum NetState { kNotConnected = 0, kConnecting = 1, kBuffering = 2, kReady = 3, kError = 4 };

// An internet stream read from its server.
enum class NetPhase {
    Waiting,       // nonblocking: not tried yet, no status
    Trying,        // no server answered: still trying, until the time limit
    NotConnected,  // the server answered with an error
    Ready,
    Failed,        // gave up trying
};

struct NetLink {
    std::unique_ptr<HttpConnection> http;
    NetPhase phase = NetPhase::Waiting;
    int buffer_size = 64000;
    int prebuffer_percent = 95;
    uint64_t held = 0;  // bytes buffered: at most buffer_size - 1, as a ring buffer keeps one free
    int bitrate = 0;    // kbit/s
    unsigned int flags = 0;
    double to_take = 0;  // bytes played and not yet taken from the buffer
    int rebuffer_percent = 95;
    bool rebuffering = false;  // ran dry while playing: waits for the re-buffer percentage
    bool stalled = false;      // the server sent nothing at the last look: the next one does not wait
};

struct Stream {
    StreamFile file;
    bool internet = false;
    bool simulated = false;  // an internet stream of the simulated station
    std::string url;
    NetLink link;
    Station station;
    int prebuffer_percent = 95;
    uint64_t opened_ms = 0;
    bool status_reported = false;
    unsigned int mode = 0;
    int channel = -1;
    bool playing = false;
    bool rewind_on_play = false;  // stopped: the next start plays from the beginning
    uint64_t position = 0;        // in frames: what has played
    double fraction = 0;
    double mixing_ms = 0;  // how long it has been mixed since it started or was moved
    // Where reading last began (the start, or a position set) in frames, and in the bytes the
    // position was set in.
    uint64_t read_origin = 0;
    uint64_t read_origin_bytes = 0;
    uint64_t played_ms = 0;       // an internet stream's play time

    // Decoding: the file's bytes until the first play opens the decoder on them; then the feed
    // (null when no decoder takes the file: the stream plays on in silence).
    std::vector<uint8_t> bytes;
    std::unique_ptr<StreamFeed> feed;
    bool seek_feed = false;  // the position was moved: decoding restarts there
    // What the mixing has taken from the ring since the stream started or was moved: blocks
    // mixed, the frames as counted from the frame decoding restarted at, and their FNV-1a hash.
    uint64_t taken_blocks = 0;
    double taken_fraction = 0;
    uint64_t taken_first = 0;
    uint64_t taken_frames = 0;
    uint64_t taken_hash = 0;
};

// Map nodes stay where they are when other streams are opened or closed, so Stream pointers and
// the tag texts handed to callers hold until their own entry is erased.
std::map<const void*, Stream> streams;

constexpr uint64_t kConnectMs = 100;

// The real engine decodes a file stream ahead of what plays, into a buffer of 400 ms of the
// file's frames rounded down to whole blocks of 1024 frames: that much is read before the
// stream starts, and once it plays, reading stays one whole buffer ahead of the buffer being
// played (tone.wav, 44.1 kHz 16-bit stereo: 69632 bytes before playing, 139264 once it plays).
constexpr uint64_t kReadAheadMs = 400;
constexpr uint64_t kReadBlockFrames = 1024;

uint64_t read_ahead_frames(const StreamFile& file) {
    uint64_t blocks = static_cast<uint64_t>(file.rate) * kReadAheadMs / 1000 / kReadBlockFrames;
    return (blocks > 0 ? blocks : 1) * kReadBlockFrames;
}

// How far the file has been read, in the engine's position unit.
uint64_t read_position(const Stream& s) {
    const StreamFile& file = s.file;
    uint64_t buffer = read_ahead_frames(file);
    uint64_t played = s.position > s.read_origin ? s.position - s.read_origin : 0;
    uint64_t buffers = 1 + (played + buffer - 1) / buffer;
    if (file.frame_bytes > 0) {
        uint64_t read = s.read_origin_bytes + buffers * buffer * file.frame_bytes;
        return read < file.bytes ? read : file.bytes;
    }
    // An Ogg is read in whole pages, up to the one that completes the frames wanted (an MP3 in
    // whole frames). The real engine counts an Ogg's bytes read after the first page (which
    // holds the identification header).
    uint64_t wanted = s.read_origin + buffers * buffer;
    uint64_t end = file.bytes;
    for (const OggPage& page : file.pages) {
        if (page.granule >= 0 && static_cast<uint64_t>(page.granule) >= wanted) {
            end = page.end;
            break;
        }
    }
    return end - file.position_base;
}

// Play from a frame, reading afresh from there (bytes: the position as it was set).
void move_to(Stream& s, uint64_t frame, uint64_t bytes) {
    s.seek_feed = true;
    s.position = frame;
    s.fraction = 0;
    s.mixing_ms = 0;
    s.read_origin = frame;
    s.read_origin_bytes = bytes;
}

// The real engine mixes in blocks of 1024 frames at the output rate, two blocks ahead of the
// clock from the start, and what a file stream reports as played trails the mixing by three
// blocks: 200 ms into a stream it has mixed 10 blocks (232 ms at 44.1 kHz, the channel's
// position) and reports 7 as played (162 ms).
constexpr double kMixBlockFrames = 1024;
constexpr uint64_t kMixAhead = 2, kHeardBehind = 3;

double output_rate() { return settings.mix_rate > 0 ? settings.mix_rate : 44100; }

uint64_t mixed_blocks(double ms) {
    return static_cast<uint64_t>(ms * output_rate() / 1000.0 / kMixBlockFrames) + kMixAhead;
}

uint64_t heard_blocks(double ms) {
    uint64_t mixed = mixed_blocks(ms);
    return mixed > kHeardBehind ? mixed - kHeardBehind : 0;
}

// A block of the output in frames of a sound played at this frequency.
double block_frames(int frequency) { return kMixBlockFrames * frequency / output_rate(); }

// A byte position of the file as a frame: exact for a WAV, in proportion to the file for an Ogg.
uint64_t frame_of_bytes(const StreamFile& file, uint64_t bytes) {
    if (file.frame_bytes > 0) return bytes / file.frame_bytes;
    if (file.bytes == 0) return 0;
    return (bytes * file.frames + file.bytes / 2) / file.bytes;
}

int buffer_percent(const Stream& s) {
    uint64_t age = now_ms() - s.opened_ms;
    if (age < kConnectMs) return 0;
    uint64_t percent = (age - kConnectMs) / 5;  // 20 % per 100 ms
    return percent > 99 ? 99 : static_cast<int>(percent);  // a full buffer reads 99, as on the real engine
}

// With the default pre-buffer of 95 a stream is ready at age 100 + 95 * 5 = 575 ms. A refusing
// server still shows as connecting for the first 100 ms.
NetState net_state(const Stream& s) {
    if (now_ms() - s.opened_ms < kConnectMs) return kConnecting;
    if (s.station.error) return kError;
    return buffer_percent(s) >= s.prebuffer_percent ? kReady : kBuffering;
}

// The engine-wide text of the last server answer, set once a stream is past connecting.
void note_server_status(Stream& s) {
    if (!s.internet || !s.simulated || s.status_reported || net_state(s) == kConnecting) return;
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
    if (!s.internet || !s.simulated) return s.file.tags.size();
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
    // The pool may have given the channel number to another sound since, so the source handle has
    // to match too.
    if (!channel || !channel->playing || channel->source_handle != handle) return nullptr;
    return channel;
}

void stop(const void* handle, Stream& s) {
    if (Channel* channel = own_channel(handle, s)) stop_channel(*channel);
    s.playing = false;
}

// ---- internet streams over the network ------------------------------------------------------

constexpr int kNetTimeoutMs = 5000;  // how long the real engine waits for a server
constexpr int kRefillWaitMs = 200;   // how long a tick waits for more of the stream

constexpr unsigned int kNetShoutcast = 0x1, kNetIcecast = 0x2, kNetHttp = 0x4;
constexpr unsigned int kNetMpeg = 0x10000, kNetOgg = 0x20000;

bool starts_with_nocase(const std::string& text, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool contains_nocase(std::string text, const char* part) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(part) != std::string::npos;
}

// Protocol and format flags, the bitrate and the tags, from the server's answer and the first
// bytes of the stream. The header fields of SHOUTcast (icy-) and Icecast (ice-) servers are the
// tags, in the order sent, each value with a terminating zero counted in its length.
void describe_link(Stream& s, const HttpConnection& http, const std::vector<uint8_t>& first) {
    NetLink& link = s.link;
    bool icecast = false;
    for (const auto& [name, value] : http.headers()) {
        int type = starts_with_nocase(name, "icy-") ? kTagShoutcast : starts_with_nocase(name, "ice-") ? kTagIcecast : -1;
        if (type < 0) continue;
        icecast = icecast || type == kTagIcecast;
        s.file.tags.push_back(StreamTag{type, name, value + '\0'});
    }
    link.flags = starts_with_nocase(http.status_line(), "icy") ? kNetShoutcast : icecast ? kNetIcecast : kNetHttp;
    std::string type = http.header("content-type");
    bool ogg = first.size() >= 4 && std::memcmp(first.data(), "OggS", 4) == 0;
    if (ogg || contains_nocase(type, "ogg")) {
        link.flags |= kNetOgg;
    } else if (contains_nocase(type, "mpeg") || contains_nocase(type, "mp3")) {
        link.flags |= kNetMpeg;
    }
    // What the Vorbis packets come to, else what the server says.
    int measured = ogg ? ogg_stream_kbps(first) : 0;
    link.bitrate = measured > 0 ? measured : std::atoi(http.header("icy-br").c_str());
}

// Connects, reads the server's answer and fills the buffer to the pre-buffer percentage. False
// when no server gives the stream: none answers (the phase says it is still trying) or it
// answers with an error.
bool connect_link(Stream& s) {
    NetLink& link = s.link;
    link.http = std::make_unique<HttpConnection>();
    HttpConnection& http = *link.http;
    if (http.open(s.url, net.proxy, kNetTimeoutMs) != HttpConnection::Result::Answered) {
        link.http.reset();
        link.phase = NetPhase::Trying;
        return false;
    }
    last_server_status = http.status_line();
    have_server_status = true;
    if (http.status_code() != 200) {
        link.http.reset();
        link.phase = NetPhase::NotConnected;
        return false;
    }
    std::vector<uint8_t> first;
    http.read_body(first, static_cast<std::size_t>(link.buffer_size) * static_cast<std::size_t>(link.prebuffer_percent) / 100,
                   kNetTimeoutMs);
    link.held = first.size();
    describe_link(s, http, first);
    link.phase = NetPhase::Ready;
    return true;
}

// Reads what the server has sent, up to a full buffer. A server that has sent nothing is waited
// for once, briefly; then each tick takes only what has arrived, so a slow server does not hold
// the clock up.
void refill_link(NetLink& link) {
    if (!link.http) return;
    uint64_t room = static_cast<uint64_t>(link.buffer_size) - 1;
    if (link.held >= room) return;
    std::vector<uint8_t> more;
    link.http->read_body(more, static_cast<std::size_t>(room - link.held), link.stalled ? 0 : kRefillWaitMs, false);
    link.held += more.size();
    link.stalled = more.empty();
}

int link_percent(const NetLink& link) {
    return static_cast<int>(link.held * 100 / static_cast<uint64_t>(link.buffer_size));
}

bool link_drained(const NetLink& link) { return link.held == 0 && (!link.http || link.http->ended()); }

// One tick of an internet stream read from its server; false when it has played to its end.
bool tick_link(Stream& s, bool plays, uint32_t ms) {
    NetLink& link = s.link;
    if (link.phase == NetPhase::Waiting) connect_link(s);
    if (link.phase == NetPhase::Trying && now_ms() - s.opened_ms >= static_cast<uint64_t>(kNetTimeoutMs)) {
        link.phase = NetPhase::Failed;
    }
    if (link.phase != NetPhase::Ready) return true;
    if (plays && !link.rebuffering) {
        s.played_ms += ms;
        int rate = link.bitrate > 0 ? link.bitrate : 128;
        link.to_take += static_cast<double>(rate) * 1000.0 / 8.0 * ms / 1000.0;
        auto whole = static_cast<uint64_t>(link.to_take);
        link.to_take -= static_cast<double>(whole);
        link.held -= std::min(whole, link.held);
    }
    refill_link(link);
    if (plays && link.held == 0 && !link_drained(link)) link.rebuffering = true;
    if (link.rebuffering && link_percent(link) >= link.rebuffer_percent) link.rebuffering = false;
    return !(plays && link_drained(link));
}

void close_all() {
    for (auto& [handle, s] : streams) {
        stop(handle, s);
        detach_stream_ring(handle);  // the mixer lets go of the ring before it is freed
        release_handle(handle);
    }
    streams.clear();
}

void reset() {
    close_all();
    net = NetSettings{};
    station = Station{};
    station_armed = false;
    last_server_status.clear();
    have_server_status = false;
}

// ---- decoding ahead of the mixing ---------------------------------------------------------------

// The ring holds two of the engine's read-ahead buffers, as the real engine double-buffers.
uint32_t feed_ring_frames(const StreamFile& file) { return static_cast<uint32_t>(2 * read_ahead_frames(file)); }

constexpr uint64_t kMaxTakenFrames = 16 * 1024;
constexpr uint64_t kFnvBasis = 14695981039346656037ull, kFnvPrime = 1099511628211ull;

// Decoding restarts where the stream stands (after a start or a move), and the ring is filled.
// The ring is handed to the mixer afresh: detached while decoding restarts, then attached.
void prepare_feed(const void* handle, Stream& s) {
    if (!s.feed && !s.bytes.empty()) {
        if (auto decoder = open_decoder(std::move(s.bytes))) {
            s.feed = std::make_unique<StreamFeed>(std::move(decoder), feed_ring_frames(s.file), (s.mode & 0x2u) != 0);
            s.seek_feed = true;
        }
        s.bytes = std::vector<uint8_t>{};
    }
    if (!s.feed) return;
    if (s.seek_feed) {
        detach_stream_ring(handle);
        s.feed->restart_at(s.position);
        s.feed->fill();
        attach_stream_ring(handle, &s.feed->ring());
        s.seek_feed = false;
        s.taken_blocks = 0;
        s.taken_fraction = 0;
        s.taken_first = s.position;
        s.taken_frames = 0;
        s.taken_hash = kFnvBasis;
    }
    s.feed->fill();
}

// A step of the clock for a playing stream's decoding. While the mixer renders (to a device or
// the mix file) it takes from the ring itself; else what it would take over the step, the blocks
// it would have mixed since (`frames` a block, in frames of the stream), is taken here, counted
// and hashed (test control `stream-pcm`).
void feed_mixing(const void* handle, Stream& s, double frames) {
    prepare_feed(handle, s);
    if (!s.feed) return;
    if (mixer_wanted()) return;  // the mixer takes from the ring itself; prepare_feed has just filled it
    uint64_t mixed = mixed_blocks(s.mixing_ms);
    s.taken_fraction += static_cast<double>(mixed - s.taken_blocks) * frames;
    s.taken_blocks = mixed;
    auto wanted = static_cast<uint64_t>(s.taken_fraction);
    s.taken_fraction -= static_cast<double>(wanted);
    // At an absurd frequency a step would take more than 16 blocks: the rest is skipped, so that
    // a step's decoding stays bounded.
    wanted = std::min<uint64_t>(wanted, kMaxTakenFrames);
    int16_t piece[2048];
    uint32_t piece_frames = 2048 / static_cast<uint32_t>(s.feed->format().channels);
    bool refilled = false;
    while (wanted > 0) {
        uint32_t got = s.feed->ring().read(piece, static_cast<uint32_t>(std::min<uint64_t>(wanted, piece_frames)));
        if (got == 0) {
            if (refilled) break;  // the sound has ended
            s.feed->fill();       // the ring ran empty
            refilled = true;
            continue;
        }
        refilled = false;
        wanted -= got;
        s.taken_frames += got;
        const auto* p = reinterpret_cast<const uint8_t*>(piece);
        for (std::size_t i = 0; i < got * sizeof(int16_t) * static_cast<std::size_t>(s.feed->format().channels); ++i) {
            s.taken_hash = (s.taken_hash ^ p[i]) * kFnvPrime;
        }
    }
    s.feed->fill();
}

void tick(uint32_t ms) {
    Channel* system = find_channel(FSOUND_SYSTEMCHANNEL);
    for (auto& [handle, s] : streams) {
        note_server_status(s);
        Channel* channel = s.playing ? own_channel(handle, s) : nullptr;
        if (s.playing && !channel) s.playing = false;  // stopped through the channel, or it went to another sound
        bool plays = channel && !channel->paused && !(system && system->paused);
        if (s.internet && !s.simulated) {
            if (!tick_link(s, plays, ms)) stop(handle, s);  // the server's stream has ended
            continue;
        }
        if (!plays) continue;
        if (s.internet) {
            if (net_state(s) == kReady) s.played_ms += ms;
            continue;
        }
        // A file is read forwards only: at a frequency of 0 or below the stream holds still.
        if (channel->frequency <= 0) continue;
        uint64_t heard_before = heard_blocks(s.mixing_ms);
        s.mixing_ms += ms;
        uint64_t heard = heard_blocks(s.mixing_ms);
        double frames = block_frames(channel->frequency);
        feed_mixing(handle, s, frames);
        s.fraction += static_cast<double>(heard - heard_before) * frames;
        auto whole = static_cast<uint64_t>(s.fraction);
        s.fraction -= static_cast<double>(whole);
        s.position += whole;
        uint32_t length = s.file.frames;
        if (length > 0 && s.position >= length) {
            if (s.mode & 0x2u) {
                double mixing = s.mixing_ms;  // wrapping goes on mixing, and the feed loops by itself
                move_to(s, s.position % length, s.position % length * s.file.frame_bytes);
                s.mixing_ms = mixing;
                s.seek_feed = false;
            } else {
                s.position = length;  // the end is what it reports from now on
                stop(handle, s);
                continue;
            }
        }
        // The channel is where the mixing is, ahead of what is reported as played (and, near the
        // end, past the stream's last frame: bell.wav's 2205 frames read 2560 at 200 ms).
        double ahead = static_cast<double>(mixed_blocks(s.mixing_ms) - heard) * frames;
        auto mixed = static_cast<uint64_t>(static_cast<double>(s.position) + s.fraction + ahead);
        if (length > 0 && (s.mode & 0x2u)) mixed %= length;
        channel->position = static_cast<uint32_t>(mixed);
    }
}

bool control(const Words& words, std::string& answer) {
    // streams: how many streams are open (one opened for a single call must be closed again)
    if (words[0] == "streams" && words.size() == 1) {
        answer = std::to_string(streams.size());
        return true;
    }
    // stream-pcm #N: while nothing wants the mix, what the mixing took from the stream's ring
    // since it started or was moved: "first F frames N hash H" (the frame decoding restarted at,
    // how many, their FNV-1a hash as 16-bit little-endian values), or "none" while nothing
    // decodes it
    if (words[0] == "stream-pcm" && words.size() == 2) {
        answer = "error: no such stream";
        for (const auto& [handle, s] : streams) {
            if (format_arg(handle) != words[1]) continue;
            answer = !s.feed ? "none"
                             : "first " + std::to_string(s.taken_first) + " frames " + std::to_string(s.taken_frames) +
                                   " hash " + std::to_string(s.taken_hash);
        }
        return true;
    }
    // station shoutcast|icecast|http | station error|ok | station flags N | station bitrate N:
    // how the next internet stream's simulated server behaves; each arms the simulation.
    // station off: internet streams opened from now on go to the network again.
    if (words[0] != "station" || words.size() < 2) return false;
    const std::string& what = words[1];
    station_armed = what != "off";
    if (words.size() == 2 && what == "off") {
    } else if (words.size() == 2 && (what == "shoutcast" || what == "icecast" || what == "http")) {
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
        answer = "error: station shoutcast|icecast|http|error|ok|off, flags N, bitrate N";
    }
    return true;
}

const AreaRegistration kArea({"streams", tick, close_all, reset, control});

// A file read from a byte offset (its header must be there) for a number of bytes (0: to the
// end). A negative offset or length counts as 0, as the engine has always taken it.
bool open_file(const char* name, int offset, int length, StreamFile& file, std::vector<uint8_t>& bytes) {
    if (!read_whole_file(name, bytes)) return false;
    std::size_t begin = offset > 0 ? static_cast<std::size_t>(offset) : 0;
    if (begin > bytes.size()) return false;
    std::size_t end = bytes.size();
    if (length > 0 && static_cast<std::size_t>(length) < end - begin) end = begin + static_cast<std::size_t>(length);
    if (begin > 0 || end < bytes.size()) {
        bytes = std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return parse_stream(bytes, file);
}

void add_station_tags(Stream& s, const std::string& name) {
    if (s.station.protocol == "shoutcast") {
        s.file.tags.push_back(StreamTag{kTagShoutcast, "icy-name", std::string("VORN Test Radio") + '\0'});
        s.file.tags.push_back(StreamTag{kTagShoutcast, "icy-url", name + '\0'});
        s.file.tags.push_back(StreamTag{kTagShoutcast, "icy-br", std::to_string(s.station.bitrate) + '\0'});
    } else if (s.station.protocol == "icecast") {
        s.file.tags.push_back(StreamTag{kTagIcecast, "ice-name", std::string("VORN Test Radio") + '\0'});
        s.file.tags.push_back(StreamTag{kTagIcecast, "ice-url", name + '\0'});
    }
}

}  // namespace

const StreamFeed* stream_feed(const void* handle) {
    auto found = streams.find(handle);
    return found == streams.end() ? nullptr : found->second.feed.get();
}

}  // namespace standin

using namespace standin;

extern "C" {

FSOUND_STREAM* FMOD_CALL FSOUND_Stream_Open(const char* name, unsigned int mode, int offset, int length) {
    STANDIN_ENTER(static_cast<FSOUND_STREAM*>(nullptr), name, mode, offset, length);
    if (!settings.started || name == nullptr) return nullptr;
    Stream s;
    s.mode = mode;
    if (starts_with_nocase(name, "http://")) {
        s.internet = true;
        s.simulated = station_armed;
        s.url = name;
        s.opened_ms = now_ms();
        s.file.frames = 0;  // endless
        if (s.simulated) {
            s.station = station;
            s.prebuffer_percent = net.prebuffer_percent;
            add_station_tags(s, name);
        } else {
            s.link.buffer_size = net.buffer_size;
            s.link.prebuffer_percent = net.prebuffer_percent;
            s.link.rebuffer_percent = net.rebuffer_percent;
            constexpr unsigned int kNonblocking = 0x1000000;
            if (!(mode & kNonblocking) && !connect_link(s)) return nullptr;
        }
    } else if (!open_file(name, offset, length, s.file, s.bytes)) {
        return nullptr;
    }
    move_to(s, 0, 0);
    FSOUND_STREAM* handle = new_handle<FSOUND_STREAM>(HandleKind::Stream);
    streams[handle] = std::move(s);
    return handle;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Close(FSOUND_STREAM* stream) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(stream));
    Stream* s = find_stream(stream, __func__);
    if (!s) return 0;
    stop(stream, *s);
    detach_stream_ring(stream);  // the mixer lets go of the ring before it is freed
    streams.erase(stream);
    release_handle(stream);
    return 1;
}

#define WITH_STREAM(failure, ...)                                                        \
    STANDIN_ENTER(failure, static_cast<const void*>(stream) __VA_OPT__(, ) __VA_ARGS__); \
    Stream* s = find_stream(stream, __func__);                                           \
    if (!s) return failure

// The real engine (3.75) answers 0 for a stream it does not hold and -1 when no channel can be
// had.
int FMOD_CALL FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream) {
    STANDIN_ENTER(0, channel, static_cast<const void*>(stream));
    Stream* s = find_stream(stream, __func__);
    if (!s) return 0;
    if (own_channel(stream, *s)) return s->channel;  // already playing: its channel
    if (s->internet && !s->simulated && s->link.phase != NetPhase::Ready) return -1;
    bool at_end = s->file.frames > 0 && s->position >= s->file.frames;
    if (s->rewind_on_play || at_end) move_to(*s, 0, 0);
    s->rewind_on_play = false;
    unsigned int loop_mode = (s->mode & 0x2u) ? 2 : 1;
    // A stereo stream plays with stereo pan (-1), a mono one in the middle.
    int pan = s->file.channels == 2 ? FSOUND_STEREOPAN : 128;
    // A stream opened for effects (0x100000) takes a hardware channel, as an effects sample does.
    constexpr unsigned int kEffects = 0x100000;
    int number = start_channel(channel, Channel::Source::Stream, stream, s->file.frames, s->file.rate, 255, pan,
                               loop_mode, false, (s->mode & kEffects) != 0);
    if (number < 0) return -1;
    s->channel = number;
    s->playing = true;
    s->fraction = 0;
    s->mixing_ms = 0;
    s->seek_feed = true;
    prepare_feed(stream, *s);
    find_channel(number)->position = static_cast<uint32_t>(s->position);
    return number;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Stop(FSOUND_STREAM* stream) {
    WITH_STREAM(fmod_i8{0});
    stop(stream, *s);
    s->rewind_on_play = true;  // the position stays where it stopped
    return 1;
}

// An internet stream takes any position or time and stays where it is.
fmod_i8 FMOD_CALL FSOUND_Stream_SetPosition(FSOUND_STREAM* stream, unsigned int position) {
    WITH_STREAM(fmod_i8{0}, position);
    if (s->internet) return 1;
    if (position >= s->file.bytes) return 0;
    move_to(*s, frame_of_bytes(s->file, position), position);
    if (s->playing) prepare_feed(stream, *s);  // the mixer's next frames come from there
    return 1;
}

unsigned int FMOD_CALL FSOUND_Stream_GetPosition(FSOUND_STREAM* stream) {
    WITH_STREAM(0u);
    if (s->internet) return 0;
    return static_cast<unsigned int>(read_position(*s));
}

fmod_i8 FMOD_CALL FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms) {
    WITH_STREAM(fmod_i8{0}, ms);
    if (s->internet) return 1;
    if (ms < 0) return 0;
    // To the nearest frame: 100 ms of an 11025 Hz file is frame 1103, which reads back as 100 ms.
    uint64_t frame = (static_cast<uint64_t>(ms) * static_cast<uint64_t>(s->file.rate) + 500) / 1000;
    if (frame >= s->file.frames) return 0;
    uint64_t bytes = s->file.frame_bytes > 0 ? frame * s->file.frame_bytes
                                             : frame * s->file.bytes / (s->file.frames ? s->file.frames : 1);
    move_to(*s, frame, bytes);
    if (s->playing) prepare_feed(stream, *s);  // the mixer's next frames come from there
    return 1;
}

int FMOD_CALL FSOUND_Stream_GetTime(FSOUND_STREAM* stream) {
    WITH_STREAM(0);
    if (s->internet) return static_cast<int>(std::min<uint64_t>(s->played_ms, INT32_MAX));
    return static_cast<int>(s->position * 1000 / static_cast<uint64_t>(s->file.rate));
}

// An internet stream has no known length: the real engine answers the largest int for both.
int FMOD_CALL FSOUND_Stream_GetLength(FSOUND_STREAM* stream) {
    WITH_STREAM(0);
    if (s->internet) return INT32_MAX;
    return static_cast<int>(std::min<uint32_t>(s->file.bytes, INT32_MAX));
}

int FMOD_CALL FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream) {
    WITH_STREAM(0);
    if (s->internet) return INT32_MAX;
    return static_cast<int>(static_cast<uint64_t>(s->file.frames) * 1000 / static_cast<uint64_t>(s->file.rate));
}

// Only files made of several streams have sub-streams; none the stand-in reads is one.
fmod_i8 FMOD_CALL FSOUND_Stream_SetSubStream(FSOUND_STREAM* stream, int index) {
    WITH_STREAM(fmod_i8{0}, index);
    (void)s;
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Stream_GetNumTagFields(FSOUND_STREAM* stream, int* num) {
    WITH_STREAM(fmod_i8{0}, Out{num});
    if (!num) return 0;
    *num = static_cast<int>(visible_tags(*s));
    // Called after the normal answer is written, so that an override comes last; the number is the
    // place among the out-parameters, from 0.
    override_out(__func__, 0, num);
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_GetTagField(FSOUND_STREAM* stream, int num, int* type, char** name, void** value,
                                            int* length) {
    WITH_STREAM(fmod_i8{0}, num, Out{type}, Out{name}, Out{value}, Out{length});
    // The real engine faults on the index equal to the count; that and any index outside the
    // fields answer 0. It writes only the outputs it is given, and answers 1 even for none.
    if (num < 0 || static_cast<std::size_t>(num) >= visible_tags(*s)) return 0;
    StreamTag& tag = s->file.tags[static_cast<std::size_t>(num)];
    if (type) *type = tag.type;
    if (name) *name = tag.name.data();
    if (value) *value = tag.value.data();
    if (length) *length = static_cast<int>(tag.value.size());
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
    // Set by tick() or FSOUND_Stream_Net_GetStatus, not here: a freshly opened stream's answer
    // shows only after one of them has run past the connecting time.
    return have_server_status ? last_server_status.data() : nullptr;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Net_SetBufferProperties(int buffersize, int prebuffer_percent, int rebuffer_percent) {
    STANDIN_ENTER(fmod_i8{0}, buffersize, prebuffer_percent, rebuffer_percent);
    // Both percentages run from 1 to 99. A refused call changes nothing, and open streams keep the
    // pre-buffer percentage they were opened with.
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
    // Each output is written when given; the real engine answers 1 even for none.
    if (buffersize) *buffersize = net.buffer_size;
    if (prebuffer_percent) *prebuffer_percent = net.prebuffer_percent;
    if (rebuffer_percent) *rebuffer_percent = net.rebuffer_percent;
    override_out(__func__, 0, buffersize);
    override_out(__func__, 1, prebuffer_percent);
    override_out(__func__, 2, rebuffer_percent);
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Stream_Net_GetStatus(FSOUND_STREAM* stream, int* status, int* bufferpercentused,
                                              int* bitrate, unsigned int* flags) {
    WITH_STREAM(fmod_i8{0}, Out{status}, Out{bufferpercentused}, Out{bitrate}, Out{flags});
    if (!s->internet || !status || !bufferpercentused || !bitrate || !flags) return 0;  // a file: nothing written
    if (!s->simulated) {
        const NetLink& link = s->link;
        if (link.phase == NetPhase::Waiting) return 0;  // no status before it has tried to connect
        bool ready = link.phase == NetPhase::Ready;
        *status = ready && link.rebuffering             ? kBuffering
                  : ready                               ? kReady
                  : link.phase == NetPhase::Trying      ? kConnecting
                  : link.phase == NetPhase::Failed      ? kError
                                                        : kNotConnected;
        *bufferpercentused = ready ? link_percent(link) : 0;
        *bitrate = ready ? link.bitrate : 0;
        *flags = ready ? link.flags : 0;
    } else {
        note_server_status(*s);
        NetState state = net_state(*s);
        *status = state;
        *bufferpercentused = state == kBuffering || state == kReady ? buffer_percent(*s) : 0;
        *bitrate = state == kBuffering || state == kReady ? s->station.bitrate : 0;
        *flags = state == kBuffering || state == kReady ? s->station.flags : 0;
    }
    override_out(__func__, 0, status);
    override_out(__func__, 1, bufferpercentused);
    override_out(__func__, 2, bitrate);
    override_out(__func__, 3, flags);
    return 1;
}

}  // extern "C"
