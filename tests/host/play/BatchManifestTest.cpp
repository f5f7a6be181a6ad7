// The manifest of `roomtint batch`: both forms, bad lines, output paths and
// the shards of a manifest.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/play/BatchManifest.h"

namespace {

// Reads text that must parse as a whole. A false return fails the calling test with the reason,
// but whatever jobs were filled are still returned, so later assertions report their own
// mismatches.
std::vector<BatchJob> jobsOf(const std::string& text) {
    std::vector<BatchJob> jobs;
    std::string why;
    EXPECT_TRUE(readManifest(text, jobs, why)) << why;
    return jobs;
}

// The same two jobs in both forms, with a blank line, CRLF and a byte-order
// mark; line numbers count every line.
TEST(BatchManifestTest, ReadsJsonLinesAndCsv) {
    const std::string forms[] = {
        "\xef\xbb\xbf{\"room\": \"Den\", \"clicks\": [\"WOOD01@4,5\", \"#0000ff@6,7@0.5\"], "
        "\"out\": \"a/wood.jpg\"}\r\n\n"
        "{\"room\": \"Living room\", \"preset\": true, \"shading\": \"natural\", "
        "\"out\": \"b.png\"}\n",
        "room,clicks,out,preset,shading\r\n"
        "Den,WOOD01@4,5 #0000ff@6,7@0.5,a/wood.jpg,,\n"  // not quoted: refused below
        "\"Living room\",,b.png,true,natural\n",
    };
    for (const std::string& text : forms) {
        const std::vector<BatchJob> jobs = jobsOf(text);
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(jobs[1].line, 3);
        EXPECT_EQ(jobs[1].problem, "");
        EXPECT_EQ(jobs[1].options.room, "Living room");
        EXPECT_TRUE(jobs[1].options.preset);
        EXPECT_EQ(jobs[1].options.shading, "natural");
        EXPECT_EQ(jobs[1].options.output, "b.png");
    }
    // A CSV field with commas is quoted.
    const std::vector<BatchJob> quoted =
        jobsOf("out,room,clicks\na/wood.jpg,Den,\"WOOD01@4,5  #0000ff@6,7@0.5\"\n");
    ASSERT_EQ(quoted.size(), 1u);
    // The first JSON job and the quoted CSV row must read alike. "#0000ff" becomes the material
    // "255", its hex value in decimal, and shading falls back to "standard" when neither gives it.
    for (const BatchJob& job : {jobsOf(forms[0])[0], quoted[0]}) {
        EXPECT_EQ(job.problem, "");
        EXPECT_EQ(job.options.room, "Den");
        ASSERT_EQ(job.options.clicks.size(), 2u);
        EXPECT_EQ(job.options.clicks[0].material, "WOOD01");
        EXPECT_EQ(job.options.clicks[1].material, "255");
        EXPECT_EQ(job.options.clicks[1].angle, "0.5");
        EXPECT_EQ(job.options.output, "a/wood.jpg");
        EXPECT_EQ(job.options.shading, "standard");
    }
    // Without quotes, the CSV row splits its clicks at the comma into more fields than the header
    // names. The row then carries a problem instead of failing the whole read.
    EXPECT_NE(jobsOf(forms[1])[0].problem, "");
}

// Each bad line is a job with its problem; the others stay whole.
TEST(BatchManifestTest, ReportsBadLines) {
    struct Case {
        const char* line;
        const char* problem;
        bool refused;
    };
    // Each entry pairs a line with a fragment its problem must contain. refused is expected to be
    // true only for the three output-path cases.
    const Case cases[] = {
        {R"({"room": "Den", "clicks": ["255@1,1"], "out": "a.jpg")", "not JSON", false},
        {R"(["Den"])", "a line is a JSON object", false},
        {R"({"room": "Den", "clicks": ["255@1,1"]})", "the line names no out", false},
        {R"({"clicks": ["255@1,1"], "out": "a.jpg"})", "the line names no room", false},
        {R"({"room": "Den", "clicks": "255@1,1", "out": "a.jpg"})", "\"clicks\" is an array",
         false},
        {R"({"room": "Den", "clicks": ["255@x"], "out": "a.jpg"})", "the position of a click",
         false},
        {R"({"room": "Den", "clicks": ["255@1,1"], "out": "a.gif"})", "the picture must end",
         false},
        {R"({"room": "Den", "clicks": ["255@1,1"], "out": "a.jpg", "colour": 1})",
         "unknown member \"colour\"", false},
        {R"({"room": "Den", "preset": "yes", "out": "a.jpg"})", "\"preset\" is true or false",
         false},
        {R"({"room": "Den", "out": "a.jpg"})", "nothing to render", false},
        {R"({"room": "D\u0001en", "preset": true, "out": "a.jpg"})", "not a room name", false},
        {R"({"room": "Den", "preset": true, "shading": "dim", "out": "a.jpg"})",
         "--shading is standard or natural", false},
        {R"({"room": "Den", "preset": true, "out": "../a.jpg"})", "leaves --out", true},
        {R"({"room": "Den", "preset": true, "out": "/tmp/a.jpg"})", "not relative to --out", true},
        {R"({"room": "Den", "preset": true, "out": "a\nb.jpg"})", "control character", true},
    };
    // A good first line shows that bad lines leave their neighbours intact, and it puts case i on
    // manifest line i + 2.
    std::string text = R"({"room": "Den", "preset": true, "out": "good.jpg"})";
    for (const Case& c : cases) {
        text += std::string("\n") + c.line;
    }
    const std::vector<BatchJob> jobs = jobsOf(text + "\n");
    ASSERT_EQ(jobs.size(), std::size(cases) + 1);
    EXPECT_EQ(jobs[0].problem, "");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(jobs[i + 1].line, static_cast<int>(i + 2));
        // The test uses find rather than equality, so a problem may say more than the fragment.
        EXPECT_NE(jobs[i + 1].problem.find(cases[i].problem), std::string::npos)
            << jobs[i + 1].problem;
        EXPECT_EQ(jobs[i + 1].refused, cases[i].refused);
    }
}

