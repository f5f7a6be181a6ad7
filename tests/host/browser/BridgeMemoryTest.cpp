// The bridge's memory under hostile requests: header bombs, bodies of many
// requests at once and picture bombs through /upload, each measured against
// the memory the process had just before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <cerrno>
#include <string>
#include <thread>

#include "host/browser/BridgeFixture.h"
#include "host/browser/BridgeHttp.h"
#include "support/PngRows.h"
#include "support/Usage.h"

namespace {

using namespace std::chrono_literals;
using bridgetest::BridgeTest;
namespace fs = std::filesystem;

int connectTo(int port) {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

// Everything the server answers on sock until it closes (or 10 s pass).
std::string answerOn(int sock) {
    timeval wait{10, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string answer;
    char buffer[4096];
    ssize_t count;
    while ((count = recv(sock, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    return answer;
}

// Sends `start`, then `line` over and over (up to 64 MiB) until the server
// answers or closes; returns its answer.
std::string sendHeaderBomb(int port, const std::string& start, const std::string& line) {
    const int sock = connectTo(port);
    if (sock < 0) {
        return {};
    }
    send(sock, start.data(), start.size(), MSG_NOSIGNAL);
    std::string chunk;
    while (chunk.size() < (64u << 10)) {
        chunk += line;
    }
    for (std::size_t sent = 0; sent < (64u << 20);) {
        pollfd ready{sock, POLLIN | POLLOUT, 0};
        if (poll(&ready, 1, 10000) <= 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            break;
        }
        const ssize_t count =
            send(sock, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        sent += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    const std::string answer = answerOn(sock);
    close(sock);
    return answer;
}

// Heads of endless header lines, or of one endless line, are answered 431
// once they pass their bounds, in a small part of what they send; a head of
// kMaxHeaderLines lines is served.
TEST_F(BridgeTest, HeaderBombsAreAnswered431InBoundedMemory) {
    startBridge();
    const int port = bridge->port();
    const std::string start = "GET /page?token=" + std::string(kToken) +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    struct Case {
        const char* label;
        std::string start;
        std::string line;
    };
    const Case cases[] = {
        {"short header lines", start, "A: b\r\n"},
        {"one endless header line", start + "A: ", "bbbbbbbbbbbbbbbb"},
        {"endless request line", "GET /", "aaaaaaaaaaaaaaaa"},
    };
    const support::MemoryRise rise;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string answer = sendHeaderBomb(port, c.start, c.line);
        EXPECT_EQ(answer.rfind("HTTP/1.1 431 ", 0), 0u) << answer.substr(0, 200);
    }
    EXPECT_LT(rise.megabytes(), 48);

    // A command whose head has kMaxHeaderLines header lines.
    const std::string body = R"({"name": "exec"})";
    std::string head = "POST /command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nX-Roomtint-Token: " + kToken + "\r\n";
    for (std::size_t i = 5; i < kMaxHeaderLines; ++i) {
        head += "X-" + std::to_string(i) + ": b\r\n";
    }
    head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    const int sock = connectTo(port);
    ASSERT_GE(sock, 0);
    const std::string request = head + "Connection: close\r\n\r\n" + body;
    send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    const std::string answer = answerOn(sock);
    close(sock);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 200);
}

// Request bodies held at once count against one bound for the whole bridge:
// beyond it a request is answered 503 and told to try again, and its share
// comes back when the request that holds it ends.
TEST_F(BridgeTest, BodiesBeyondTheBridgesMemoryAreRefused) {
    struct LimitBack {
        std::size_t before = BodyMemory::bridge().setLimit(8u << 20);
        ~LimitBack() { BodyMemory::bridge().setLimit(before); }
    } limit;
    startBridge();
    const int port = bridge->port();
    // An upload of 6 MiB of which 5 have come: held while the rest is awaited.
    const int slow = connectTo(port);
    ASSERT_GE(slow, 0);
    const std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nX-Roomtint-Token: " + kToken +
                             "\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: " +
                             std::to_string(6u << 20) + "\r\n\r\n";
    const std::string part = std::string("\xff\xd8\xff", 3) + std::string((5u << 20) - 3, 'a');
    send(slow, head.data(), head.size(), MSG_NOSIGNAL);
    send(slow, part.data(), part.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 1000 && BodyMemory::bridge().held() < part.size(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(BodyMemory::bridge().held(), part.size());

    const std::string upload = std::string("\xff\xd8\xff", 3) + std::string(4u << 20, 'b');
    httplib::Result res = post("/upload", upload, "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503) << res->body;
    EXPECT_EQ(res->get_header_value("Retry-After"), "1");
    res = command(R"({"name": "exec"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    close(slow);
    for (int i = 0; i < 1000 && BodyMemory::bridge().held() != 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(BodyMemory::bridge().held(), 0u);
    res = post("/upload", upload, "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
}

// A PNG of some hundred kilobytes declaring 20000 x 20000 pixels, uploaded:
// stored as a JPEG shrunk for the import, in a small part of the 1.2 GB its
// full size takes.
TEST_F(BridgeTest, PictureBombUploadIsConvertedInBoundedMemory) {
    startBridge();
    const std::string dark = support::rowOf(std::vector<unsigned char>(2500, 0));
    const std::string bomb =
        support::pngOfRows(20000, 20000, 1, 0, false, [&](uint32_t) { return dark; });
    // Decoding 400 million pixels takes a while in a sanitizer's build.
    client->set_read_timeout(300, 0);
    const support::MemoryRise rise;
    const httplib::Result res = post("/upload", bomb, "image/png");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_LT(rise.megabytes(), 400);
    std::size_t stored = 0;
    for (const auto& entry : fs::directory_iterator(directories.work)) {
        stored += entry.path().extension() == ".jpg" ? 1 : 0;
    }
    EXPECT_EQ(stored, 1u);
}

}  // namespace
