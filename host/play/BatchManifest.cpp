/*
 * Parses a batch manifest into one BatchJob per non-blank line. The first non-blank line decides
 * the format: JSON objects, one per line, or a CSV header followed by CSV rows. Either reader
 * fills the job's RenderOptions and passes the collected click texts to finishJob, which validates
 * the whole job. A bad line is recorded as a problem on its job rather than failing the manifest.
 * The file also validates output paths and reads a shard from text or from a job runner's
 * environment variables.
 */
#include "host/play/BatchManifest.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "host/app/JsonLine.h"

namespace {

// The only column names a CSV header may use. readCsvLine treats any column that is not room, out,
// simulation, shading or clicks as preset.
constexpr const char* kColumns[] = {"room", "clicks", "out", "simulation", "preset", "shading"};

bool isBlank(std::string_view line) {
    // Spaces, tabs and CR count as blank; other whitespace does not.
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // Both ends are trimmed, so a b with blanks around it yields a b. An all-blank text yields an
    // empty view.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The lines of the text without their line ends (a last line without one included).
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // A trailing newline adds no empty line: a\nb\n gives two lines, while a\n\nb gives three.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

bool parseWhole(std::string_view text, unsigned long& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be consumed: 12 passes, while 12x, a leading blank and the empty text
    // fail. A value too large for unsigned long fails through the error code.
    return !text.empty() && error == std::errc() && stop == end;
}

// The words of a clicks field, separated by spaces or tabs.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string_view::npos) {
        // find_first_of returns npos for the last word, so it is clamped to the size.
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Fills the options from what the line gave and checks them.
void finishJob(BatchJob& job, const std::vector<std::string>& clicks) {
    // Checks run in order and stop at the first problem: room, out, each click, the output path,
    // then the options as a whole. Only a rejected output path marks the job refused; every other
    // problem leaves it failed.
    RenderOptions& options = job.options;
    if (options.room.empty()) {
        job.problem = "the line names no room";
        return;
    }
    if (options.output.empty()) {
        job.problem = "the line names no out";
        return;
    }
    for (const std::string& text : clicks) {
        RenderClick click;
        if (!parseRenderClick(text, click, job.problem)) {
            return;
        }
        options.clicks.push_back(std::move(click));
    }
    if (!checkOutputPath(options.output, job.problem)) {
        job.refused = true;
        return;
    }
    if (!checkRenderOptions(options, job.problem)) {
        return;
    }
    // An empty problem is what marks the job runnable for the batch command, so it is cleared only
    // once every check has passed.
    job.problem.clear();
}

// A string member's value; false with the problem when it is no string.
bool readString(const nlohmann::json& value, const std::string& key, std::string& out,
                std::string& problem) {
    if (!value.is_string()) {
        problem = "\"" + key + "\" is not a string";
        return false;
    }
    out = value.get<std::string>();
    return true;
}

void readJsonLine(std::string_view line, BatchJob& job) {
    nlohmann::json document;
    try {
        // parse throws on malformed text, and its message is kept in the problem.
        document = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
        job.problem = std::string("not JSON: ") + e.what();
        return;
    }
    if (!document.is_object()) {
        job.problem = "a line is a JSON object {\"room\": ..., \"out\": ...}";
        return;
    }
    std::vector<std::string> clicks;
    RenderOptions& options = job.options;
    // Members may come in any order. A missing member keeps the RenderOptions default, and the
    // first bad member ends the reading of the line.
    for (const auto& [key, value] : document.items()) {
        if (key == "room") {
            if (!readString(value, key, options.room, job.problem)) {
                return;
            }
        } else if (key == "out") {
            if (!readString(value, key, options.output, job.problem)) {
                return;
            }
        } else if (key == "simulation") {
            if (!readString(value, key, options.simulation, job.problem)) {
                return;
            }
        } else if (key == "shading") {
            if (!readString(value, key, options.shading, job.problem)) {
                return;
            }
        } else if (key == "preset") {
            if (!value.is_boolean()) {
                job.problem = "\"preset\" is true or false";
                return;
            }
            options.preset = value.get<bool>();
        } else if (key == "clicks") {
            // Every element must be a string, and this is checked before any element is copied.
            if (!value.is_array() || !std::all_of(value.begin(), value.end(),
                                                  [](const auto& c) { return c.is_string(); })) {
                job.problem = "\"clicks\" is an array of strings";
                return;
            }
            for (const auto& click : value) {
                clicks.push_back(click.get<std::string>());
            }
        } else {
            job.problem = "unknown member " + encodeJsonString(key);
            return;
        }
    }
    finishJob(job, clicks);
}

// The fields of one CSV line; false when a quote is left open or stray.
bool splitCsv(std::string_view line, std::vector<std::string>& fields) {
    // Starts with one empty field, and each comma adds another: an empty line gives one field, and
    // a,,b gives three.
    fields.assign(1, std::string());
    bool quoted = false;
    bool wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == ',') {
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '"') {
            // A quote may open a field only when nothing but blanks precede it in that field and
            // the field was not quoted already. Those blanks are then dropped.
            if (wasQuoted || !isBlank(fields.back())) {
                return false;
            }
            fields.back().clear();
            quoted = true;
            wasQuoted = true;
        } else if (wasQuoted) {
            // After a closing quote only blanks may come before the next comma, and they are not
            // kept. A quoted a,b followed by a blank and then ,c therefore gives the fields a,b
            // and c.
            if (c != ' ' && c != '\t' && c != '\r') {
                return false;
            }
        } else {
            fields.back() += c;
        }
    }
    // A quote still open at the end of the line fails it.
    return !quoted;
}

