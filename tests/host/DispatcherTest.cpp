/*
 * Tests a Dispatcher that runs tasks on a thread of its own. post queues a task, and call waits
 * until its task has run and reports whether it did. Timers are keyed by a number: startTimer arms
 * or re-arms one, and killTimer disarms it. stop ends the thread. Each test uses call with an
 * empty or short task as a barrier: once it returns, everything queued before it has run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Dispatcher.h"

namespace {

using namespace std::chrono_literals;

TEST(Dispatcher, RunsTasksInOrderOnItsOwnThread) {
    Dispatcher dispatcher;
    std::vector<int> order;
    std::thread::id ranOn;
    for (int i = 0; i < 5; ++i) {
        dispatcher.post([&order, i] { order.push_back(i); });
    }
    bool nested = false;
    // call returns only after its task has run, and the five posted tasks were queued ahead of it,
    // so `order` is complete here and needs no lock.
    ASSERT_TRUE(dispatcher.call([&] {
        ranOn = std::this_thread::get_id();
        // A call from the dispatcher's own thread runs at once.
        dispatcher.call([&] { nested = dispatcher.onDispatcherThread(); });
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(nested);
}

// A timer started again before it fired fires once, with the last task;
// a killed one never fires.
TEST(Dispatcher, FiresEachTimerOnceAfterItsLastStart) {
    Dispatcher dispatcher;
    std::mutex mutex;
    std::vector<std::string> fired;
    const auto record = [&](const char* what) {
        return [&, what] {
            std::lock_guard<std::mutex> lock(mutex);
            fired.push_back(what);
        };
    };
    const auto start = std::chrono::steady_clock::now();
    dispatcher.startTimer(1, 50ms, record("first"));
    // Re-arming key 1 replaces its task and restarts its 50 ms, so "first" never fires.
    dispatcher.startTimer(1, 50ms, record("restarted"));
    dispatcher.startTimer(2, 10ms, record("other"));
    dispatcher.startTimer(3, 20ms, record("killed"));
    dispatcher.killTimer(3);
    // 200 ms is well past the longest timer, 50 ms.
    std::this_thread::sleep_for(200ms);
    // Empty task as a barrier: any timer task already queued has run once this returns.
    dispatcher.call([] {});
    std::lock_guard<std::mutex> lock(mutex);
    // "other" (10 ms) fires before "restarted" (50 ms), and the killed key 3 not at all.
    EXPECT_EQ(fired, (std::vector<std::string>{"other", "restarted"}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

// After stop, posting fails and a caller waiting on a dropped task is released.
TEST(Dispatcher, ReleasesCallersWhenStopped) {
    Dispatcher dispatcher;
    std::atomic<bool> blocking{true};
    // Keeps the dispatcher thread busy so the caller's task stays queued behind it.
    dispatcher.post([&] {
        while (blocking) {
            std::this_thread::sleep_for(1ms);
        }
    });
    std::atomic<int> result{-1};
    std::thread caller([&] { result = dispatcher.call([] {}) ? 1 : 0; });
    // The sleeps let the caller queue its task and block, then let stop begin, before the thread
    // is freed.
    std::this_thread::sleep_for(50ms);
    std::thread stopper([&] { dispatcher.stop(); });
    std::this_thread::sleep_for(50ms);
    blocking = false;
    stopper.join();
    caller.join();
    // The queued task was dropped by stop, so call returned false.
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(dispatcher.post([] {}));
    EXPECT_FALSE(dispatcher.call([] {}));
}

}  // namespace
