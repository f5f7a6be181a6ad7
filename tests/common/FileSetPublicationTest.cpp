// Sets of files replaced as one step: publication, settling what a kill
// interrupted, a full disk, and the exact names of what is saved.

#include "common/FileSetPublication.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/FileLock.h"
#include "support/Files.h"
#include "support/KillLoop.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

namespace {

using support::readFile;
using support::writeFile;

// Every set these tests save has these three members, and every settle and tag check covers
// exactly these suffixes.
const std::vector<std::string> kSuffixes = {".xml", ".jpg", "_thumb.jpg"};

// Lists the file names directly inside the directory, dot entries included, so the checks below
// can see any staged or journal file that a save or settle left behind.
std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Saves generation `tag` of thing `name` as a saver does: lock, settle, stage
// every member (bytes of each, the tag first), publish.
bool saveGeneration(const std::string& directory, const std::string& name, const std::string& tag,
                    std::size_t bytes) {
    // The lock waits up to five seconds; without it the save gives up and reports false.
    const auto lock = FileLock::acquire(directory, name, std::chrono::seconds(5));
    if (!lock) {
        return false;
    }
    // Settling comes before staging, so a set that a kill interrupted is finished or dropped
    // before the next generation is staged over it.
    settleFileSet(directory, name, kSuffixes);
    FileSetPublication set(directory, name);
    std::vector<FileSetPublication::Member> members;
    for (const std::string& suffix : kSuffixes) {
        // Each member's content starts with the tag and then its own suffix, so settledTag can cut
        // the tag off at the suffix. For example, tag "r3g7" with suffix ".jpg" and bytes 10 gives
        // "r3g7.jpg" followed by ten x.
        const std::string content = tag + suffix + std::string(bytes, 'x');
        // A failed stage returns before publish, so the published set stays as it was.
        if (!replaceFile(set.stagedPath(suffix), content)) {
            return false;
        }
        members.emplace_back(suffix, true);
    }
    return set.publish(members);
}

// The tag all members of name carry after settling ("" when there is no set);
// "mixed" when they differ.
std::string settledTag(const std::string& directory, const std::string& name) {
    // EXPECT rather than ASSERT, because this helper returns a value; a failure is recorded and
    // the read still goes ahead.
    const auto lock = FileLock::acquire(directory, name, std::chrono::seconds(5));
    EXPECT_TRUE(lock.has_value());
    EXPECT_TRUE(settleFileSet(directory, name, kSuffixes));
    std::set<std::string> tags;
    for (const std::string& suffix : kSuffixes) {
        const std::string content = readFile(directory + "/" + name + suffix);
        // "r3g7.xmlxxx" read with suffix ".xml" yields "r3g7".
        tags.insert(content.substr(0, content.find(suffix)));
    }
    return tags.size() == 1 ? *tags.begin() : "mixed";
}

}  // namespace

TEST(FileSetPublication, PublishesMembersAndRemovesThoseLeftOut) {
    TempDir dir;
    const std::string d = dir.string();
    writeFile(d + "/a.xml", "old xml");
    writeFile(d + "/a.jpg", "old jpg");
    writeFile(d + "/a_thumb.jpg", "old thumb");
    {
        FileSetPublication set(d, "a");
        writeFile(set.stagedPath(".xml"), "new xml");
        writeFile(set.stagedPath(".jpg"), "new jpg");
        // "_thumb.jpg" is marked false, so the old a_thumb.jpg is removed even though nothing was
        // staged for it.
        ASSERT_TRUE(set.publish({{".xml", true}, {".jpg", true}, {"_thumb.jpg", false}}));
    }
    EXPECT_EQ(readFile(d + "/a.xml"), "new xml");
    EXPECT_EQ(readFile(d + "/a.jpg"), "new jpg");
    EXPECT_EQ(entries(d), (std::set<std::string>{"a.xml", "a.jpg"}));

    // A set given up before it is published leaves no staged file.
    {
        FileSetPublication set(d, "a");
        writeFile(set.stagedPath(".xml"), "abandoned");
    }
    EXPECT_EQ(entries(d), (std::set<std::string>{"a.xml", "a.jpg"}));
    EXPECT_EQ(readFile(d + "/a.xml"), "new xml");
}