// A CSV header must name room and out, and only known columns; an empty
// text is a manifest without jobs.
TEST(BatchManifestTest, RefusesAHeaderWithoutItsColumns) {
    const char* headers[] = {"room,clicks\n", "room,out,colour\n", "room,out,room\n",
                             "\"room,out\n"};
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        std::vector<BatchJob> jobs;
        std::string why;
        EXPECT_FALSE(readManifest(header, jobs, why));
        EXPECT_EQ(why.rfind("line 1: ", 0), 0u) << why;
    }
    // Nothing at all, blank lines, a whitespace line with CRLF and a header alone all read
    // successfully as zero jobs.
    for (const char* empty : {"", "\n\n", " \r\n", "room,out\n"}) {
        EXPECT_TRUE(jobsOf(empty).empty());
    }
    // Unlike header errors, row errors stay with their job: one row has text after a closing
    // quote, the other has a third field under a two-column header.
    const std::vector<BatchJob> rows = jobsOf("room,out\nDen,\"a.jpg\"x\nDen,b.jpg,c\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].problem.find("quote"), std::string::npos);
    EXPECT_EQ(rows[1].problem, "the line has 3 fields, the header 2");
}

TEST(BatchManifestTest, ChecksOutputPaths) {
    // "..a.jpg" only starts with dots, so it is a plain name and not a step to the parent.
    for (const char* good : {"a.jpg", "kitchen/wood sage.jpg", "a/b/c/d.png", "..a.jpg"}) {
        std::string why;
        EXPECT_TRUE(checkOutputPath(good, why)) << good;
    }
    // Refused: empty, absolute, climbing out, an empty or "." component, a trailing slash, and
    // control characters such as DEL and tab.
    for (const char* bad : {"", "/a.jpg", "../a.jpg", "a/../../b.jpg", "a//b.jpg", "./a.jpg", "a/",
                            "a\x7f.jpg", "a\tb.jpg"}) {
        std::string why;
        EXPECT_FALSE(checkOutputPath(bad, why)) << bad;
    }
}

