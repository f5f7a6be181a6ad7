/*
 * Builds the shared setup for the bridge's in-process tests. SetUp makes a temporary base with
 * makeBase, creates the root, work and ui directories and writes a small page into ui. startBridge
 * then builds a Bridge over ListingEngines, those directories and the page, with a fixed token and
 * port 0, and opens an httplib client on the port the bridge chose. Tests speak through command,
 * post and fileQuery, which all carry the token, and EventReader listens to one page's event
 * stream on a client and thread of its own. TearDown destroys the bridge before deleting the base.
 */
#pragma once

// The bridge's in-process tests: their engines, an event-stream reader and a
// bridge on a free loopback port over a temporary root.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/Reply.h"
#include "host/TestFiles.h"
#include "host/browser/Bridge.h"
#include "host/router/Engines.h"
#include "support/FakeEngines.h"

namespace bridgetest {

namespace fs = std::filesystem;

using namespace std::chrono_literals;
using hosttest::readFile;
using hosttest::writeFile;

// The bound for waiting on event-stream text and on the stream's end, and for EventReader's wait
// for the stream to open.
constexpr auto kEventWait = 3s;

// The simulation engine's list answers name their argument; nothing else
// answers but the thumbnail and the project list, which log their calls.
// Counts the clearings of the current project. Material requests and
// thumbnails can be held by the test.
class ListingEngines final : public support::FakeEngines {
public:
    float simuGetProgress() override { return 12.5f; }
    // Blocks while a test holds the material request.
    bool simuRequest(const char*, char*, std::size_t) override {
        std::unique_lock<std::mutex> lock(holdMutex);
        // The predicate is re-checked on every wakeup, including those meant for the thumbnail
        // hold or the call log, so only holdRequests(false) lets a request go; the answer is false
        // either way.
        released.wait(lock, [this] { return !holding; });
        return false;
    }
    // The flag changes under the lock and the notify follows, and it is notify_all because
    // simuRequest, creaCreateThumb and waitForThumb all wait on the one condition variable.
    void holdRequests(bool hold) {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            holding = hold;
        }
        released.notify_all();
    }
    void simuGetRoomList(const char* category, char* reply, std::size_t replySize) override {
        writeReply(reply, replySize, std::string("<roomList of=\"") + category + "\"/>");
    }
    bool creaClearCurrentProject() override {
        ++clearings;
        return true;
    }
    // Logs its start, waits while thumbnails are held, then answers.
    bool creaCreateThumb(const char* request, int, int, char* reply,
                         std::size_t replySize) override {
        {
            std::unique_lock<std::mutex> lock(holdMutex);
            calls.push_back("thumb begins");
            // Notifies before waiting so that waitForThumb wakes on "thumb begins"; the wait then
            // releases holdMutex, so takeCalls and creaGetCreaList run while the thumbnail is
            // held.
            released.notify_all();
            released.wait(lock, [this] { return !holdingThumbs; });
            calls.push_back("thumb ends");
        }
        return writeReply(reply, replySize, std::string("<thumb of=\"") + request + "\"/>");
    }
    void creaGetCreaList(const char*, char* reply, std::size_t replySize) override {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            calls.push_back("list");
        }
        writeReply(reply, replySize, "<list/>");
    }
    void holdThumbs(bool hold) {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            holdingThumbs = hold;
        }
        released.notify_all();
    }
    // Waits until a thumbnail has begun.
    void waitForThumb() {
        std::unique_lock<std::mutex> lock(holdMutex);
        // Scans the whole log, so it returns at once if a thumbnail began earlier and the log has
        // not been emptied by takeCalls since.
        released.wait(lock, [this] {
            return std::find(calls.begin(), calls.end(), "thumb begins") != calls.end();
        });
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard<std::mutex> lock(holdMutex);
        // Returns the log and leaves it empty, so each takeCalls sees only the calls made since
        // the previous one.
        return std::exchange(calls, {});
    }

    // Atomic because the bridge's threads increment it while the test thread reads it.
    std::atomic<int> clearings{0};

private:
    std::mutex holdMutex;
    std::condition_variable released;
    bool holding = false;
    bool holdingThumbs = false;
    std::vector<std::string> calls;
};

