#pragma once

// Helper threads that are always joined, however their start fails.

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Starts up to `count` threads, each running body(). A thread the system
// refuses (std::system_error) leaves fewer helpers: the work is then shared
// by those started and the caller. Any other failure while starting (no
// memory for the threads' list or a thread's state) calls stop(), which must
// make the started bodies end soon, joins them and is thrown again. The
// threads are joined by join() or at the latest by the destructor.
class HelperThreads {
public:
    template <class Body, class Stop>
    HelperThreads(std::size_t count, const Body& body, const Stop& stop) {
        threads.reserve(count);  // before any start: a throw here leaves none running
        for (std::size_t i = 0; i < count; ++i) {
            try {
                threads.emplace_back(body);
            } catch (const std::system_error&) {
                break;
            } catch (...) {
                stop();
                join();
                throw;
            }
        }
    }
    ~HelperThreads() { join(); }
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    void join() {
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    std::vector<std::thread> threads;
};
