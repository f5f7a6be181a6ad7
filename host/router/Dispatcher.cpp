#include "host/router/Dispatcher.h"

#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <utility>

namespace {

// Runs a task on the dispatcher's thread: what it throws is said on stderr,
// and the thread goes on with the next task.
void runCaught(const Dispatcher::Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Dispatcher - Error - A task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Dispatcher - Error - A task failed\n");
    }
}

}  // namespace

Dispatcher::Dispatcher() {
    thread = std::thread([this] { run(); });
    threadId = thread.get_id();
}

Dispatcher::~Dispatcher() {
    stop();
}

bool Dispatcher::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            return false;
        }
        queue.push_back(std::move(task));
    }
    wake.notify_one();
    return true;
}

bool Dispatcher::call(Task task) {
    if (onDispatcherThread()) {
        task();
        return true;
    }
    // The task alone holds the promise: dropped, it breaks the promise and
    // the wait ends. What the task throws is thrown again here, to the caller.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!post([task = std::move(task), done = std::move(done)] {
            try {
                task();
            } catch (...) {
                done->set_exception(std::current_exception());
                return;
            }
            done->set_value();
        })) {
        return false;
    }
    try {
        finished.get();
        return true;
    } catch (const std::future_error& e) {
        if (e.code() != std::future_errc::broken_promise) {
            throw;
        }
        return false;
    }
}

std::size_t Dispatcher::queued() const {
    std::lock_guard<std::mutex> lock(mutex);
    return queue.size();
}

void Dispatcher::startTimer(int id, std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            return;
        }
        timers[id] = Timer{Clock::now() + delay, std::move(task)};
    }
    wake.notify_one();
}

void Dispatcher::killTimer(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    timers.erase(id);
}

void Dispatcher::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    if (thread.joinable()) {
        thread.join();
    }
    // Tasks dropped here release the callers waiting in call().
    std::deque<Task> dropped;
    std::map<int, Timer> droppedTimers;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(queue);
        droppedTimers.swap(timers);
    }
}

void Dispatcher::run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (!queue.empty()) {
            Task task = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            runCaught(task);
            task = nullptr;  // its captures go on this thread, outside the lock
            lock.lock();
            continue;
        }
        // The earliest timer, if any.
        auto next = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (next == timers.end() || it->second.due < next->second.due) {
                next = it;
            }
        }
        if (next == timers.end()) {
            wake.wait(lock);
            continue;
        }
        if (Clock::now() < next->second.due) {
            // A copy: wait_until reads the time again after the lock is given
            // up, when another thread may have erased the timer.
            const auto due = next->second.due;
            wake.wait_until(lock, due);
            continue;
        }
        // One-shot: the timer goes before its task runs, as a handler kills it first.
        Task task = std::move(next->second.task);
        timers.erase(next);
        lock.unlock();
        runCaught(task);
        task = nullptr;
        lock.lock();
    }
}
