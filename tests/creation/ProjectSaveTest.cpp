// A project kept as one step: refusals that say why, a full disk, kills at
// any moment, and lists of whole names.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/FileLock.h"
#include "common/FileSetPublication.h"
#include "common/XMLObject.h"
#include "creation/Request.h"
#include "creation/TestFiles.h"
#include "support/KillLoop.h"
#include "support/SmallDisk.h"

namespace {

// A root with its projects directory at base.
struct ProjectRoot {
    // Both directories must exist before init, which is given the root, the data directory and the
    // two picture extensions.
    explicit ProjectRoot(const std::string& base) : root(base) {
        std::filesystem::create_directories(root + "/projects");
        std::filesystem::create_directories(root + "/data");
        request.init(root.c_str(), (root + "/data").c_str(), "png", "jpg");
    }
    std::string projects(const std::string& file) const { return root + "/projects/" + file; }
    // The document is built by plain concatenation, with name, picture path and tag inserted as
    // given.
    bool save(const std::string& name, const std::string& picture, const std::string& tag = "") {
        const std::string document = "<project name=\"" + name + "\" image=\"" + picture +
                                     "\" tag=\"" + tag + "\" />";
        return request.save(document.c_str());
    }

    std::string root;
    Request request;
};

}  // namespace

TEST(ProjectSave, RefusalsSayWhyAndChangeNothing) {
    TempDir dir;
    ProjectRoot p(dir.string());
    ASSERT_TRUE(writeJpegFile(dir / "photo.jpg", 8, 6));
    writeFile(dir / "text.jpg", "not a picture");
    struct Case {
        std::string document;
        const char* reason;
        std::string line;  // the start of the line on stderr
    };
    const std::string photo = dir / "photo.jpg";
    // A missing name, one ending in _thumb, one starting with a dot, one of 65 characters, no
    // picture, a file that is not a JPEG, and an empty document.
    const Case cases[] = {
        {"<project image=\"" + photo + "\" />", "name", "Request::save - Error - Bad name: empty"},
        {"<project name=\"a_thumb\" image=\"" + photo + "\" />", "name", "Request::save - Error - Bad name: ends in"},
        {"<project name=\".draft\" image=\"" + photo + "\" />", "name", "Request::save - Error - Bad name: a blank"},
        {"<project name=\"" + std::string(65, 'p') + "\" image=\"" + photo + "\" />", "name",
         "Request::save - Error - Bad name: more than 64"},
        {"<project name=\"p\" />", "refused", "Request::save - Error - No picture"},
        {"<project name=\"p\" image=\"" + (dir / "text.jpg") + "\" />", "refused",
         "Request::copyImageInProject - Error - Not a JPEG picture"},
        {"", "refused", "Request::save - Error - Not an XML document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(p.request.save(c.document.c_str()));
        const std::string printed = testing::internal::GetCapturedStderr();
        // saveFailure gives the category ("name" or "refused"), while stderr carries the specific
        // reason.
        EXPECT_STREQ(p.request.saveFailure(), c.reason);
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
        // A refused save leaves no saved name in the projects directory.
        EXPECT_TRUE(listSavedNames(p.root + "/projects", "").empty());
    }
}

// "Plan v1.2" is listed as it is and opens as itself.
TEST(ProjectSave, ListsWholeNames) {
    TempDir dir;
    ProjectRoot p(dir.string());
    ASSERT_TRUE(writeJpegFile(dir / "photo.jpg", 8, 6));
    for (const char* name : {"Plan v1", "Plan v1.2", "R&D"}) {
        ASSERT_TRUE(p.save(name, dir / "photo.jpg")) << name;
    }
    // Names come back whole, dots and spaces included, in this order, with & written as &amp;.
    char reply[1024] = "";
    p.request.getCreaList("x", reply, sizeof reply);
    EXPECT_STREQ(reply,
                 "<creaList open=\"x\" ><crea name=\"Plan v1\" /><crea name=\"Plan v1.2\" />"
                 "<crea name=\"R&amp;D\" /></creaList>");
    XMLObject saved;
    ASSERT_TRUE(saved.loadFromFile(p.projects("Plan v1.2.xml").c_str()));
    // The picture is copied beside the project under the project's name, and the saved image
    // attribute points at that copy.
    EXPECT_EQ(saved.getAttribute("image"), p.projects("Plan v1.2.jpg"));
}

TEST(ProjectSave, AFullDiskChangesNothingAndSaysSo) {
    SmallDisk disk(512 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    TempDir pictures;
    ASSERT_TRUE(writeJpegFile(pictures / "small.jpg", 8, 6));
    ASSERT_TRUE(writeJpegFile(pictures / "large.jpg", 1200, 900));
    ProjectRoot p(disk.string());
    ASSERT_TRUE(p.save("plan", pictures / "small.jpg", "old"));
    const std::string xml = readFile(p.projects("plan.xml"));
    // The project file would fit, the large picture does not.
    ASSERT_GT(std::filesystem::file_size(pictures / "large.jpg"), 3u * 4096);
    disk.fillLeaving(2 * 4096);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.save("plan", pictures / "large.jpg", "new"));
    testing::internal::GetCapturedStderr();
    // The failure is reported as disk-full, and the old project file and picture stay byte for
    // byte, still two entries.
    EXPECT_STREQ(p.request.saveFailure(), "disk-full");
    EXPECT_EQ(readFile(p.projects("plan.xml")), xml);
    EXPECT_EQ(readFile(p.projects("plan.jpg")), readFile(pictures / "small.jpg"));
    EXPECT_EQ(listSavedNames(p.root + "/projects", "").size(), 2u);
}

// Tens of kills at random moments of saves that alternate two pictures: after
// each, the project file names the picture that lies beside it, and is one of
// the round's saves (the first of which was whole before the kill).
TEST(ProjectSave, AKillAtAnyMomentLeavesAWholeOldOrNewProject) {
    TempDir dir;
    ProjectRoot p(dir / "root");
    const std::string pictures[] = {dir / "a.jpg", dir / "b.jpg"};
    ASSERT_TRUE(writeJpegFile(pictures[0], 900, 700));
    ASSERT_TRUE(writeJpegFile(pictures[1], 700, 900));
    // Saved once before the kills start, so a whole project always exists.
    ASSERT_TRUE(p.save("plan", pictures[0], "initial"));
    int round = 0;
    killAtRandomMoments(
        30, 100000,
        [&](const std::function<void()>& ready) {
            for (int i = 0;; ++i) {
                // Saves alternate the two pictures, with tag "<round>-<index of the picture>", and
                // ready is called after each one.
                p.save("plan", pictures[i % 2], std::to_string(round) + "-" + std::to_string(i % 2));
                ready();
            }
        },
        [&](int) {
            // The project's lock is taken, waiting at most five seconds, before the files are
            // settled and read.
            const auto lock =
                FileLock::acquire(p.root + "/projects", "plan", std::chrono::seconds(5));
            ASSERT_TRUE(lock.has_value());
            // Must succeed for the .xml and .jpg pair before either is read.
            ASSERT_TRUE(settleFileSet(p.root + "/projects", "plan", {".xml", ".jpg"}));
            XMLObject saved;
            ASSERT_TRUE(saved.loadFromFile(p.projects("plan.xml").c_str()));
            const std::string tag = saved.getAttribute("tag");
            const std::string prefix = std::to_string(round) + "-";
            ++round;
            // rfind at position 0 tests that the tag starts with this round's prefix.
            ASSERT_EQ(tag.rfind(prefix, 0), 0u) << tag;
            // The tag's last character says which picture must lie beside the project: 1 for the
            // second, otherwise the first.
            EXPECT_EQ(readFile(p.projects("plan.jpg")), readFile(pictures[tag.back() == '1' ? 1 : 0]));
        });
}