// The value of header `name` in the answer to GET `path`, as sent.
inline std::string rawHeader(int port, const std::string& path, const std::string& name) {
    // A plain socket so the header is read byte for byte as the bridge wrote it, with no client
    // parsing in between; a failed connect leaves the answer empty and the result empty.
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t count;
        while ((count = recv(sock, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(sock);
    // Cuts after the CRLF that ends the last header, so the value search below always finds a line
    // end; with no blank line, find gives npos and npos + 2 wraps to 1, leaving at most one
    // character and no header.
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    // Requiring the preceding CRLF skips the status line and headers whose names merely end in
    // `name`; the match is case-sensitive and needs exactly one space after the colon.
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return {};
    }
    // Skips CRLF, the name and ": ": for "Retry-After" (11 characters) found at 40, the value
    // starts at 40 + 11 + 4 = 55.
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

// Reads GET /events of one page on a thread of its own and keeps what arrives.
class EventReader {
public:
    EventReader(int port, const std::string& token, const std::string& page)
        : client("127.0.0.1", port) {
        client.set_read_timeout(30, 0);
        // token and page are captured by value, since the constructor's arguments may be gone
        // before the thread reads them.
        thread = std::thread([this, token, page] {
            client.Get("/events?token=" + token + "&page=" + page,
                       [this](const char* data, std::size_t length) {
                           std::lock_guard<std::mutex> lock(mutex);
                           received.append(data, length);
                           arrived.notify_all();
                           // Returning false makes httplib abandon the transfer, so once stopping
                           // is set no further chunk is kept.
                           return !stopping;
                       });
            // Reached whenever Get returns, whether the bridge ends the stream, the read times out
            // or the client is stopped.
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            arrived.notify_all();
        });
        // The constructor blocks until the stream's opening comment arrives or kEventWait passes.
        EXPECT_TRUE(waitFor(": connected", kEventWait)) << "the event stream did not open";
    }
    ~EventReader() {
        // stopping is set before client.stop(), so any chunk still delivered is refused, and the
        // thread is joined before the members it uses are destroyed.
        stopping = true;
        client.stop();
        thread.join();
    }

    // True once `text` has arrived (within `timeout`).
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for with a predicate returns the predicate's last value, so text that arrived
        // before the call counts at once.
        return arrived.wait_for(lock, timeout,
                                [&] { return received.find(text) != std::string::npos; });
    }
    std::size_t count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t found = 0;
        // Resuming the search one past each match counts overlapping matches: "aa" in "aaa" counts
        // 2.
        for (std::size_t at = received.find(text); at != std::string::npos;
             at = received.find(text, at + 1)) {
            ++found;
        }
        return found;
    }
    bool waitForEnd(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, timeout, [&] { return ended; });
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::string received;
    bool ended = false;
    std::atomic<bool> stopping{false};
    httplib::Client client;
    std::thread thread;
};

// A fresh temporary directory (its canonical path; empty when none can be
// made); `directories` then name the root base/root, its directories and the
// work directory base/work, none of them made.
inline std::string makeBase(const std::string& prefix, Directories& directories) {
    // mkdtemp rewrites the XXXXXX in place, hence the writable buffer.
    std::string pattern = fs::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    // Resolves any symbolic link in the temporary directory's path, so every directory named below
    // is canonical as well.
    const std::string base = fs::canonical(pattern).string();
    directories.root = base + "/root";
    directories.simulations = directories.root + "/simulations";
    directories.data = directories.root + "/data";
    directories.textures = directories.root + "/textures";
    directories.work = base + "/work";
    return base;
}

// A bridge on a free loopback port over a temporary root, with the page in
// root/ui and the work directory root/work.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = makeBase("bridge-test", directories);
        ASSERT_FALSE(base.empty());
        // Only the root, work and ui directories are made; simulations, data and textures are left
        // missing.
        for (const std::string& d : {directories.root, directories.work, base + "/ui"}) {
            fs::create_directories(d);
        }
        writeFile(base + "/ui/main.html", "<meta name=\"width\" content=\"800\">page");
        writeFile(base + "/ui/app.js", "export {};");
        page = UiPage{base + "/ui", 800, 600};
    }
    void TearDown() override {
        // The bridge goes first so its threads have stopped before its directories vanish; the
        // error_code overload keeps a failed removal from throwing in TearDown.
        bridge.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void startBridge(BridgeOptions options = {}) {
        // Port 0 lets the system pick a free port, which bridge->port() reports.
        options.port = 0;
        options.token = kToken;
        // A closeGrace left at its default becomes 50 ms, while any other value the test passes is
        // kept.
        if (options.closeGrace == BridgeOptions{}.closeGrace) {
            options.closeGrace = 50ms;
        }
        bridge = std::make_unique<Bridge>(engines, directories, page, options);
        ASSERT_TRUE(bridge->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", bridge->port());
        client->set_read_timeout(10, 0);
    }

    httplib::Headers withToken(httplib::Headers headers = {}) const {
        // Headers is a multimap, so a token header the caller already added stays beside this one.
        headers.emplace("X-Roomtint-Token", kToken);
        return headers;
    }
    httplib::Result command(const std::string& body) {
        return client->Post("/command", withToken(), body, "application/json");
    }
    httplib::Result post(const std::string& path, const std::string& body,
                         const char* type = "application/json") {
        return client->Post(path.c_str(), withToken(), body, type);
    }
    std::string fileQuery(const std::string& path) const {
        // The path is encoded for the query, so its characters reach the bridge as one parameter
        // value.
        return "/file?token=" + std::string(kToken) + "&path=" + hosttest::encodedForQuery(path);
    }

    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    std::string base;
    Directories directories;
    UiPage page;
    ListingEngines engines;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace bridgetest
