/*
 * Tests the roomtint program as a separate process, started through the shell with its standard
 * input, output and error sent to files. The fixture gives each test a fresh base directory
 * holding a root the program starts in, via `-C .`, and a private TMPDIR. `roomtint()` runs one
 * command line there and returns the exit status, stdout split into lines and stderr as it is.
 * Expected stdout is built with `variableLine`, one JSON object per reply, and compared as whole
 * vectors, so order and count matter. The cases cover script mode (`play`), single commands
 * (`cmd`), option errors, directory changes, byte handling and the work directory under TMPDIR.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Reply.h"
#include "host/TestFiles.h"
#include "host/play/PlayDriver.h"
#include "host/router/Engines.h"
#include "support/FakeEngines.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using hosttest::readFile;
using hosttest::shellQuoted;
using hosttest::writeFile;

// Splits with getline, so a final newline adds no empty line, while an empty line in the middle is
// kept. A "\r" stays in the line it ends.
Lines splitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Name and value are pasted in without escaping, so callers pass values that are already escaped
// as the program prints them, such as `\\\"` for a quote.
std::string variableLine(const std::string& name, const std::string& value) {
    return "{\"var\": \"" + name + "\", \"value\": \"" + value + "\"}";
}

// The exact reply to getDirectories: six directory variables, all under `root`, then an
// acknowledgement on MFCobjetCrea.msg.
Lines directoryLines(const std::string& root) {
    return {variableLine("gRootDirectory", root),
            variableLine("gSimuDirectory", root + "/simulations"),
            variableLine("gDataDirectory", root + "/data"),
            variableLine("gTextureDirectory", root + "/textures"),
            variableLine("gProjectsDirectory", root + "/projects"),
            variableLine("gCurrentProjectDirectory", root + "/current_project"),
            variableLine("MFCobjetCrea.msg", "<ACK/>")};
}

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `status` stays -1 when the child did not exit normally.
struct ProcessResult {
    int status = -1;
    Lines out;
    std::string err;
};

// Runs the program as a process in a private root directory, with a private
// temporary directory as TMPDIR.
class PlayDriverTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place. canonical then resolves any links in the temporary
    // path, so `root` matches the absolute paths the program prints.
    void SetUp() override {
        std::string pattern = fs::temp_directory_path().string() + "/play-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = fs::canonical(pattern).string();
        root = base + "/root";
        temporary = base + "/tmp";
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
    }
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // `arguments` are shell words; `input` is the standard input. The root is
    // the directory the program starts in (-C .), never the user's own.
    ProcessResult roomtint(const std::string& arguments, const std::string& input = "",
                           const std::string& directory = "") {
        // Input always comes from a file, so the default "" gives the program an empty standard
        // input rather than the terminal.
        writeFile(base + "/stdin", input);
        // `-C .` comes before `arguments`, so a `-C` inside `arguments` is taken after it and
        // relative to `directory`.
        const std::string command =
            "cd " + shellQuoted(directory.empty() ? root : directory) +
            " && TMPDIR=" + shellQuoted(temporary) + " " + shellQuoted(ROOMTINT_BINARY) + " -C . " +
            arguments + " <" + shellQuoted(base + "/stdin") + " >" + shellQuoted(base + "/stdout") +
            " 2>" + shellQuoted(base + "/stderr");
        ProcessResult run;
        // `system` returns a wait status. Only a normal exit gives a real code, and a child killed
        // by a signal reads as -1.
        const int status = std::system(command.c_str());
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = splitLines(readFile(base + "/stdout"));
        run.err = readFile(base + "/stderr");
        return run;
    }

    std::string base;
    std::string root;
    std::string temporary;
};

// Blank and whitespace-only lines are skipped. The unknown command still gets an acknowledgement.
// `quit` ends the run, so the last getDirectories has no reply: directory lines, then ACK, then
// the roomList reply.
TEST_F(PlayDriverTest, RunsAScriptToJsonLines) {
    const std::string script =
        "{\"name\": \"getDirectories\"}\n"
        "\n"
        "  \t\r\n"
        "{\"name\": \"no such command\", \"arg\": \"x\"}\n"
        "{\"name\": \"simu roomList\", \"arg\": \"\"}\n"
        "{\"name\": \"quit\"}\n"
        "{\"name\": \"getDirectories\"}\n";
    const Lines expected =
        concat(directoryLines(root),
               {variableLine("MFCobjetCrea.msg", "<ACK/>"),
                variableLine("MFCobjetSimu.msg", "<roomList custom=\\\"false\\\"></roomList>")});
    writeFile(root + "/script.jsonl", script);
    // Reading standard input implicitly, through "-", or from a file named relative to the root
    // gives the same output.
    for (const char* arguments : {"play", "play -", "play script.jsonl"}) {
        SCOPED_TRACE(arguments);
        const ProcessResult run = roomtint(arguments, script);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected);
    }
    // Even a run with no commands creates the root's five subdirectories and the work directory
    // with its xml directory.
    const ProcessResult empty = roomtint("play", "");
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(empty.out.empty());
    for (const char* name : {"simulations", "data", "textures", "projects", "current_project"}) {
        EXPECT_TRUE(fs::is_directory(root + "/" + name)) << name;
    }
    EXPECT_TRUE(fs::is_directory(temporary + "/roomtint/xml"));
}

// Every bad line is a bare word, an unclosed object, an array, a missing or non-string name, a
// repeated or unknown key, an escaped NUL, or a byte that is not UTF-8.
TEST_F(PlayDriverTest, StopsAtAMalformedLineWithStatus2) {
    const char* const badLines[] = {
        "getDirectories",
        "{\"name\": \"quit\"",
        "[\"quit\"]",
        "{\"arg\": \"x\"}",
        "{\"name\": 1}",
        "{\"name\": \"quit\", \"name\": \"exec\"}",
        "{\"name\": \"quit\", \"other\": \"\"}",
        "{\"name\": \"quit\\u0000\"}",
        "{\"name\": \"\xe9\"}",
    };
    for (const char* bad : badLines) {
        SCOPED_TRACE(bad);
        const ProcessResult run = roomtint("play", std::string("{\"name\": \"x\"}\n\n") + bad +
                                                       "\n{\"name\": \"getDirectories\"}\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, Lines{variableLine("MFCobjetCrea.msg", "<ACK/>")});
        EXPECT_NE(run.err.find("roomtint: line 3: malformed command: "), std::string::npos)
            << run.err;
    }
}

// A script saved by an editor that starts it with a byte-order mark runs; a
// mark anywhere else is a malformed line.
TEST_F(PlayDriverTest, TakesAByteOrderMarkAtTheStartOfTheScriptOnly) {
    const std::string bom = "\xef\xbb\xbf";
    struct Case {
        const char* label;
        std::string script;
        int status;
        Lines out;
        const char* error;
    };
    const Case cases[] = {
        {"at the start",
         bom + "{\"name\": \"x\"}\n{\"name\": \"y\"}\n",
         0,
         {variableLine("MFCobjetCrea.msg", "<ACK/>"), variableLine("MFCobjetCrea.msg", "<ACK/>")},
         ""},
        {"before a blank first line",
         bom + "\n{\"name\": \"x\"}\n",
         0,
         {variableLine("MFCobjetCrea.msg", "<ACK/>")},
         ""},
        {"on the second line",
         "{\"name\": \"x\"}\n" + bom + "{\"name\": \"y\"}\n",
         2,
         {variableLine("MFCobjetCrea.msg", "<ACK/>")},
         "roomtint: line 2: malformed command: a byte-order mark"},
        {"twice",
         bom + bom + "{\"name\": \"x\"}\n",
         2,
         {},
         "roomtint: line 1: malformed command: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ProcessResult run = roomtint("play", c.script);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

// A run whose work directory another run holds (flock) works in a private
// directory of its own, which "getTmpDir" names and which is gone afterwards;
// the other run's directory is left alone.
TEST_F(PlayDriverTest, KeepsOutOfTheWorkDirectoryAnotherRunHolds) {
    // With no other run, tmpDir is TMPDIR itself and the work directory is TMPDIR/roomtint.
    const ProcessResult alone = roomtint("cmd getTmpDir");
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, Lines{variableLine("tmpDir", temporary)});
    EXPECT_TRUE(fs::is_directory(temporary + "/roomtint/xml"));

    // Recreates the work directory empty and holds an exclusive non-blocking flock on it from this
    // process for the next run.
    fs::remove_all(temporary + "/roomtint");
    ASSERT_EQ(mkdir((temporary + "/roomtint").c_str(), 0700), 0);
    const int held = open((temporary + "/roomtint").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const ProcessResult second = roomtint("play", "{\"name\": \"getTmpDir\"}\n");
    close(held);
    EXPECT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(second.out.size(), 1u);
    const std::string start = "{\"var\": \"tmpDir\", \"value\": \"";
    ASSERT_EQ(second.out[0].rfind(start, 0), 0u) << second.out[0];
    // Cuts off the prefix and the closing `"}`, two characters, to leave the reported path.
    const std::string own =
        second.out[0].substr(start.size(), second.out[0].size() - start.size() - 2);
    EXPECT_EQ(own.rfind(temporary + "/roomtint-", 0), 0u) << own;
    // 16 is the ten characters of "/roomtint-" plus a six-character suffix.
    EXPECT_EQ(own.size(), temporary.size() + 16) << own;
    // The private directory is removed when the run ends. The locked one keeps no xml and stays
    // the only entry in TMPDIR.
    EXPECT_FALSE(fs::exists(own)) << own;
    EXPECT_TRUE(fs::is_empty(temporary + "/roomtint"));  // no "xml" made there
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(temporary)) {
        EXPECT_EQ(entry.path().filename(), "roomtint");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// A quoted name may hold spaces. Anything after the name is the ARG, even `--picture`. `--` ends
// the options, so "-x" is a command name and gets an ACK. `quit` prints nothing.
TEST_F(PlayDriverTest, RunsOneCommand) {
    struct Case {
        std::string arguments;
        Lines out;
    };
    const Case cases[] = {
        {"cmd getDirectories", directoryLines(root)},
        {"cmd 'simu roomList' custom",
         {variableLine("MFCobjetSimu.msg", "<roomList custom=\\\"true\\\"></roomList>")}},
        {"cmd 'simu list' --picture",  // ARG is taken as it is
         {variableLine("MFCobjetSimu.msg", "<simuList open=\\\"--picture\\\" ></simuList>")}},
        {"cmd -- -x", {variableLine("MFCobjetCrea.msg", "<ACK/>")}},
        {"cmd quit", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProcessResult run = roomtint(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST_F(PlayDriverTest, RefusesAWrongCommandLine) {
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"cmd", 2, "roomtint: cmd takes a NAME and at most one ARG\nusage: roomtint"},
        {"cmd a b c", 2, "roomtint: cmd takes a NAME and at most one ARG\n"},
        {"play a b", 2, "roomtint: play takes one script\n"},
        {"play --bogus", 2, "roomtint: unknown option --bogus\n"},
        {"play --picture", 2, "roomtint: --picture needs a value\n"},
        {"dance", 2, "roomtint: unknown subcommand dance\n"},
        {"-C", 2, "roomtint: -C needs a value\n"},
        {"-C missing play", 1, "roomtint: cannot change to missing: No such file or directory\n"},
        {"play missing.jsonl", 1, "roomtint: cannot open "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Input is supplied so that a refused command line is seen to print nothing on stdout, not
        // merely to find nothing to read.
        const ProcessResult run = roomtint(c.arguments, "{\"name\": \"getDirectories\"}\n");
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

// -C changes directory before the subcommand runs, given before or after it.
TEST_F(PlayDriverTest, ChangesDirectoryFirst) {
    const std::string quotedRoot = shellQuoted(root);
    // The fourth case enters "/" first and then gives `root` without its leading slash, so the
    // second -C resolves against the first.
    const std::string cases[] = {
        "-C " + quotedRoot + " cmd getDirectories",
        "cmd -C " + quotedRoot + " getDirectories",
        "-C " + quotedRoot + " play",
        "-C / -C " + shellQuoted(root.substr(1)) + " play",  // relative to the previous one
        "play -C " + quotedRoot,
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        // Each run starts in `base`, one level above `root`, so only the -C in the case reaches
        // `root`.
        const ProcessResult run = roomtint(arguments, "{\"name\": \"getDirectories\"}\n", base);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, directoryLines(root));
    }
    // No data directory appears in `base`, so nothing ran in the starting directory.
    EXPECT_FALSE(fs::exists(base + "/data"));
}

// Bytes that are not UTF-8 travel as \u00XX escapes; UTF-8 travels as it is.
TEST_F(PlayDriverTest, CarriesEightBitTextsByteForByte) {
    const std::string latin = root + "/caf\xe9";
    ASSERT_EQ(mkdir(latin.c_str(), 0755), 0);
    const ProcessResult inLatin = roomtint("cmd getDirectories", "", latin);
    EXPECT_EQ(inLatin.status, 0) << inLatin.err;
    ASSERT_FALSE(inLatin.out.empty());
    EXPECT_EQ(inLatin.out[0], variableLine("gRootDirectory", root + "/caf\\u00e9"));

    const ProcessResult lists =
        roomtint("play",
                 "{\"name\": \"simu list\", \"arg\": \"caf\\u00e9\"}\n"
                 "{\"name\": \"simu list\", \"arg\": \"caf\xc3\xa9\"}\n"
                 "{\"name\": \"simu list\", \"arg\": \"\\u00c3\\u00a9\"}\n");
    EXPECT_EQ(lists.status, 0) << lists.err;
    EXPECT_EQ(
        lists.out,
        (Lines{variableLine("MFCobjetSimu.msg", "<simuList open=\\\"caf\\u00e9\\\" ></simuList>"),
               variableLine("MFCobjetSimu.msg", "<simuList open=\\\"caf\xc3\xa9\\\" ></simuList>"),
               variableLine("MFCobjetSimu.msg", "<simuList open=\\\"\xc3\xa9\\\" ></simuList>")}));
}

// A symbolic link named roomtint in the temporary directory is not followed:
// a private roomtint-XXXXXX directory takes its place.
TEST_F(PlayDriverTest, DoesNotFollowALinkedWorkDirectory) {
    const std::string elsewhere = base + "/elsewhere";
    // The link target is world-writable, so only the program's refusal to follow the link keeps it
    // empty.
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (temporary + "/roomtint").c_str()), 0);

    const ProcessResult run = roomtint("cmd quit");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(temporary + "/roomtint"));
    int privateDirectories = 0;
    for (const auto& entry : fs::directory_iterator(temporary)) {
        const std::string name = entry.path().filename().string();
        // 15 is the nine characters of "roomtint-" plus a six-character suffix.
        if (name.rfind("roomtint-", 0) == 0 && name.size() == 15) {
            ++privateDirectories;
            EXPECT_TRUE(fs::is_directory(entry.path() / "xml"));
            // The private directory must give no permissions to group or others.
            EXPECT_EQ(fs::status(entry.path()).permissions() &
                          (fs::perms::group_all | fs::perms::others_all),
                      fs::perms::none);
        }
    }
    EXPECT_EQ(privateDirectories, 1);
}

TEST_F(PlayDriverTest, AnswersThePictureChoiceWithTheGivenPicture) {
    writeFile(root + "/photo.jpg", "jpeg");
    struct Case {
        std::string options;
        Lines out;
        std::string err;
    };
    // A relative picture resolves against the root, the working directory. A missing file or a
    // directory is reported on stderr with its absolute path, with no reply and exit status still
    // 0. Without --picture the command prints nothing at all.
    const Case cases[] = {
        {"--picture photo.jpg",
         {variableLine("MFCobjetCrea.msg", "<image>" + root + "/photo.jpg</image>")},
         ""},
        {"--picture " + shellQuoted(root + "/photo.jpg"),
         {variableLine("MFCobjetCrea.msg", "<image>" + root + "/photo.jpg</image>")},
         ""},
        {"--picture missing.jpg",
         {},
         "roomtint: crea new image: cannot open " + root + "/missing.jpg\n"},
        {"--picture data", {}, "roomtint: crea new image: cannot open " + root + "/data\n"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const ProcessResult run = roomtint("cmd " + c.options + " 'crea new image'");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// trace and link are echoed on stderr with their prefix, while exec leaves no output on either
// stream.
TEST_F(PlayDriverTest, PrintsTraceAndLinkOnStderr) {
    const ProcessResult run = roomtint("play",
                                       "{\"name\": \"trace\", \"arg\": \"hello\"}\n"
                                       "{\"name\": \"link\", \"arg\": \"https://example.org/\"}\n"
                                       "{\"name\": \"exec\", \"arg\": \"rm -rf /\"}\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, "trace: hello\nlink: https://example.org/\n");
}

// After a job command the driver waits for the job and polls once itself.
TEST_F(PlayDriverTest, PollsOnceAfterAJob) {
    // Three commands give exactly three lines, all on MFCobjetSimu.msg. A second poll after the
    // job would add a line and fail the size check.
    const ProcessResult run = roomtint("play",
                                       "{\"name\": \"simu send\", \"arg\": \"<render-packet />\"}\n"
                                       "{\"name\": \"simu history\", \"arg\": \"next\"}\n"
                                       "{\"name\": \"simu history\"}\n");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.size(), 3u);
    for (const std::string& line : run.out) {
        EXPECT_EQ(line.rfind("{\"var\": \"MFCobjetSimu.msg\", \"value\": ", 0), 0u) << line;
    }
}

}  // namespace