void readCsvLine(std::string_view line, const std::vector<std::string>& columns, BatchJob& job) {
    std::vector<std::string> fields;
    if (!splitCsv(line, fields)) {
        job.problem = "a quote of the line is not closed where a field ends";
        return;
    }
    // Every row must have exactly as many fields as the header, so an empty cell needs its comma.
    if (fields.size() != columns.size()) {
        job.problem = "the line has " + std::to_string(fields.size()) + " fields, the header " +
                      std::to_string(columns.size());
        return;
    }
    std::vector<std::string> clicks;
    RenderOptions& options = job.options;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Each value is trimmed, so blanks around cells and around quoted values are ignored.
        const std::string value(trimmed(fields[i]));
        const std::string& column = columns[i];
        if (column == "room") {
            options.room = value;
        } else if (column == "out") {
            options.output = value;
        } else if (column == "simulation") {
            options.simulation = value;
        } else if (column == "shading") {
            // An empty shading cell falls back to standard. A CSV without the column leaves the
            // RenderOptions default.
            options.shading = value.empty() ? "standard" : value;
        } else if (column == "clicks") {
            clicks = wordsOf(value);
        } else if (value == "true" || value == "yes" || value == "1") {
            options.preset = true;
        } else if (!value.empty() && value != "false" && value != "no" && value != "0") {
            job.problem = "preset is true or false: " + value;
            return;
        }
    }
    finishJob(job, clicks);
}

bool readCsvHeader(std::string_view line, std::vector<std::string>& columns, std::string& why) {
    std::vector<std::string> fields;
    if (!splitCsv(line, fields)) {
        why = "the CSV header has a quote not closed where a field ends";
        return false;
    }
    // Names are trimmed and case-sensitive, and each may appear once in any order. room and out
    // must both be present.
    for (const std::string& field : fields) {
        const std::string column(trimmed(field));
        if (std::find(std::begin(kColumns), std::end(kColumns), column) == std::end(kColumns)) {
            why = "the CSV header names an unknown column \"" + column +
                  "\" (room, clicks, out, simulation, preset, shading)";
            return false;
        }
        if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
            why = "the CSV header names the column " + column + " twice";
            return false;
        }
        columns.push_back(column);
    }
    for (const char* needed : {"room", "out"}) {
        if (std::find(columns.begin(), columns.end(), needed) == columns.end()) {
            why = std::string("the CSV header has no column ") + needed;
            return false;
        }
    }
    return true;
}

const char* positiveWhole(const char* value, unsigned long& out) {
    // Returns the text when it is a whole number, zero included, and null when the variable is
    // missing or not a whole number; the caller gives up on null.
    return value != nullptr && parseWhole(value, out) ? value : nullptr;
}

}  // namespace

bool readManifest(std::string_view text, std::vector<BatchJob>& jobs, std::string& why) {
    // Only a bad CSV header fails the whole manifest. Every later non-blank line becomes a job,
    // with any problem stored on it. An empty or all-blank text gives no jobs and true.
    const std::vector<std::string_view> lines = linesOf(withoutByteOrderMark(text));
    bool json = false;
    bool csv = false;
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // A CR before the newline is dropped, so CRLF files read like LF ones.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (isBlank(line)) {
            continue;
        }
        if (!json && !csv) {
            // The line is not blank, so its trimmed form has a first character. A line starting
            // with { makes the whole text JSON lines; otherwise this line is the CSV header and
            // the later lines are CSV rows.
            json = trimmed(line).front() == '{';
            csv = !json;
            if (csv) {
                if (!readCsvHeader(line, columns, why)) {
                    why = "line " + std::to_string(i + 1) + ": " + why;
                    return false;
                }
                continue;
            }
        }
        BatchJob job;
        // Numbers count from 1 and include blank lines and the header, so they match the lines of
        // the file.
        job.line = static_cast<int>(i + 1);
        if (json) {
            readJsonLine(line, job);
        } else {
            readCsvLine(line, columns, job);
        }
        jobs.push_back(std::move(job));
    }
    return true;
}

