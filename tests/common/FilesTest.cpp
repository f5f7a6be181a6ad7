// The file, name and number helpers of common/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/NumberText.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "support/Files.h"
#include "support/Planted.h"

// glibc keeps the locale path list that newlocale builds from LOCPATH for the
// life of the process; the comma locale below is loaded that way.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook for extra suppressions; its one "leak:" pattern drops any leak
    // whose allocation stack passes through __argz_add_sep.
    return "leak:__argz_add_sep\n";
}
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using support::exists;
using support::plantFifo;
using support::readFile;
using support::writeFile;

TEST(ListBaseNames, NamesEntriesWithoutMovingTheCurrentDirectory) {
    TempDir dir;
    const std::string projects = dir / "projects";
    fs::create_directory(projects);
    // The four names test the extension match. "a.xml" and "b.v2.xml" give "a" and "b", because
    // the name is cut at its first dot. "c.xmlx" has another extension and is left out, and ".xml"
    // gives an empty base name.
    writeFile(projects + "/a.xml", "");
    writeFile(projects + "/b.v2.xml", "");
    writeFile(projects + "/c.xmlx", "");
    writeFile(projects + "/.xml", "");
    const fs::path before = fs::current_path();
    // listBaseNames appends to the vector it is given, so "kept" staying in the list shows nothing
    // is cleared.
    std::vector<std::string> names = {"kept"};
    listBaseNames(projects, "xml", names);
    // The listing must leave the process's working directory where it was.
    EXPECT_EQ(fs::current_path(), before);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"", "a", "b", "kept"}));

    names.clear();
    // An empty extension admits every name: six are expected for the four files, three of them
    // empty, unlike the four names listDirectory gives below.
    listBaseNames(projects, "", names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"", "", "", "a", "b", "c"}));

    names.clear();
    // A directory that cannot be opened yields no names and no error; listDirectory likewise
    // returns an empty list.
    listBaseNames(dir / "nowhere", "", names);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(listDirectory(dir / "nowhere").empty());
    // listDirectory gives whole entry names, dots and extensions included, in no fixed order,
    // hence the sort.
    std::vector<std::string> all = listDirectory(projects);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{".xml", "a.xml", "b.v2.xml", "c.xmlx"}));
}

