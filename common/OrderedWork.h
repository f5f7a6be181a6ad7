#pragma once

// Work on n items spread over the cores, its results taken in item order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/HelperThreads.h"

// The results of make(0) .. make(n - 1), worked out by helper threads (one
// per core beyond the first) and by the thread that takes them: take(i)
// hands result i over once it is made, making the next one itself
// meanwhile, so that results are taken in order while every core works.
// make must be safe to call from several threads at once for different
// items. An exception of make (no memory) is thrown again by take; one while
// the helpers start is thrown by the constructor, once the helpers started
// have been joined. Going out of scope starts nothing new and waits for the
// items under way.
template <class Result>
class OrderedWork {
public:
    using Make = std::function<Result(std::size_t)>;

    // Fewer helpers than asked start when the system refuses threads:
    // take() then makes what is left.
    OrderedWork(std::size_t n, Make make)
        : make(std::move(make)),
          made(n),
          done(n, 0),
          helpers(
              helperCount(n),
              [this]() {
                  while (makeNext()) {
                  }
              },
              [this]() { stopMaking(); }) {}
    ~OrderedWork() {
        stopMaking();
        helpers.join();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Result i (i < n), once; waits for it or makes items meanwhile.
    Result take(std::size_t i) {
        std::unique_lock<std::mutex> guard(lock);
        while (!done[i]) {
            if (next < made.size()) {
                guard.unlock();
                makeNext();
                guard.lock();
            } else {
                ready.wait(guard);
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(made[i]);
    }

private:
    static std::size_t helperCount(std::size_t n) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        return std::min<std::size_t>(cores - 1, n > 0 ? n - 1 : 0);
    }
    // No item is started from now on.
    void stopMaking() {
        std::lock_guard<std::mutex> guard(lock);
        next = made.size();
    }
    // Makes the next item's result; false when none was left.
    bool makeNext() {
        std::size_t i = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (next >= made.size()) {
                return false;
            }
            i = next++;
        }
        Result result{};
        std::exception_ptr error;
        try {
            result = make(i);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            made[i] = std::move(result);
            done[i] = 1;
            if (error && !failure) {
                failure = error;
            }
        }
        ready.notify_all();
        return true;
    }

    Make make;
    std::vector<Result> made;
    std::vector<char> done;
    std::exception_ptr failure;
    std::size_t next = 0;
    std::mutex lock;
    std::condition_variable ready;
    HelperThreads helpers;  // last: started once the rest is ready, joined first
};
