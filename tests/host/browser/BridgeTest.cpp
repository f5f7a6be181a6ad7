#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <vector>

#include "common/Reply.h"
#include "host/browser/Bridge.h"
#include "host/router/Engines.h"
#include "support/FakeEngines.h"
#include "host/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr auto kEventWait = 3s;

// The simulation engine's list answers name their argument; nothing else
// answers. Counts the clearings of the current project.
class ListingEngines final : public support::FakeEngines {
public:
    float simuGetProgress() override { return 12.5f; }
    // Blocks while a test holds the material request.
    bool simuRequest(const char*, char*, std::size_t) override {
        std::unique_lock<std::mutex> lock(holdMutex);
        released.wait(lock, [this] { return !holding; });
        return false;
    }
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

    std::atomic<int> clearings{0};

private:
    std::mutex holdMutex;
    std::condition_variable released;
    bool holding = false;
};


// The value of header `name` in the answer to GET `path`, as sent.
std::string rawHeader(int port, const std::string& path, const std::string& name) {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t count;
        while ((count = recv(sock, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(sock);
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads GET /events of one page on a thread of its own and keeps what arrives.
class EventReader {
public:
    EventReader(int port, const std::string& token, const std::string& page)
        : client("127.0.0.1", port) {
        client.set_read_timeout(30, 0);
        thread = std::thread([this, token, page] {
            client.Get("/events?token=" + token + "&page=" + page,
                       [this](const char* data, std::size_t length) {
                           std::lock_guard<std::mutex> lock(mutex);
                           received.append(data, length);
                           arrived.notify_all();
                           return !stopping;
                       });
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            arrived.notify_all();
        });
        EXPECT_TRUE(waitFor(": connected", kEventWait)) << "the event stream did not open";
    }
    ~EventReader() {
        stopping = true;
        client.stop();
        thread.join();
    }

    // True once `text` has arrived (within `timeout`).
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, timeout,
                                [&] { return received.find(text) != std::string::npos; });
    }
    std::size_t count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t found = 0;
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

// A bridge on a free loopback port over a temporary root, with the page in
// root/ui and the work directory root/work.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = fs::temp_directory_path().string() + "/bridge-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = fs::canonical(pattern).string();
        directories.root = base + "/root";
        directories.simulations = directories.root + "/simulations";
        directories.data = directories.root + "/data";
        directories.textures = directories.root + "/textures";
        directories.work = base + "/work";
        for (const std::string& d : {directories.root, directories.work, base + "/ui"}) {
            fs::create_directories(d);
        }
        writeFile(base + "/ui/main.html", "<meta name=\"width\" content=\"800\">page");
        writeFile(base + "/ui/app.js", "export {};");
        page = UiPage{base + "/ui", 800, 600};
    }
    void TearDown() override {
        bridge.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void startBridge(BridgeOptions options = {}) {
        options.port = 0;
        options.token = kToken;
        if (options.closeGrace == BridgeOptions{}.closeGrace) {
            options.closeGrace = 50ms;
        }
        bridge = std::make_unique<Bridge>(engines, directories, page, options);
        ASSERT_TRUE(bridge->start());
        client = std::make_unique<httplib::Client>("127.0.0.1", bridge->port());
        client->set_read_timeout(10, 0);
    }

    httplib::Headers withToken(httplib::Headers headers = {}) const {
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

// A command goes through the router and comes back with every variable it set,
// in order, byte for byte as the JSON lines carry them.
TEST_F(BridgeTest, AnswersACommandWithTheVariablesItSet) {
    startBridge();
    struct Case {
        const char* body;
        std::string answer;
    };
    const std::string r = directories.root;
    const Case cases[] = {
        {R"({"name": "getDirectories"})",
         "{\"sets\": [{\"var\": \"gRootDirectory\", \"value\": \"" + r +
             "\"}, {\"var\": \"gSimuDirectory\", \"value\": \"" + r +
             "/simulations\"}, {\"var\": \"gDataDirectory\", \"value\": \"" + r +
             "/data\"}, {\"var\": \"gTextureDirectory\", \"value\": \"" + r +
             "/textures\"}, {\"var\": \"gProjectsDirectory\", \"value\": \"" + r +
             "/projects\"}, {\"var\": \"gCurrentProjectDirectory\", \"value\": \"" + r +
             "/current_project\"}, {\"var\": \"MFCobjetCrea.msg\", \"value\": \"<ACK/>\"}]}"},
        {R"({"name": "simu roomList", "arg": "caf\u00e9 \"x\""})",
         R"({"sets": [{"var": "MFCobjetSimu.msg", "value": "<roomList of=\"caf\u00e9 \"x\"\"/>"}]})"},
        {R"({"name": "Simu roomList"})",
         R"({"sets": [{"var": "MFCobjetCrea.msg", "value": "<ACK/>"}]})"},
        {R"({"name": "exec", "arg": "anything"})", R"({"sets": []})"},
        {"\xef\xbb\xbf{\"name\": \"Simu roomList\"}",  // a byte-order mark opens the body
         R"({"sets": [{"var": "MFCobjetCrea.msg", "value": "<ACK/>"}]})"},
        {R"({"name": "simu history", "arg": "next"})", R"({"sets": [], "poll": "simu progress"})"},
        {R"({"name": "trace", "arg": "a\nb"})",
         R"({"sets": [], "actions": [{"action": "trace", "text": "a\nb"}]})"},
        {R"({"name": "link", "arg": "https://example.org/"})",
         R"({"sets": [], "actions": [{"action": "link", "address": "https://example.org/"}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const httplib::Result res = command(c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(res->body, c.answer);
    }
    // The host opens nothing itself, and hands the page only web and mail addresses.
    testing::internal::CaptureStderr();
    const httplib::Result script = command(R"x({"name": "link", "arg": "javascript:alert(1)"})x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "roomtint: link - Error - not opened: javascript:alert(1)\n");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, R"({"sets": []})");

    for (const std::string& body : {R"({"name": "quit", "extra": 1})"s,
                                   "\xef\xbb\xbf\xef\xbb\xbf{\"name\": \"quit\"}"s}) {
        const httplib::Result bad = command(body);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400);
        EXPECT_EQ(bad->body.rfind("{\"error\": \"malformed command: ", 0), 0u) << bad->body;
    }
}

