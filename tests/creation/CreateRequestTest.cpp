/*
 * Tests how Request parses a create request, refuses an incomplete or out-of-range one before
 * building anything, and lays out the room directory it writes under the data folder. Every
 * fixture test goes through CreateRequest, which saves a small JPEG photo, initialises the request
 * with the root and data paths, and runs getCreateName before create, as the host does, so the
 * announced-name check passes. Stderr from both calls is kept in log for exact comparison.
 * InspectedRequest exposes the parsed fields, so tests can check what a refused or accepted
 * request left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "common/XMLObject.h"
#include "creation/Curve.h"
#include "creation/Request.h"
#include "creation/TestFiles.h"
#include "support/Planted.h"

namespace {

namespace fs = std::filesystem;

// Raster size passed to create. The picture fill and the uv file size derive from it; for example,
// uv2.bin is 20 + 8 * 64 * 48 bytes.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Reaches the request's parsed state.
class InspectedRequest : public Request {
public:
    // These accessors read the base class's protected fields and add no state of their own.
    const char* image() const { return imagePath; }
    const CurveList& surfaces() const { return inclusionCurves; }
    const CurveList& exclusions() const { return exclusionCurves; }
    const CurveList& quads() const { return matCurves; }
    const std::vector<int>& groups() const { return surfaceGroups; }
    // Order is width, height, thumbWidth, thumbHeight, rotate; the thumbnail test reads indexes 2
    // and 3 to rebuild its expected error line.
    std::vector<int> sizes() const { return {width, height, thumbWidth, thumbHeight, rotate}; }
};

// The square of side 8 at (x, y) as a curve element.
std::string square(int x, int y, const std::string& attributes = "") {
    std::ostringstream xml;
    xml << "<curve" << attributes << ">";
    // Corners run (0,0), (8,0), (8,8), (0,8) in turn, so the four points outline one quadrilateral
    // that also serves as a four-point mat curve.
    for (const auto& [dx, dy] : {std::pair{0, 0}, {8, 0}, {8, 8}, {0, 8}}) {
        xml << "<point x=\"" << x + dx << "\" y=\"" << y + dy << "\" />";
    }
    xml << "</curve>";
    return xml.str();
}

// A create request; each attribute text is written as given.
struct RequestText {
    std::string attributes;
    std::string inclusion;
    std::string exclusion;
    std::string mats;
    // When false, only the root element is written, with no curves element at all.
    bool withCurves = true;

    // attributes is inserted verbatim, so a caller can blank or drop a single attribute by editing
    // the string.
    std::string text() const {
        std::string xml = "<create-request " + attributes + ">";
        if (withCurves) {
            xml += "<curves><inclusion-curves>" + inclusion +
                   "</inclusion-curves><exclusion-curves>" + exclusion +
                   "</exclusion-curves><mat-curves>" + mats + "</mat-curves></curves>";
        }
        return xml + "</create-request>";
    }
};

// Sorted so listings compare equal regardless of directory iteration order.
std::vector<std::string> filesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CreateRequest : public testing::Test {
protected:
    void SetUp() override {
        root = dir / "root";
        data = root + "/data";
        photo = dir / "photo.jpg";
        fs::create_directories(data);
        // Each pixel's three bytes get 60 + (pixel index mod 97), which is a value in 60..156, so
        // the photo is neither flat nor saturated.
        Image picture(kWidth, kHeight, 3, false);
        for (unsigned i = 0; i < kWidth * kHeight * 3; ++i) {
            picture.getData()[i] = static_cast<uint8_t>(60 + (i / 3) % 97);
        }
        ASSERT_TRUE(getImageFile().save(picture, photo, 95));
        request.init(root.c_str(), data.c_str(), "png", "jpg");
    }

    // The name is spliced in unescaped, which lets a test pass "../outside" as a room name.
    std::string attributes(const std::string& name = "room") const {
        return "name=\"" + name + "\" image=\"" + photo +
               "\" width=\"640\" height=\"480\" thumbWidth=\"16\" thumbHeight=\"12\" "
               "rotate=\"0\"";
    }
    // One textured surface with its quadrilateral.
    RequestText oneSurface() const { return {attributes(), square(4, 4), "", square(4, 4)}; }

    // getCreateName and create as the host's job calls them; stderr in `log`.
    bool create(const std::string& text) {
        // The capture spans getCreateName as well, so any line it prints also lands in log.
        testing::internal::CaptureStderr();
        request.getCreateName(text.c_str());
        const bool created = request.create(text.c_str(), kWidth, kHeight, 1.0f);
        log = testing::internal::GetCapturedStderr();
        return created;
    }
    std::string room(const std::string& relative) const { return data + "/room/" + relative; }

    TempDir dir;
    std::string root;
    std::string data;
    std::string photo;
    InspectedRequest request;
    std::string log;
};

}  // namespace

// Each of the seven root attributes and each curve set is required; a
// refused request has already emptied the curves of the previous one.
TEST_F(CreateRequest, RefusesAMissingPartAfterEmptyingThePreviousCurves) {
    // Each of the seven names gives two cases: its value emptied, and the whole attribute removed.
    const char* const names[] = {"name",       "image",       "width", "height",
                                 "thumbWidth", "thumbHeight", "rotate"};
    std::vector<std::pair<std::string, std::string>> cases;
    for (const char* name : names) {
        std::string empty = attributes();
        // For width, at is the 'w', value is just after the opening quote and end is the closing
        // quote. The empty case keeps width="", while the missing case cuts from at through the
        // closing quote.
        const std::size_t at = empty.find(std::string(name) + "=\"");
        const std::size_t value = empty.find('"', at) + 1;
        const std::size_t end = empty.find('"', value);
        cases.emplace_back(std::string("empty ") + name,
                           empty.substr(0, value) + empty.substr(end));
        cases.emplace_back(std::string("missing ") + name,
                           empty.substr(0, at) + empty.substr(end + 1));
    }
    RequestText text = oneSurface();
    for (const auto& [label, attributeText] : cases) {
        SCOPED_TRACE(label);
        text.attributes = attributeText;
        // A good request runs first so the curves are filled; the empties checked afterwards then
        // show the refused request cleared them.
        ASSERT_TRUE(create(oneSurface().text()));
        ASSERT_EQ(request.surfaces().size(), 1u);
        EXPECT_FALSE(create(text.text()));
        EXPECT_TRUE(request.surfaces().empty());
        EXPECT_TRUE(request.quads().empty());
        // The refused request also leaves the image path empty, not the previous photo.
        EXPECT_STREQ(request.image(), "");
    }
    const std::string bare = "<create-request " + attributes() + ">";
    const std::pair<const char*, std::string> sets[] = {
        {"no curves", bare + "</create-request>"},
        {"no inclusion-curves",
         bare + "<curves><exclusion-curves/><mat-curves/></curves></create-request>"},
        {"no exclusion-curves",
         bare + "<curves><inclusion-curves/><mat-curves/></curves></create-request>"},
        {"no mat-curves",
         bare + "<curves><inclusion-curves/><exclusion-curves/></curves></create-request>"},
        {"curves not under the root", "<a><curves>" + oneSurface().text() + "</curves></a>"},
    };
    // These run without a good request first, so they only check that the curves stay empty.
    for (const auto& [label, requestText] : sets) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(create(requestText));
        EXPECT_TRUE(request.surfaces().empty());
    }
}

// The picture path keeps every character but backslashes, which become
// slashes; the integers are read as their leading decimal digits.
TEST_F(CreateRequest, KeepsTheRequestValues) {
    RequestText text = oneSurface();
    // Each value tests the leading-digit reading: "640px" gives 640, " 480" gives 480, "90.9"
    // gives 90, and "x90" gives 0. The backslashes in the path become slashes.
    text.attributes =
        "name=\"room\" image=\"C:\\photos\\my room\\a.b.JPG\" width=\"640px\" height=\" 480\" "
        "thumbWidth=\"120\" thumbHeight=\"90.9\" rotate=\"x90\"";
    // Create fails on the missing picture, but the values are already parsed and stored. Neither
    // groups.xml nor curves.xml is written.
    EXPECT_FALSE(create(text.text()));  // no such picture
    EXPECT_STREQ(request.image(), "C:/photos/my room/a.b.JPG");
    EXPECT_EQ(request.sizes(), (std::vector<int>{640, 480, 120, 90, 0}));
    EXPECT_EQ(request.surfaces().size(), 1u);
    EXPECT_FALSE(exists(room("groups.xml")));
    EXPECT_FALSE(exists(room("curves.xml")));
}

// Mat curves have four points or none; an empty one is kept as an empty entry.
TEST_F(CreateRequest, TakesMatCurvesOfFourPointsOrNone) {
    struct Case {
        const char* label;
        std::string mat;
        bool created;
    };
    const Case cases[] = {
        {"four", square(4, 4), true},
        {"none", "<curve />", true},
        {"three",
         "<curve><point x=\"1\" y=\"1\" /><point x=\"9\" y=\"1\" /><point x=\"9\" y=\"9\" />"
         "</curve>",
         false},
        {"five",
         "<curve><point x=\"1\" y=\"1\" /><point x=\"9\" y=\"1\" /><point x=\"9\" y=\"9\" />"
         "<point x=\"1\" y=\"9\" /><point x=\"1\" y=\"5\" /></curve>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The surface is paint-only, so an empty mat is allowed; the mat's point count alone
        // decides the outcome.
        const RequestText text{attributes(), square(4, 4, " paint=\"true\""), "", c.mat};
        EXPECT_EQ(create(text.text()), c.created) << log;
        if (c.created) {
            ASSERT_EQ(request.quads().size(), 1u);
            // A mat curve without points is stored as a null entry at its index.
            EXPECT_EQ(request.quads()[0] == nullptr, c.label == std::string("none"));
        }
    }
}

// Groups list their members in increasing order, each closed by -1, in the
// order of their lowest member; groups.xml is written from them line by line.
TEST_F(CreateRequest, WritesTheSurfaceGroups) {
    struct Case {
        std::vector<int> groups;
        std::vector<int> entries;
        std::string file;
    };
    const Case cases[] = {
        {{5, -1, 5, 7},
         {0, 2, -1, 3, -1},
         "<groups>\n\t<group>\n\t\t<surface num=\"0\" />\n\t\t<surface num=\"2\" />\n"
         "\t</group>\n\t<group>\n\t\t<surface num=\"3\" />\n\t</group>\n</groups>\n"},
        {{-1, -1}, {}, "<groups>\n</groups>\n"},
        {{3}, {0, -1}, "<groups>\n\t<group>\n\t\t<surface num=\"0\" />\n\t</group>\n</groups>\n"},
        {{2, 1, 2, 1},
         {0, 2, -1, 1, 3, -1},
         "<groups>\n\t<group>\n\t\t<surface num=\"0\" />\n\t\t<surface num=\"2\" />\n"
         "\t</group>\n\t<group>\n\t\t<surface num=\"1\" />\n\t\t<surface num=\"3\" />\n"
         "\t</group>\n</groups>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RequestText text{attributes(), "", "", ""};
        for (std::size_t i = 0; i < c.groups.size(); ++i) {
            // Squares are 15 pixels apart, so four of them end at x = 55, inside the 64-pixel
            // raster.
            const int x = 2 + 15 * static_cast<int>(i);
            text.inclusion += square(x, 4, " group=\"" + std::to_string(c.groups[i]) + "\"");
            // Each surface gets its own mat curve at the same index, as create requires.
            text.mats += square(x, 4);
        }
        ASSERT_TRUE(create(text.text())) << log;
        EXPECT_EQ(request.groups(), c.entries);
        EXPECT_EQ(readFile(room("groups.xml")), c.file);
    }
}

// Empty curve sets make a room of pictures, an empty exclusion mask and
// shadow map, groups.xml of two lines and curves.xml.
TEST_F(CreateRequest, AcceptsEmptyCurveSets) {
    ASSERT_TRUE(create(RequestText{attributes(), "", "", ""}.text())) << log;
    EXPECT_EQ(filesIn(data + "/room"),
              (std::vector<std::string>{"curves.xml", "groups.xml", "mask", "room.jpg", "shadowmap",
                                        "thumb.jpg", "uv"}));
    EXPECT_EQ(filesIn(room("mask")), std::vector<std::string>{"exclude.png"});
    EXPECT_EQ(readFile(room("groups.xml")), "<groups>\n</groups>\n");
    const std::unique_ptr<Image> thumb = getImageFile().load(room("thumb.jpg"));
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->getWidth(), 16u);
    EXPECT_EQ(thumb->getHeight(), 12u);
    EXPECT_FLOAT_EQ(request.getProgress(), 10.0f);  // the four picture steps only
}

// curves.xml is the request as sent, except the mat curves: written back as
// the builder left them, with six decimals and no attributes (an empty entry
// as a curve without points).
TEST_F(CreateRequest, WritesTheRequestBackWithItsMatCurves) {
    // The extra root attribute and the unknown surface attributes must reach curves.xml unchanged.
    const RequestText text{
        attributes() + " author=\"me\"",
        square(4, 4, " group=\"3\" blur=\"0.5\" color-x=\"6\"") + square(30, 4, " paint=\"true\""),
        square(40, 30),
        "<quad group=\"9\"><point x=\"4.5\" y=\"4\" /><point x=\"12\" y=\"4.25\" />"
        "<point x=\"12\" y=\"12\" /><point x=\"4\" y=\"12\" /></quad><curve />"};
    ASSERT_TRUE(create(text.text())) << log;
    XMLObject sent;
    XMLObject written;
    ASSERT_TRUE(sent.loadFromBuffer(text.text().c_str()));
    ASSERT_TRUE(written.loadFromFile(room("curves.xml").c_str()));
    EXPECT_EQ(written.getName(), "create-request");
    for (const char* name :
         {"name", "image", "width", "height", "thumbWidth", "thumbHeight", "rotate", "author"}) {
        EXPECT_EQ(written.getAttribute(name), sent.getAttribute(name)) << name;
    }
    const XMLObject* curves = written.findChild("curves");
    ASSERT_NE(curves, nullptr);
    for (const char* set : {"inclusion-curves", "exclusion-curves"}) {
        // Both sets are compared as XMLObject serialises them, so every attribute and point must
        // match the sent text.
        EXPECT_EQ(curves->findChild(set)->toString(),
                  sent.findChild("curves")->findChild(set)->toString())
            << set;
    }
    const XMLObject* mats = curves->findChild("mat-curves");
    ASSERT_NE(mats, nullptr);
    ASSERT_EQ(mats->getChildCount(), 2u);
    EXPECT_EQ(mats->getChild(0)->getChildCount(), 4u);
    const std::string file = readFile(room("curves.xml"));
    EXPECT_NE(file.find("x=\"4.500000\" y=\"4.000000\""), std::string::npos) << file;
    EXPECT_NE(file.find("x=\"12.000000\" y=\"4.250000\""), std::string::npos) << file;
    // The mat's group attribute is dropped on write-back, and none of the kept attributes is
    // group="9".
    EXPECT_EQ(file.find("group=\"9\""), std::string::npos) << file;
    EXPECT_EQ(mats->getChild(0)->getName(), "curve");
    EXPECT_EQ(mats->getChild(1)->getName(), "curve");
    EXPECT_EQ(mats->getChild(1)->getChildCount(), 0u);
}

// Every surface needs a mat curve at its own index, except a paint-only
// surface, whose entry may be empty: the request is refused with a line on
// stderr before anything is built.
TEST_F(CreateRequest, RefusesSurfacesWithoutMatCurves) {
    struct Case {
        const char* label;
        RequestText text;
        std::string line;
    };
    const Case cases[] = {
        {"fewer mat curves than surfaces",
         {attributes(), square(4, 4) + square(20, 4), "", square(4, 4)},
         "Request::create - Error - 1 mat curves for 2 surfaces\n"},
        {"none for a paint-only surface either",
         {attributes(), square(4, 4, " paint=\"true\""), "", ""},
         "Request::create - Error - 0 mat curves for 1 surfaces\n"},
        {"an empty one for a textured surface",
         {attributes(), square(4, 4, " paint=\"true\"") + square(20, 4), "", "<curve /><curve />"},
         "Request::create - Error - No mat curve for surface 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A good create runs first and its room is then removed. The absent room and zero progress
        // checked below therefore come from the refused request, and they also show the earlier
        // progress was reset.
        ASSERT_TRUE(create(oneSurface().text()));
        fs::remove_all(data + "/room");
        EXPECT_FALSE(create(c.text.text()));
        EXPECT_EQ(log, c.line);
        EXPECT_FALSE(exists(data + "/room"));
        EXPECT_EQ(request.getProgress(), 0.0f);
    }
}

// A thumbnail below 1 or above 1024 pixels a side is refused before anything
// is built.
TEST_F(CreateRequest, RefusesAThumbnailSizeThatCannotBeMade) {
    // The cases are zero, negative, non-numeric (read as 0), above 1024 on either side, and
    // squares of 30000 and 32768 whose pixel product is large.
    const std::pair<const char*, const char*> sizes[] = {
        {"0", "90"},     {"120", "-90"},  {"x", "90"},         {"40000", "90"},
        {"1025", "90"}, {"120", "1025"}, {"32768", "32768"}, {"30000", "30000"}};
    for (const auto& [thumbWidth, thumbHeight] : sizes) {
        SCOPED_TRACE(std::string(thumbWidth) + " x " + thumbHeight);
        RequestText text = oneSurface();
        text.attributes = "name=\"room\" image=\"" + photo +
                          "\" width=\"1\" height=\"1\" thumbWidth=\"" + thumbWidth +
                          "\" thumbHeight=\"" + thumbHeight + "\" rotate=\"0\"";
        EXPECT_FALSE(create(text.text()));
        // The error line quotes the parsed integers, so it is built from sizes(); for example, "x"
        // appears as 0.
        EXPECT_EQ(log, "Request::create - Error - Bad thumbnail size " +
                           std::to_string(request.sizes()[2]) + "x" +
                           std::to_string(request.sizes()[3]) + "\n");
        EXPECT_FALSE(exists(data + "/room"));
    }
    RequestText smallest = oneSurface();
    smallest.attributes = "name=\"room\" image=\"" + photo +
                          "\" width=\"1\" height=\"1\" thumbWidth=\"1\" thumbHeight=\"1\" "
                          "rotate=\"0\"";
    // 1 x 1 is the smallest size accepted, and the thumbnail file has exactly that size.
    ASSERT_TRUE(create(smallest.text())) << log;
    const std::unique_ptr<Image> thumb = getImageFile().load(room("thumb.jpg"));
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->getWidth(), 1u);
    EXPECT_EQ(thumb->getHeight(), 1u);
}

// The request builds the room that getCreateName announced, under a plain
// name only; any other request is refused before anything is built.
TEST_F(CreateRequest, BuildsOnlyTheAnnouncedRoom) {
    const std::string line = "Request::create - Error - Bad room name\n";
    // getCreateName was never called on this request, so create refuses it with the bad-name line.
    InspectedRequest fresh;
    fresh.init(root.c_str(), data.c_str(), "png", "jpg");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fresh.create(oneSurface().text().c_str(), kWidth, kHeight, 1.0f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);

    const RequestText announced = oneSurface();
    const std::string other =
        RequestText{attributes("other"), square(4, 4), "", square(4, 4)}.text();
    const std::string outside =
        RequestText{attributes("../outside"), square(4, 4), "", square(4, 4)}.text();
    testing::internal::CaptureStderr();
    EXPECT_STREQ(request.getCreateName(announced.text().c_str()), "room");
    // The announced name was "room", so a request for "other" is refused.
    EXPECT_FALSE(request.create(other.c_str(), kWidth, kHeight, 1.0f));
    // A name with a path part gets no name from getCreateName, and create refuses it too, which
    // makes two lines on stderr in all.
    EXPECT_EQ(request.getCreateName(outside.c_str()), nullptr);
    EXPECT_FALSE(request.create(outside.c_str(), kWidth, kHeight, 1.0f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
    // Neither refused request made any directory under data, and nothing was made beside the
    // temporary dir.
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_FALSE(exists(dir / "outside"));
}

// Three surfaces, the second paint-only: three masks, uv maps for the other
// two; the paint surface's share of the uv progress is left out.
TEST_F(CreateRequest, BuildsARoomWithAPaintOnlySurface) {
    const RequestText text{attributes(),
                           square(4, 4) + square(20, 4, " paint=\"true\"") + square(36, 4),
                           square(6, 30), square(4, 4) + "<curve />" + square(36, 4)};
    ASSERT_TRUE(create(text.text())) << log;
    EXPECT_EQ(filesIn(room("mask")),
              (std::vector<std::string>{"exclude.png", "mask0.png", "mask1.png", "mask2.png"}));
    EXPECT_EQ(filesIn(room("uv")), (std::vector<std::string>{"uv0.bin", "uv2.bin"}));
    // Each uv file is a 20-byte header plus 8 bytes for each raster pixel.
    EXPECT_EQ(fs::file_size(room("uv/uv2.bin")), 20u + 8u * kWidth * kHeight);
    // The uv steps carry 20 points in all, split across three surfaces. Skipping the paint-only
    // surface leaves 100 - 20/3.
    EXPECT_NEAR(request.getProgress(), 100.0f - 20.0f / 3.0f, 1e-4f);
    EXPECT_TRUE(exists(room("groups.xml")));
    EXPECT_TRUE(exists(room("curves.xml")));
}

// Every file of the room is a new file renamed over its name: links planted
// in an existing room directory are replaced, their target untouched. A
// photo that is a FIFO or a device is refused with a line, never waited on.
TEST_F(CreateRequest, WritesNoFileThroughALinkAndReadsNoFifo) {
    // OutsideFile holds the path and content, so untouched() can later show the content was not
    // overwritten.
    const support::OutsideFile outside{dir / "outside.txt", "precious"};
    writeFile(outside.path, outside.content);
    const char* const names[] = {"room.jpg",       "thumb.jpg",  "mask/exclude.png",
                                 "mask/mask0.png", "uv/uv0.bin", "shadowmap/shadowmap.png",
                                 "groups.xml",     "curves.xml"};
    // The directories are real; only the leaf names inside them are links to the outside file.
    for (const char* name : {"mask", "uv", "shadowmap"}) {
        fs::create_directories(room(name));
    }
    for (const char* name : names) {
        support::plantLink(room(name), outside.path);
    }
    ASSERT_TRUE(create(oneSurface().text())) << log;
    EXPECT_TRUE(outside.untouched());
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Each link was replaced by a regular file rather than written through.
        EXPECT_FALSE(support::isLink(room(name)));
        EXPECT_TRUE(fs::is_regular_file(room(name)));
    }

    ASSERT_TRUE(support::plantFifo(dir / "fifo.jpg"));
    // /dev/zero, reached through a symlink, never reaches end of file, so reading it would never
    // finish; it must be refused by its file type.
    fs::create_symlink("/dev/zero", dir / "zero.jpg");
    for (const std::string& picture : {dir / "fifo.jpg", dir / "zero.jpg"}) {
        SCOPED_TRACE(picture);
        RequestText text = oneSurface();
        text.attributes = "name=\"room\" image=\"" + picture +
                          "\" width=\"640\" height=\"480\" thumbWidth=\"16\" "
                          "thumbHeight=\"12\" rotate=\"0\"";
        EXPECT_FALSE(create(text.text()));
        // find is used rather than equality because other lines may come before or after this one.
        EXPECT_NE(log.find("openForReading - Error - Not a regular file: " + picture + "\n"),
                  std::string::npos)
            << log;
    }
}
