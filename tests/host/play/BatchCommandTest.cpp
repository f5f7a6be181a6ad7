// `roomtint batch` as a process, on two small rooms the test writes itself:
// pictures byte for byte those of `roomtint render`, the summary's statuses,
// confinement to --out, shards, a run started again after a kill.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/FloatArray.h"
#include "common/UvMapFile.h"
#include "host/HostProcess.h"
#include "host/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using hosttest::readFile;
using hosttest::shellQuoted;
using hosttest::writeFile;
using hosttest::writeImage;

// The photo's size. The two surfaces of each room are its left and right 40-pixel halves, and the
// PNG comparison below covers kWidth * kHeight * 3 bytes.
constexpr unsigned kWidth = 80;
constexpr unsigned kHeight = 60;

// One job of a manifest in both forms.
struct Job {
    std::string room;
    std::string clicks;  // separated by spaces
    // Relative to the --out directory given to batch.
    std::string out;
    std::string extra;  // render's options for the rest (--preset, --shading natural)
};

std::string jsonLine(const Job& job) {
    nlohmann::json line = {{"room", job.room}, {"out", job.out}};
    line["clicks"] = nlohmann::json::array();
    std::size_t at = 0;
    while (at < job.clicks.size()) {
        // find returns npos after the last click, which is clamped to the size so the last piece
        // runs to the end; at then passes the size and ends the loop. An empty clicks string gives
        // an empty array.
        const std::size_t end = std::min(job.clicks.find(' ', at), job.clicks.size());
        line["clicks"].push_back(job.clicks.substr(at, end - at));
        at = end + 1;
    }
    // extra is only searched for these two words; any other render option in it has no JSON form.
    if (job.extra.find("--preset") != std::string::npos) {
        line["preset"] = true;
    }
    if (job.extra.find("natural") != std::string::npos) {
        line["shading"] = "natural";
    }
    return line.dump() + "\n";
}

// Columns in the order of the header in WritesWhatRenderWrites: room, clicks, out, preset,
// shading. Room and clicks are quoted because clicks hold spaces; an unset preset or shading
// leaves an empty field, e.g. a Den job with no extra ends in den/wood.jpg,,.
std::string csvLine(const Job& job) {
    return "\"" + job.room + "\",\"" + job.clicks + "\"," + job.out + "," +
           (job.extra.find("--preset") != std::string::npos ? "true" : "") + "," +
           (job.extra.find("natural") != std::string::npos ? "natural" : "") + "\n";
}

// The summary file's lines by line number: status, output and reason.
std::map<int, nlohmann::json> summaryOf(const std::string& path) {
    std::map<int, nlohmann::json> lines;
    const std::string text = readFile(path);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // nlohmann::json::parse throws on text that is not JSON, which fails the test rather than
        // skipping the line.
        const nlohmann::json line = nlohmann::json::parse(text.substr(at, end - at));
        // Keyed by each line's own line field, the manifest line number counted from 1, not by its
        // place in the summary file.
        lines[line["line"].get<int>()] = line;
        at = end + 1;
    }
    return lines;
}