// What a kill leaves at each step, and what settling makes of it.
TEST(FileSetPublication, SettlingFinishesAJournalAndDropsStagedFilesWithout) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name, content
        std::set<std::string> after;
        std::string xml;
    };
    // Journal lines start with "+" for a member to put in place or "-" for one to remove. In the
    // halfway case, s.xml is already new and its staged file is gone, yet settling still ends with
    // both members new. In the last case, neither a suffix outside kSuffixes nor a path that
    // climbs out removes anything.
    const Case cases[] = {
        {"killed while staging: the old set stays",
         {{"s.xml", "old"}, {".roomtint-saving-s.xml", "new"}},
         {"s.xml"},
         "old"},
        {"killed after the journal: the new set is finished",
         {{"s.xml", "old"}, {"s.jpg", "old"}, {".roomtint-saving-s.xml", "new"},
          {".roomtint-saving-s.jpg", "new"}, {".roomtint-publish-s", "+.xml\n+.jpg\n-_thumb.jpg\n"},
          {"s_thumb.jpg", "old"}},
         {"s.xml", "s.jpg"},
         "new"},
        {"killed halfway through the journal",
         {{"s.xml", "new"}, {"s.jpg", "old"}, {".roomtint-saving-s.jpg", "new"},
          {".roomtint-publish-s", "+.xml\n+.jpg\n"}},
         {"s.xml", "s.jpg"},
         "new"},
        {"nothing to settle", {{"s.xml", "old"}}, {"s.xml"}, "old"},
        {"a journal naming other files",
         {{"s.xml", "old"}, {"s.txt", "old"}, {".roomtint-publish-s", "-.txt\n-/../s.xml\n"}},
         {"s.xml", "s.txt"},
         "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, content] : c.files) {
            writeFile(dir / name, content);
        }
        // Only a journal makes a set count as interrupted; staged files alone, as in the first
        // case, do not.
        const bool journal = std::filesystem::exists(dir / ".roomtint-publish-s");
        EXPECT_EQ(interruptedFileSets(dir.string()),
                  journal ? std::vector<std::string>{"s"} : std::vector<std::string>{});
        ASSERT_TRUE(settleFileSet(dir.string(), "s", kSuffixes));
        EXPECT_EQ(entries(dir.string()), c.after);
        EXPECT_EQ(readFile(dir / "s.xml"), c.xml);
        // Each case writes the same word to s.xml and s.jpg, so one expected content serves both.
        if (c.after.count("s.jpg") != 0) {
            EXPECT_EQ(readFile(dir / "s.jpg"), c.xml);
        }
    }
}

// Tens of kills at random moments of saves that follow each other: after
// each, settling finds every member of one and the same save, and never one
// older than the round's first whole save.
TEST(FileSetPublication, AKillAtAnyMomentLeavesAWholeOldOrNewSet) {
    TempDir dir;
    const std::string d = dir.string();
    // A whole set already exists before the first kill, so the first settle has something to fall
    // back to.
    ASSERT_TRUE(saveGeneration(d, "plan", "initial", 10));
    int round = 0;
    killAtRandomMoments(
        40, 100000,
        [&](const std::function<void()>& ready) {
            for (int generation = 0;; ++generation) {
                saveGeneration(d, "plan",
                               "r" + std::to_string(round) + "g" + std::to_string(generation),
                               30000);
                ready();
            }
        },
        [&](int) {
            const std::string tag = settledTag(d, "plan");
            // The tag must start with "r<round>g". In round 5, "r5g0" and "r5g12" pass, while
            // "r4g9", "initial" and "mixed" fail.
            EXPECT_EQ(tag.rfind("r" + std::to_string(round) + "g", 0), 0u) << tag;
            ++round;
            // After settling, neither a staged file nor a journal may remain.
            for (const std::string& entry : entries(d)) {
                EXPECT_TRUE(entry.rfind(".roomtint-saving-", 0) != 0 &&
                            entry.rfind(".roomtint-publish-", 0) != 0)
                    << entry;
            }
        });
}

TEST(FileSetPublication, AFullDiskChangesNothingAndSaysSo) {
    SmallDisk disk(64 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    const std::string d = disk.string();
    // Three members of about 1000 bytes fit on the 64 KiB disk. Three of about 40000 bytes, about
    // 120000 in all, cannot, so the next save has to fail.
    ASSERT_TRUE(saveGeneration(d, "big", "old", 1000));
    // errno is cleared so that the reason read afterwards comes from this failing save alone.
    errno = 0;
    EXPECT_FALSE(saveGeneration(d, "big", "new", 40000));
    EXPECT_EQ(writeFailureReason(errno), std::string("disk-full"));
    // The failed save leaves the old generation whole.
    EXPECT_EQ(settledTag(d, "big"), "old");
    for (const std::string& entry : entries(d)) {
        EXPECT_NE(entry.rfind(".roomtint-saving-", 0), 0u) << entry;
    }
}

TEST(FileSetPublication, ListsExactNamesWithoutTheProgramsOwnEntries) {
    TempDir dir;
    for (const char* name : {"Flat 2.xml", "Flat 2.1.xml", "Plan v1.2.xml", ".draft.xml", "a.jpg",
                             "a_thumb.jpg", ".roomtint-saving-x.xml", ".roomtint-publish-x",
                             ".xml"}) {
        writeFile(dir / name, "");
    }
    std::filesystem::create_directory(dir / ".roomtint-locks");
    // Names come back sorted, with only the final suffix cut off ("Flat 2.1.xml" gives "Flat
    // 2.1"). ".draft" is kept, while ".roomtint-" entries, the lock directory and the bare ".xml"
    // are left out.
    EXPECT_EQ(listSavedNames(dir.string(), ".xml"),
              (std::vector<std::string>{".draft", "Flat 2", "Flat 2.1", "Plan v1.2"}));
    // With an empty suffix, seven of the nine files are listed; only the two ".roomtint-" files
    // are dropped.
    EXPECT_EQ(listSavedNames(dir.string(), "").size(), 7u);
    // A missing directory gives an empty list.
    EXPECT_TRUE(listSavedNames(dir / "missing", ".xml").empty());
}

TEST(FileSetPublication, FailureReasonsFromErrno) {
    // ENOSPC, EDQUOT and EFBIG map to disk-full; EROFS and EACCES map to read-only; any other
    // value, zero included, maps to failed.
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "disk-full"}, {EDQUOT, "disk-full"}, {EFBIG, "disk-full"}, {EROFS, "read-only"},
        {EACCES, "read-only"}, {EIO, "failed"},       {0, "failed"},
    };
    for (const auto& [error, reason] : cases) {
        EXPECT_STREQ(writeFailureReason(error), reason) << error;
    }
}