// A job command that arrives while a job runs is ignored; the answer says so
// instead of naming a poll that would return the other job's reply.
TEST_F(BridgeTest, SaysThatAJobCommandIsIgnoredWhileAJobRuns) {
    startBridge();
    engines.holdRequests(true);
    const httplib::Result first = command(R"({"name": "simu send", "arg": "<a/>"})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, R"({"sets": [], "poll": "simu progress"})");
    for (const char* body : {R"({"name": "simu send", "arg": "<b/>"})",
                             R"({"name": "simu history", "arg": "next"})",
                             R"({"name": "crea create", "arg": "<c/>"})"}) {
        SCOPED_TRACE(body);
        testing::internal::CaptureStderr();
        const httplib::Result ignored = command(body);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ignored);
        EXPECT_EQ(ignored->status, 409);
        EXPECT_NE(ignored->body.find("was ignored: a job is still running"), std::string::npos)
            << ignored->body;
        EXPECT_EQ(ignored->body.find("poll"), std::string::npos);
    }
    // Other commands still answer.
    const httplib::Result progress = command(R"({"name": "simu progress"})");
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->status, 200);
    engines.holdRequests(false);
    for (int i = 0; i < 200; ++i) {
        const httplib::Result again = command(R"({"name": "simu send", "arg": "<c/>"})");
        ASSERT_TRUE(again);
        if (again->status == 200) {
            EXPECT_EQ(again->body, R"({"sets": [], "poll": "simu progress"})");
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the job never ended";
}

// A request whose head or body stops coming, and a connection that sends
// nothing, are closed once their time is up.
TEST_F(BridgeTest, ClosesConnectionsWhoseRequestStopsComing) {
    BridgeOptions options;
    options.limits.headTime = 400ms;
    options.limits.bodyTime = 400ms;
    options.limits.idleTime = 400ms;
    startBridge(options);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge->port()) + "\r\n";
    struct Case {
        const char* label;
        std::string sent;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"half a request line", "POST /comm"},
        {"headers without their end", "POST /command HTTP/1.1\r\n" + host},
        {"a short body",
         "POST /command HTTP/1.1\r\n" + host + "X-Roomtint-Token: " + kToken +
             "\r\nContent-Length: 100\r\n\r\n{\"name\": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(bridge->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        send(sock, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        // The end comes within a few seconds (it would never come unbounded).
        timeval wait{5, 0};
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        ssize_t count;
        while ((count = recv(sock, buffer, sizeof buffer, 0)) > 0) {
        }
        EXPECT_EQ(count, 0) << "the connection is still open";
        close(sock);
    }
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
        {"page script with the header token", "GET", "/ui/app.js", {{"X-Roomtint-Token", kToken}},
         200},
        // The token travels in the page's path, never in a cookie.
        {"page script with the old cookie",
         "GET",
         "/ui/app.js",
         {{"Cookie", "a=b; roomtint-PORT=" + std::string(kToken)}},
         403},
        {"page with the old cookie", "GET", "/s/x/", {{"Cookie", "roomtint-PORT=" + std::string(kToken)}},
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
    for (Case c : cases) {
        SCOPED_TRACE(c.label);
        for (auto& [key, value] : c.headers) {
            const std::size_t at = value.find("PORT");
            if (at != std::string::npos) {
                value.replace(at, 4, std::to_string(bridge->port()));
            }
        }
        const httplib::Result res = c.method == "GET"
                                        ? client->Get(c.path.c_str(), c.headers)
                                        : client->Post(c.path.c_str(), c.headers,
                                                       R"({"name": "exec"})", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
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
        EXPECT_FALSE(res->has_header("Set-Cookie"));
        if (c.status == 200) {
            EXPECT_EQ(res->body, c.body);
            EXPECT_NE(res->get_header_value("Content-Security-Policy"), "");
        }
    }
    // A script posts to the API with the header; the path's token opens no route.
    EXPECT_EQ(client->Post(("/s/" + token + "/command").c_str(), R"({"name": "exec"})",
                           "application/json")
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
    fs::create_directory_symlink(base + "/outside", root + "/link");
    fs::create_symlink(base + "/outside/secret.jpg", root + "/secret.jpg");
    fs::create_symlink(root + "/data/room/room.jpg", base + "/outside/inward.jpg");
    startBridge();
    struct Case {
        std::string path;
        int status;
        const char* type;
    };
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
            EXPECT_EQ(res->body.find("jpeg"), std::string::npos);
        }
    }
}

// Bodies beyond their bound are refused with 413, the connection staying usable.
TEST_F(BridgeTest, RefusesOversizedBodies) {
    startBridge();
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const httplib::Result res = post(c.path, c.body, "application/octet-stream");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body.substr(0, 200);
    }
    EXPECT_TRUE(fs::is_empty(directories.work));
}