TEST(BaseNameOf, TakesTheBaseNameUpToItsFirstDotCutToTheBuffer) {
    struct Case {
        const char* path;
        std::size_t size;
        const char* name;
    };
    // Both '/' and '\\' count as separators, and the name is cut at its first dot, so "c.tar.gz"
    // gives "c". A path ending in a separator comes back whole ("dir/", "a\\"). The last two cases
    // cut to the buffer: size 4 keeps three characters and the terminator, so "abcdef" becomes
    // "abc"; size 1 leaves only the terminator.
    const Case cases[] = {
        {"a/b\\c.tar.gz", 64, "c"}, {"dir/", 64, "dir/"},      {"", 64, ""},
        {"x.y", 64, "x"},           {"/abs/name", 64, "name"}, {"a\\", 64, "a\\"},
        {"p/abcdef.jpg", 4, "abc"}, {"p/abc", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[72];
        // Filling with '#' makes any byte written past c.size visible to the check below.
        std::memset(out, '#', sizeof out);
        copyCut(out, c.size, baseNameOf(c.path));
        EXPECT_STREQ(out, c.name);
        // copyCut writes at most c.size bytes, terminator included, so the byte just past them
        // keeps its '#'.
        EXPECT_EQ(out[c.size], '#');
    }
}

TEST(DeleteFile, ReportsWhatItCannotDelete) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    writeFile(dir / "file", "x");
    testing::internal::CaptureStderr();
    // Only the regular file goes. The missing name and the directory each fail and print one line
    // naming the path, in call order, and the directory survives.
    EXPECT_TRUE(deleteFile(dir / "file"));
    EXPECT_FALSE(deleteFile(dir / "missing"));
    EXPECT_FALSE(deleteFile(dir / "folder"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error deleting file: " + (dir / "missing") +
                  "\nerror deleting file: " + (dir / "folder") + "\n");
    EXPECT_TRUE(exists(dir / "folder"));
}

TEST(ReadWholeFile, ReadsEveryByteOrNothing) {
    TempDir dir;
    // The bytes hold a NUL, CR LF and 0xff, so stopping at NUL or translating line ends would
    // change the result.
    const std::string bytes("a\0b\r\n\xff", 6);
    writeFile(dir / "f", bytes);
    std::string read = "old";
    EXPECT_TRUE(readWholeFile(dir / "f", read));
    EXPECT_EQ(read, bytes);
    // A failed read empties the output string rather than leaving the earlier content.
    EXPECT_FALSE(readWholeFile(dir / "missing", read));
    EXPECT_TRUE(read.empty());
}

// Only a regular file within the size limit is opened; a FIFO or a device is
// refused without blocking, a link only where links are expected. What is
// opened reads blocking and is closed on exec.
TEST(OpenForReading, OpensRegularFilesOnlyWithoutBlocking) {
    // The FIFO has no writer, so an open that blocked on it would hang here; each refusal of it
    // also shows the open does not wait.
    TempDir dir;
    writeFile(dir / "file", "0123456789");
    fs::create_directory(dir.path() / "folder");
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_TRUE(plantFifo(dir / "fifo"));
    fs::create_symlink(dir / "fifo", dir / "fifo-link");
    struct Case {
        const char* label;
        std::string path;
        std::uint64_t limit;
        LinkRule links;
        const char* refusal;  // null: opens; "": refused silently
    };
    // The limit is inclusive: the 10-byte file opens with limit 10 and is refused with 9. kRefuse
    // refuses even a link to a regular file. kFollow opens the link to the file but still refuses
    // a link to a FIFO, so the regular-file check applies to the target. Missing paths fail
    // without a message.
    const Case cases[] = {
        {"regular file", dir / "file", 10, LinkRule::kRefuse, nullptr},
        {"missing file", dir / "missing", 10, LinkRule::kRefuse, ""},
        {"missing directory", dir / "missing/file", 10, LinkRule::kRefuse, ""},
        {"one byte too large", dir / "file", 9, LinkRule::kRefuse, "File too large"},
        {"FIFO", dir / "fifo", 10, LinkRule::kRefuse, "Not a regular file"},
        {"FIFO through a link", dir / "fifo-link", 10, LinkRule::kFollow, "Not a regular file"},
        {"directory", dir / "folder", 10, LinkRule::kRefuse, "Not a regular file"},
        {"device", "/dev/zero", 10, LinkRule::kFollow, "Not a regular file"},
        {"link refused", dir / "link", 10, LinkRule::kRefuse, "Symbolic link refused"},
        {"link expected", dir / "link", 10, LinkRule::kFollow, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::internal::CaptureStderr();
        FileHolder file = openForReading(c.path, c.limit, c.links);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (c.refusal == nullptr) {
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(printed, "");
            const int descriptor = ::fileno(file.get());
            // Whatever flags the open used, the stream handed back must read blocking and be
            // closed on exec.
            EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
            char bytes[16] = {};
            // Asking for 16 bytes returns all 10, so the whole file is readable from its start.
            EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.get()), 10u);
            continue;
        }
        EXPECT_EQ(file, nullptr);
        // Each refusal prints one line: the fixed prefix, the reason and the path.
        EXPECT_EQ(printed, *c.refusal == '\0' ? std::string()
                                              : std::string("openForReading - Error - ") +
                                                    c.refusal + ": " + c.path + "\n");
    }
}

