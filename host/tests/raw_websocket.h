#pragma once
// Just enough of a WebSocket client over a plain socket to misbehave as no real client would: a
// frame cut short, a frame of any announced length, a thousand connections from one address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::testing::rawws {

// A connection to 127.0.0.1:`port` from the loopback address `local`; -1 when it fails.
inline int dialFrom(const std::string& local, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, local.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to)) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

inline std::string upgradeRequest(int port) {
    return "GET /room HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

// A client's frame header (masked, with a zero mask: the payload goes as it is).
inline std::string frameHeader(std::uint64_t length, unsigned char opcode = 0x1) {
    std::string h(1, static_cast<char>(0x80 | opcode));
    if (length < 126) {
        h += static_cast<char>(0x80 | length);
    } else if (length < 65536) {
        h += static_cast<char>(0x80 | 126);
        h += static_cast<char>(length >> 8);
        h += static_cast<char>(length & 0xff);
    } else {
        h += static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i) h += static_cast<char>((length >> (8 * i)) & 0xff);
    }
    return h + std::string(4, '\0');
}

inline std::string textFrame(const std::string& text) { return frameHeader(text.size()) + text; }

// Reads until the server closes (a close frame or the end of the stream) or `seconds` pass;
// answers whether it closed. `read` gathers what was read, across calls on the same connection.
inline bool closedWithin(int fd, double seconds, std::string* read = nullptr) {
    auto start = std::chrono::steady_clock::now();
    std::string got = read ? *read : std::string();
    bool upgraded = false;
    std::size_t frames = 0;  // where the frames begin
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (read) *read = got;
            return true;
        }
        got.append(buf, static_cast<std::size_t>(n));
        if (!upgraded) {
            auto end = got.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            upgraded = true;
            frames = end + 4;
        }
        // Server frames are unmasked: walk them for a close frame.
        for (std::size_t at = frames; at + 2 <= got.size();) {
            unsigned char op = got[at] & 0x0f;
            std::uint64_t len = got[at + 1] & 0x7f;
            std::size_t head = 2;
            if (len == 126 && at + 4 <= got.size())
                len =
                    (static_cast<unsigned char>(got[at + 2]) << 8) | static_cast<unsigned char>(got[at + 3]),
                head = 4;
            else if (len == 126 || len == 127)
                break;  // long server frames do not happen here
            if (at + head + len > got.size()) break;
            if (op == 0x8) {
                if (read) *read = got;
                return true;
            }
            at += head + len;
            frames = at;
        }
    }
    if (read) *read = got;
    return false;
}

// How many of the connections (each sent its upgrade) the server has neither closed nor sent a
// close frame on after `seconds`.
inline std::size_t keptOpen(const std::vector<int>& fds, double seconds) {
    std::vector<bool> closed(fds.size(), false);
    std::vector<std::string> got(fds.size());
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        std::vector<pollfd> polls;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (!closed[i]) polls.push_back({fds[i], POLLIN, 0}), which.push_back(i);
        if (polls.empty()) break;
        if (poll(polls.data(), polls.size(), 100) <= 0) continue;
        for (std::size_t k = 0; k < polls.size(); ++k) {
            if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::size_t i = which[k];
            char buf[4096];
            ssize_t n = recv(fds[i], buf, sizeof buf, 0);
            if (n <= 0) {
                closed[i] = true;
                continue;
            }
            got[i].append(buf, static_cast<std::size_t>(n));
            auto head = got[i].find("\r\n\r\n");
            // A close frame right after the upgrade's head.
            if (head != std::string::npos && got[i].size() > head + 4 &&
                (static_cast<unsigned char>(got[i][head + 4]) & 0x0f) == 0x8)
                closed[i] = true;
        }
    }
    std::size_t open = 0;
    for (bool c : closed) open += c ? 0 : 1;
    return open;
}

}  // namespace qv::testing::rawws
