#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ImageFile.h"
#include "common/XMLObject.h"
#include "creation/Request.h"
#include "creation/TestFiles.h"

namespace {

// Reaches the protected picture operations.
class TestRequest : public Request {
public:
    using Request::copyImageInCurrentProject;
    using Request::copyImageInProject;
    using Request::createThumb;
};

// Every file and directory under root, as relative paths.
std::set<std::string> treeOf(const std::filesystem::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        paths.insert(std::filesystem::relative(entry.path(), root).string());
    }
    return paths;
}

class RequestStore : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "root" / "projects");
        std::filesystem::create_directories(dir.path() / "root" / "current_project");
        std::filesystem::create_directories(dir.path() / "root" / "data");
        root = dir / "root";
        data = dir / "root/data";
        request.init(root.c_str(), data.c_str(), "png", "jpg");
    }

    std::string projects(const std::string& name) const { return root + "/projects/" + name; }
    std::string current(const std::string& name) const { return root + "/current_project/" + name; }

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

TEST_F(RequestStore, ListsProjectsByTheirNameUpToTheFirstDot) {
    EXPECT_EQ(list("x"), "<creaList open=\"x\" ></creaList>");
    writeFile(projects("a.b.xml"), "<p />");
    writeFile(projects("notes.txt"), "");
    writeFile(projects("old.crb"), "<p />");
    EXPECT_EQ(list("x"), "<creaList open=\"x\" ><crea name=\"a\" /></creaList>");
    writeFile(projects("kitchen.xml"), "<p />");
    const std::string reply = list("");
    EXPECT_EQ(reply.size(), std::string("<creaList open=\"\" ></creaList>").size() +
                                std::string("<crea name=\"a\" />").size() +
                                std::string("<crea name=\"kitchen\" />").size());
    EXPECT_NE(reply.find("<crea name=\"a\" />"), std::string::npos);
    EXPECT_NE(reply.find("<crea name=\"kitchen\" />"), std::string::npos);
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
    EXPECT_EQ(list("x", empty.size() + entry.size()), empty);
    EXPECT_EQ(list("x", empty.size()), "");
    EXPECT_EQ(list("x", 1), "");
}