bool checkOutputPath(std::string_view path, std::string& why) {
    for (const char c : path) {
        // Control characters are rejected before the path is split into parts.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            why = "the output holds a control character";
            return false;
        }
    }
    if (!path.empty() && path.front() == '/') {
        why = "the output " + std::string(path) + " is not relative to --out";
        return false;
    }
    std::size_t at = 0;
    // at may equal the size, so a trailing slash still yields a last, empty part. a/b passes,
    // while a/, a//b, ./a, a/../b and the empty path all fail.
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") {
            why = "the output " + std::string(path) + " leaves --out or has an empty part";
            return false;
        }
        at = end + 1;
    }
    return true;
}

bool parseShard(std::string_view text, Shard& shard, std::string& why) {
    const std::size_t slash = text.find('/');
    unsigned long index = 0;
    unsigned long count = 0;
    // For example, 3/4 is index 3 of 4. 4/4, x/4, 1/0 and more than a million shards are rejected.
    if (slash == std::string_view::npos || !parseWhole(text.substr(0, slash), index) ||
        !parseWhole(text.substr(slash + 1), count) || count == 0 || index >= count ||
        count > 1000000) {
        why = "--shard is I/N with 0 <= I < N, or auto: " + std::string(text);
        return false;
    }
    shard.index = static_cast<unsigned>(index);
    shard.count = static_cast<unsigned>(count);
    return true;
}

bool shardFromEnvironment(const std::function<const char*(const char*)>& variable, Shard& shard,
                          std::string& why) {
    unsigned long id = 0;
    unsigned long first = 0;
    unsigned long last = 0;
    unsigned long step = 1;
    unsigned long count = 0;
    std::string source;
    // variable looks up one environment variable and returns null when it is unset. The first
    // runner found wins: JOB_COMPLETION_INDEX, then SLURM_ARRAY_TASK_ID, then SGE_TASK_ID unless
    // it is undefined.
    if (variable("JOB_COMPLETION_INDEX") != nullptr) {
        source = "JOB_COMPLETION_INDEX and ROOMTINT_SHARD_COUNT";
        if (positiveWhole(variable("JOB_COMPLETION_INDEX"), id) == nullptr ||
            positiveWhole(variable("ROOMTINT_SHARD_COUNT"), count) == nullptr) {
            why = "--shard auto needs whole numbers in " + source;
            return false;
        }
    } else if (variable("SLURM_ARRAY_TASK_ID") != nullptr) {
        source = "SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT";
        // The step is optional, and without it step stays 1.
        const char* stepText = variable("SLURM_ARRAY_TASK_STEP");
        if (positiveWhole(variable("SLURM_ARRAY_TASK_ID"), id) == nullptr ||
            positiveWhole(variable("SLURM_ARRAY_TASK_MIN"), first) == nullptr ||
            positiveWhole(variable("SLURM_ARRAY_TASK_COUNT"), count) == nullptr ||
            (stepText != nullptr && positiveWhole(stepText, step) == nullptr) || step == 0 ||
            id < first || (id - first) % step != 0) {
            why = "--shard auto needs whole numbers in " + source;
            return false;
        }
        // The task id becomes a 0-based index: with SLURM_ARRAY_TASK_MIN 10, step 2 and id 14, the
        // index is 2.
        id = (id - first) / step;
    } else if (variable("SGE_TASK_ID") != nullptr &&
               std::string_view(variable("SGE_TASK_ID")) != "undefined") {
        source = "SGE_TASK_ID, SGE_TASK_FIRST, SGE_TASK_LAST and SGE_TASK_STEPSIZE";
        if (positiveWhole(variable("SGE_TASK_ID"), id) == nullptr ||
            positiveWhole(variable("SGE_TASK_FIRST"), first) == nullptr ||
            positiveWhole(variable("SGE_TASK_LAST"), last) == nullptr ||
            positiveWhole(variable("SGE_TASK_STEPSIZE"), step) == nullptr || step == 0 ||
            id < first || last < first || (id - first) % step != 0) {
            why = "--shard auto needs whole numbers in " + source;
            return false;
        }
        // SGE gives a range rather than a count. First 1, last 9 and step 2 give 5 tasks, and id 5
        // becomes index 2, so the shard is 2/5.
        count = (last - first) / step + 1;
        id = (id - first) / step;
    } else {
        why =
            "--shard auto finds no task of a job runner in the environment "
            "(JOB_COMPLETION_INDEX, SLURM_ARRAY_TASK_ID or SGE_TASK_ID)";
        return false;
    }
    // The result is checked as if it had been typed on the command line. An index not below the
    // count, a zero count or more than a million shards fail here.
    if (!parseShard(std::to_string(id) + "/" + std::to_string(count), shard, why)) {
        why = "--shard auto: the task of " + source + " is " + std::to_string(id) + " of " +
              std::to_string(count);
        return false;
    }
    return true;
}
