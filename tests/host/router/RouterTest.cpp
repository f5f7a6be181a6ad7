#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Reply.h"
#include "host/router/Engines.h"
#include "host/router/Player.h"
#include "host/router/Router.h"
#include "support/FakeEngines.h"

namespace {

// Records what the router asks of the player, in order.
class RecordingPlayer final : public Player {
public:
    void setVariable(const char* name, const char* value) override {
        events.push_back(std::string("set ") + name + "=" + value);
    }
    void quit() override { events.push_back("quit"); }
    void openLink(const char* address) override {
        events.push_back(std::string("link ") + address);
    }
    void showTrace(const char* text) override { events.push_back(std::string("trace ") + text); }
    void choosePicture() override { events.push_back("picture"); }

    std::vector<std::string> events;
};

// An engine that records each call as "op(args)[area at entry]" and answers
// with that same text. Jobs wait at a gate the test opens.
class FakeEngines final : public support::FakeEngines {
public:
    float simuGetProgress() override { return progress.load(); }

    bool simuRequest(const char* request, char* reply, std::size_t replySize) override {
        record(std::string("request(") + request + (request == reply ? ",same" : ",other") + ")");
        waitAtGate();
        writeReply(reply, replySize, jobReply);
        return true;
    }
    bool simuComputeHistory(bool next, char* reply, std::size_t replySize) override {
        record(std::string("computeHistory(") + (next ? "next" : "back") + ")[" + reply + "]");
        waitAtGate();
        writeReply(reply, replySize, jobReply);
        return true;
    }
    bool simuSaveHistory(const char* request, char* reply, std::size_t replySize) override {
        return answer("saveHistory(" + std::string(request) + ")", reply, replySize);
    }
    bool simuLoadHistory(const char* name, char* reply, std::size_t replySize, bool init) override {
        return answer("loadHistory(" + std::string(name) + (init ? ",true)" : ",false)"), reply,
                      replySize);
    }
    void simuGetSimuList(const char* text, char* reply, std::size_t replySize) override {
        answer("getSimuList(" + std::string(text) + ")", reply, replySize);
    }
    void simuGetRoomList(const char* category, char* reply, std::size_t replySize) override {
        answer("getRoomList(" + std::string(category) + ")", reply, replySize);
    }
    bool simuDeleteHistory(const char* name, bool flag, char* reply,
                           std::size_t replySize) override {
        return answer("deleteHistory(" + std::string(name) + (flag ? ",true)" : ",false)"), reply,
                      replySize);
    }
    bool simuDeleteRoom(const char* room, char* reply, std::size_t replySize) override {
        if (reply == nullptr) {
            record("deleteRoom(" + std::string(room) + ")[no reply]");
            return true;
        }
        return answer("deleteRoom(" + std::string(room) + ")", reply, replySize);
    }
    bool simuDeleteHistoryFromRoom(const char* room) override {
        record("deleteHistoryFromRoom(" + std::string(room) + ")");
        return true;
    }

    float creaGetProgress() override { return creaProgress.load(); }
    const char* creaGetCreateName(const char* request) override {
        record("getCreateName(" + std::string(request) + ")");
        return createName;
    }
    bool creaCreate(const char* request, int width, int height, float factor) override {
        record("create(" + std::string(request) + "," + std::to_string(width) + "," +
               std::to_string(height) + "," + std::to_string(factor) + ")");
        waitAtGate();
        return true;
    }
    // The creation operations without a reply answer false: the router
    // acknowledges them whatever they answer.
    bool creaSave(const char* text) override {
        record("save(" + std::string(text) + ")");
        return false;
    }
    void creaGetCreaList(const char* open, char* reply, std::size_t replySize) override {
        answer("getCreaList(" + std::string(open) + ")", reply, replySize);
    }
    bool creaCreateThumb(const char* request, int width, int height, char* reply,
                         std::size_t replySize) override {
        return answer("createThumb(" + std::string(request) + "," + std::to_string(width) + "," +
                          std::to_string(height) + ")",
                      reply, replySize);
    }
    bool creaCopyPicture(const char* path) override {
        record("copyPicture(" + std::string(path) + ")");
        return false;
    }
    bool creaDeleteProject(const char* name) override {
        record("deleteProject(" + std::string(name) + ")");
        return false;
    }
    bool creaClearCurrentProject() override {
        record("clearCurrentProject()");
        return false;
    }
    bool creaGetCopyrightAccepted() override {
        record("getCopyrightAccepted()");
        return copyrightAccepted;
    }
    bool creaSetCopyrightAccepted() override {
        record("setCopyrightAccepted()");
        copyrightAccepted = true;
        return false;
    }

    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        gate.notify_all();
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }

