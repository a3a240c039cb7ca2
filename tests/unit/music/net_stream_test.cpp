// Internet streams the stand-in reads over HTTP, from a server in the test: what the replay of
// the real engine's transcripts does not reach (a proxy, Icecast and MPEG answers, the end of a
// server's stream, a nonblocking open that never connects).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "fmod_api.h"

namespace {

constexpr unsigned int kNonblocking = 0x1000000;

// Serves one connection with a fixed answer, and keeps the request it was sent. With a second
// part, the connection stays open after the first until release() sends it.
class OneAnswerServer {
public:
    explicit OneAnswerServer(std::string answer, std::string later = "")
        : answer_(std::move(answer)), later_(std::move(later)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneAnswerServer() {
        release();
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }
    void release() {
        if (!released_.exchange(true)) go_.set_value();
    }
    // Releases the later part and returns once it is on its way (on the loopback address it can
    // then be read at once), so a test does not race the server's thread.
    void release_and_wait_sent() {
        release();
        sent_.get_future().wait();
    }
    std::string request() {
        thread_.join();
        thread_ = std::thread([] {});
        return request_;
    }

private:
    void serve() {
        int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        char chunk[1024];
        while (request_.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            request_.append(chunk, static_cast<std::size_t>(n));
        }
        send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        if (!later_.empty()) {
            go_.get_future().wait();
            send(client, later_.data(), later_.size(), MSG_NOSIGNAL);
            sent_.set_value();
        }
        close(client);
    }

    std::string answer_;
    std::string later_;
    std::promise<void> go_;
    std::promise<void> sent_;
    std::atomic<bool> released_{false};
    std::string request_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

struct Status {
    int answer, state, percent, bitrate;
    unsigned int flags;
};

Status status_of(FSOUND_STREAM* stream) {
    Status s{0, -7, -7, -7, 7};
    s.answer = FSOUND_Stream_Net_GetStatus(stream, &s.state, &s.percent, &s.bitrate, &s.flags);
    return s;
}

class NetStream : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        FSOUND_SetOutput(2);
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    }
    void TearDown() override {
        FSOUND_Close();
        EngineTest::TearDown();
    }
};

TEST_F(NetStream, AProxyIsAskedForTheWholeAddressAndSentNoCredentials) {
    OneAnswerServer proxy("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + std::string(70000, 'x'));
    ASSERT_TRUE(FSOUND_Stream_Net_SetProxy(("user:secret@127.0.0.1:" + std::to_string(proxy.port())).c_str()));
    FSOUND_STREAM* stream = FSOUND_Stream_Open("http://radio.invalid:8000/live", 0, 0, 0);
    ASSERT_NE(stream, nullptr);
    std::string request = proxy.request();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET http://radio.invalid:8000/live HTTP/1.0");
    EXPECT_NE(request.find("\r\nHost: radio.invalid:8000\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("secret"), std::string::npos) << request;
    FSOUND_Stream_Close(stream);
}

TEST_F(NetStream, AnIcecastAnswerGivesItsHeadersAsTagsAndItsFlags) {
    OneAnswerServer server("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nice-name: Ice Radio\r\nX-Other: no\r\n"
                           "ice-genre: Jazz\r\n\r\n" + std::string(70000, 'x'));
    FSOUND_STREAM* stream = FSOUND_Stream_Open(server.url("/ice").c_str(), 0, 0, 0);
    ASSERT_NE(stream, nullptr);
    Status s = status_of(stream);
    EXPECT_EQ(s.answer, 1);
    EXPECT_EQ(s.state, 3);
    EXPECT_EQ(s.percent, 95);  // the pre-buffer percentage, then the open returns
    EXPECT_EQ(s.flags, 0x10002u);  // Icecast, MPEG
    int count = -1;
    ASSERT_TRUE(FSOUND_Stream_GetNumTagFields(stream, &count));
    ASSERT_EQ(count, 2);
    int type = -1, length = -1;
    char* name = nullptr;
    void* value = nullptr;
    ASSERT_TRUE(FSOUND_Stream_GetTagField(stream, 1, &type, &name, &value, &length));
    EXPECT_EQ(type, 4);
    EXPECT_STREQ(name, "ice-genre");
    EXPECT_EQ(std::string(static_cast<char*>(value), static_cast<std::size_t>(length)), std::string("Jazz\0", 5));
    EXPECT_STREQ(FSOUND_Stream_Net_GetLastServerStatus(), "HTTP/1.0 200 OK");
    FSOUND_Stream_Close(stream);
}

// 8 kbit/s is 1000 bytes a second: a body of 1500 bytes plays for 1.5 s and then ends.
TEST_F(NetStream, AStreamEndsOnceTheServerHasEndedAndItsBufferIsPlayed) {
    ASSERT_TRUE(FSOUND_Stream_Net_SetBufferProperties(2000, 50, 50));
    OneAnswerServer server("ICY 200 OK\r\nicy-br: 8\r\n\r\n" + std::string(1500, 'x'));
    FSOUND_STREAM* stream = FSOUND_Stream_Open(server.url("/short").c_str(), 0, 0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(status_of(stream).percent, 50);
    int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
    ASSERT_GE(channel, 0);
    engine("advance 1000");
    EXPECT_EQ(FSOUND_IsPlaying(channel), 1);
    EXPECT_EQ(status_of(stream).percent, 25);  // the 500 bytes left of 2000
    engine("advance 1000");
    EXPECT_EQ(FSOUND_IsPlaying(channel), 0);
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 1500);
    FSOUND_Stream_Close(stream);
}

// A server that falls behind: the stream plays its buffer dry, then waits (buffering, its time
// standing still) until the buffer holds the re-buffer percentage again.
TEST_F(NetStream, AStreamThatRunsDryWaitsForTheRebufferPercentage) {
    ASSERT_TRUE(FSOUND_Stream_Net_SetBufferProperties(2000, 50, 60));
    OneAnswerServer server("ICY 200 OK\r\nicy-br: 8\r\n\r\n" + std::string(1000, 'x'), std::string(1500, 'y'));
    FSOUND_STREAM* stream = FSOUND_Stream_Open(server.url("/slow").c_str(), 0, 0, 0);
    ASSERT_NE(stream, nullptr);
    int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
    engine("advance 1500");
    Status s = status_of(stream);
    EXPECT_EQ((std::vector<int>{s.state, s.percent}), (std::vector<int>{2, 0}));
    EXPECT_EQ(FSOUND_Stream_GetTime(stream), 1000);
    EXPECT_EQ(FSOUND_IsPlaying(channel), 1);
    server.release_and_wait_sent();
    engine("advance 500");
    s = status_of(stream);
    EXPECT_EQ(s.state, 3);
    EXPECT_GT(FSOUND_Stream_GetTime(stream), 1000);
    FSOUND_Stream_Close(stream);
}

TEST_F(NetStream, ANonblockingOpenThatNeverConnectsGivesUpAfterFiveSeconds) {
    // A port the system gave and that nothing listens on.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    int port = ntohs(address.sin_port);
    close(probe);
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/none";
    EXPECT_EQ(FSOUND_Stream_Open(url.c_str(), 0, 0, 0), nullptr);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(url.c_str(), kNonblocking, 0, 0);
    ASSERT_NE(stream, nullptr);
    Status s = status_of(stream);
    EXPECT_EQ(s.answer, 0);
    EXPECT_EQ(s.state, -7);  // nothing written before it has tried
    engine("advance 100");
    s = status_of(stream);
    EXPECT_EQ((std::vector<int>{s.answer, s.state, s.percent, s.bitrate}), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, stream), -1);
    engine("advance 5000");
    EXPECT_EQ(status_of(stream).state, 4);
    EXPECT_EQ(FSOUND_Stream_Net_GetLastServerStatus(), nullptr);
    FSOUND_Stream_Close(stream);
}

}  // namespace