// Rooms "Den" and "Hall": an 80 x 60 photo whose left half is surface 0, which
// takes textures (its map repeats a texture every 20 pixels), and whose right
// half is surface 1, paints only. Den has a preset (blue on surface 1). The
// texture WOOD01.
class BatchCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test when tree has no path; base and root are built from it.
        ASSERT_FALSE(tree.path.empty());
        base = tree.path;
        root = base + "/root";
        for (const char* name : {"Den", "Hall"}) {
            writeRoom(name);
        }
        fs::create_directories(root + "/textures/WOOD01");
        fs::create_directories(root + "/simulations");
        // base/tmp is the TMPDIR that program() gives every run; WritesWhatRenderWrites checks
        // that it is left empty.
        fs::create_directories(base + "/tmp");
        ASSERT_TRUE(
            writeImage(root + "/textures/WOOD01/WOOD01.jpg", hosttest::gradientPhoto(8, 8)));
        writeFile(root + "/textures/WOOD01/WOOD01.xml",
                  "<texture version=\"1.1\" dimX=\"1\" dimY=\"1\" />");
        // Den's preset is one click at (60,30), which lies in surface 1, the right half; jobs with
        // --preset use it.
        writeFile(root + "/data/Den/history.xml",
                  "<?xml version=\"1.0\" ?>\n<simu room=\"Den\" history=\"1\" >\n\t<click x=\"60\" "
                  "y=\"30\" surface=\"1\" material=\"255\" repeat-u=\"yes\" click-u=\"0.000000\" "
                  "repeat-v=\"yes\" click-v=\"0.000000\" angle=\"0.000000\" />\n</simu>");
        // The preset's picture is the room photo itself.
        fs::copy_file(root + "/data/Den/room.jpg", root + "/data/Den/history.jpg");
    }

    void writeRoom(const std::string& name) {
        const std::string room = root + "/data/" + name;
        fs::create_directories(room + "/mask");
        fs::create_directories(room + "/uv");
        ASSERT_TRUE(writeImage(room + "/room.jpg", hosttest::gradientPhoto(kWidth, kHeight)));
        // Surface s covers columns s*40 to s*40+39 of every row, e.g. surface 1 covers x from 40
        // to 79.
        for (unsigned surface = 0; surface < 2; ++surface) {
            Image mask(kWidth, kHeight, 1, false);
            for (unsigned y = 0; y < kHeight; ++y) {
                for (unsigned x = surface * kWidth / 2; x < (surface + 1) * kWidth / 2; ++x) {
                    mask.getData()[y * kWidth + x] = 255;
                }
            }
            ASSERT_TRUE(writeImage(room + "/mask/mask" + std::to_string(surface) + ".png", mask));
        }
        // The uv map covers only surface 0's 40 x 60 pixels, two floats per pixel, with u = x/20
        // and v = y/20; x = 30 gives u = 1.5, so the texture repeats every 20 pixels. Only uv0 is
        // written, so surface 1 has no map.
        FloatArray map(0, 0, kWidth / 2, kHeight, 2);
        for (unsigned y = 0; y < kHeight; ++y) {
            for (unsigned x = 0; x < kWidth / 2; ++x) {
                map.getData()[(y * kWidth / 2 + x) * 2] = static_cast<float>(x) / 20.0f;
                map.getData()[(y * kWidth / 2 + x) * 2 + 1] = static_cast<float>(y) / 20.0f;
            }
        }
        ASSERT_TRUE(writeUvMap(map, (room + "/uv/uv0.bin").c_str()));
    }

    // Every run gets TMPDIR set, so the program's temporary files land under base/tmp.
    std::string program() const {
        return "TMPDIR=" + shellQuoted(base + "/tmp") + " " + shellQuoted(ROOMTINT_BINARY);
    }

    // `roomtint batch ARGUMENTS -C ROOT` (shell words) in the test's directory,
    // so that relative paths start there.
    hosttest::ProcessOutcome batch(const std::string& arguments, const std::string& prefix = "") {
        // The manifest and --out paths in arguments resolve against base; prefix goes before the
        // program, e.g. env -u to clear the runner variables.
        return hosttest::runShell(base, "cd " + shellQuoted(base) + " && " + prefix + program() +
                                            " batch " + arguments + " -C " + shellQuoted(root));
    }

    hosttest::ProcessOutcome render(const std::string& arguments) {
        // Unlike batch, there is no cd, so paths given to render are absolute.
        return hosttest::runShell(base,
                                  program() + " -C " + shellQuoted(root) + " render " + arguments);
    }

    hosttest::TemporaryTree tree;
    std::string base;
    std::string root;
};