// Every size report of a page but its first makes "refresh menu" arrive on the
// event stream about 100 ms later; reports close together give one.
TEST_F(BridgeTest, SendsRefreshMenuAfterAResizeButNotAfterTheFirst) {
    startBridge();
    EventReader events(bridge->port(), kToken, "page-1");
    const std::string refresh =
        "data: {\"var\": \"MFCobjetSimu.msg\", \"value\": \"refresh menu\"}\n\n";

    httplib::Result res = post("/resize", R"({"width": 800, "height": 600, "page": "page-1"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"first": true})");
    EXPECT_FALSE(events.waitFor(refresh, 400ms));

    const auto before = std::chrono::steady_clock::now();
    for (int width : {900, 950, 1000}) {
        res = post("/resize", "{\"width\": " + std::to_string(width) +
                                  ", \"height\": 600, \"page\": \"page-1\"}");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, R"({"first": false})");
    }
    EXPECT_TRUE(events.waitFor(refresh, kEventWait));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 90ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.count("refresh menu"), 1u);

    // Another page's first report causes nothing either.
    res = post("/resize", R"({"width": 640, "height": 480, "page": "page-2"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"first": true})");
    const httplib::Result bad = post("/resize", R"({"width": "wide"})");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.count("refresh menu"), 1u);
}

