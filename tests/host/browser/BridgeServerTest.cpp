// The bridge's connection handling in process, with room for one connection:
// who is closed to make room for a newcomer, and what a refused one reads.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "host/browser/BridgeServer.h"
#include "host/browser/ServeFixture.h"

namespace {

using namespace std::chrono_literals;
using servetest::connectTo;
using servetest::receive;
using servetest::sendAll;

// A BridgeServer on 127.0.0.1 with room for one connection. "/count" answers
// how many times it has run; "/hold" answers once `release` is set.
class BridgeServerTest : public ::testing::Test {
protected:
    BridgeServerTest() {
        ConnectionLimits limits;
        limits.connections = 1;
        limits.connectionsPerClient = 1;
        server = std::make_unique<BridgeServer>(limits);
        server->Get("/count", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::to_string(++runs), "text/plain");
        });
        server->Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            held.set_value();
            released.wait();
            res.set_content("held", "text/plain");
        });
        port = server->bind_to_any_port("127.0.0.1");
        listener = std::thread([this] { server->listen_after_bind(); });
    }
    ~BridgeServerTest() override {
        release.set_value();
        server->shutDown();
        listener.join();
    }

    static std::string get(const std::string& path) {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    // The connections the server holds, once it holds `count` of them.
    void awaitConnections(std::size_t count) {
        for (int waited = 0; server->openConnections() != count; ++waited) {
            ASSERT_LT(waited, 5000) << "the server holds " << server->openConnections();
            std::this_thread::sleep_for(2ms);
        }
    }

    std::unique_ptr<BridgeServer> server;
    int port = 0;
    std::thread listener;
    std::atomic<int> runs{0};
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

// Status line, Content-Length and body of a whole reply.
struct Reply {
    std::string status;
    std::size_t declared = 0;
    std::string body;
};
Reply parse(const std::string& text) {
    Reply reply;
    const std::size_t headEnd = text.find("\r\n\r\n");
    const std::string head = text.substr(0, headEnd);
    reply.status = head.substr(0, head.find("\r\n"));
    const std::size_t length = head.find("Content-Length: ");
    if (length != std::string::npos) {
        reply.declared = std::stoul(head.substr(length + 16));
    }
    reply.body = headEnd == std::string::npos ? "" : text.substr(headEnd + 4);
    return reply;
}

// What arrives on sock until a whole reply has, the peer closes or nothing
// comes for 5 s.
std::string readReply(int sock) {
    std::string text;
    for (;;) {
        if (text.find("\r\n\r\n") != std::string::npos &&
            parse(text).body.size() >= parse(text).declared) {
            return text;
        }
        bool closed = false;
        const std::string more = receive(sock, 5000ms, closed, {""});
        if (more.empty()) {
            return text;
        }
        text += more;
    }
}

// A newcomer that finds the only connection answering a request reads the
// whole refusal: as many bytes of JSON as it declares.
TEST_F(BridgeServerTest, RefusesWithAReplyOfTheLengthItDeclares) {
    const int busy = connectTo(port);
    ASSERT_TRUE(sendAll(busy, get("/hold")));
    held.get_future().wait();
    const int refused = connectTo(port);
    ASSERT_GE(refused, 0);
    const Reply reply = parse(readReply(refused));
    EXPECT_EQ(reply.status, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(reply.declared, reply.body.size()) << reply.body;
    EXPECT_EQ(reply.body, "{\"error\": \"the host has too many connections open\"}\r\n");
    close(refused);
    close(busy);
}

// A kept-open connection whose next request is arriving when a newcomer
// needs its room may be closed; its request must then not run, since its
// client gets no answer and may send it again. Every request that runs is
// answered, in rounds where the newcomer comes as the next request is sent
// whole, or after all but the head's last line.
TEST_F(BridgeServerTest, NeverRunsARequestWhoseConnectionWasClosedForRoom) {
    const std::string next = get("/count");
    struct Case {
        const char* label;
        std::string before;  // sent before the newcomer connects
        std::string after;   // then
    };
    const Case cases[] = {
        {"whole", next, ""},
        {"head cut", next.substr(0, next.size() - 2), "\r\n"},
    };
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int round = 0; round < 30; ++round) {
            const int first = connectTo(port);
            ASSERT_TRUE(sendAll(first, get("/count")));
            ASSERT_EQ(readReply(first).rfind("HTTP/1.1 200", 0), 0u);
            ++answered;
            ASSERT_TRUE(sendAll(first, c.before));
            const int newcomer = connectTo(port);
            ASSERT_TRUE(sendAll(newcomer, get("/count")));
            const std::string newcomerReply = readReply(newcomer);
            if (!c.after.empty()) {
                (void)sendAll(first, c.after);
            }
            const std::string firstReply = readReply(first);
            for (const std::string& reply : {firstReply, newcomerReply}) {
                answered += reply.rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
            }
            close(first);
            close(newcomer);
            awaitConnections(0);
            ASSERT_EQ(runs.load(), answered) << "round " << round << "\nfirst: " << firstReply
                                             << "\nnewcomer: " << newcomerReply;
        }
    }
}

}  // namespace
