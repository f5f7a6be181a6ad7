/*
 * Exercises the bridge's standalone guard functions: token making and comparison, host and origin
 * recognition, picture sniffing, path containment and opening files for serving. Each test runs a
 * table of inputs with expected results under SCOPED_TRACE, so a failure names its input. The last
 * test builds a temporary tree of regular, oversized, FIFO and linked files and opens each on a
 * thread of its own under a time limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <set>
#include <string>

#include "host/browser/BridgeGuard.h"

namespace {

TEST(BridgeGuard, MakesADifferentHexTokenEachTime) {
    std::set<std::string> tokens;
    for (int i = 0; i < 20; ++i) {
        const std::string token = makeAccessToken();
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    // The set drops repeats, so 20 entries means all twenty tokens differed.
    EXPECT_EQ(tokens.size(), 20u);
}

TEST(BridgeGuard, ComparesTokensWhole) {
    struct Case {
        const char* given;
        const char* expected;
        bool same;
    };
    // Both strings must match in full and in case: a prefix either way fails, and two empty tokens
    // are never the same.
    const Case cases[] = {
        {"abcd", "abcd", true},   {"abce", "abcd", false}, {"abc", "abcd", false},
        {"abcde", "abcd", false}, {"", "abcd", false},     {"", "", false},
        {"Abcd", "abcd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + " / " + c.expected);
        EXPECT_EQ(sameToken(c.given, c.expected), c.same);
    }
}

TEST(BridgeGuard, KnowsItsOwnHostAndOrigin) {
    struct Case {
        const char* text;
        bool host;
        bool origin;
    };
    const Case cases[] = {
        {"127.0.0.1:8642", true, false},
        {"localhost:8642", true, false},
        {"LOCALHOST:8642", true, false},
        {"http://127.0.0.1:8642", false, true},
        {"http://localhost:8642", false, true},
        {"https://127.0.0.1:8642", false, false},
        {"127.0.0.1", false, false},
        {"127.0.0.1:80", false, false},
        {"127.0.0.1:86420", false, false},
        {"127.0.0.2:8642", false, false},
        {"localhost.evil.example:8642", false, false},
        {"evil.example:8642", false, false},
        {"[::1]:8642", false, false},
        {"", false, false},
        {"http://127.0.0.1:8642/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isOwnHost(c.text, 8642), c.host);
        EXPECT_EQ(isOwnOrigin(c.text, 8642), c.origin);
    }
}

TEST(BridgeGuard, TellsPicturesByTheirFirstBytes) {
    EXPECT_EQ(sniffPicture(std::string("\xff\xd8\xff\xe0", 4)), PictureKind::Jpeg);
    EXPECT_EQ(sniffPicture(std::string("\x89PNG\r\n\x1a\n", 8)), PictureKind::Png);
    // A signature one byte short, or a two-byte JPEG start, is refused: a picture is recognised
    // only from its full leading signature.
    EXPECT_EQ(sniffPicture(std::string("\x89PNG\r\n\x1a", 7)), PictureKind::None);
    EXPECT_EQ(sniffPicture(std::string("\xff\xd8", 2)), PictureKind::None);
    EXPECT_EQ(sniffPicture("GIF89a"), PictureKind::None);
    EXPECT_EQ(sniffPicture(""), PictureKind::None);
}

// Containment is by whole path components, never by text prefix.
TEST(BridgeGuard, ComparesPathsComponentWise) {
    struct Case {
        const char* inner;
        const char* outer;
        bool within;
    };
    const Case cases[] = {
        {"/a/b/c.jpg", "/a/b", true},   {"/a/b", "/a/b", true},      {"/a/b/c", "/a/b/", true},
        {"/a/bc/d.jpg", "/a/b", false}, {"/a/b.jpg", "/a/b", false}, {"/a", "/a/b", false},
        {"/x/a/b", "/a/b", false},      {"/anything", "/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inner) + " in " + c.outer);
        EXPECT_EQ(isWithin(c.inner, c.outer), c.within);
    }
}

// A file is opened for serving only when it is a regular file of a sane size
// inside the directories; a FIFO or a device never makes the opener wait.
TEST(BridgeGuard, OpensOnlyRegularFilesWithoutWaiting) {
    namespace fs = std::filesystem;
    std::string pattern = fs::temp_directory_path().string() + "/guard-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string base = fs::canonical(pattern).string();
    const std::string inside = base + "/inside";
    fs::create_directories(inside);
    std::ofstream(inside + "/small.jpg") << "12345";
    // 101 bytes, one over the 100-byte bound passed to the opener below.
    std::ofstream(inside + "/large.jpg") << std::string(101, 'x');
    std::ofstream(base + "/outside.jpg") << "secret";
    // A FIFO with no writer, on which a blocking open for reading would wait.
    ASSERT_EQ(mkfifo((inside + "/fifo.jpg").c_str(), 0600), 0);
    fs::create_symlink(base + "/outside.jpg", inside + "/link.jpg");
    fs::create_symlink(inside + "/small.jpg", inside + "/inner-link.jpg");
    struct Case {
        std::string path;
        long size;  // -1: refused
    };
    const Case cases[] = {
        {inside + "/small.jpg", 5},
        {inside + "/large.jpg", -1},       // over the bound of 100 bytes
        {inside + "/fifo.jpg", -1},        // would block a plain open for good
        {"/dev/zero", -1},                 // a device, outside too
        {inside + "/link.jpg", -1},        // a final link is not followed
        {inside + "/inner-link.jpg", -1},  // not even one that stays inside
        {inside, -1},                      // a directory
        {base + "/outside.jpg", -1},
        {inside + "/missing.jpg", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Runs each open on its own thread so that an opener that blocks shows up as a timeout
        // instead of hanging the test.
        auto opening = std::async(std::launch::async, [&] {
            std::size_t size = 0;
            // `{inside}` is the only directory allowed, 100 the size bound, and `size` receives
            // the file's size when it opens.
            const int fd = openRegularFileInside(c.path, {inside}, 100, size);
            if (fd >= 0) {
                close(fd);
            }
            return fd >= 0 ? static_cast<long>(size) : -1L;
        });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Set the opener free (a writer opens the FIFO), then fail.
            const int writer = open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "the opener waits on " << c.path;
            // Waits for the opener to finish before the writer is closed, since its lambda still
            // refers to the case.
            opening.wait();
            close(writer);
            continue;
        }
        EXPECT_EQ(opening.get(), c.size);
    }
    fs::remove_all(base);
}

}  // namespace
