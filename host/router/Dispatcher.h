#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// The host's command thread (the window's thread of a desktop host): one
// thread that runs posted tasks in order and one-shot timers, so that the
// router is never entered from two threads. Other threads only queue work,
// and may wait for it with call().
//
// A timer is known by its id: starting it again replaces the pending one (the
// same id is reused), and it fires once, on the dispatcher's thread.
class Dispatcher {
public:
    using Task = std::function<void()>;

    // The thread starts at once.
    Dispatcher();
    // Stops the thread (see stop).
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Queues task; false (task dropped) once the dispatcher has stopped.
    bool post(Task task);
    // Runs task on the dispatcher's thread and waits for its end (runs it at
    // once when called from that thread). False when the dispatcher stopped
    // before running it; what the task throws is thrown again to the caller.
    // A posted task or a timer that throws has what it threw said on stderr
    // ("Dispatcher - Error - A task failed: <what>"), and the thread goes on.
    bool call(Task task);
    // Starts timer `id`: task runs once, `delay` from now, unless the timer is
    // started again or killed before.
    void startTimer(int id, std::chrono::milliseconds delay, Task task);
    void killTimer(int id);
    // Lets the running task end, drops queued tasks and pending timers, and
    // joins the thread. Idempotent; not to be called from the thread itself.
    void stop();

    bool onDispatcherThread() const { return std::this_thread::get_id() == threadId; }
    // How many posted tasks wait to run (not the one running).
    std::size_t queued() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        Task task;
    };

    void run();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> queue;
    std::map<int, Timer> timers;
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;
};