// Jobs of two rooms in both manifest forms, by two workers: each picture is
// byte for byte the one `roomtint render` makes of the same job (a PNG picture
// pixel for pixel), although the workers keep a room loaded from one job of
// it to the next.
TEST_F(BatchCommandTest, WritesWhatRenderWrites) {
    // Den and Hall jobs alternate, so the workers switch rooms; the --preset job is followed by a
    // plain Den job, so whatever a worker keeps loaded between jobs must not carry the preset into
    // the next one.
    const std::vector<Job> jobs = {
        {"Den", "WOOD01@10,30", "den/wood.jpg", ""},
        {"Den", "#7a9e7e@60,30", "den/sage.jpg", ""},
        {"Hall", "WOOD01@10,30@0.5 #ff0000@70,10", "hall/both.png", ""},
        {"Den", "WOOD01@10,30@1 #0000ff@60,30", "den/both.jpg", ""},
        {"Den", "#7a9e7e@60,30", "den/natural.jpg", "--shading natural"},
        {"Den", "WOOD01@5,5", "den/preset.png", "--preset"},
        {"Den", "WOOD01@20,40", "den/after-preset.jpg", ""},
        {"Hall", "#102030@41,1", "hall/paint.jpg", ""},
    };
    std::string json;
    std::string csv = "room,clicks,out,preset,shading\n";
    for (const Job& job : jobs) {
        json += jsonLine(job);
        csv += csvLine(job);
    }
    writeFile(base + "/m.jsonl", json);
    writeFile(base + "/m.csv", csv);
    // The JSON run uses two workers; the CSV run uses one, reading the manifest from stdin through
    // -.
    const hosttest::ProcessOutcome fromJson = batch("m.jsonl --jobs 2 --out json");
    ASSERT_EQ(fromJson.status, 0) << fromJson.err;
    EXPECT_EQ(fromJson.out,
              "batch: 8 job(s) of shard 0/1: 8 written, 0 skipped, 0 refused, 0 failed\n");
    const hosttest::ProcessOutcome fromCsv = batch("- --jobs 1 --out csv < m.csv");
    ASSERT_EQ(fromCsv.status, 0) << fromCsv.err;
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.out);
        std::string clicks;
        // Splits the clicks the same way jsonLine does, with each click quoted as its own shell
        // word.
        for (std::size_t at = 0; at < job.clicks.size();) {
            const std::size_t end = std::min(job.clicks.find(' ', at), job.clicks.size());
            clicks += " " + shellQuoted(job.clicks.substr(at, end - at));
            at = end + 1;
        }
        // single keeps the job's extension, so render writes the same kind of file as the job's
        // output.
        const std::string single = base + "/single" + fs::path(job.out).extension().string();
        const hosttest::ProcessOutcome alone =
            render(job.room + clicks + " " + job.extra + " -o " + shellQuoted(single));
        ASSERT_EQ(alone.status, 0) << alone.err;
        if (fs::path(job.out).extension() == ".png") {
            // PNG files are compared by their pixels.
            const std::unique_ptr<Image> expected = hosttest::readImage(single);
            ASSERT_NE(expected, nullptr);
            // Three bytes per pixel over the whole 80 x 60 photo: 14,400 bytes of each form are
            // compared with render's picture.
            const std::size_t bytes = std::size_t{kWidth} * kHeight * 3;
            for (const char* form : {"/json/", "/csv/"}) {
                const std::unique_ptr<Image> got = hosttest::readImage(base + form + job.out);
                ASSERT_NE(got, nullptr);
                EXPECT_TRUE(
                    std::equal(got->getData(), got->getData() + bytes, expected->getData()));
            }
            continue;
        }
        const std::string expected = readFile(single);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(readFile(base + "/json/" + job.out) == expected);
        EXPECT_TRUE(readFile(base + "/csv/" + job.out) == expected);
    }
    // Neither batch nor render leaves anything behind in TMPDIR.
    EXPECT_TRUE(fs::is_empty(base + "/tmp"));
}