// "crea new image" asks the page for a picture 100 ms later (twice within the
// delay: once); an uploaded JPEG is stored in the work directory and answered
// with "<image>PATH</image>", in the response and on the event stream.
TEST_F(BridgeTest, TakesTheChosenPictureAsAnUpload) {
    startBridge();
    EventReader events(bridge->port(), kToken, "page-1");
    ASSERT_TRUE(command(R"({"name": "crea new image"})"));
    ASSERT_TRUE(command(R"({"name": "crea new image"})"));
    EXPECT_TRUE(events.waitFor("event: choose-picture\ndata: {}\n\n", kEventWait));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events.count("choose-picture"), 1u);

    const std::string picture = std::string("\xff\xd8\xff\xe0", 4) + std::string(5000, '\x7f');
    const httplib::Result res = post("/upload", picture, "image/jpeg");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    std::vector<fs::path> stored;
    for (const auto& entry : fs::directory_iterator(directories.work)) {
        stored.push_back(entry.path());
    }
    ASSERT_EQ(stored.size(), 1u);
    const std::string path = stored[0].string();
    EXPECT_EQ(stored[0].extension(), ".jpg");
    EXPECT_EQ(readFile(path), picture);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string set =
        R"({"var": "MFCobjetCrea.msg", "value": "<image>)" + path + R"(</image>"})";
    EXPECT_EQ(res->body, "{\"sets\": [" + set + "], \"path\": \"" + path + "\"}");
    EXPECT_TRUE(events.waitFor("data: " + set + "\n\n", kEventWait));

    for (const std::string& notPicture :
         {std::string("\x89PNG\r\n\x1a\n", 8), std::string("\xff\xd8", 2), std::string()}) {
        const httplib::Result refused = post("/upload", notPicture, "image/jpeg");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 415);
        EXPECT_EQ(refused->body.rfind(notPicture.empty() || notPicture[0] == '\xff'
                                          ? R"({"error": "not a JPEG, PNG or HEIC picture"})"
                                          : R"({"error": "cannot read the PNG picture: )",
                                      0),
                  0u)
            << refused->body;
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events.count("<image>"), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(directories.work), fs::directory_iterator()), 1);
}

// Closing the last page clears the current project and ends the bridge; a page
// still open keeps it; "quit" ends it without clearing.
TEST_F(BridgeTest, EndsWhenTheLastPageClosesOrOnQuit) {
    {
        startBridge();
        EventReader first(bridge->port(), kToken, "first");
        EventReader second(bridge->port(), kToken, "second");
        const std::string close = "/close?token=" + std::string(kToken) + "&page=";
        ASSERT_TRUE(client->Post((close + "first").c_str()));
        EXPECT_TRUE(first.waitForEnd(kEventWait));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(engines.clearings.load(), 0);
        const httplib::Result res = client->Post((close + "second").c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 204);
        EXPECT_EQ(bridge->waitForStop(), Bridge::StopReason::PageClosed);
        EXPECT_EQ(engines.clearings.load(), 1);
        bridge->stop();
    }
    {
        startBridge();
        EventReader page(bridge->port(), kToken, "page");
        const httplib::Result res = command(R"({"name": "quit"})");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, R"({"sets": [], "actions": [{"action": "quit"}]})");
        EXPECT_EQ(bridge->waitForStop(), Bridge::StopReason::Quit);
        bridge->stop();
        EXPECT_TRUE(page.waitFor("event: end\ndata: {\"reason\": \"quit\"}\n\n", kEventWait));
        EXPECT_TRUE(page.waitForEnd(kEventWait));
        EXPECT_EQ(engines.clearings.load(), 1);  // only the first run's
    }
}

// A reload: the closing page's successor opens its stream within the grace
// time, so nothing is cleared and the bridge goes on.
TEST_F(BridgeTest, GoesOnWhenAPageReloads) {
    BridgeOptions options;
    options.closeGrace = 300ms;
    startBridge(options);
    auto old = std::make_unique<EventReader>(bridge->port(), kToken, "old");
    ASSERT_TRUE(client->Post(("/close?token=" + std::string(kToken) + "&page=old").c_str()));
    old.reset();
    EventReader reloaded(bridge->port(), kToken, "new");
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(engines.clearings.load(), 0);
    const httplib::Result res = command(R"({"name": "exec"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

}  // namespace
