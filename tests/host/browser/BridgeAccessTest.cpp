// The bridge in process: who may reach it (token, Host, Origin), what it
// serves (the page, pictures) and the bounds on connections and bodies.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "host/browser/BridgeFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using bridgetest::BridgeTest;
using bridgetest::kEventWait;
using bridgetest::rawHeader;
using bridgetest::readFile;
using bridgetest::writeFile;
namespace fs = std::filesystem;

// A request whose head or body stops coming, and a connection that sends
// nothing, are closed once their time is up.
TEST_F(BridgeTest, ClosesConnectionsWhoseRequestStopsComing) {
    // Each limit is 400ms, so every stalled case should end well inside the five-second receive
    // timeout set below.
    BridgeOptions options;
    options.limits.headTime = 400ms;
    options.limits.bodyTime = 400ms;
    options.limits.idleTime = 400ms;
    startBridge(options);
    // The later cases carry a valid Host and token, so only the missing rest of the request can be
    // what ends them.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge->port()) + "\r\n";
    struct Case {
        const char* label;
        std::string sent;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"half a request line", "POST /comm"},
        {"headers without their end", "POST /command HTTP/1.1\r\n" + host},
        {"a short body", "POST /command HTTP/1.1\r\n" + host + "X-Roomtint-Token: " + kToken +
                             "\r\nContent-Length: 100\r\n\r\n{\"name\": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A raw socket is used because the client library always completes its requests, and here
        // a request must stop part way.
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(bridge->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE; in the first
        // case nothing is sent at all.
        send(sock, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        // The end comes within a few seconds (it would never come unbounded).
        timeval wait{5, 0};
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        ssize_t count;
        // Any reply is drained; recv returns 0 at end of stream, and -1 once the five seconds pass
        // with the connection still open.
        while ((count = recv(sock, buffer, sizeof buffer, 0)) > 0) {
        }
        EXPECT_EQ(count, 0) << "the connection is still open";
        close(sock);
    }
    // After all the stalled connections, the bridge must still answer an ordinary command.
    const httplib::Result res = command(R"({"name": "exec"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// Without the run's token nothing is answered; the query form is taken only
// where a browser cannot send the header.
TEST_F(BridgeTest, RefusesAMissingOrWrongToken) {
    startBridge();
    const std::string wrong = "0123456789abcdef0123456789abcdee";
    struct Case {
        const char* label;
        std::string method;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    // The query token is accepted only on the page's own address, where it redirects with 303. It
    // is refused on /command and /resize, and a wrong query token is refused on /events and /file.
    const Case cases[] = {
        {"no token", "POST", "/command", {}, 403},
        {"wrong token", "POST", "/command", {{"X-Roomtint-Token", wrong}}, 403},
        {"short token", "POST", "/command", {{"X-Roomtint-Token", "0123"}}, 403},
        {"empty token", "POST", "/command", {{"X-Roomtint-Token", ""}}, 403},
        {"query token on a command", "POST", "/command?token=" + std::string(kToken), {}, 403},
        {"header token", "POST", "/command", {{"X-Roomtint-Token", kToken}}, 200},
        {"page without token", "GET", "/", {}, 403},
        {"page with the query token", "GET", "/?token=" + std::string(kToken), {}, 303},
        {"page with the header token", "GET", "/", {{"X-Roomtint-Token", kToken}}, 200},
        {"page script with the header token",
         "GET",
         "/ui/app.js",
         {{"X-Roomtint-Token", kToken}},
         200},
        // The token travels in the page's path, never in a cookie.
        {"page script with the old cookie",
         "GET",
         "/ui/app.js",
         {{"Cookie", "a=b; roomtint-PORT=" + std::string(kToken)}},
         403},
        {"page with the old cookie",
         "GET",
         "/s/x/",
         {{"Cookie", "roomtint-PORT=" + std::string(kToken)}},
         403},
        {"cookie on a command",
         "POST",
         "/command",
         {{"Cookie", "roomtint-PORT=" + std::string(kToken)}},
         403},
        {"close without token", "POST", "/close?page=p", {}, 403},
        {"resize with the query token", "POST", "/resize?token=" + std::string(kToken), {}, 403},
        {"events with a wrong query token", "GET", "/events?token=" + wrong, {}, 403},
        {"file with a wrong query token", "GET", "/file?token=" + wrong + "&path=x", {}, 403},
    };
    // Cases are copied because the cookie names hold PORT, which is known only once the bridge
    // runs and is replaced here.
    for (Case c : cases) {
        SCOPED_TRACE(c.label);
        for (auto& [key, value] : c.headers) {
            const std::size_t at = value.find("PORT");
            if (at != std::string::npos) {
                value.replace(at, 4, std::to_string(bridge->port()));
            }
        }
        // Every POST sends the same exec command, so only the path and headers decide the status.
        const httplib::Result res = c.method == "GET"
                                        ? client->Get(c.path.c_str(), c.headers)
                                        : client->Post(c.path.c_str(), c.headers,
                                                       R"({"name": "exec"})", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        // A refusal must say forbidden and must never echo the token back.
        if (c.status == 403) {
            EXPECT_EQ(res->body.find(kToken), std::string::npos);
            EXPECT_NE(res->body.find("forbidden"), std::string::npos) << res->body;
        }
    }
}

// The address printed, "/?token=T", sends the browser on to "/s/T/": the page
// and its files are served under that path, so that relative references carry
// the token. The path's token opens nothing but the page and its files.
TEST_F(BridgeTest, ServesThePageUnderAPathThatHoldsTheToken) {
    startBridge();
    const std::string token = kToken;
    const std::string wrong = "0123456789abcdef0123456789abcdee";
    struct Case {
        std::string path;
        int status;
        std::string location;  // of a redirection
        std::string body;      // of a 200
    };
    // Extra query parameters stay on the redirect, re-encoded, while token is dropped:
    // /?lang=fr&token=T&x=%20y goes to /s/T/?lang=fr&x=%20y. An encoded CR LF stays escaped, so no
    // header can be injected. Under /s/T/ only the page and existing ui files are served. API
    // routes, a nested /s/T/, a directory and an encoded .. path give 404. A wrong, shortened or
    // empty path token gives 403.
    const Case cases[] = {
        {"/?token=" + token, 303, "/s/" + token + "/", ""},
        {"/?lang=fr&token=" + token + "&x=%20y", 303, "/s/" + token + "/?lang=fr&x=%20y", ""},
        {"/?token=" + token + "&x=%0d%0aSet-Cookie:%20a", 303,
         "/s/" + token + "/?x=%0D%0ASet-Cookie%3A%20a", ""},
        {"/s/" + token, 303, "/s/" + token + "/", ""},
        {"/s/" + token + "/", 200, "", "<meta name=\"width\" content=\"800\">page"},
        {"/s/" + token + "/?lang=de", 200, "", "<meta name=\"width\" content=\"800\">page"},
        {"/s/" + token + "/ui/app.js", 200, "", "export {};"},
        {"/s/" + token + "/ui/missing.js", 404, "", ""},
        {"/s/" + token + "/ui/..%2Fui%2Fapp.js", 404, "", ""},
        {"/s/" + token + "/ui/", 404, "", ""},
        {"/s/" + token + "/command", 404, "", ""},
        {"/s/" + token + "/events?page=p", 404, "", ""},
        {"/s/" + token + "/file?path=ui/main.html", 404, "", ""},
        {"/s/" + token + "/s/" + token + "/", 404, "", ""},
        {"/s/" + wrong + "/", 403, "", ""},
        {"/s/" + wrong + "/ui/app.js", 403, "", ""},
        {"/s/" + token.substr(0, 31) + "/", 403, "", ""},
        {"/s//ui/app.js", 403, "", ""},
        {"/s/", 403, "", ""},
        {"/?token=" + wrong, 403, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const httplib::Result res = client->Get(c.path.c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
        // The header as sent (the client library decodes %-escapes in headers).
        EXPECT_EQ(rawHeader(bridge->port(), c.path, "Location"), c.location);
        // No response may set a cookie.
        EXPECT_FALSE(res->has_header("Set-Cookie"));
        if (c.status == 200) {
            EXPECT_EQ(res->body, c.body);
            // Every page or file served with 200 must carry a Content-Security-Policy.
            EXPECT_NE(res->get_header_value("Content-Security-Policy"), "");
        }
    }
    // A script posts to the API with the header; the path's token opens no route.
    EXPECT_EQ(
        client
            ->Post(("/s/" + token + "/command").c_str(), R"({"name": "exec"})", "application/json")
            ->status,
        403);
}

// A Host or Origin that is not our loopback address and port is refused, so
// that no other site (or a name rebound to 127.0.0.1) can reach the engines.
TEST_F(BridgeTest, RefusesAForeignHostOrOrigin) {
    startBridge();
    const std::string port = std::to_string(bridge->port());
    struct Case {
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {{{"Host", "evil.example:" + port}}, 403},
        {{{"Host", "127.0.0.1.evil.example:" + port}}, 403},
        {{{"Host", "127.0.0.1"}}, 403},
        {{{"Host", "127.0.0.1:1" + port}}, 403},
        {{{"Host", "[::1]:" + port}}, 403},
        {{{"Host", "localhost:" + port}}, 200},
        {{{"Host", "LocalHost:" + port}}, 200},
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", "https://127.0.0.1:" + port}}, 403},
        {{{"Origin", "http://localhost:" + port}}, 200},
        {{{"Origin", "http://127.0.0.1:" + port}}, 200},
    };
    for (const Case& c : cases) {
        // The trace shows the single header that each case sets.
        SCOPED_TRACE(c.headers.begin()->first + ": " + c.headers.begin()->second);
        const httplib::Result res =
            client->Post("/command", withToken(c.headers), R"({"name": "exec"})", "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
    }
}

// GET /file serves JPEG and PNG pictures inside the root or the work
// directory, after links and ".." are resolved; nothing else.
TEST_F(BridgeTest, ServesOnlyPicturesInsideTheRootAndWorkDirectories) {
    // Both pictures begin with their format's signature; fake.jpg has a picture's extension but
    // not its content and must be refused.
    const std::string jpeg("\xff\xd8\xff\xe0 jpeg", 9);
    const std::string png("\x89PNG\r\n\x1a\n png", 12);
    const std::string& root = directories.root;
    fs::create_directories(root + "/data/room");
    fs::create_directories(base + "/outside");
    writeFile(root + "/data/room/room.jpg", jpeg);
    writeFile(root + "/data/room/mask0.png", png);
    writeFile(root + "/data/room/data.xml", "<room/>");
    writeFile(root + "/data/room/fake.jpg", "not a picture");
    writeFile(directories.work + "/render.jpg", jpeg);
    writeFile(base + "/outside/secret.jpg", jpeg);
    writeFile(base + "/rootlike.jpg", jpeg);
    // Links are placed both ways: a directory link and a file link inside root point outside, and
    // a file outside points into root. The resolved target decides, not where the link sits.
    fs::create_directory_symlink(base + "/outside", root + "/link");
    fs::create_symlink(base + "/outside/secret.jpg", root + "/secret.jpg");
    fs::create_symlink(root + "/data/room/room.jpg", base + "/outside/inward.jpg");
    startBridge();
    struct Case {
        std::string path;
        int status;
        const char* type;
    };
    // Relative paths are taken from the root. A directory, a missing file, a non-picture, anything
    // resolving outside root and work, and an empty path all give 403. root + "jpg" checks that a
    // sibling whose name merely begins with the root's name is outside it.
    const Case cases[] = {
        {root + "/data/room/room.jpg", 200, "image/jpeg"},
        {root + "/data/room/mask0.png", 200, "image/png"},
        {"data/room/room.jpg", 200, "image/jpeg"},  // from the root
        {directories.work + "/render.jpg", 200, "image/jpeg"},
        {root + "/data/../data/room/room.jpg", 200, "image/jpeg"},
        {base + "/outside/inward.jpg", 200, "image/jpeg"},  // a link into the root
        {root + "/data/room/data.xml", 403, nullptr},
        {root + "/data/room/fake.jpg", 403, nullptr},
        {root + "/data/room", 403, nullptr},
        {root + "/data/room/missing.jpg", 403, nullptr},
        {base + "/outside/secret.jpg", 403, nullptr},
        {root + "/../outside/secret.jpg", 403, nullptr},
        {root + "/data/../../outside/secret.jpg", 403, nullptr},
        {"../outside/secret.jpg", 403, nullptr},
        {root + "/link/secret.jpg", 403, nullptr},
        {root + "/secret.jpg", 403, nullptr},
        {base + "/rootlike.jpg", 403, nullptr},
        {root + "jpg", 403, nullptr},
        {"", 403, nullptr},
        {"/etc/passwd", 403, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const httplib::Result res = client->Get(fileQuery(c.path).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.type != nullptr) {
            EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
            EXPECT_EQ(res->body, std::string(c.type) == "image/png" ? png : jpeg);
        } else {
            // The JPEG test files contain the text jpeg, so finding it in a refusal would mean
            // picture content was sent.
            EXPECT_EQ(res->body.find("jpeg"), std::string::npos);
        }
    }
}

// Bodies beyond their bound are refused with 413, the connection staying usable.
TEST_F(BridgeTest, RefusesOversizedBodies) {
    startBridge();
    // The argument must be shorter than Router::kJobAreaSize: kJobAreaSize - 1 characters give
    // 200, and kJobAreaSize characters give 413.
    const std::string justFits(Router::kJobAreaSize - 1, 'a');
    const std::string tooLong(Router::kJobAreaSize, 'a');
    struct Case {
        const char* label;
        std::string path;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"argument that fits the job area", "/command",
         R"({"name": "exec", "arg": ")" + justFits + "\"}", 200},
        {"argument of the job area's size", "/command",
         R"({"name": "exec", "arg": ")" + tooLong + "\"}", 413},
        {"command body over its bound", "/command",
         R"({"name": "exec", "arg": ")" + std::string(Bridge::kCommandBodyLimit, 'a') + "\"}", 413},
        {"resize body over its bound", "/resize", std::string(Bridge::kSmallBodyLimit + 1, ' '),
         413},
        {"upload over its bound", "/upload",
         std::string("\xff\xd8\xff", 3) + std::string(Bridge::kUploadLimit, 'a'), 413},
    };
    // All cases use one client in turn, so each later case also checks that the connection stayed
    // usable after a 413.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const httplib::Result res = post(c.path, c.body, "application/octet-stream");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body.substr(0, 200);
    }
    // Refused uploads must leave nothing behind in the work directory.
    EXPECT_TRUE(fs::is_empty(directories.work));
}

}  // namespace
