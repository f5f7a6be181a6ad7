// The bridge in process: commands and what they set, the event stream, the
// picture choice and the end of a run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>
#include <thread>

#include "host/browser/BridgeFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using bridgetest::BridgeTest;
using bridgetest::EventReader;
using bridgetest::kEventWait;
using bridgetest::readFile;
using bridgetest::writeFile;
namespace fs = std::filesystem;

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
        {R"({"name": "simu history", "arg": "next"})",
         R"({"sets": [], "poll": "simu progress", "job": 1})"},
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

    for (const std::string& body :
         {R"({"name": "quit", "extra": 1})"s, "\xef\xbb\xbf\xef\xbb\xbf{\"name\": \"quit\"}"s}) {
        const httplib::Result bad = command(body);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400);
        EXPECT_EQ(bad->body.rfind("{\"error\": \"malformed command: ", 0), 0u) << bad->body;
    }
}

// A job command, or one that writes the job area ("simu save", a long
// command, and "delete room"), that arrives while a job runs is ignored; the
// answer says so instead of naming a poll that would return the other job's
// reply, or answering 200 with nothing set.
TEST_F(BridgeTest, SaysThatAJobCommandIsIgnoredWhileAJobRuns) {
    startBridge();
    engines.holdRequests(true);
    const httplib::Result first = command(R"({"name": "simu send", "arg": "<a/>"})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, R"({"sets": [], "poll": "simu progress", "job": 1})");
    for (const char* body :
         {R"({"name": "simu send", "arg": "<b/>"})", R"({"name": "simu history", "arg": "next"})",
          R"({"name": "crea create", "arg": "<c/>"})",
          R"({"name": "simu save", "arg": "<save name=\"a\" init=\"current\" />"})",
          R"({"name": "delete room", "arg": "den"})"}) {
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
            EXPECT_EQ(again->body, R"({"sets": [], "poll": "simu progress", "job": 2})");
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the job never ended";
}

// A synchronous command that may take long ("crea thumb") runs off the command
// thread: while the engine is inside it, polls, events and "quit" are answered;
// a command that calls an engine waits until it has ended, and each request
// gets its own answer.
TEST_F(BridgeTest, AnswersPollsEventsAndQuitWhileALongCommandRuns) {
    startBridge();
    EventReader events(bridge->port(), kToken, "p1");
    engines.holdThumbs(true);
    httplib::Client thumbClient("127.0.0.1", bridge->port());
    thumbClient.set_read_timeout(30, 0);
    std::optional<httplib::Result> thumb;
    std::thread thumbCaller([&] {
        thumb.emplace(thumbClient.Post("/command", withToken(),
                                       R"({"name": "crea thumb", "arg": "<t/>"})",
                                       "application/json"));
    });
    engines.waitForThumb();

    httplib::Client listClient("127.0.0.1", bridge->port());
    listClient.set_read_timeout(30, 0);
    std::optional<httplib::Result> list;
    std::thread listCaller([&] {
        list.emplace(listClient.Post("/command", withToken(),
                                     R"({"name": "crea list", "arg": "open"})",
                                     "application/json"));
    });
    while (bridge->commandsWaiting() == 0) {
        std::this_thread::yield();
    }

    struct Case {
        const char* body;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"name": "crea progress"})",
         R"({"sets": [{"var": "MFCobjetCrea.msg", "value": "<progress>0.000000</progress>"}]})"},
        {R"({"name": "simu progress"})",
         R"({"sets": [{"var": "MFCobjetSimu.msg", "value": "<progress>12.500000</progress>"}]})"},
        {R"({"name": "quit"})", R"({"sets": [], "actions": [{"action": "quit"}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const httplib::Result res = command(c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, c.answer);
    }
    EXPECT_EQ(bridge->waitForStop(), Bridge::StopReason::Quit);
    // A timer's event (the refresh after a second size report) still goes out.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(post("/resize", R"({"width": 800, "height": 600, "page": "p1"})"));
    }
    EXPECT_TRUE(events.waitFor("refresh menu", kEventWait));
    EXPECT_EQ(engines.takeCalls(), (std::vector<std::string>{"thumb begins"}));

    engines.holdThumbs(false);
    thumbCaller.join();
    listCaller.join();
    ASSERT_TRUE(thumb && *thumb);
    EXPECT_EQ((*thumb)->body,
              R"({"sets": [{"var": "MFCobjetCrea.msg", "value": "<thumb of=\"<t/>\"/>"}]})");
    ASSERT_TRUE(list && *list);
    EXPECT_EQ((*list)->body, R"({"sets": [{"var": "MFCobjetCrea.msg", "value": "<list/>"}]})");
    EXPECT_EQ(engines.takeCalls(), (std::vector<std::string>{"thumb ends", "list"}));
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
