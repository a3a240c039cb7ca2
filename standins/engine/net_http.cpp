#include "net_http.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace standin {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket s) { closesocket(s); }
bool start_sockets() {
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
bool set_nonblocking(Socket s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
bool connect_in_progress() { return WSAGetLastError() == WSAEWOULDBLOCK; }
constexpr int kSendFlags = 0;
// Waits until the socket can be read (or written); false when the time ran out.
bool wait_for(Socket s, bool write, int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv) > 0;
}
#else
using Socket = int;
const Socket kNoSocket = -1;
void close_socket(Socket s) { ::close(s); }
bool start_sockets() { return true; }
bool set_nonblocking(Socket s) {
    int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
bool connect_in_progress() { return errno == EINPROGRESS; }
constexpr int kSendFlags = MSG_NOSIGNAL;  // a server gone away is an error, not a signal
bool wait_for(Socket s, bool write, int timeout_ms) {
    pollfd one{s, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    return poll(&one, 1, timeout_ms) > 0;
}
#endif

Socket as_socket(intptr_t s) { return static_cast<Socket>(s); }

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool parse_port(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    port = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        port = port * 10 + (c - '0');
    }
    return port > 0 && port < 65536;
}

// "host[:port]" into its parts.
bool split_host(const std::string& text, std::string& host, int& port) {
    std::size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos && !parse_port(text.substr(colon + 1), port)) return false;
    return !host.empty();
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Connects with a time limit; kNoSocket when refused, unreachable or too slow (timed_out set).
Socket connect_to(const std::string& host, int port, Clock::time_point deadline, bool& timed_out) {
    timed_out = false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return kNoSocket;
    Socket s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    bool connected = false;
    if (s != kNoSocket && set_nonblocking(s)) {
        if (connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0) {
            connected = true;
        } else if (connect_in_progress()) {
            if (wait_for(s, true, ms_left(deadline))) {
                int error = 0;
                socklen_t size = sizeof error;
                connected = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
                            error == 0;
            } else {
                timed_out = true;
            }
        }
    }
    freeaddrinfo(found);
    if (!connected && s != kNoSocket) {
        close_socket(s);
        s = kNoSocket;
    }
    return s;
}

bool send_all(Socket s, const std::string& text, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        if (!wait_for(s, true, ms_left(deadline))) return false;
        auto n = send(s, text.data() + sent, static_cast<int>(text.size() - sent), kSendFlags);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool parse_http_address(const std::string& text, HttpAddress& address) {
    const std::string scheme = "http://";
    if (text.size() <= scheme.size() || lower(text.substr(0, scheme.size())) != scheme) return false;
    std::string rest = text.substr(scheme.size());
    std::size_t slash = rest.find('/');
    address.path = slash == std::string::npos ? "/" : rest.substr(slash);
    address.port = 80;
    return split_host(rest.substr(0, slash), address.host, address.port);
}

HttpConnection::~HttpConnection() { close(); }

void HttpConnection::close() {
    if (socket_ != -1) close_socket(as_socket(socket_));
    socket_ = -1;
}

HttpConnection::Result HttpConnection::open(const std::string& url, const std::string& proxy, int timeout_ms) {
    close();
    HttpAddress address;
    if (!start_sockets() || !parse_http_address(url, address)) return Result::Refused;
    std::string host = address.host;
    int port = address.port;
    std::string target = address.path;
    if (!proxy.empty()) {
        // A proxy is asked for the whole address.
        int proxy_port = 80;
        // Credentials in front ("user:password@host:port") are not sent.
        std::size_t at = proxy.rfind('@');
        if (!split_host(at == std::string::npos ? proxy : proxy.substr(at + 1), host, proxy_port)) return Result::Refused;
        port = proxy_port;
        target = url;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool timed_out = false;
    Socket s = connect_to(host, port, deadline, timed_out);
    if (s == kNoSocket) return timed_out ? Result::TimedOut : Result::Refused;
    socket_ = static_cast<intptr_t>(s);

    std::string request = "GET ";
    request.append(target).append(" HTTP/1.0\r\nHost: ").append(address.host);
    if (address.port != 80) request.append(":").append(std::to_string(address.port));
    request.append("\r\nUser-Agent: VORN-standin\r\nAccept: */*\r\n\r\n");
    if (!send_all(s, request, deadline)) {
        close();
        return Result::TimedOut;
    }
    // The status line and headers end with an empty line; what follows is the body.
    std::string head;
    constexpr std::size_t kMaxHead = 65536;
    std::size_t end = std::string::npos;
    char chunk[4096];
    while (end == std::string::npos) {
        if (head.size() > kMaxHead || !wait_for(s, false, ms_left(deadline))) {
            close();
            return Result::TimedOut;
        }
        auto n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        head.append(chunk, static_cast<std::size_t>(n));
        end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            end += 4;
        } else if ((end = head.find("\n\n")) != std::string::npos) {
            end += 2;
        }
    }
    if (end == std::string::npos) {
        if (head.empty()) {
            close();
            return Result::Refused;  // closed without a word
        }
        end = head.size();
        ended_ = true;
    }
    pending_.assign(head.begin() + static_cast<std::ptrdiff_t>(end), head.end());
    head.resize(end);

    std::size_t line_end = head.find('\n');
    status_line_ = trim(head.substr(0, line_end));
    std::size_t space = status_line_.find(' ');
    status_code_ = space == std::string::npos ? 0 : std::atoi(status_line_.c_str() + space + 1);
    headers_.clear();
    std::size_t at = line_end == std::string::npos ? head.size() : line_end + 1;
    while (at < head.size()) {
        std::size_t next = head.find('\n', at);
        std::string line = trim(head.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? head.size() : next + 1;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        headers_.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return Result::Answered;
}

std::string HttpConnection::header(const std::string& name) const {
    std::string wanted = lower(name);
    for (const auto& [key, value] : headers_) {
        if (lower(key) == wanted) return value;
    }
    return "";
}

void HttpConnection::read_body(std::vector<uint8_t>& into, std::size_t wanted, int timeout_ms, bool all) {
    std::size_t take = std::min(wanted, pending_.size());
    into.insert(into.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    wanted -= take;
    if (socket_ == -1 || ended_) return;
    Socket s = as_socket(socket_);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    uint8_t chunk[8192];
    bool got_some = take > 0;
    while (wanted > 0) {
        if (!wait_for(s, false, got_some && !all ? 0 : ms_left(deadline))) return;
        auto n = recv(s, reinterpret_cast<char*>(chunk), static_cast<int>(std::min(wanted, sizeof chunk)), 0);
        if (n <= 0) {
            ended_ = true;
            close();
            return;
        }
        into.insert(into.end(), chunk, chunk + n);
        wanted -= static_cast<std::size_t>(n);
        got_some = true;
    }
}

}  // namespace standin
