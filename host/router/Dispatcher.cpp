#include "host/router/Dispatcher.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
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

// How a call() ended, shared by its caller and its task.
struct CallEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool ran = false;
    std::exception_ptr error;
};

// Ends the call once: when its task has run, or when the task is dropped.
class CallMark {
public:
    explicit CallMark(std::shared_ptr<CallEnd> end) : end(std::move(end)) {}
    ~CallMark() {
        if (end) {
            finish(false, nullptr);
        }
    }
    CallMark(const CallMark&) = delete;
    CallMark& operator=(const CallMark&) = delete;

    void finish(bool ran, std::exception_ptr error) {
        const std::shared_ptr<CallEnd> e = std::move(end);
        {
            std::lock_guard<std::mutex> lock(e->mutex);
            e->done = true;
            e->ran = ran;
            e->error = std::move(error);
        }
        e->ended.notify_all();
    }

private:
    std::shared_ptr<CallEnd> end;
};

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
    // The task alone holds the mark: dropped without having run, it ends the
    // call with false. What the task throws goes to the caller, the
    // dispatcher's thread keeping no hold on it once the call has ended.
    auto end = std::make_shared<CallEnd>();
    auto mark = std::make_shared<CallMark>(end);
    if (!post([task = std::move(task), mark = std::move(mark)] {
            std::exception_ptr error;
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
            mark->finish(true, std::move(error));
        })) {
        return false;
    }
    std::unique_lock<std::mutex> lock(end->mutex);
    end->ended.wait(lock, [&] { return end->done; });
    if (end->error) {
        std::exception_ptr error = std::move(end->error);
        lock.unlock();
        std::rethrow_exception(error);
    }
    return end->ran;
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
