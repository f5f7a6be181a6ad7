#pragma once

#include <string>

#include "host/play/BatchManifest.h"

// `roomtint batch`: the pictures of a manifest (see BatchManifest.h), rendered
// by workers of one process, each with its own engines, which keep a room
// loaded from one picture of it to the next (the jobs are grouped by room).
//
// Every output lies under the output directory and is written whole under a
// temporary name and renamed, as `roomtint render` writes it. An output that
// is there already is skipped unless `force`. While one is made, its lock
// (one of 1,024 files in OUT/.roomtint-locks/) is held: another run that
// comes to the same output meanwhile waits for it, then skips it, with
// `force` too. A directory of the output that is a link leading
// out of the output directory refuses the job.

struct BatchOptions {
    std::string manifest;  // a file, or "-" for standard input
    Shard shard;
    unsigned workers = 0;  // 0: one per processor
    std::string out;       // the output directory (absolute)
    bool force = false;    // write outputs that are there already
    std::string summary;   // a file to write the summary's JSON lines to (absolute), or ""
};

// What became of one job, as the summary gives it.
enum class BatchStatus { kWritten, kSkipped, kRefused, kFailed };

// Runs the jobs of the shard in the current directory (the root). On a
// terminal, a progress bar on stderr; otherwise one line a job there
// ("roomtint: batch: line N: STATUS OUT (MS ms)[: REASON]"). At the end the
// count of each status on stdout, and with `summary` one JSON line a job
// ({"line": N, "output": ..., "status": ..., "reason": ..., "ms": N}, in line
// order). Returns 0 when every job of the shard is written or skipped, 1 when
// one was refused or failed (or the run was interrupted by SIGINT or SIGTERM,
// after the jobs at work are done), 2 when the manifest cannot be read.
int runBatch(const BatchOptions& options);
