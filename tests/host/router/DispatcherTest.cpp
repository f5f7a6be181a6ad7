#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/router/Dispatcher.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Dispatcher, RunsTasksInOrderOnItsOwnThread) {
    Dispatcher dispatcher;
    std::vector<int> order;
    std::thread::id ranOn;
    for (int i = 0; i < 5; ++i) {
        dispatcher.post([&order, i] { order.push_back(i); });
    }
    bool nested = false;
    ASSERT_TRUE(dispatcher.call([&] {
        ranOn = std::this_thread::get_id();
        // A call from the dispatcher's own thread runs at once.
        dispatcher.call([&] { nested = dispatcher.onDispatcherThread(); });
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(nested);
}

// A timer started again before it fired fires once, with the last task, and
// not before its delay from the last start; a killed one never fires. The
// timers are set while the dispatcher's thread is held in a task, so none can
// fire before the test has restarted or killed it, however slow the machine.
TEST(Dispatcher, FiresEachTimerOnceAfterItsLastStart) {
    Dispatcher dispatcher;
    std::latch holding(1);
    std::latch release(1);
    dispatcher.post([&] {
        holding.count_down();
        release.wait();
    });
    holding.wait();
    std::mutex mutex;
    std::vector<std::string> fired;
    std::latch bothFired(2);
    Clock::time_point restartedAt;
    Clock::time_point restartedFiredAt;
    const auto record = [&](const char* what) {
        return [&, what] {
            std::lock_guard<std::mutex> lock(mutex);
            fired.push_back(what);
            if (std::string(what) == "restarted") {
                restartedFiredAt = Clock::now();
            }
            bothFired.count_down();
        };
    };
    dispatcher.startTimer(1, 50ms, record("first"));
    dispatcher.startTimer(3, 20ms, record("killed"));
    dispatcher.killTimer(3);
    restartedAt = Clock::now();
    dispatcher.startTimer(1, 50ms, record("restarted"));
    dispatcher.startTimer(2, 10ms, record("other"));
    release.count_down();
    // The killed and replaced timers were due before the restarted one: had
    // they fired, they would be in the list (and have counted the latch down).
    bothFired.wait();
    dispatcher.call([] {});
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(fired, (std::vector<std::string>{"other", "restarted"}));
    EXPECT_GE(restartedFiredAt - restartedAt, 50ms);
}

// After stop, posting fails, and a caller whose task was queued but dropped
// by stop is released with false.
TEST(Dispatcher, ReleasesCallersWhenStopped) {
    Dispatcher dispatcher;
    std::latch started(1);
    std::latch release(1);
    dispatcher.post([&] {
        started.count_down();
        release.wait();
    });
    started.wait();
    std::atomic<int> result{-1};
    std::atomic<bool> ran{false};
    std::thread caller([&] { result = dispatcher.call([&] { ran = true; }) ? 1 : 0; });
    // The caller's task waits behind the running one.
    while (dispatcher.queued() == 0) {
        std::this_thread::yield();
    }
    std::thread stopper([&] { dispatcher.stop(); });
    // Once posting fails, stop has begun: the queue is dropped, not run.
    while (dispatcher.post([] {})) {
        std::this_thread::yield();
    }
    release.count_down();
    stopper.join();
    caller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(dispatcher.post([] {}));
    EXPECT_FALSE(dispatcher.call([] {}));
}

// What a task throws reaches the caller of call(), whatever it is (a
// future_error of its own included); a posted task or a timer that throws is
// reported on stderr. Either way the dispatcher goes on running tasks.
TEST(Dispatcher, HandsTaskExceptionsBackAndKeepsRunning) {
    struct Case {
        const char* label;
        std::function<void()> fail;
        std::string what;      // "" when not a std::exception
        std::string reported;  // stderr when posted
    };
    const Case cases[] = {
        {"runtime error", [] { throw std::runtime_error("disk gone"); }, "disk gone",
         "Dispatcher - Error - A task failed: disk gone\n"},
        {"no memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what(),
         std::string("Dispatcher - Error - A task failed: ") + std::bad_alloc().what() + "\n"},
        {"its own future error",
         [] { throw std::future_error(std::future_errc::promise_already_satisfied); },
         std::future_error(std::future_errc::promise_already_satisfied).what(),
         std::string("Dispatcher - Error - A task failed: ") +
             std::future_error(std::future_errc::promise_already_satisfied).what() + "\n"},
        {"not an exception class", [] { throw 7; }, "", "Dispatcher - Error - A task failed\n"},
    };
    Dispatcher dispatcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string caught = "nothing";
        try {
            dispatcher.call(c.fail);
        } catch (const std::exception& e) {
            caught = e.what();
        } catch (...) {
            caught = "";
        }
        EXPECT_EQ(caught, c.what);

        testing::internal::CaptureStderr();
        std::latch timerRan(1);
        ASSERT_TRUE(dispatcher.post(c.fail));
        dispatcher.startTimer(1, 0ms, [&] {
            timerRan.count_down();
            c.fail();
        });
        timerRan.wait();
        bool ran = false;
        EXPECT_TRUE(dispatcher.call([&] { ran = true; }));
        EXPECT_TRUE(ran);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.reported + c.reported);
    }
}

}  // namespace