// Every status in the summary, with its reason, in line order; the status is
// 1 and the good lines are done all the same.
TEST_F(BatchCommandTest, SummarisesEveryStatus) {
    fs::create_directories(base + "/out/there");
    writeFile(base + "/out/there/old.jpg", "old");
    fs::create_directories(base + "/elsewhere");
    fs::create_directory_symlink(base + "/elsewhere", base + "/out/away");
    fs::create_directory_symlink(base + "/out/there", base + "/out/near");
    writeFile(base + "/m.jsonl",
              "{\"room\": \"Den\", \"clicks\": [\"#7a9e7e@60,30\"], \"out\": \"a.jpg\"}\n"
              "{\"room\": \"Den\", \"clicks\": [\"#7a9e7e@60,30\"], \"out\": \"there/old.jpg\"}\n"
              "{\"room\": \"Den\", \"clicks\": [\"WOOD01@60,30\"], \"out\": \"b.jpg\"}\n"
              "{\"room\": \"Nope\", \"clicks\": [\"255@1,1\"], \"out\": \"c.jpg\"}\n"
              "{\"room\": \"Den\", \"clicks\": [\"255@1,1\"], \"out\": \"d.jpg\"\n"
              "{\"room\": \"Den\", \"clicks\": [\"255@1,1\"], \"out\": \"../e.jpg\"}\n"
              "{\"room\": \"Den\", \"clicks\": [\"255@1,1\"], \"out\": \"away/f.jpg\"}\n"
              "{\"room\": \"Den\", \"clicks\": [\"255@1,1\"], \"out\": \"a.jpg\"}\n"
              "{\"room\": \"Den\", \"clicks\": [\"255@1,1\"], \"out\": \"near/g.jpg\"}\n"
              "{\"room\": \"Den\", \"clicks\": [\"255@1,1\"], \"out\": \"n\\u0007.jpg\"}\n");
    const hosttest::ProcessOutcome run = batch("m.jsonl --out out --summary s.jsonl");
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "batch: 10 job(s) of shard 0/1: 2 written, 1 skipped, 5 refused, 2 failed\n");
    struct Expected {
        const char* status;
        const char* reason;
    };
    const std::map<int, Expected> expected = {
        {1, {"written", ""}},
        {2, {"skipped", "there already"}},
        {3, {"refused", "WOOD01@60,30 refused (<only-paint />)"}},
        {4, {"failed", "there is no room Nope in "}},
        {5, {"failed", "not JSON"}},
        {6, {"refused", "the output ../e.jpg leaves --out"}},
        {7, {"refused", "the output away/f.jpg leads out of --out through the link"}},
        {8, {"refused", "line 1 names the same output"}},
        {9, {"written", ""}},
        {10, {"refused", "the output holds a control character"}},
    };
    const std::map<int, nlohmann::json> summary = summaryOf(base + "/s.jsonl");
    ASSERT_EQ(summary.size(), expected.size());
    for (const auto& [line, want] : expected) {
        SCOPED_TRACE(line);
        const nlohmann::json& got = summary.at(line);
        EXPECT_EQ(got["status"], want.status);
        EXPECT_EQ(got["reason"].get<std::string>().rfind(want.reason, 0), 0u) << got.dump();
        EXPECT_TRUE(got["ms"].is_number_integer());
        // Each line's status also appears on stderr as "line N: status".
        EXPECT_NE(run.err.find("line " + std::to_string(line) + ": " + want.status),
                  std::string::npos);
    }
    // A link that stays inside --out is followed: output keeps the path as given, while the file
    // lands in the link's target.
    EXPECT_EQ(summary.at(9)["output"], "near/g.jpg");
    EXPECT_EQ(readFile(base + "/out/there/old.jpg"), "old");
    EXPECT_TRUE(fs::exists(base + "/out/there/g.jpg"));
    // Nothing went through the link that leads out, and ../e.jpg was not written next to out.
    EXPECT_TRUE(fs::is_empty(base + "/elsewhere"));
    EXPECT_FALSE(fs::exists(base + "/e.jpg"));

    // --force writes what is there already.
    const hosttest::ProcessOutcome forced = batch("m.jsonl --out out --force");
    EXPECT_EQ(forced.status, 1);
    EXPECT_NE(readFile(base + "/out/there/old.jpg"), "old");
}

