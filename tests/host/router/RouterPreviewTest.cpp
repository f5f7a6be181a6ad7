// "simu preview": answered at once without a listener, on a thread of its own
// with one; superseded by the next preview, stopped by every other engine
// command but the click it previews, never made while a job runs, and never
// touching the job area. The end of a job is told to its listener.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "host/router/RouterFixture.h"

namespace {

using routertest::Lines;
using routertest::RouterTest;

constexpr const char* kPacket = "<render-packet room=\"r\" material=\"1\" x=\"2\" y=\"3\" />";
constexpr const char* kOther = "<render-packet room=\"r\" material=\"1\" x=\"9\" y=\"3\" />";
constexpr const char* kShown =
    "set MFCobjetPreview.msg=<preview-reply number=\"%\"><preview name=\"/w/preview.jpg\" "
    "/></preview-reply>";

std::string shown(unsigned number) {
    std::string line = kShown;
    line.replace(line.find('%'), 1, std::to_string(number));
    return line;
}

// Numbers handed to a listener, from any thread.
class Heard {
public:
    // Notifies under the lock: the waiter may destroy this as soon as it sees
    // the number, so nothing of it is touched after the lock is released.
    void operator()(unsigned number) {
        std::lock_guard<std::mutex> lock(mutex);
        numbers.push_back(number);
        changed.notify_all();
    }
    std::vector<unsigned> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20),
                                     [&] { return numbers.size() >= count; }));
        return numbers;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned> numbers;
};

TEST_F(RouterTest, PreviewWithoutListenerAnswersAtOnceAndLeavesTheJobArea) {
    router.command("simu list", "x");
    take();
    engines.takeCalls();
    const std::string area = router.jobArea();
    router.command("simu preview", kPacket);
    EXPECT_EQ(take(), Lines{shown(1)});
    EXPECT_EQ(engines.takeCalls(), Lines{std::string("preview(") + kPacket + ")"});
    EXPECT_EQ(router.jobArea(), area);
}

TEST_F(RouterTest, PreviewIsSupersededByTheNextAndStoppedByOtherCommands) {
    Heard heard;
    router.setPreviewListener([&](unsigned number) { heard(number); });
    engines.holdPreviews(true);
    router.command("simu preview", kPacket);
    EXPECT_EQ(take(), Lines{"set MFCobjetPreview.msg=<preview-started number=\"1\" />"});
    engines.waitForPreviews(1);
    router.command("simu preview", kOther);  // stops the first, which answers nothing
    engines.waitForPreviews(2);
    EXPECT_EQ(take(), Lines{"set MFCobjetPreview.msg=<preview-started number=\"2\" />"});
    router.finishPreview(1);
    EXPECT_TRUE(take().empty());
    engines.holdPreviews(false);
    EXPECT_EQ(heard.waitFor(2), (std::vector<unsigned>{1, 2}));
    router.finishPreview(2);
    router.finishPreview(2);  // answered once
    EXPECT_EQ(take(), Lines{shown(2)});

    // Another engine command stops a running preview first; its reply never comes.
    engines.holdPreviews(true);
    router.command("simu preview", kPacket);
    engines.waitForPreviews(3);
    router.command("simu history", "prev");
    waitForJob();
    router.finishPreview(3);
    EXPECT_EQ(take(), Lines{"set MFCobjetPreview.msg=<preview-started number=\"3\" />"});
    EXPECT_EQ(engines.takeCalls(), (Lines{std::string("preview(") + kPacket + ")",
                                          "cancelPreview()", std::string("preview(") + kOther + ")",
                                          std::string("preview(") + kPacket + ")",
                                          "cancelPreview()", "computeHistory(back)[prev]"}));
}

// The click of the very request being previewed waits for the preview, which
// it then takes; a preview asked for while a job runs is not made.
TEST_F(RouterTest, ClickWaitsForItsOwnPreviewAndPreviewsWaitForNoJob) {
    router.setPreviewListener([](unsigned) {});
    engines.holdPreviews(true);
    router.command("simu preview", kPacket);
    engines.waitForPreviews(1);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engines.holdPreviews(false);
    });
    engines.hold();
    router.command("simu send", kPacket);
    opener.join();
    router.command("simu preview", kOther);
    EXPECT_EQ(take(),
              (Lines{"set MFCobjetPreview.msg=<preview-started number=\"1\" />",
                     "set MFCobjetPreview.msg=<preview-reply number=\"2\"></preview-reply>"}));
    engines.release();
    waitForJob();
    EXPECT_EQ(engines.takeCalls(), (Lines{std::string("preview(") + kPacket + ")",
                                          std::string("request(") + kPacket + ",same)"}));
}

TEST_F(RouterTest, JobListenerHearsEachJobEndAfterItsReply) {
    Heard heard;
    std::string replyAtEnd;
    router.setJobListener([&](unsigned number) {
        replyAtEnd = router.jobArea();
        heard(number);
    });
    engines.jobReply = "<render name=\"/w/render.jpg\" />";
    router.command("simu send", kPacket);
    EXPECT_EQ(heard.waitFor(1), std::vector<unsigned>{1});
    EXPECT_EQ(replyAtEnd, engines.jobReply);
    EXPECT_TRUE(router.jobDone());
    router.command("simu history", "next");
    EXPECT_EQ(heard.waitFor(2), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(router.jobNumber(), 2u);
    EXPECT_STREQ(router.jobPoll(), "simu progress");
}

}  // namespace
