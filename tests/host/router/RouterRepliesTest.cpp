// Every command gets its own answer: refusals answered as refusals, never
// with an earlier reply or the request's own text, and lists never cut short.
#include <gtest/gtest.h>

#include <string>

#include "host/router/RouterFixture.h"

namespace {

using routertest::Lines;
using routertest::RouterTest;

TEST_F(RouterTest, ARefusedSaveAnswersARefusalNotTheLastSavesReply) {
    router.command("simu save", "<save name=\"a\" init=\"current\" />");
    EXPECT_EQ(take(), Lines{"set MFCobjetSimu.msg=saveHistory(<save name=\"a\" init=\"current\" />)[]"});

    engines.refuseSilently = true;
    router.command("simu save", "<save name=\"\" />");
    EXPECT_EQ(take(), Lines{"set MFCobjetSimu.msg=<save value=false reason=\"failed\"/>"});
}

TEST_F(RouterTest, AClickThatCannotBeSimulatedIsRefusedNotEchoed) {
    engines.refuseSilently = true;
    router.command("simu send", "<render-packet room=\"gone\" material=\"255\" x=\"1\" y=\"1\" />");
    waitForJob();
    router.command("simu progress", "");
    EXPECT_EQ(take(), Lines{"set MFCobjetSimu.msg=<not-simulable />"});
}

TEST_F(RouterTest, AProjectSaveThatFailsSaysWhy) {
    const std::pair<bool, const char*> cases[] = {
        {true, "set MFCobjetCrea.msg=<ACK/>"},
        {false, "set MFCobjetCrea.msg=<save-failed reason=\"disk-full\" />"},
    };
    for (const auto& [succeeds, event] : cases) {
        engines.saveSucceeds = succeeds;
        router.command("crea save", "<p name=\"x\" image=\"/p.jpg\" />");
        EXPECT_EQ(take(), Lines{event});
    }
}

// What a host refuses while a job runs: job commands and every command that
// writes the job area, not the polls.
TEST_F(RouterTest, TellsWhichCommandsAreRefusedWhileAJobRuns) {
    EXPECT_FALSE(router.ignoredWhileJobRuns("simu save"));
    engines.hold();
    router.command("simu send", "first");
    for (const char* name : {"simu send", "simu save", "delete room", "simu delete", "simu list"}) {
        EXPECT_TRUE(router.ignoredWhileJobRuns(name)) << name;
    }
    for (const char* name : {"simu progress", "crea progress", "getDirectories", "no such"}) {
        EXPECT_FALSE(router.ignoredWhileJobRuns(name)) << name;
    }
    engines.release();
    waitForJob();
    EXPECT_FALSE(router.ignoredWhileJobRuns("delete room"));
}

// 17,000 simulations take more than the job area: the list is made again in
// a larger buffer, whole.
TEST_F(RouterTest, ListsLargerThanTheAreaKeepEveryEntry) {
    for (const int count : {3, 17000}) {
        SCOPED_TRACE(count);
        engines.listEntries = count;
        router.command("simu list", "");
        const Lines events = take();
        ASSERT_EQ(events.size(), 1u);
        const std::string& list = events[0];
        std::size_t entries = 0;
        for (std::size_t at = list.find("<simu "); at != std::string::npos;
             at = list.find("<simu ", at + 1)) {
            ++entries;
        }
        EXPECT_EQ(entries, static_cast<std::size_t>(count));
        EXPECT_EQ(list.substr(list.size() - 11), "</simuList>");
    }
}

}  // namespace