// A wrong command line or a manifest that cannot be read ends with status 2;
// an empty manifest is a success with nothing to do.
TEST_F(BatchCommandTest, RefusesWhatCannotStart) {
    // An empty CSV without a header is a manifest with no jobs, while header.csv's header is
    // refused.
    writeFile(base + "/empty.csv", "");
    writeFile(base + "/header.csv", "room,out,colour\n");
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    };
    // --shard 3/3 is refused, while 0/3 is accepted elsewhere; --jobs 0 is refused like a value
    // that is not a number.
    const Case cases[] = {
        {"", 2, "roomtint: batch needs a MANIFEST"},
        {"missing.jsonl", 2, "roomtint: batch: cannot read "},
        {"header.csv", 2, "roomtint: batch: "},
        {"empty.csv --shard 3/3", 2, "roomtint: --shard is I/N"},
        {"empty.csv --shard auto", 2, "roomtint: --shard auto finds no task"},
        {"empty.csv --jobs 0", 2, "roomtint: --jobs needs a number"},
        {"empty.csv --colour", 2, "roomtint: unknown option --colour"},
        {"empty.csv other.csv", 2, "roomtint: batch takes one MANIFEST"},
        {"empty.csv", 0, ""},
        {"- < /dev/null", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The runner variables are cleared, so --shard auto finds no task and the default shard
        // 0/1 holds.
        const hosttest::ProcessOutcome run = batch(
            c.arguments, "env -u JOB_COMPLETION_INDEX -u SLURM_ARRAY_TASK_ID -u SGE_TASK_ID ");
        EXPECT_EQ(run.status, c.status);
        // Only the start of stderr is checked, so a message may go on with details.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.out,
                      "batch: 0 job(s) of shard 0/1: 0 written, 0 skipped, 0 refused, 0 failed\n");
        }
    }
}

// The help names every option, in lines of at most 79 characters.
TEST_F(BatchCommandTest, PrintsItsHelp) {
    const hosttest::ProcessOutcome run = batch("--help");
    ASSERT_EQ(run.status, 0);
    for (const char* option :
         {"--shard I/N", "--shard auto", "--jobs K", "--out DIR", "--force", "--summary FILE"}) {
        EXPECT_NE(run.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
    // Each line's length is end - start and must be at most 79; a last line without a newline
    // gives end = npos and fails the check.
    std::size_t start = 0;
    while (start < run.out.size()) {
        const std::size_t end = run.out.find('\n', start);
        EXPECT_LE(end - start, 79u) << run.out.substr(start, end - start);
        start = end + 1;
    }
}

// The shards of a manifest, given or taken from a runner's environment, do
// each line once between them.
TEST_F(BatchCommandTest, ShardsShareTheManifest) {
    std::string manifest;
    // Seven jobs alternating Den and Hall, each with a different paint, e.g. i = 3 gives Hall,
    // #000013@60,30 and p3.jpg.
    for (int i = 0; i < 7; ++i) {
        manifest +=
            jsonLine({i % 2 == 0 ? "Den" : "Hall", "#0000" + std::to_string(10 + i) + "@60,30",
                      "p" + std::to_string(i) + ".jpg", ""});
    }
    writeFile(base + "/m.jsonl", manifest);
    const std::string shards[] = {
        "--shard 0/3",
        "--shard auto",
        "--shard auto",
    };
    // Three ways to name one shard of three: given outright as 0/3; index 1 from
    // JOB_COMPLETION_INDEX with the count in ROOMTINT_SHARD_COUNT; Slurm task 3 of tasks counted
    // from 1, which is index 2.
    const std::string environments[] = {
        "",
        "JOB_COMPLETION_INDEX=1 ROOMTINT_SHARD_COUNT=3 ",
        "SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=3 ",
    };
    std::map<int, int> done;
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(environments[s]);
        const std::string summary = base + "/s" + std::to_string(s) + ".jsonl";
        const hosttest::ProcessOutcome run =
            batch("m.jsonl " + shards[s] + " --out out --summary " + shellQuoted(summary),
                  "env -u JOB_COMPLETION_INDEX -u SLURM_ARRAY_TASK_ID " + environments[s]);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& [line, result] : summaryOf(summary)) {
            EXPECT_EQ(line % 3, s);
            EXPECT_EQ(result["status"], "written");
            ++done[line];
        }
    }
    ASSERT_EQ(done.size(), 7u);
    for (const auto& [line, times] : done) {
        EXPECT_EQ(times, 1) << line;
        // Line n writes p(n-1).jpg, since manifest lines count from 1.
        EXPECT_TRUE(fs::exists(base + "/out/p" + std::to_string(line - 1) + ".jpg"));
    }
}

