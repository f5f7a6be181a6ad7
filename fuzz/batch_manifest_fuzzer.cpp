// The manifest of `roomtint batch`: any text is read into jobs or refused with
// a reason; every job's problem is said, and the jobs that have none hold a
// room, an output under --out and something to render.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "host/play/BatchManifest.h"

ROOMTINT_FUZZ_TARGET(batchManifest) {
    const std::string_view text = fuzz::textOf(data, size);
    std::vector<BatchJob> jobs;
    std::string why;
    if (!readManifest(text, jobs, why)) {
        if (why.empty() || !jobs.empty()) {
            std::abort();
        }
        return 0;
    }
    int last = 0;
    for (const BatchJob& job : jobs) {
        if (job.line <= last) {
            std::abort();
        }
        last = job.line;
        if (!job.problem.empty()) {
            continue;
        }
        std::string reason;
        if (job.options.room.empty() || !checkOutputPath(job.options.output, reason) ||
            !checkRenderOptions(job.options, reason)) {
            std::abort();
        }
    }
    return 0;
}
