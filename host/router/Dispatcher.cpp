#include "host/router/Dispatcher.h"

#include <future>
#include <memory>
#include <utility>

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
    // the wait ends.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!post([task = std::move(task), done = std::move(done)] {
            task();
            done->set_value();
        })) {
        return false;
    }
    try {
        finished.get();
        return true;
    } catch (const std::future_error&) {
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
            task();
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
        task();
        task = nullptr;
        lock.lock();
    }
}
