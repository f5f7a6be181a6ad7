// The creation facade: projects, pictures, thumbnails and the copyright flag.
// Over 450 lines: the cases share one fixture of a root with its directories.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ImageFile.h"
#include "common/XMLObject.h"
#include "creation/Request.h"
#include "creation/TestFiles.h"
#include "support/Planted.h"
#include "support/Usage.h"

namespace {

// Reaches the protected picture operations.
class TestRequest : public Request {
public:
    using Request::copyImageInCurrentProject;
    using Request::copyImageInProject;
    using Request::createThumb;
};

// Every file and directory under root, as relative paths, less the locks.
std::set<std::string> treeOf(const std::filesystem::path& root) {
    // Collecting into a set makes the comparisons ignore listing order. Any path containing
    // ".roomtint-locks" is skipped, so lock files the store leaves behind do not break
    // before-and-after comparisons. The iterator does not follow directory links, so a planted
    // link shows up as a single entry.
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = std::filesystem::relative(entry.path(), root).string();
        if (path.find(".roomtint-locks") == std::string::npos) {
            paths.insert(path);
        }
    }
    return paths;
}

// Each test gets a new temporary directory holding root with its projects, current_project and
// data subdirectories, and a Request initialised on that root before the test body runs.
class RequestStore : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "root" / "projects");
        std::filesystem::create_directories(dir.path() / "root" / "current_project");
        std::filesystem::create_directories(dir.path() / "root" / "data");
        // root and data are kept as strings because projects() and current() build their paths by
        // concatenation.
        root = dir / "root";
        data = dir / "root/data";
        request.init(root.c_str(), data.c_str(), "png", "jpg");
    }

    std::string projects(const std::string& name) const { return root + "/projects/" + name; }
    std::string current(const std::string& name) const { return root + "/current_project/" + name; }

    // The buffer has 8 guard bytes of '#' past the size getCreaList is given. They must survive,
    // which proves the reply never writes beyond that size. The returned text stops at the first
    // NUL within size.
    std::string list(const char* open, std::size_t size = 1000000) {
        std::vector<char> reply(size + 8, '#');
        request.getCreaList(open, reply.data(), size);
        EXPECT_EQ(std::string(reply.data() + size, 8), std::string(8, '#'));
        return std::string(reply.data(), strnlen(reply.data(), size));
    }

    TempDir dir;
    std::string root;
    std::string data;
    TestRequest request;
};

}  // namespace

// Whole names, in byte order: "a.b" is a project of its own.
TEST_F(RequestStore, ListsProjectsByTheirWholeNames) {
    // With no projects, the reply is only the opening and closing tags, with the open attribute
    // echoed.
    EXPECT_EQ(list("x"), "<creaList open=\"x\" ></creaList>");
    // Only names ending in .xml are listed, with that suffix removed once, so "a.b.xml" is the
    // project "a.b". notes.txt, old.crb and a saving file without a journal are left out.
    writeFile(projects("a.b.xml"), "<p />");
    writeFile(projects("notes.txt"), "");
    writeFile(projects("old.crb"), "<p />");
    writeFile(projects(".roomtint-saving-c.xml"), "<p />");
    EXPECT_EQ(list("x"), "<creaList open=\"x\" ><crea name=\"a.b\" /></creaList>");
    writeFile(projects("kitchen.xml"), "<p />");
    // A save of "a" killed after its journal is finished by the listing.
    writeFile(projects(".roomtint-saving-a.xml"), "<p />");
    writeFile(projects(".roomtint-publish-a"), "+.xml\n");
    // The listing publishes the journalled save of "a" as a.xml and removes the journal. "a" then
    // sorts before "a.b" and "kitchen" in byte order.
    EXPECT_EQ(list(""), "<creaList open=\"\" ><crea name=\"a\" /><crea name=\"a.b\" />"
                        "<crea name=\"kitchen\" /></creaList>");
    EXPECT_EQ(readFile(projects("a.xml")), "<p />");
    EXPECT_FALSE(exists(projects(".roomtint-publish-a")));
}

