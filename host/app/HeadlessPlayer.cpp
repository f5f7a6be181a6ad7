/*
 * Holds what the windowless players share: trace and link text go to stderr, and runToTheEnd sends
 * a command and, for a job, waits for it and then sends its poll.
 */
#include "host/app/HeadlessPlayer.h"

#include <chrono>
#include <cstdio>

#include "common/Message.h"
#include "host/router/Router.h"

namespace {

constexpr auto kJobPollInterval = std::chrono::milliseconds(5);

}  // namespace

void HeadlessPlayer::openLink(const char* address) {
    printLine(stderr, std::string("link: ") + address + "\n");
}

void HeadlessPlayer::showTrace(const char* text) {
    printLine(stderr, std::string("trace: ") + text + "\n");
}

void HeadlessPlayer::runToTheEnd(Router& router, const std::string& name, const std::string& arg,
                                 const std::function<void(float)>& waiting) {
    router.command(name.c_str(), arg.c_str());
    // A null poll command marks a command that starts no job, so routing it was all there is to
    // do.
    const char* poll = router.pollCommandOf(name.c_str());
    if (poll == nullptr) {
        return;
    }
    // Woken as soon as the job ends; the interval only paces the progress shown.
    while (!router.waitForJob(kJobPollInterval)) {
        if (waiting) {
            waiting(router.jobProgress());
        }
    }
    // Sent once, only after the job has ended, so the poll reports on the finished job.
    router.command(poll, "");
}