    std::atomic<float> progress{0.0f};
    std::atomic<float> creaProgress{0.0f};
    std::string jobReply = "<render />";
    const char* createName = "kitchen";  // null: the request names no room
    bool copyrightAccepted = false;

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    bool answer(const std::string& call, char* reply, std::size_t replySize) {
        const std::string text = call + "[" + reply + "]";
        record(text);
        writeReply(reply, replySize, text);
        return true;
    }
    void waitAtGate() {
        std::unique_lock<std::mutex> lock(mutex);
        gate.wait(lock, [this] { return !held; });
    }

    std::mutex mutex;
    std::condition_variable gate;
    bool held = false;
    std::vector<std::string> calls;
};

const Directories kDirectories{"/r", "/r/simulations", "/r/data", "/r/textures", "/w"};

class RouterTest : public ::testing::Test {
protected:
    void waitForJob() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!router.jobDone()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job never ended";
            std::this_thread::yield();
        }
    }
    std::vector<std::string> take() { return std::exchange(player.events, {}); }

    RecordingPlayer player;
    FakeEngines engines;
    Router router{player, engines, kDirectories};
};

using Lines = std::vector<std::string>;

// Every command of the table run on the command thread: what reaches the
// player and the engine. The area holds "getRoomList(before)[]" first, so
// the calls show which commands empty it before the engine writes.
TEST_F(RouterTest, AnswersEveryCommandOnItsChannel) {
    struct Case {
        const char* name;
        const char* arg;
        Lines events;
        Lines calls;
    };
    const std::string before = "[getRoomList(before)[]]";
    const Case cases[] = {
        {"quit", "", {"quit"}, {}},
        {"exec", "x", {}, {}},
        {"link", "https://example.org/a b", {"link https://example.org/a b"}, {}},
        {"crea new image", "", {"picture"}, {}},
        {"trace", "hello", {"trace hello"}, {}},
        {"simu progress", "", {"set MFCobjetSimu.msg=<progress>12.500000</progress>"}, {}},
        {"simu load",
         "S1",
         {"set MFCobjetSimu.msg=loadHistory(S1,false)[]"},
         {"loadHistory(S1,false)[]"}},
        {"simu load init",
         "R1",
         {"set MFCobjetSimu.msg=loadHistory(R1,true)[]"},
         {"loadHistory(R1,true)[]"}},
        {"simu save",
         "<save/>",
         {"set MFCobjetSimu.msg=saveHistory(<save/>)" + before},
         {"saveHistory(<save/>)" + before}},
        {"simu list",
         "open",
         {"set MFCobjetSimu.msg=getSimuList(open)" + before},
         {"getSimuList(open)" + before}},
        {"simu roomList",
         "custom",
         {"set MFCobjetSimu.msg=getRoomList(custom)" + before},
         {"getRoomList(custom)" + before}},
        {"simu delete",
         "S2",
         {"set MFCobjetSimu.msg=deleteHistory(S2,true)" + before},
         {"deleteHistory(S2,true)" + before}},
        {"delete room",
         "R2",
         {"set MFCobjetSimu.msg=deleteRoom(R2)" + before},
         {"deleteRoom(R2)" + before}},
        {"crea progress", "", {"set MFCobjetCrea.msg=<progress>33.250000</progress>"}, {}},
        {"crea save", "<p/>", {"set MFCobjetCrea.msg=<ACK/>"}, {"save(<p/>)"}},
        {"crea list",
         "x",
         {"set MFCobjetCrea.msg=getCreaList(x)" + before},
         {"getCreaList(x)" + before}},
        {"crea thumb",
         "<t/>",
         {"set MFCobjetCrea.msg=createThumb(<t/>,120,90)" + before},
         {"createThumb(<t/>,120,90)" + before}},
        {"crea copyImage", "/p.jpg", {"set MFCobjetCrea.msg=<ACK/>"}, {"copyPicture(/p.jpg)"}},
        {"crea delete", "p", {"set MFCobjetCrea.msg=<ACK/>"}, {"deleteProject(p)"}},
        {"crea clear", "", {"set MFCobjetCrea.msg=<ACK/>"}, {"clearCurrentProject()"}},
        {"crea getCopyright",
         "",
         {"set MFCobjetCrea.msg=<COPYRIGHT_ACCEPTED>0</COPYRIGHT_ACCEPTED>"},
         {"getCopyrightAccepted()"}},
        {"crea setCopyright", "", {"set MFCobjetCrea.msg=<ACK/>"}, {"setCopyrightAccepted()"}},
        {"getDirectories",
         "",
         {"set gRootDirectory=/r", "set gSimuDirectory=/r/simulations",
          "set gDataDirectory=/r/data", "set gTextureDirectory=/r/textures",
          "set gProjectsDirectory=/r/projects", "set gCurrentProjectDirectory=/r/current_project",
          "set MFCobjetCrea.msg=<ACK/>"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlayer casePlayer;
        FakeEngines caseEngines;
        caseEngines.progress = 12.5f;
        caseEngines.creaProgress = 33.25f;
        Router caseRouter(casePlayer, caseEngines, kDirectories);
        caseRouter.command("simu roomList", "before");
        casePlayer.events.clear();
        caseEngines.takeCalls();

        caseRouter.command(c.name, c.arg);
        EXPECT_EQ(casePlayer.events, c.events);
        EXPECT_EQ(caseEngines.takeCalls(), c.calls);
        EXPECT_EQ(caseRouter.pollCommandOf(c.name), nullptr);
    }
}

TEST_F(RouterTest, GetTmpDirExpandsTheTemporaryDirectory) {
    struct Case {
        const char* label;
        const char* value;  // null: TMPDIR unset
        Lines events;
    };
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved != nullptr ? saved : "";
    const std::string longest(1023, 'd');
    const std::string tooLong(1024, 'd');
    const Case cases[] = {
        {"unset", nullptr, {"set tmpDir=/tmp"}},
        {"empty", "", {"set tmpDir=/tmp"}},
        {"set", "/var/tmp/", {"set tmpDir=/var/tmp/"}},
        {"fills the buffer", longest.c_str(), {"set tmpDir=" + longest}},
        {"too long: nothing", tooLong.c_str(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.value == nullptr) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", c.value, 1);
        }
        router.command("getTmpDir", "");
        EXPECT_EQ(take(), c.events);
    }
    if (saved != nullptr) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST_F(RouterTest, NearMissNamesAreAcknowledgedOnCrea) {
    const char* const names[] = {
        "Quit",
        "QUIT",
        "quit ",
        " quit",
        "quitx",
        "quit\t",
        "getdirectories",
        "getDirectories ",
        "getTmpDir2",
        "simu Progress",
        "simu progress ",
        "simu  send",
        "simu sendx",
        "simu history ",
        "simu load init ",
        "simu loadinit",
        "Simu list",
        "delete  room",
        "delete room ",
        "crea new Image",
        "crea new image ",
        "trace ",
        "link ",
        "exec ",
        "",
        "simu",
        "crea",
        "crea Progress",
        "crea progress ",
        "crea create ",
        "Crea create",
        "crea  create",
        "crea getcopyright",
        "crea setCopyright ",
        "crea copyimage",
        "crea lists",
    };
    for (const char* name : names) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        router.command(name, "arg");
        EXPECT_EQ(take(), Lines{"set MFCobjetCrea.msg=<ACK/>"});
        EXPECT_TRUE(engines.takeCalls().empty());
        EXPECT_EQ(router.pollCommandOf(name), nullptr);
    }
    router.command(nullptr, nullptr);
    EXPECT_EQ(take(), Lines{"set MFCobjetCrea.msg=<ACK/>"});
}

// "simu send": progress until the job ends, then its reply on every poll.
TEST_F(RouterTest, ProgressPollGivesProgressThenTheFinalReply) {
    EXPECT_STREQ(router.pollCommandOf("simu send"), "simu progress");
    engines.progress = 42.0f;
    engines.hold();
    router.command("simu send", "<render-packet room=\"r\" />");
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(router.jobRunning());
    router.command("simu progress", "");
    engines.progress = 57.25f;
    EXPECT_FLOAT_EQ(router.jobProgress(), 57.25f);
    router.command("simu progress", "");
    EXPECT_EQ(take(), (Lines{"set MFCobjetSimu.msg=<progress>42.000000</progress>",
                             "set MFCobjetSimu.msg=<progress>57.250000</progress>"}));

    engines.release();
    waitForJob();
    EXPECT_FALSE(router.jobRunning());
    for (int poll = 0; poll < 3; ++poll) {
        router.command("simu progress", "");
    }
    EXPECT_EQ(take(), Lines(3, "set MFCobjetSimu.msg=<render />"));
    // The area is both the request text and the reply buffer.
    EXPECT_EQ(engines.takeCalls(), Lines{"request(<render-packet room=\"r\" />,same)"});
}

TEST_F(RouterTest, HistoryStepsForwardOnlyOnNext) {
    EXPECT_STREQ(router.pollCommandOf("simu history"), "simu progress");
    const std::pair<const char*, const char*> cases[] = {
        {"next", "next"},  {"", "back"},      {"Next", "back"},
        {"next ", "back"}, {"nextx", "back"}, {"prev", "back"},
    };
    for (const auto& [arg, direction] : cases) {
        SCOPED_TRACE(std::string("\"") + arg + "\"");
        router.command("simu history", arg);
        waitForJob();
        router.command("simu progress", "");
        EXPECT_EQ(take(), Lines{"set MFCobjetSimu.msg=<render />"});
        EXPECT_EQ(engines.takeCalls(),
                  Lines{std::string("computeHistory(") + direction + ")[" + arg + "]"});
    }
}

// "crea create": the old room and its simulations go, then the build; the
// creation engine's progress until the job ends, "<ACK/>" on every poll after.
TEST_F(RouterTest, CreateJobClearsTheRoomThenBuildsIt) {
    struct Case {
        const char* label;
        const char* name;  // what getCreateName answers
        Lines calls;
    };
    const std::string request = "<r name=\"kitchen\" />";
    const Case cases[] = {
        {"named",
         "kitchen",
         {"getCreateName(" + request + ")", "deleteRoom(kitchen)[no reply]",
          "deleteHistoryFromRoom(kitchen)", "create(" + request + ",800,600,1.000000)"}},
        {"no name: nothing deleted",
         nullptr,
         {"getCreateName(" + request + ")", "create(" + request + ",800,600,1.000000)"}},
    };
    EXPECT_STREQ(router.pollCommandOf("crea create"), "crea progress");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        engines.createName = c.name;
        engines.creaProgress = 42.5f;
        engines.hold();
        router.command("crea create", request.c_str());
        EXPECT_TRUE(take().empty());
        EXPECT_TRUE(router.jobRunning());
        router.command("crea progress", "");
        engines.creaProgress = 95.0f;
        EXPECT_FLOAT_EQ(router.jobProgress(), 95.0f);
        EXPECT_EQ(take(), Lines{"set MFCobjetCrea.msg=<progress>42.500000</progress>"});

        engines.release();
        waitForJob();
        for (int poll = 0; poll < 3; ++poll) {
            router.command("crea progress", "");
        }
        EXPECT_EQ(take(), Lines(3, "set MFCobjetCrea.msg=<ACK/>"));
        EXPECT_EQ(engines.takeCalls(), c.calls);
        EXPECT_EQ(router.jobArea(), request);
    }
}

// The job-done flag is shared: a finished simulation job also ends "crea
// progress" polls, and a finished create job ends "simu progress" polls with
// the area as the job left it.
TEST_F(RouterTest, EitherProgressPollSeesAnyFinishedJob) {
    engines.creaProgress = 10.0f;
    router.command("crea progress", "");
    EXPECT_EQ(take(), Lines{"set MFCobjetCrea.msg=<progress>10.000000</progress>"});
    router.command("simu send", "<render-packet />");
    waitForJob();
    router.command("crea progress", "");
    router.command("simu progress", "");
    EXPECT_EQ(take(), (Lines{"set MFCobjetCrea.msg=<ACK/>", "set MFCobjetSimu.msg=<render />"}));
    router.command("crea create", "<r />");
    waitForJob();
    router.command("simu progress", "");
    router.command("crea progress", "");
    EXPECT_EQ(take(), (Lines{"set MFCobjetSimu.msg=<r />", "set MFCobjetCrea.msg=<ACK/>"}));
}

TEST_F(RouterTest, CopyrightReplyFollowsTheEngineFlag) {
    router.command("crea getCopyright", "");
    router.command("crea setCopyright", "");
    router.command("crea getCopyright", "");
    EXPECT_EQ(take(), (Lines{"set MFCobjetCrea.msg=<COPYRIGHT_ACCEPTED>0</COPYRIGHT_ACCEPTED>",
                             "set MFCobjetCrea.msg=<ACK/>",
                             "set MFCobjetCrea.msg=<COPYRIGHT_ACCEPTED>1</COPYRIGHT_ACCEPTED>"}));
}

// While a job runs, every command that would write the area is ignored with a
// line on stderr; the others still answer.
TEST_F(RouterTest, IgnoresAreaCommandsWhileAJobRuns) {
    engines.hold();
    router.command("simu send", "first");
    const char* const ignored[] = {
        "simu send", "simu history",  "simu load",        "simu load init", "simu save",
        "simu list", "simu roomList", "simu delete",      "delete room",    "crea create",
        "crea list", "crea thumb",    "crea getCopyright"};
    std::string expectedErrors;
    testing::internal::CaptureStderr();
    for (const char* name : ignored) {
        router.command(name, "second");
        expectedErrors += std::string("Router::command - Error - \"") + name +
                          "\" ignored: a job is still running\n";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expectedErrors);
    EXPECT_STREQ(router.jobArea(), "first");
    EXPECT_TRUE(take().empty());

    router.command("getDirectories", "");
    router.command("simu progress", "");
    router.command("crea progress", "");
    EXPECT_EQ(take().size(), 9u);

    engines.release();
    waitForJob();
    EXPECT_EQ(engines.takeCalls(), Lines{"request(first,same)"});
    router.command("simu history", "next");  // accepted again
    waitForJob();
    EXPECT_EQ(engines.takeCalls(), Lines{"computeHistory(next)[next]"});
}

TEST_F(RouterTest, RefusesAJobArgumentLongerThanTheArea) {
    const std::string fits(Router::kJobAreaSize - 1, 'a');
    router.command("simu send", fits.c_str());
    waitForJob();
    EXPECT_EQ(engines.takeCalls().at(0).size(), fits.size() + std::string("request(,same)").size());

    const std::string tooLong(Router::kJobAreaSize, 'a');
    testing::internal::CaptureStderr();
    router.command("simu send", tooLong.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Router::command - Error - \"simu send\" refused: its argument is longer than the "
              "job area\n");
    EXPECT_TRUE(router.jobDone());
    EXPECT_TRUE(engines.takeCalls().empty());
    take();
    router.command("simu progress", "");
    EXPECT_EQ(take(), Lines{"set MFCobjetSimu.msg="});
}

// The flag hand-over, run under ThreadSanitizer too: each job writes a reply
// that fills the area while the command thread keeps polling; the poll that
// first sees the flag must see the whole reply.
TEST_F(RouterTest, HandOverDeliversTheWholeReplyWhilePolling) {
    constexpr int kJobs = 6;
    for (int job = 0; job < kJobs; ++job) {
        SCOPED_TRACE(job);
        engines.jobReply = std::string(Router::kJobAreaSize - 1, static_cast<char>('a' + job));
        router.command(job % 2 == 0 ? "simu send" : "simu history", "next");
        std::string last;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            player.events.clear();
            router.command("simu progress", "");
            ASSERT_EQ(player.events.size(), 1u);
            last = player.events[0];
        } while (last.rfind("set MFCobjetSimu.msg=<progress>", 0) == 0);
        EXPECT_TRUE(last == "set MFCobjetSimu.msg=" + engines.jobReply);
        engines.takeCalls();
    }
}

}  // namespace