TEST_F(RequestStore, DeletesProjectFilesAndReportsEachFailure) {
    writeFile(projects("p.xml"), "<p />");
    writeFile(projects("p.jpg"), "jpg");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(request.deleteProject("p"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists(projects("p.xml")));
    EXPECT_FALSE(exists(projects("p.jpg")));

    writeFile(projects("a.b.xml"), "<p />");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(request.deleteProject("a"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error deleting file: " + projects("a.xml") +
                  "\nerror deleting file: " + projects("a.jpg") + "\n");
    EXPECT_TRUE(exists(projects("a.b.xml")));
}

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
    EXPECT_TRUE(request.setCopyrightAccepted());
    EXPECT_EQ(readFile(root + "/user.ini"), std::string(1, '\x01'));
    EXPECT_TRUE(request.getCopyrightAccepted());
}

TEST_F(RequestStore, RenameCrbNeverReplacesAProject) {
    writeFile(projects("p.crb"), "old p");
    writeFile(projects("q.crb"), "old q");
    writeFile(projects("q.xml"), "new q");
    request.renameCrb();
    EXPECT_EQ(readFile(projects("p.xml")), "old p");
    EXPECT_FALSE(exists(projects("p.crb")));
    EXPECT_EQ(readFile(projects("q.crb")), "old q");
    EXPECT_EQ(readFile(projects("q.xml")), "new q");
}

TEST_F(RequestStore, SaveCopiesThePictureAndWritesTheProject) {
    const std::string picture = dir / "photo.jpg";
    writeFile(picture, "picture bytes");
    const std::string document = "<project name=\"p\" image=\"" + picture +
                                 "\" keep=\"1\"><curves><curve /></curves></project>";
    EXPECT_TRUE(request.save(document.c_str()));
    EXPECT_EQ(readFile(projects("p.jpg")), "picture bytes");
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
    writeFile(current("w.jpg"), "working copy");
    const Case cases[] = {
        // Already the project's picture: nothing is opened, the file stays.
        {"in place", projects("p.jpg"), "", "kept"},
        // The same file spelt differently must not be emptied by the copy.
        {"same file", root + "/projects/./p.jpg", "", "kept"},
        {"current project", "current_project/w.jpg", "", "working copy"},
        {"missing", dir / "missing.jpg", "SOURCE FILE NOT FOUND\n", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(projects("p.jpg"), "kept");
        const std::string document = "<project name=\"p\" image=\"" + c.image + "\" />";
        testing::internal::CaptureStdout();
        EXPECT_TRUE(request.save(document.c_str()));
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
        EXPECT_FALSE(request.save(document.c_str()));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(request.deleteProject(name));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Request::deleteProject - Error - Bad project name\n");
    }
    EXPECT_FALSE(request.save(("<project image=\"" + (dir / "photo.jpg") + "\" />").c_str()));
    EXPECT_FALSE(request.save("<project name=\"p\" />"));
    EXPECT_FALSE(request.save(""));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(request.deleteProject(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Request::deleteProject - Error - Bad project name\n");
    EXPECT_EQ(treeOf(dir.path()), before);
}

TEST_F(RequestStore, CreateNameIsAPlainNameCutTo511Bytes) {
    EXPECT_EQ(request.getCreateName("<create />"), nullptr);
    EXPECT_STREQ(request.getSceneName(), "");
    const char* name = request.getCreateName("<create name=\"kitchen\" image=\"p.jpg\" />");
    EXPECT_EQ(name, request.getSceneName());
    EXPECT_STREQ(name, "kitchen");
    for (const char* refused : {"<c name=\"\" />", "<c name=\"..\" />", "<c name=\".\" />",
                                "<c name=\"a/b\" />", "<c name=\"..\\up\" />", "<c />", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(request.getCreateName(refused), nullptr);
        EXPECT_STREQ(request.getSceneName(), "kitchen");
    }
    EXPECT_EQ(request.getCreateName(nullptr), nullptr);
    const std::string longName(600, 'n');
    EXPECT_STREQ(request.getCreateName(("<c name=\"" + longName + "\" />").c_str()),
                 longName.substr(0, 511).c_str());
}

TEST_F(RequestStore, ClearCurrentProjectDeletesEveryJpgButNothingElse) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(request.clearCurrentProject());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    writeFile(current("photo.jpg"), "p");
    writeFile(current("thumb.jpg"), "t");
    writeFile(current("notes.txt"), "n");
    writeFile(dir / "outside.jpg", "o");
    std::filesystem::create_symlink(dir / "outside.jpg", current("link.jpg"));
    std::filesystem::create_directory(current("folder.jpg"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(request.clearCurrentProject());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error deleting file: " + current("folder.jpg") + "\n");
    EXPECT_EQ(treeOf(dir.path() / "root" / "current_project"),
              (std::set<std::string>{"notes.txt", "folder.jpg"}));
    EXPECT_EQ(readFile(dir / "outside.jpg"), "o");
}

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
        std::unique_ptr<Image> thumb = getImageFile().load(current("thumb.jpg"));
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->getWidth(), c.thumbWidth);
        EXPECT_EQ(thumb->getHeight(), c.thumbHeight);
    }
}

TEST_F(RequestStore, ThumbnailFailuresLeaveTheFalseReply) {
    writeFile(dir / "noise.jpg", std::string(500, '\x33'));
    ASSERT_TRUE(writeJpegFile(dir / "small.jpg", 16, 8));
    writeFile(dir / "huge.jpg", withJpegSize(readFile(dir / "small.jpg"), 40000, 40000));
    struct Case {
        const char* label;
        std::string text;
        bool result;
        std::string stdoutText;
    };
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
        std::memset(reply, '#', sizeof reply);
        testing::internal::CaptureStdout();
        EXPECT_EQ(request.createThumb(c.text.c_str(), 120, 90, reply, sizeof reply), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutText);
        EXPECT_STREQ(reply, "<thumb created=\"false\" />");
    }
    // A buffer too small for the reply gets the empty text and nothing more.
    const std::string picture = dir / "picture.jpg";
    ASSERT_TRUE(writeJpegFile(picture, 8, 6));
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
    writeFile(current("w.jpg"), std::string("bytes\0with zero", 15));
    EXPECT_TRUE(request.copyImageInProject("current_project/w.jpg", "p"));
    EXPECT_EQ(readFile(projects("p.jpg")), std::string("bytes\0with zero", 15));
    // Already in place: true without opening anything.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(request.copyImageInProject(projects("q.jpg").c_str(), "q"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_TRUE(request.copyImageInCurrentProject(projects("p.jpg").c_str(), "c"));
    EXPECT_EQ(readFile(current("c.jpg")), std::string("bytes\0with zero", 15));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(request.copyImageInCurrentProject((dir / "missing.jpg").c_str(), "d"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(request.copyImageInCurrentProject(projects("p.jpg").c_str(), "../escape"));
    EXPECT_FALSE(request.copyImageInProject(projects("p.jpg").c_str(), "../escape"));
    EXPECT_FALSE(exists(root + "/escape.jpg"));
}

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