// Two runs of one manifest at once write each output once between them; a
// run killed midway leaves whole pictures only, and started again does the
// rest, skipping what was done.
TEST_F(BatchCommandTest, ResumesAndNeverWritesTwice) {
    constexpr int kJobs = 24;
    std::string manifest;
    for (int i = 0; i < kJobs; ++i) {
        // 24 PNG jobs of Den, enough for a run to be killed part way through.
        manifest += jsonLine({"Den", "WOOD01@10,30@" + std::to_string(i) + " #0000ff@60,30",
                              "p" + std::to_string(i) + ".png", ""});
    }
    writeFile(base + "/m.jsonl", manifest);
    // Two runs share the output directory two, one in the background and one in the foreground;
    // wait lets both finish before the summaries are read.
    const hosttest::ProcessOutcome both = hosttest::runShell(
        base, "cd " + shellQuoted(base) + " && (" + program() +
                  " batch m.jsonl --jobs 1 --out two --summary a.jsonl -C root & " + program() +
                  " batch m.jsonl --jobs 1 --out two --summary b.jsonl -C root; wait)");
    const std::map<int, nlohmann::json> first = summaryOf(base + "/a.jsonl");
    const std::map<int, nlohmann::json> second = summaryOf(base + "/b.jsonl");
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kJobs)) << both.err;
    ASSERT_EQ(second.size(), static_cast<std::size_t>(kJobs)) << both.err;
    // For every line, exactly one of the two summaries says written.
    for (int line = 1; line <= kJobs; ++line) {
        const int written =
            (first.at(line)["status"] == "written") + (second.at(line)["status"] == "written");
        EXPECT_EQ(written, 1) << line;
    }

    // Runs through sh with exec, so the child's pid becomes the batch process itself and SIGKILL
    // reaches it directly.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string command = "cd " + shellQuoted(base) +
                                    " && TMPDIR=" + shellQuoted(base + "/tmp") + " exec " +
                                    shellQuoted(ROOMTINT_BINARY) +
                                    " batch m.jsonl --jobs 2 --out killed -C root >/dev/null 2>&1";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails.
        _exit(127);
    }
    const auto pictures = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(base + "/killed")) {
            count += entry.path().extension() == ".png";
        }
        return count;
    };
    // Waits up to 120 s, checking every 5 ms, until killed holds at least three pictures, then
    // kills the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline &&
           (!fs::exists(base + "/killed") || pictures() < 3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    int whole = 0;
    for (int i = 0; i < kJobs; ++i) {
        const std::string path = base + "/killed/p" + std::to_string(i) + ".png";
        // Every picture left behind must read back as an image.
        if (fs::exists(path)) {
            EXPECT_NE(hosttest::readImage(path), nullptr) << path;
            ++whole;
        }
    }
    ASSERT_GT(whole, 0);
    // A plain run over killed without --force skips the pictures already there and writes the
    // rest, so its skips must equal the number counted above.
    const hosttest::ProcessOutcome again = batch("m.jsonl --out killed --summary c.jsonl");
    ASSERT_EQ(again.status, 0) << again.err;
    int skipped = 0;
    for (const auto& [line, result] : summaryOf(base + "/c.jsonl")) {
        skipped += result["status"] == "skipped";
        EXPECT_NE(hosttest::readImage(base + "/killed/p" + std::to_string(line - 1) + ".png"),
                  nullptr);
    }
    EXPECT_EQ(skipped, whole);
}