TEST(ReadWholeFile, RefusesWhatIsNoRegularFileOrTooLarge) {
    TempDir dir;
    writeFile(dir / "doc.xml", "<a />");
    ASSERT_TRUE(plantFifo(dir / "fifo.xml"));
    fs::create_symlink(dir / "doc.xml", dir / "link.xml");
    std::string read = "old";
    testing::internal::CaptureStderr();
    // readWholeFile refuses links by default and passes its size limit on: the 5-byte file fails
    // with limit 4 and reads with limit 5. The first refusal already empties the output.
    EXPECT_FALSE(readWholeFile(dir / "fifo.xml", read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(readWholeFile(dir / "link.xml", read));
    EXPECT_FALSE(readWholeFile(dir / "doc.xml", read, 4));
    EXPECT_TRUE(readWholeFile(dir / "doc.xml", read, 5));
    // The three lines come in call order, one per refused file.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "openForReading - Error - Not a regular file: " + (dir / "fifo.xml") +
                  "\nopenForReading - Error - Symbolic link refused: " + (dir / "link.xml") +
                  "\nopenForReading - Error - File too large: " + (dir / "doc.xml") + "\n");
    EXPECT_EQ(read, "<a />");
}

// A copy is a new file renamed over the name: a link there is replaced, its
// target untouched; the copy's mode is a new file's, never more than the
// source's.
TEST(CopyToFile, ReplacesTheNameAndKeepsNoWiderMode) {
    TempDir dir;
    // A fixed umask of 022 makes a new file's mode 0666 & ~022 = 0644; the old mask is restored at
    // the end.
    const mode_t mask = ::umask(022);
    writeFile(dir / "outside", "precious");
    struct Case {
        const char* label;
        mode_t sourceMode;
        bool linkAtDestination;
        mode_t copyMode;
    };
    // The copy's mode is the new-file mode masked by the source's: 0644 & 0755 = 0644 drops the
    // execute bits, 0644 & 0600 = 0600 and 0644 & 0640 = 0640.
    const Case cases[] = {
        {"readable by all", 0644, false, 0644},
        {"private source", 0600, false, 0600},
        {"executable source", 0755, false, 0644},
        {"link at the destination", 0640, true, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string source = dir / "source.jpg";
        const std::string destination = dir / "copy.jpg";
        // Each case starts with no destination, except the link case, which plants a symlink to
        // "outside" there.
        fs::remove(destination);
        writeFile(source, "picture bytes");
        ASSERT_EQ(::chmod(source.c_str(), c.sourceMode), 0);
        if (c.linkAtDestination) {
            fs::create_symlink(dir / "outside", destination);
        }
        FileHolder in = openFile(source, "rb");
        ASSERT_NE(in, nullptr);
        EXPECT_TRUE(copyToFile(in.get(), source, destination));
        // After the copy the name is a regular file, not the link, and the link's target still
        // holds "precious", as checked after the loop.
        EXPECT_FALSE(fs::is_symlink(destination));
        EXPECT_EQ(readFile(destination), "picture bytes");
        struct stat status {};
        ASSERT_EQ(::stat(destination.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.copyMode);
    }
    EXPECT_EQ(readFile(dir / "outside"), "precious");
    ::umask(mask);
}

// The replaced file holds the new bytes with an ordinary new file's mode; a
// link at the name is replaced, never written through; a failure leaves the
// old file and no temporary file behind. The same whether the replacement is
// flushed to disk or not.
TEST(ReplaceFile, PutsTheWholeNewContentInPlaceOrNothing) {
    // Both ways of replacing must behave alike. replaceFile covers the flushed way; the other way
    // uses a ReplacingFile written and committed by hand.
    for (const Durability durability : {Durability::kFlushedToDisk, Durability::kReplacedOnly}) {
        SCOPED_TRACE(durability == Durability::kFlushedToDisk ? "flushed" : "replaced only");
        const auto replace = [durability](const std::string& path, std::string_view bytes) {
            if (durability == Durability::kFlushedToDisk) {
                return replaceFile(path, bytes);
            }
            ReplacingFile out(path, durability);
            // The && chain stops at the first failed step, so commit runs only after a stream was
            // made and every byte was written.
            return out.get() != nullptr &&
                   std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() &&
                   out.commit();
        };
        TempDir dir;
        const std::string path = dir / "catalogue.xml";
        EXPECT_TRUE(replace(path, "first"));
        EXPECT_EQ(readFile(path), "first");
        // umask can only be read by setting it, so it is set to 0 and put straight back.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The replaced file gets an ordinary new file's mode: with mask 022, 0666 & ~022 = 0644.
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
        EXPECT_TRUE(replace(path, "second"));
        EXPECT_EQ(readFile(path), "second");

        writeFile(dir / "target", "kept");
        fs::create_symlink(dir / "target", dir / "link");
        EXPECT_TRUE(replace(dir / "link", "new"));
        EXPECT_EQ(readFile(dir / "target"), "kept");
        EXPECT_FALSE(fs::is_symlink(dir / "link"));
        EXPECT_EQ(readFile(dir / "link"), "new");

        // A parent directory that does not exist makes the replacement fail.
        EXPECT_FALSE(replace(dir / "missing-dir/file", "x"));
        // A directory at the name cannot be replaced by a file.
        fs::create_directory(dir / "folder");
        EXPECT_FALSE(replace(dir / "folder", "x"));
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
        // After both failures the directory holds only the expected names, so no temporary file
        // was left behind; "link" is now a regular file.
        std::vector<std::string> left = listDirectory(dir.string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"catalogue.xml", "folder", "link", "target"}));
    }
}

// A locale whose decimal point is a comma, made for the test with localedef
// from a one-category source; none when the tool is missing.
class CommaLocale : public testing::Test {
protected:
    // Runs once for the suite. The source defines only LC_NUMERIC, with ',' as the decimal point,
    // '.' as the thousands separator and groups of three.
    static void SetUpTestSuite() {
        directory = new TempDir("locale");
        const std::string source = *directory / "comma.src";
        writeFile(source,
                  "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                  "grouping 3;3\nEND LC_NUMERIC\n");
        // -c makes localedef write the locale despite warnings into directory/comma.UTF-8, with
        // its output discarded; both paths are quoted for the shell.
        const std::string command = "localedef -c -f UTF-8 -i '" + source + "' '" +
                                    (*directory / "comma.UTF-8") + "' >/dev/null 2>&1";
        // localedef answers 1 for the categories the source leaves out.
        (void)std::system(command.c_str());
        ::setenv("LOCPATH", directory->string().c_str(), 1);
        // newlocale returns null when the locale cannot be loaded, for example when localedef is
        // missing; SetUp then skips every test of the suite.
        comma = newlocale(LC_NUMERIC_MASK, "comma.UTF-8", static_cast<locale_t>(nullptr));
        ::unsetenv("LOCPATH");
    }
    // Frees the locale only if one was made, then removes the temporary directory.
    static void TearDownTestSuite() {
        if (comma != static_cast<locale_t>(nullptr)) {
            freelocale(comma);
        }
        delete directory;
    }
    void SetUp() override {
        if (comma == static_cast<locale_t>(nullptr)) {
            GTEST_SKIP() << "no comma-decimal locale could be made";
        }
        // uselocale changes only this thread's locale; the locale it replaces is kept for
        // TearDown.
        previous = uselocale(comma);
    }
    void TearDown() override { uselocale(previous); }

    // Static members are shared by every test of the suite; the directory lives on the heap from
    // SetUpTestSuite to TearDownTestSuite.
    static inline TempDir* directory = nullptr;
    static inline locale_t comma = static_cast<locale_t>(nullptr);
    locale_t previous = static_cast<locale_t>(nullptr);
};

// The readers and the number scope keep '.' as the decimal point while the
// thread's LC_NUMERIC says ','.
TEST_F(CommaLocale, NumbersKeepTheDecimalPoint) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    // Confirms the thread really prints "1,5"; without that the checks below would prove nothing.
    ASSERT_STREQ(text, "1,5") << "the test locale is not in effect";

    // Both readers take '.' as the decimal point and stop at the first character that cannot
    // continue the number, here the 'x'.
    EXPECT_EQ(readLeadingDecimal("2.25x"), 2.25);
    EXPECT_EQ(readStandardDecimal("2.25x"), 2.25);
    // The comma ends the number, so "2,25" reads as 2.
    EXPECT_EQ(readStandardDecimal("2,25"), 2.0);
    // readStandardDecimal accepts the hexadecimal form: "0x10" is 16.
    EXPECT_EQ(readStandardDecimal("0x10"), 16.0);
    // Leading space is skipped and the integer stops at the '.', giving -12.
    EXPECT_EQ(readLeadingInt(" -12.5"), -12);
    {
        // While the ClassicNumbers object lives, printing uses '.'; once it is destroyed the comma
        // returns, as the last check shows.
        const ClassicNumbers scope;
        std::snprintf(text, sizeof text, "%f", 0.5);
        EXPECT_STREQ(text, "0.500000");
    }
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1,5");
}

}  // namespace
