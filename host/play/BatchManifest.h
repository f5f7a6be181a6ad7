#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/play/RenderCommand.h"

// The manifest of `roomtint batch`: one picture to render a line, in one of
// two forms, told apart by the first line that is not blank:
// - JSON Lines, when it starts with "{": {"room": ..., "clicks": [...],
//   "simulation": ... | "preset": true, "shading": ..., "out": ...};
// - CSV otherwise: a header naming the columns (room and out, and any of
//   clicks, simulation, preset, shading), then one row a line, fields quoted
//   with "..." where they hold a comma or a quote ("" within), the clicks
//   separated by spaces.
// Clicks are written as for `roomtint render`; shading is "standard" (the
// default) or "natural". Line numbers count every line of the text from 1,
// the header and blank lines included; blank lines hold no job.

// One line of the manifest.
struct BatchJob {
    int line = 0;
    RenderOptions options;  // options.output: the output as written, under --out
    std::string problem;    // empty, or why the line cannot be done
    bool refused = false;   // the problem is an output refused, not a bad line
};

// Reads the jobs of a manifest. False, with the reason in `why`, when the
// text is no manifest at all (a CSV header without room or out, or with an
// unknown or repeated column); a bad line is a job with its problem.
bool readManifest(std::string_view text, std::vector<BatchJob>& jobs, std::string& why);

// Checks an output path as a manifest names it: relative, of plain
// components (no "", "." or ".."), no control character; false with the
// reason in `why`.
bool checkOutputPath(std::string_view path, std::string& why);

// A share of the manifest: the lines whose number modulo count is index.
struct Shard {
    unsigned index = 0;
    unsigned count = 1;
    bool holds(int line) const { return static_cast<unsigned>(line) % count == index; }
};

// Reads "I/N" (0 <= I < N); false with the reason in `why`.
bool parseShard(std::string_view text, Shard& shard, std::string& why);

// The shard of a task of a job runner, from its environment (`variable`
// returns a variable's value, or null when it is not set), in this order:
// - JOB_COMPLETION_INDEX (a Kubernetes indexed Job), with the count from
//   ROOMTINT_SHARD_COUNT (the Job's completions, set in its pod template);
// - SLURM_ARRAY_TASK_ID, less SLURM_ARRAY_TASK_MIN, divided by
//   SLURM_ARRAY_TASK_STEP (1 when not set), of SLURM_ARRAY_TASK_COUNT;
// - SGE_TASK_ID from SGE_TASK_FIRST to SGE_TASK_LAST by SGE_TASK_STEPSIZE.
// False with the reason in `why` when none is set, or one is not whole.
bool shardFromEnvironment(const std::function<const char*(const char*)>& variable, Shard& shard,
                          std::string& why);