// The runners of the README: the array job script as two Slurm tasks, and
// GNU parallel with two local workers (when it is installed), each take
// their share into one output directory; the Kubernetes Job counts its shards
// as it runs them.
TEST_F(BatchCommandTest, RunsUnderTheRunners) {
    std::string manifest;
    for (int i = 0; i < 4; ++i) {
        manifest += jsonLine(
            {"Den", "#00000" + std::to_string(i) + "@60,30", "p" + std::to_string(i) + ".jpg", ""});
    }
    writeFile(base + "/m.jsonl", manifest);
    // Puts the binary's directory first on PATH, so the script and parallel find roomtint by name.
    const std::string path =
        "PATH=" + shellQuoted(fs::path(ROOMTINT_BINARY).parent_path().string()) +
        ":\"$PATH\" TMPDIR=" + shellQuoted(base + "/tmp") + " ";
    // Slurm tasks 1 and 2 of two, counted from 1, become shards 0/2 and 1/2; task[0] - '1' turns
    // "1" into 0 and "2" into 1.
    for (const char* task : {"1", "2"}) {
        const hosttest::ProcessOutcome run = hosttest::runShell(
            base, "cd " + shellQuoted(base) + " && env -u JOB_COMPLETION_INDEX " + path +
                      "SLURM_ARRAY_TASK_ID=" + task +
                      " SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=2 SLURM_CPUS_PER_TASK=1"
                      " ROOMTINT_ROOT=" +
                      shellQuoted(root) + " MANIFEST=" + shellQuoted(base + "/m.jsonl") +
                      " OUT=" + shellQuoted(base + "/array") + " sh " +
                      shellQuoted(std::string(ROOMTINT_SOURCE_DIR) + "/docs/batch-array-job.sh"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "batch: 2 job(s) of shard " + std::to_string(task[0] - '1') +
                               "/2: 2 written, 0 skipped, 0 refused, 0 failed\n");
        // The script writes one summary per task into OUT, and each holds its shard's two lines.
        EXPECT_EQ(summaryOf(base + "/array/summary-" + task + ".jsonl").size(), 2u);
    }
    // The Kubernetes Job: indexed, its completions the count it gives --shard auto.
    const std::string job =
        readFile(std::string(ROOMTINT_SOURCE_DIR) + "/docs/batch-indexed-job.yaml");
    EXPECT_NE(job.find("completionMode: Indexed"), std::string::npos);
    EXPECT_NE(job.find("--shard auto"), std::string::npos);
    const std::size_t completions = job.find("completions: ");
    const std::size_t count = job.find("name: ROOMTINT_SHARD_COUNT\n              value: \"");
    ASSERT_NE(completions, std::string::npos);
    ASSERT_NE(count, std::string::npos);
    // completions + 13 skips the 13 characters of "completions: "; the rest of that line must
    // equal the quoted value of ROOMTINT_SHARD_COUNT, e.g. completions: 4 with value: "4".
    EXPECT_EQ(job.substr(completions + 13, job.find('\n', completions) - completions - 13),
              job.substr(job.find('"', count) + 1,
                         job.find('"', job.find('"', count) + 1) - job.find('"', count) - 1));
    // The Job checks above run before this skip, so they hold even without GNU parallel.
    if (std::system("command -v parallel >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "GNU parallel is not installed";
    }
    const hosttest::ProcessOutcome parallel = hosttest::runShell(
        base, "cd " + shellQuoted(base) + " && " + path +
                  "parallel --will-cite --sshlogin 1/:,1/: roomtint -C root batch " +
                  shellQuoted(base + "/m.jsonl") + " --shard {}/2 --out " +
                  shellQuoted(base + "/parallel") + " ::: 0 1");
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    // Both runners work from the same manifest, so each output must match the Slurm run's byte for
    // byte.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(readFile(base + "/parallel/p" + std::to_string(i) + ".jpg"),
                  readFile(base + "/array/p" + std::to_string(i) + ".jpg"));
    }
}

}  // namespace
