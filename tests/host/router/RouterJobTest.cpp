// The router's worker jobs and long commands: progress polls, the job-done
// hand-over and what is ignored while one runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/router/RouterFixture.h"

namespace {

using routertest::kDirectories;
using routertest::FakeEngines;
using routertest::Lines;
using routertest::RecordingPlayer;
using routertest::RouterTest;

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

// "crea create": the build first, then, once it succeeded, the simulations
// made on the old room; the creation engine's progress until the job ends,
// then "<ACK/>" on every poll, or the reason of a build that failed, which
// deletes nothing, until the next job starts.
TEST_F(RouterTest, CreateJobBuildsTheRoomThenClearsItsSimulations) {
    struct Case {
        const char* label;
        const char* name;     // what getCreateName answers
        const char* failure;  // why the create fails; null: it succeeds
        Lines calls;
        std::string reply;
    };
    const std::string request = "<r name=\"kitchen\" />";
    const std::string create = "create(" + request + ",800,600,1.000000)";
    const Case cases[] = {
        {"named",
         "kitchen",
         nullptr,
         {"getCreateName(" + request + ")", create, "deleteHistoryFromRoom(kitchen)"},
         "<ACK/>"},
        {"no name: nothing deleted",
         nullptr,
         nullptr,
         {"getCreateName(" + request + ")", create},
         "<ACK/>"},
        {"failed: nothing deleted",
         "kitchen",
         "photo",
         {"getCreateName(" + request + ")", create, "createFailure()"},
         "<create-failed reason=\"photo\" />"},
        {"failed without a reason",
         "kitchen",
         "",
         {"getCreateName(" + request + ")", create, "createFailure()"},
         "<create-failed reason=\"failed\" />"},
    };
    EXPECT_STREQ(router.pollCommandOf("crea create"), "crea progress");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        engines.createName = c.name;
        engines.createFailure = c.failure;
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
        EXPECT_EQ(take(), Lines(3, "set MFCobjetCrea.msg=" + c.reply));
        EXPECT_EQ(engines.takeCalls(), c.calls);
        EXPECT_EQ(router.jobArea(), request);
    }
    // The next job ends the failure's reply.
    router.command("simu send", "<render-packet />");
    waitForJob();
    router.command("crea progress", "");
    EXPECT_EQ(take(), Lines{"set MFCobjetCrea.msg=<ACK/>"});
    engines.takeCalls();
}

// waitForJob wakes when the job ends, and not before.
TEST_F(RouterTest, WaitForJobReturnsOnceTheJobHasEnded) {
    engines.hold();
    router.command("simu send", "<render-packet />");
    EXPECT_FALSE(router.waitForJob(std::chrono::milliseconds(1)));
    engines.release();
    EXPECT_TRUE(router.waitForJob(std::chrono::seconds(60)));
    EXPECT_TRUE(router.jobDone());
}

// "quit", and a router that goes while a create runs (the host ends: page
// closed, signal), stop the create instead of waiting for it; with no job
// running, "quit" cancels nothing.
TEST_F(RouterTest, QuitAndEndStopARunningCreate) {
    router.command("quit", "");
    EXPECT_EQ(take(), Lines{"quit"});
    EXPECT_TRUE(engines.takeCalls().empty());

    engines.hold();
    router.command("crea create", "<r />");
    router.command("quit", "");
    waitForJob();  // the held create ends only when cancelled
    EXPECT_EQ(take(), Lines{"quit"});
    // The cancel may reach the engine before or after the create begins.
    Lines calls = engines.takeCalls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Lines{"cancel()", "create(<r />,800,600,1.000000)",
                            "deleteHistoryFromRoom(kitchen)", "getCreateName(<r />)"}));

    RecordingPlayer otherPlayer;
    FakeEngines otherEngines;
    otherEngines.hold();
    {
        Router ending(otherPlayer, otherEngines, kDirectories);
        ending.command("crea create", "<r />");
    }  // would wait for ever without the cancel
    const Lines otherCalls = otherEngines.takeCalls();
    EXPECT_NE(std::find(otherCalls.begin(), otherCalls.end(), "cancel()"), otherCalls.end());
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

// A long command runs on a thread of its own, run under ThreadSanitizer too:
// its replies reach the player only through finishLongCommand on the command
// thread. Meanwhile polls answer with progress (the area, which it writes, is
// not read), host commands run, and commands that call an engine are ignored.
TEST_F(RouterTest, HandOverOfALongCommandKeepsItsRepliesForTheCommandThread) {
    router.command("simu send", "<job/>");  // a finished job: polls would read the area
    waitForJob();
    take();
    engines.takeCalls();
    engines.holdThumbs(true);
    std::atomic<bool> finished{false};
    ASSERT_TRUE(router.isLongCommand("crea thumb"));
    ASSERT_TRUE(router.startLongCommand("crea thumb", "<t/>", [&] { finished = true; }));
    engines.waitForThumb();
    EXPECT_TRUE(router.longCommandRunning());

    router.command("simu progress", "");
    router.command("crea progress", "");
    router.command("trace", "x");
    testing::internal::CaptureStderr();
    for (const char* name : {"crea list", "simu send", "crea save", "crea copyImage"}) {
        router.command(name, "y");
    }
    EXPECT_FALSE(router.startLongCommand("simu load", "z", [] {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Router::command - Error - \"crea list\" ignored: a job is still running\n"
              "Router::command - Error - \"simu send\" ignored: a job is still running\n"
              "Router::command - Error - \"crea save\" ignored: a job is still running\n"
              "Router::command - Error - \"crea copyImage\" ignored: a job is still running\n"
              "Router::command - Error - \"simu load\" ignored: a job is still running\n");
    EXPECT_EQ(take(), (Lines{"set MFCobjetSimu.msg=<progress>0.000000</progress>",
                             "set MFCobjetCrea.msg=<ACK/>", "trace x"}));

    engines.holdThumbs(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the long command never ended";
        std::this_thread::yield();
    }
    EXPECT_TRUE(take().empty());
    router.finishLongCommand();
    EXPECT_FALSE(router.longCommandRunning());
    EXPECT_EQ(take(), (Lines{"set MFCobjetCrea.msg=createThumb(<t/>,120,90)[<render />]"}));
    router.command("crea list", "open");
    EXPECT_EQ(
        take(),
        (Lines{"set MFCobjetCrea.msg=getCreaList(open)[createThumb(<t/>,120,90)[<render />]]"}));
}

// Only the synchronous commands that may take long are long; jobs and quick
// commands are not, and every command but the host's and the polls calls an
// engine.
TEST_F(RouterTest, KnowsTheLongCommandsAndThoseThatCallAnEngine) {
    for (const char* name : {"crea copyImage", "crea thumb", "crea save", "simu load",
                             "simu load init", "simu save"}) {
        EXPECT_TRUE(router.isLongCommand(name)) << name;
        EXPECT_TRUE(router.usesEngines(name)) << name;
    }
    for (const char* name : {"simu send", "crea create", "crea list", "simu roomList"}) {
        EXPECT_FALSE(router.isLongCommand(name)) << name;
        EXPECT_TRUE(router.usesEngines(name)) << name;
    }
    for (const char* name : {"quit", "simu progress", "crea progress", "getTmpDir", "trace",
                             "crea new image", "no such command"}) {
        EXPECT_FALSE(router.isLongCommand(name)) << name;
        EXPECT_FALSE(router.usesEngines(name)) << name;
    }
}

}  // namespace
