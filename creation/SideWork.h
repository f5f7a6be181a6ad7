#pragma once

// One piece of work run beside the calling thread.

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

// Runs work on a thread of its own (on the calling thread, at once, when no
// thread can be started). join() waits for it and throws again what it threw;
// going out of scope waits for it too, dropping any exception. Whatever work
// reads or writes must outlive the SideWork: declare it after them.
class SideWork {
public:
    explicit SideWork(std::function<void()> work) : work(std::move(work)) {
        try {
            thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run();
        }
    }
    ~SideWork() {
        if (thread.joinable()) {
            thread.join();
        }
    }
    SideWork(const SideWork&) = delete;
    SideWork& operator=(const SideWork&) = delete;

    void join() {
        if (thread.joinable()) {
            thread.join();
        }
        if (failure) {
            std::rethrow_exception(std::exchange(failure, nullptr));
        }
    }

private:
    void run() {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }

    std::function<void()> work;
    std::exception_ptr failure;
    std::thread thread;
};