// Over every I of N, each line of the manifest is in exactly one shard.
TEST(BatchManifestTest, ShardsAreDisjointAndComplete) {
    // A count above 20, such as 25, leaves some shards empty, but each of the 20 lines must still
    // land in exactly one shard.
    for (const unsigned count : {1u, 2u, 3u, 7u, 25u}) {
        std::map<int, int> taken;
        for (unsigned index = 0; index < count; ++index) {
            Shard shard;
            std::string why;
            ASSERT_TRUE(
                parseShard(std::to_string(index) + "/" + std::to_string(count), shard, why));
            for (int line = 1; line <= 20; ++line) {
                taken[line] += shard.holds(line) ? 1 : 0;
            }
        }
        for (int line = 1; line <= 20; ++line) {
            EXPECT_EQ(taken[line], 1) << line << " of " << count;
        }
    }
    // Also refused: an index not below its count, a zero count, a sign, non-digits, a third part
    // and any space.
    for (const char* bad : {"", "1", "2/2", "0/0", "-1/2", "a/b", "1/2/3", "0/ 2"}) {
        Shard shard;
        std::string why;
        EXPECT_FALSE(parseShard(bad, shard, why)) << bad;
    }
}

// --shard auto reads the task of each runner from its environment.
TEST(BatchManifestTest, TakesTheShardOfARunnersTask) {
    using Environment = std::map<std::string, std::string>;
    struct Case {
        Environment environment;
        bool found;
        unsigned index;
        unsigned count;
    };
    // JOB_COMPLETION_INDEX needs ROOMTINT_SHARD_COUNT beside it and must be below it. For Slurm
    // the expected index is (ID − MIN) / STEP, with STEP taken as 1 when absent: (5 − 1) = 4 and
    // (7 − 1) / 2 = 3. For SGE the index is (3 − 1) / 1 = 2 and the count is (LAST − FIRST) /
    // STEPSIZE + 1 = 3.
    const Case cases[] = {
        {{{"JOB_COMPLETION_INDEX", "2"}, {"ROOMTINT_SHARD_COUNT", "4"}}, true, 2, 4},
        {{{"JOB_COMPLETION_INDEX", "2"}}, false, 0, 0},
        {{{"JOB_COMPLETION_INDEX", "4"}, {"ROOMTINT_SHARD_COUNT", "4"}}, false, 0, 0},
        {{{"SLURM_ARRAY_TASK_ID", "5"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_COUNT", "8"}},
         true,
         4,
         8},
        {{{"SLURM_ARRAY_TASK_ID", "7"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_COUNT", "4"},
          {"SLURM_ARRAY_TASK_STEP", "2"}},
         true,
         3,
         4},
        {{{"SGE_TASK_ID", "3"},
          {"SGE_TASK_FIRST", "1"},
          {"SGE_TASK_LAST", "3"},
          {"SGE_TASK_STEPSIZE", "1"}},
         true,
         2,
         3},
        {{{"SGE_TASK_ID", "undefined"}}, false, 0, 0},
        {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const Environment& environment = c.environment;
        Shard shard;
        std::string why;
        const bool found = shardFromEnvironment(
            [&environment](const char* name) {
                const auto it = environment.find(name);
                return it == environment.end() ? nullptr : it->second.c_str();
            },
            shard, why);
        ASSERT_EQ(found, c.found) << why;
        if (found) {
            EXPECT_EQ(shard.index, c.index);
            EXPECT_EQ(shard.count, c.count);
        } else {
            // Every failure reason starts with "--shard auto".
            EXPECT_EQ(why.rfind("--shard auto", 0), 0u) << why;
        }
    }
}

}  // namespace
