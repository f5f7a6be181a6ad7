#pragma once

// Kills a process at random moments of its work: the child runs `work`
// (which repeats a save), calling `ready` once its first save is whole; the
// parent waits for that, lets it go on for a random delay of up to maxDelay
// microseconds and kills it with SIGKILL; then `check` looks at what the kill
// left. Repeated `rounds` times with a fixed seed, so a failing round comes
// back.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

inline void killAtRandomMoments(int rounds, unsigned maxDelayMicros,
                                const std::function<void(const std::function<void()>& ready)>& work,
                                const std::function<void(int round)>& check) {
    std::mt19937 random(20261214);
    std::uniform_int_distribution<unsigned> delay(0, maxDelayMicros);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            work([&] {
                if (ready[1] >= 0) {
                    (void)!::write(ready[1], "r", 1);
                    ::close(ready[1]);
                    ready[1] = -1;
                }
            });
            ::_exit(0);
        }
        ::close(ready[1]);
        pollfd readable{ready[0], POLLIN, 0};
        EXPECT_EQ(::poll(&readable, 1, 120000), 1) << "the first save never ended";
        ::close(ready[0]);
        ::usleep(delay(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        check(round);
    }
}