TEST_F(RequestStore, ListReplyNeverRunsPastItsBuffer) {
    writeFile(projects("p1.xml"), "");
    writeFile(projects("p2.xml"), "");
    const std::string empty = "<creaList open=\"x\" ></creaList>";
    const std::string entry = "<crea name=\"p1\" />";
    // Room for one entry: one whole entry is kept and the list stays closed.
    const std::string one = list("x", empty.size() + entry.size() + 1);
    EXPECT_EQ(one.size(), empty.size() + entry.size());
    EXPECT_EQ(one.substr(one.size() - 11), "</creaList>");
    // With exactly the empty list plus one entry, there is no room for the NUL after the entry, so
    // the entry is dropped and the list stays closed. The empty list's own size leaves no room for
    // its NUL, so the reply is empty.
    EXPECT_EQ(list("x", empty.size() + entry.size()), empty);
    EXPECT_EQ(list("x", empty.size()), "");
    EXPECT_EQ(list("x", 1), "");
}

TEST_F(RequestStore, DeletesProjectFilesAndReportsEachFailure) {
    writeFile(projects("p.xml"), "<p />");
    writeFile(projects("p.jpg"), "jpg");
    testing::internal::CaptureStderr();
    // deleteProject removes both the .xml and the .jpg of the name, silently.
    EXPECT_TRUE(request.deleteProject("p"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists(projects("p.xml")));
    EXPECT_FALSE(exists(projects("p.jpg")));

    writeFile(projects("a.b.xml"), "<p />");
    testing::internal::CaptureStderr();
    // For "a", neither a.xml nor a.jpg exists. Each failed removal prints its own line, the call
    // still returns true, and "a.b.xml" is not matched as a prefix.
    EXPECT_TRUE(request.deleteProject("a"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error deleting file: " + projects("a.xml") +
                  "\nerror deleting file: " + projects("a.jpg") + "\n");
    EXPECT_TRUE(exists(projects("a.b.xml")));
}

// Only a first byte of exactly 0x01 counts, and the rest of the file is ignored. The text "1" or a
// byte 0x02 does not count, and a missing or empty file reads as not accepted.
TEST_F(RequestStore, CopyrightFlagIsTheFirstByteOfUserIni) {
    struct Case {
        const char* label;
        bool present;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"no file", false, "", false},
        {"empty", true, "", false},
        {"one", true, std::string(1, '\x01'), true},
        {"two", true, std::string(1, '\x02'), false},
        {"one and more", true, std::string("\x01rest"), true},
        {"text 1", true, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(root + "/user.ini");
        if (c.present) {
            writeFile(root + "/user.ini", c.bytes);
        }
        EXPECT_EQ(request.getCopyrightAccepted(), c.accepted);
    }
    // setCopyrightAccepted writes the file as that single byte, so reading it back afterwards
    // gives true.
    EXPECT_TRUE(request.setCopyrightAccepted());
    EXPECT_EQ(readFile(root + "/user.ini"), std::string(1, '\x01'));
    EXPECT_TRUE(request.getCopyrightAccepted());
}

TEST_F(RequestStore, RenameCrbNeverReplacesAProject) {
    writeFile(projects("p.crb"), "old p");
    writeFile(projects("q.crb"), "old q");
    writeFile(projects("q.xml"), "new q");
    // p.crb becomes p.xml, but q.crb stays beside the existing q.xml, and both keep their
    // contents.
    request.renameCrb();
    EXPECT_EQ(readFile(projects("p.xml")), "old p");
    EXPECT_FALSE(exists(projects("p.crb")));
    EXPECT_EQ(readFile(projects("q.crb")), "old q");
    EXPECT_EQ(readFile(projects("q.xml")), "new q");
}

// The picture is copied byte for byte to projects/p.jpg, and the saved document's image points
// there. The name attribute is dropped, other attributes and child elements are kept, and no other
// file remains in projects.
TEST_F(RequestStore, SaveCopiesThePictureAndWritesTheProject) {
    const std::string picture = dir / "photo.jpg";
    ASSERT_TRUE(writeJpegFile(picture, 8, 6));
    const std::string document = "<project name=\"p\" image=\"" + picture +
                                 "\" keep=\"1\"><curves><curve /></curves></project>";
    EXPECT_TRUE(request.save(document.c_str()));
    EXPECT_EQ(readFile(projects("p.jpg")), readFile(picture));
    XMLObject saved;
    ASSERT_TRUE(saved.loadFromFile(projects("p.xml").c_str()));
    EXPECT_EQ(saved.getAttribute("image"), projects("p.jpg"));
    EXPECT_EQ(saved.getAttribute("name"), "");
    EXPECT_EQ(saved.getAttribute("keep"), "1");
    EXPECT_NE(saved.findChild("curves"), nullptr);
    EXPECT_EQ(treeOf(dir.path() / "root" / "projects"), (std::set<std::string>{"p.jpg", "p.xml"}));
}

TEST_F(RequestStore, SaveTakesThePictureFromWhereItIs) {
    struct Case {
        const char* label;
        std::string image;  // the document's "image"
        std::string stdoutText;
        std::string pictureAfter;  // projects/p.jpg afterwards ("" = absent)
    };
    // The relative image "current_project/w.jpg" is resolved under root, as the copied bytes show.
    ASSERT_TRUE(writeJpegFile(current("w.jpg"), 8, 6));
    const Case cases[] = {
        // Already the project's picture: nothing is opened, the file stays.
        {"in place", projects("p.jpg"), "", "kept"},
        // The same file spelt differently must not be emptied by the copy.
        {"same file", root + "/projects/./p.jpg", "", "kept"},
        {"current project", "current_project/w.jpg", "", readFile(current("w.jpg"))},
        {"missing", dir / "missing.jpg", "SOURCE FILE NOT FOUND\n", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset before each case so every case starts from the same picture, and "kept" afterwards
        // shows the picture was not replaced.
        writeFile(projects("p.jpg"), "kept");
        const std::string document = "<project name=\"p\" image=\"" + c.image + "\" />";
        testing::internal::CaptureStdout();
        EXPECT_TRUE(request.save(document.c_str()));
        // Even with a missing source, save returns true after printing the stdout line, and the
        // written document still names the project's picture.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutText);
        EXPECT_EQ(readFile(projects("p.jpg")), c.pictureAfter);
        XMLObject saved;
        ASSERT_TRUE(saved.loadFromFile(projects("p.xml").c_str()));
        EXPECT_EQ(saved.getAttribute("image"), projects("p.jpg"));
    }
}

// Names that are missing, empty or not plain names write and delete nothing
// anywhere: not in the projects directory and not outside it.
TEST_F(RequestStore, RefusesProjectNamesThatAreNotPlainNames) {
    // Files both inside and outside root, plus a snapshot of the whole temporary tree, let the
    // final comparison catch any write or delete anywhere under it.
    writeFile(dir / "photo.jpg", "picture");
    writeFile(root + "/victim.xml", "victim");
    writeFile(root + "/victim.jpg", "victim");
    writeFile(projects("x.xml"), "x");
    const std::set<std::string> before = treeOf(dir.path());
    const char* names[] = {"",    ".",    "..",         "../victim",   "../../victim",
                           "a/b", "a\\b", "..\\victim", "/tmp/victim", "x/../../victim"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string document =
            std::string("<project name=\"") + name + "\" image=\"" + (dir / "photo.jpg") + "\" />";
        // Each bad name fails save and deleteProject alike, and deleteProject prints one refusal
        // line for it.
        EXPECT_FALSE(request.save(document.c_str()));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(request.deleteProject(name));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Request::deleteProject - Error - Bad project name\n");
    }
    // Also refused: a document with no name, a name with no image, and empty text.
    EXPECT_FALSE(request.save(("<project image=\"" + (dir / "photo.jpg") + "\" />").c_str()));
    EXPECT_FALSE(request.save("<project name=\"p\" />"));
    EXPECT_FALSE(request.save(""));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(request.deleteProject(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Request::deleteProject - Error - Bad project name\n");
    EXPECT_EQ(treeOf(dir.path()), before);
}

TEST_F(RequestStore, CreateNameKeepsTheNameRule) {
    // Without a name, getCreateName gives nullptr and the scene name stays empty.
    EXPECT_EQ(request.getCreateName("<create />"), nullptr);
    EXPECT_STREQ(request.getSceneName(), "");
    const char* name = request.getCreateName("<create name=\"kitchen\" image=\"p.jpg\" />");
    // The returned pointer is the scene name's own storage, not a separate copy.
    EXPECT_EQ(name, request.getSceneName());
    EXPECT_STREQ(name, "kitchen");
    for (const char* refused : {"<c name=\"\" />", "<c name=\"..\" />", "<c name=\".\" />",
                                "<c name=\"a/b\" />", "<c name=\"..\\up\" />", "<c />", "",
                                "<c name=\".draft\" />", "<c name=\"a:b\" />"}) {
        SCOPED_TRACE(refused);
        // Besides separators and dot names, a leading dot and a colon are refused, and every
        // refusal leaves the earlier scene name "kitchen" in place.
        EXPECT_EQ(request.getCreateName(refused), nullptr);
        EXPECT_STREQ(request.getSceneName(), "kitchen");
    }
    EXPECT_EQ(request.getCreateName(nullptr), nullptr);
    // Long names are refused whole, never cut into another room's name.
    EXPECT_EQ(request.getCreateName(("<c name=\"" + std::string(65, 'n') + "\" />").c_str()), nullptr);
    // Entities are decoded before the check, and spaces, dots and '!' are accepted.
    EXPECT_STREQ(request.getCreateName("<c name=\"Flat 2.1 &amp; more!\" />"), "Flat 2.1 & more!");
}

TEST_F(RequestStore, ClearCurrentProjectDeletesEveryJpgButNothingElse) {
    testing::internal::CaptureStderr();
    // An empty current project clears with true and prints nothing.
    EXPECT_TRUE(request.clearCurrentProject());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    writeFile(current("photo.jpg"), "p");
    writeFile(current("thumb.jpg"), "t");
    writeFile(current("notes.txt"), "n");
    writeFile(dir / "outside.jpg", "o");
    std::filesystem::create_symlink(dir / "outside.jpg", current("link.jpg"));
    std::filesystem::create_directory(current("folder.jpg"));
    testing::internal::CaptureStderr();
    // The link named link.jpg is removed itself, while its target outside root keeps its content.
    // The directory named folder.jpg cannot be deleted, which prints one line but leaves the
    // result true.
    EXPECT_TRUE(request.clearCurrentProject());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error deleting file: " + current("folder.jpg") + "\n");
    EXPECT_EQ(treeOf(dir.path() / "root" / "current_project"),
              (std::set<std::string>{"notes.txt", "folder.jpg"}));
    EXPECT_EQ(readFile(dir / "outside.jpg"), "o");
}

// Box 120 by 90: rotate ±90 swaps the sides first, then the picture is scaled to fit while keeping
// its aspect. 2000x1000 turned 90 becomes 1000x2000, so height 90 and width 45. 1200x1600 gives 90
// / 1600 × 1200 = 67.5, stored as 67. 60x45 is enlarged to 120x90.
TEST_F(RequestStore, ThumbnailsFitTheBoxWithTheirAspect) {
    struct Case {
        unsigned width;
        unsigned height;
        int rotate;
        unsigned thumbWidth;
        unsigned thumbHeight;
    };
    const Case cases[] = {
        {2000, 1000, 90, 45, 90}, {60, 45, 0, 120, 90},   {1200, 1600, 0, 67, 90},
        {1600, 1200, 0, 120, 90}, {45, 60, -90, 120, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " turned " << c.rotate);
        const std::string picture = dir / "picture.jpg";
        ASSERT_TRUE(writeJpegFile(picture, c.width, c.height));
        const std::string text =
            "<thumb name=\"" + picture + "\" rotate=\"" + std::to_string(c.rotate) + "\" />";
        char reply[64] = "";
        EXPECT_TRUE(request.createThumb(text.c_str(), 120, 90, reply, sizeof reply));
        EXPECT_STREQ(reply, "<thumb created=\"true\" />");
        // For every case the thumbnail lands at current_project/thumb.jpg, whatever the source's
        // name.
        std::unique_ptr<Image> thumb = getImageFile().load(current("thumb.jpg"));
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->getWidth(), c.thumbWidth);
        EXPECT_EQ(thumb->getHeight(), c.thumbHeight);
    }
}

TEST_F(RequestStore, ThumbnailFailuresLeaveTheFalseReply) {
    writeFile(dir / "noise.jpg", std::string(500, '\x33'));
    ASSERT_TRUE(writeJpegFile(dir / "small.jpg", 16, 8));
    // noise.jpg holds bytes that are not a JPEG; huge.jpg is small.jpg's bytes declaring 40000 x
    // 40000 pixels, and it is refused as unreadable.
    writeFile(dir / "huge.jpg", withJpegSize(readFile(dir / "small.jpg"), 40000, 40000));
    struct Case {
        const char* label;
        std::string text;
        bool result;
        std::string stdoutText;
    };
    // A file that cannot be opened or decoded still returns true, with a line on stdout. A missing
    // rotate, an empty name or empty text returns false silently. Every case leaves the false
    // reply.
    const Case cases[] = {
        {"missing file", "<t name=\"" + (dir / "missing.jpg") + "\" rotate=\"0\" />", true,
         "Request::requestCreateThumb : Error - can't open file to read\n"},
        {"not a jpeg", "<t name=\"" + (dir / "noise.jpg") + "\" rotate=\"0\" />", true,
         "Request::requestCreateThumb : Error - can't read jpeg file\n"},
        {"too large", "<t name=\"" + (dir / "huge.jpg") + "\" rotate=\"0\" />", true,
         "Request::requestCreateThumb : Error - can't read jpeg file\n"},
        {"no rotate", "<t name=\"" + (dir / "noise.jpg") + "\" />", false, ""},
        {"empty name", "<t name=\"\" rotate=\"0\" />", false, ""},
        {"empty text", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char reply[64];
        // The '#' fill shows that the false reply is written even when the call fails.
        std::memset(reply, '#', sizeof reply);
        testing::internal::CaptureStdout();
        EXPECT_EQ(request.createThumb(c.text.c_str(), 120, 90, reply, sizeof reply), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutText);
        EXPECT_STREQ(reply, "<thumb created=\"false\" />");
    }
    // A buffer too small for the reply gets the empty text and nothing more.
    const std::string picture = dir / "picture.jpg";
    ASSERT_TRUE(writeJpegFile(picture, 8, 6));
    // The buffer has 12 bytes but createThumb is told 10, so the reply must be empty and byte 10
    // untouched.
    char small[12];
    std::memset(small, '#', sizeof small);
    EXPECT_TRUE(request.createThumb(("<t name=\"" + picture + "\" rotate=\"0\" />").c_str(), 120,
                                    90, small, 10));
    EXPECT_STREQ(small, "");
    EXPECT_EQ(small[10], '#');
}

TEST_F(RequestStore, CopyPictureImportsShrunkToTheLimit) {
    struct Case {
        unsigned width;
        unsigned height;
        unsigned outWidth;
        unsigned outHeight;
    };
    // The longer side is brought down to 2880 and the other side scaled with it: 4000x3000 × 0.72
    // gives 2880x2160, while 1000x800 is copied at its own size. Copies land in current_project
    // under the source's file name.
    const Case cases[] = {{4000, 3000, 2880, 2160}, {1000, 800, 1000, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string picture = dir / "import.jpg";
        ASSERT_TRUE(writeJpegFile(picture, c.width, c.height));
        EXPECT_TRUE(request.copyPicture(picture.c_str()));
        std::unique_ptr<Image> copy = getImageFile().load(current("import.jpg"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getWidth(), c.outWidth);
        EXPECT_EQ(copy->getHeight(), c.outHeight);
    }
    // The working copy itself is left alone (even when it would not decode).
    writeFile(current("p.jpg"), "not decoded");
    // Copying the working copy onto itself returns true without decoding or rewriting it.
    EXPECT_TRUE(request.copyPicture(current("p.jpg").c_str()));
    EXPECT_EQ(readFile(current("p.jpg")), "not decoded");
}

TEST_F(RequestStore, CopyPictureRefusesNamesAndPicturesItCannotUse) {
    ASSERT_TRUE(writeJpegFile(dir / "good.jpg", 8, 8));
    writeFile(dir / "noise.jpg", std::string(400, '\x21'));
    const std::set<std::string> before = treeOf(dir.path());
    struct Case {
        std::string path;
        std::string stdoutText;
    };
    // Names that are empty, end in a separator, dot or dot-dot, or carry backslash parent steps
    // print this refusal on stdout. An undecodable or missing file fails without printing there.
    // Neither kind creates anything.
    const std::string refused = "Request::copyPicture - Error - Bad file name\n";
    const Case cases[] = {
        {"", refused},           {dir / "", refused},           {dir / "..", refused},
        {dir / ".", refused},    {"..\\..\\evil.jpg", refused}, {"pics\\..\\..\\evil.jpg", refused},
        {dir / "noise.jpg", ""}, {dir / "missing.jpg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(request.copyPicture(c.path.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutText);
    }
    EXPECT_EQ(treeOf(dir.path()), before);
}

TEST_F(RequestStore, PictureCopiesAreByteForByte) {
    ASSERT_TRUE(writeJpegFile(dir / "small.jpg", 8, 6));
    // The appended bytes, including a NUL, show that copies are raw file copies, not decoded and
    // re-encoded pictures.
    const std::string bytes = readFile(dir / "small.jpg") + std::string("\0with zero", 10);
    writeFile(current("w.jpg"), bytes);
    EXPECT_TRUE(request.copyImageInProject("current_project/w.jpg", "p"));
    EXPECT_EQ(readFile(projects("p.jpg")), bytes);
    // Already in place: true without opening anything.
    testing::internal::CaptureStdout();
    // q.jpg does not exist, yet a source already at the project picture's path returns true and
    // prints nothing.
    EXPECT_TRUE(request.copyImageInProject(projects("q.jpg").c_str(), "q"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_TRUE(request.copyImageInCurrentProject(projects("p.jpg").c_str(), "c"));
    EXPECT_EQ(readFile(current("c.jpg")), bytes);
    testing::internal::CaptureStdout();
    // A missing source fails without a stdout line. "../escape" is refused by both copies, and
    // nothing appears at root/escape.jpg.
    EXPECT_FALSE(request.copyImageInCurrentProject((dir / "missing.jpg").c_str(), "d"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(request.copyImageInCurrentProject(projects("p.jpg").c_str(), "../escape"));
    EXPECT_FALSE(request.copyImageInProject(projects("p.jpg").c_str(), "../escape"));
    EXPECT_FALSE(exists(root + "/escape.jpg"));
}

// Every file the store writes is a new file renamed over its name: a link
// planted there is replaced, and the file it points to outside the root
// stays as it was.
TEST_F(RequestStore, WritesNeverGoThroughALinkAtTheName) {
    const std::string photo = dir / "photo.jpg";
    ASSERT_TRUE(writeJpegFile(photo, 40, 30));
    // OutsideFile holds the path and content of a file outside root, and untouched() is checked
    // after every write.
    const support::OutsideFile outside{dir / "outside.txt", "precious"};
    writeFile(outside.path, outside.content);
    char reply[64];
    struct Case {
        const char* label;
        std::string name;
        std::function<bool()> write;
    };
    const Case cases[] = {
        {"project file", projects("p.xml"),
         [&] { return request.save(("<p name=\"p\" image=\"" + photo + "\" />").c_str()); }},
        {"project picture", projects("q.jpg"),
         [&] { return request.save(("<p name=\"q\" image=\"" + photo + "\" />").c_str()); }},
        {"thumbnail", current("thumb.jpg"),
         [&] {
             // createThumb returns true even when no thumbnail is made, so this case also requires
             // the created="true" reply.
             return request.createThumb(("<t name=\"" + photo + "\" rotate=\"0\" />").c_str(), 120,
                                        90, reply, sizeof reply) &&
                    std::string(reply) == "<thumb created=\"true\" />";
         }},
        {"imported picture", current("photo.jpg"),
         [&] { return request.copyPicture(photo.c_str()); }},
        {"picture kept in the current project", current("c.jpg"),
         [&] { return request.copyImageInCurrentProject(photo.c_str(), "c"); }},
        {"copyright flag", root + "/user.ini", [&] { return request.setCopyrightAccepted(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A link at the target name, pointing at the outside file, is planted before each write.
        // Afterwards the name must be a regular file and not a link.
        support::plantLink(c.name, outside.path);
        EXPECT_TRUE(c.write());
        EXPECT_TRUE(outside.untouched());
        EXPECT_FALSE(support::isLink(c.name));
        EXPECT_TRUE(std::filesystem::is_regular_file(c.name));
    }
    // The flag written over the planted link reads back as accepted.
    EXPECT_TRUE(request.getCopyrightAccepted());
}

// Copies of a picture keep no permission that the original lacks.
TEST_F(RequestStore, CopiesAreNoMoreOpenThanTheirOriginal) {
    // With umask 022 a new file would default to 0644, so a 0600 result shows each copy took its
    // original's mode. The old mask is put back at the end.
    const mode_t mask = ::umask(022);
    const std::string photo = dir / "private.jpg";
    ASSERT_TRUE(writeJpegFile(photo, 40, 30));
    ASSERT_EQ(::chmod(photo.c_str(), 0600), 0);
    ASSERT_TRUE(request.save(("<p name=\"p\" image=\"" + photo + "\" />").c_str()));
    ASSERT_TRUE(request.copyPicture(photo.c_str()));
    ASSERT_TRUE(request.copyImageInCurrentProject(photo.c_str(), "c"));
    for (const std::string& copy : {projects("p.jpg"), current("private.jpg"), current("c.jpg")}) {
        SCOPED_TRACE(copy);
        struct stat status {};
        ASSERT_EQ(::stat(copy.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    ::umask(mask);
}

// A picture to copy or read must be a regular file, and a copy must be a
// JPEG picture: a device, a FIFO, a text file or a directory is refused with
// a line, without blocking, and nothing of it lands in the root.
TEST_F(RequestStore, PicturesMustBeRegularJpegFiles) {
    // Each path goes through save, copyImageInCurrentProject, createThumb and copyPicture.
    // /dev/zero never ends, and a FIFO with no writer blocks on open, so both must be refused
    // before any reading.
    ASSERT_TRUE(support::plantFifo(dir / "fifo.jpg"));
    std::filesystem::create_directory(dir / "folder.jpg");
    writeFile(dir / "text.jpg", "root:x:0:0:root:/root:/bin/bash\n");
    struct Case {
        const char* label;
        std::string path;
        std::string refusal;  // the line on stderr
    };
    const std::string notRegular = "openForReading - Error - Not a regular file: ";
    const Case cases[] = {
        {"endless device", "/dev/zero", notRegular + "/dev/zero\n"},
        {"FIFO", dir / "fifo.jpg", notRegular + (dir / "fifo.jpg") + "\n"},
        {"directory", dir / "folder.jpg", notRegular + (dir / "folder.jpg") + "\n"},
        {"system file", "/etc/passwd",
         "Request::copyImageInProject - Error - Not a JPEG picture: /etc/passwd\n"},
        {"text under a picture's name", dir / "text.jpg",
         "Request::copyImageInProject - Error - Not a JPEG picture: " + (dir / "text.jpg") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(request.save(("<p name=\"p\" image=\"" + c.path + "\" />").c_str()));
        const std::string printed = testing::internal::GetCapturedStderr();
        // Checked with find rather than equality, since other lines may be printed besides the
        // refusal.
        EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
        // A refused save leaves projects empty, without even the .xml.
        EXPECT_EQ(treeOf(dir.path() / "root" / "projects"), std::set<std::string>{});

        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(request.copyImageInCurrentProject(c.path.c_str(), "c"));
        char reply[64];
        EXPECT_TRUE(request.createThumb(("<t name=\"" + c.path + "\" rotate=\"0\" />").c_str(), 120,
                                        90, reply, sizeof reply));
        EXPECT_STREQ(reply, "<thumb created=\"false\" />");
        EXPECT_FALSE(request.copyPicture(c.path.c_str()));
        // The second group's output is captured only to keep it off the console; its text is not
        // checked.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(treeOf(dir.path() / "root" / "current_project"), std::set<std::string>{});
    }
    // A FIFO at user.ini makes getCopyrightAccepted report false with the not-regular line instead
    // of blocking.
    ASSERT_TRUE(support::plantFifo(root + "/user.ini"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(request.getCopyrightAccepted());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notRegular + root + "/user.ini\n");
}

// A picture of a few hundred bytes that declares 20000 x 20000 pixels is
// imported and made a thumbnail of from a scaled-down decoding: the result as
// from the whole, at a small part of the 1.2 GB the whole would take.
TEST_F(RequestStore, HugeDeclaredPicturesCostOnlyWhatTheResultNeeds) {
    ASSERT_TRUE(writeJpegFile(dir / "small.jpg", 16, 16));
    const std::string bomb = dir / "bomb.jpg";
    writeFile(bomb, withJpegSize(readFile(dir / "small.jpg"), 20000, 20000));
    ASSERT_LT(readFile(bomb).size(), 1000u);
    // ru_maxrss is the peak resident size, in kilobytes on Linux, hence the × 1024. Growth must
    // stay under 400 MiB times support::kResidentPerByte.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long long before = usage.ru_maxrss;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(request.copyPicture(bomb.c_str()));
    char reply[64];
    EXPECT_TRUE(request.createThumb(("<t name=\"" + bomb + "\" rotate=\"90\" />").c_str(), 120, 90,
                                    reply, sizeof reply));
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(reply, "<thumb created=\"true\" />");
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT((usage.ru_maxrss - before) * 1024, (400LL << 20) * support::kResidentPerByte);
    const std::unique_ptr<Image> imported = getImageFile().load(current("bomb.jpg"));
    ASSERT_NE(imported, nullptr);
    // The declared 20000x20000 becomes 2880x2880 on import, and the thumbnail of a square fits the
    // 90-high box as 90x90.
    EXPECT_EQ(imported->getWidth(), 2880u);
    EXPECT_EQ(imported->getHeight(), 2880u);
    const std::unique_ptr<Image> thumb = getImageFile().load(current("thumb.jpg"));
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->getWidth(), 90u);
    EXPECT_EQ(thumb->getHeight(), 90u);
}

// Project names are listed escaped as XML writes attribute values; names
// given through the program refuse control characters.
TEST_F(RequestStore, ListsNamesEscapedAndRefusesControlCharacters) {
    // A name holding a quote, < and > must come out as entities. The reply then parses as XML with
    // exactly two children, with no extra element or attribute.
    writeFile(projects("x\" evil=\"1><inj.xml"), "<p />");
    writeFile(projects("Tom & Ann.xml"), "<p />");
    const std::string reply = list("o");
    EXPECT_NE(reply.find("<crea name=\"x&quot; evil=&quot;1&gt;&lt;inj\" />"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find("<crea name=\"Tom &amp; Ann\" />"), std::string::npos) << reply;
    XMLObject parsed;
    EXPECT_TRUE(parsed.loadFromBuffer(reply.c_str()));
    EXPECT_EQ(parsed.getChildCount(), 2u);

    ASSERT_TRUE(writeJpegFile(dir / "photo.jpg", 8, 6));
    const std::set<std::string> before = treeOf(dir.path());
    // Tab, line feed, bell, delete and escape are each refused by both save and getCreateName, and
    // the tree stays as it was.
    for (const char* name : {"tab\there", "line\nfeed", "bell\x07", "delete\x7f", "\x1b[2J"}) {
        SCOPED_TRACE(name);
        const std::string document =
            std::string("<p name=\"") + name + "\" image=\"" + (dir / "photo.jpg") + "\" />";
        EXPECT_FALSE(request.save(document.c_str()));
        EXPECT_EQ(request.getCreateName((std::string("<c name=\"") + name + "\" />").c_str()),
                  nullptr);
    }
    EXPECT_EQ(treeOf(dir.path()), before);
    // Non-ASCII UTF-8 bytes and an ampersand are accepted.
    EXPECT_STREQ(request.getCreateName("<c name=\"Caf\xc3\xa9 & co\" />"), "Caf\xc3\xa9 & co");
}

// No fixture and no init: each checked call returns false, zero or an empty list. getCreaList
// still writes the empty list, and createThumb returns true with the false reply, as it does for
// failures after init.
TEST(RequestFacade, AnswersSafelyBeforeInit) {
    TestRequest request;
    char reply[64] = "";
    EXPECT_EQ(request.getProgress(), 0.0f);
    EXPECT_FALSE(request.save("<p name=\"a\" image=\"b\" />"));
    EXPECT_FALSE(request.deleteProject("a"));
    EXPECT_FALSE(request.clearCurrentProject());
    EXPECT_FALSE(request.getCopyrightAccepted());
    EXPECT_FALSE(request.setCopyrightAccepted());
    EXPECT_FALSE(request.copyPicture("a.jpg"));
    EXPECT_FALSE(request.create("<c />", 800, 600, 1.0f));
    request.renameCrb();
    request.getCreaList("x", reply, sizeof reply);
    EXPECT_STREQ(reply, "<creaList open=\"x\" ></creaList>");
    EXPECT_TRUE(
        request.createThumb("<t name=\"a.jpg\" rotate=\"0\" />", 120, 90, reply, sizeof reply));
    EXPECT_STREQ(reply, "<thumb created=\"false\" />");
}
