// A small HTTP/1.0 client for internet streams: it connects (directly or through a proxy),
// asks for the stream, reads the server's status line and headers, and then reads the body
// as it comes. SHOUTcast servers answer "ICY 200 OK" in place of an HTTP status line; the
// headers that follow are read the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standin {

struct HttpAddress {
    std::string host;
    int port = 80;
    std::string path = "/";
};

// "http://host[:port][/path]"; false for anything else.
bool parse_http_address(const std::string& text, HttpAddress& address);

class HttpConnection {
public:
    enum class Result { Answered, Refused, TimedOut };

    HttpConnection() = default;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    ~HttpConnection();

    // Connects and asks for the address; on Answered the status line and headers are read.
    // A proxy is "host:port" (port 80 when left out), empty for none.
    Result open(const std::string& url, const std::string& proxy, int timeout_ms);

    // Appends what the body holds, up to `wanted` bytes, waiting at most timeout_ms: for all of
    // it, or (`all` false) for the first bytes only, then taking what has already arrived.
    // Stops early at the end of the body.
    void read_body(std::vector<uint8_t>& into, std::size_t wanted, int timeout_ms, bool all = true);

    bool ended() const { return ended_; }
    int status_code() const { return status_code_; }
    const std::string& status_line() const { return status_line_; }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    // The value of a header, by name in any case; empty when absent.
    std::string header(const std::string& name) const;

private:
    void close();

    intptr_t socket_ = -1;
    bool ended_ = false;
    int status_code_ = 0;
    std::string status_line_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::vector<uint8_t> pending_;  // body bytes read along with the headers
};

}  // namespace standin
