#pragma once

// Kills a process at random moments of its work: the child runs `work`
// (which repeats a save) until it is killed with SIGKILL after a random delay
// of up to maxDelay microseconds; then `check` looks at what the kill left.
// Repeated `rounds` times with a fixed seed, so a failing round comes back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

inline void killAtRandomMoments(int rounds, unsigned maxDelayMicros, const std::function<void()>& work,
                                const std::function<void(int round)>& check) {
    std::mt19937 random(20261214);
    std::uniform_int_distribution<unsigned> delay(0, maxDelayMicros);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            work();
            ::_exit(0);
        }
        ::usleep(delay(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        check(round);
    }
}
