#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "creation/Curve.h"
#include "creation/Request.h"
#include "creation/TextureCoordinateMaps.h"
#include "creation/TestFiles.h"
#include "support/Usage.h"

namespace {

namespace fs = std::filesystem;

// A curve element with the given points.
std::string curve(const std::vector<std::pair<float, float>>& points) {
    std::ostringstream xml;
    xml << "<curve>";
    for (const auto& [x, y] : points) {
        xml << "<point x=\"" << x << "\" y=\"" << y << "\" />";
    }
    xml << "</curve>";
    return xml.str();
}

std::string square(float x, float y, float side) {
    return curve({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

// n points zig-zagging between the top and the bottom of the box, closed
// along the bottom: every edge crosses nearly every row.
std::string zigZag(unsigned n, float x0, float y0, float x1, float y1) {
    std::vector<std::pair<float, float>> points;
    for (unsigned i = 0; i < n; ++i) {
        const float x = x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(n);
        points.emplace_back(x, i % 2 == 0 ? y1 : y0);
    }
    return curve(points);
}

std::string repeated(const std::string& text, unsigned times) {
    std::string out;
    for (unsigned i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Pauses the build before the scene builder starts until the test has
// cancelled it from its own thread.
class PausingRequest : public Request {
public:
    mutable std::atomic<bool> pause{false};
    mutable std::atomic<bool> started{false};
    std::atomic<bool> cancelled{false};

protected:
    bool createMask(float factor, std::vector<float>& out) const override {
        started = true;
        while (pause && !cancelled) {
            std::this_thread::yield();
        }
        return Request::createMask(factor, out);
    }
};

class CreateBounds : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data);
        ASSERT_TRUE(getImageFile().save(patternPicture(200, 150), photo, 90));
        request.init(root.c_str(), data.c_str(), "png", "jpg");
    }

    std::string text(const std::string& inclusion, const std::string& exclusion,
                     const std::string& mats) const {
        return "<create-request name=\"room\" image=\"" + photo +
               "\" width=\"200\" height=\"150\" thumbWidth=\"100\" thumbHeight=\"75\" "
               "rotate=\"0\"><curves><inclusion-curves>" +
               inclusion + "</inclusion-curves><exclusion-curves>" + exclusion +
               "</exclusion-curves><mat-curves>" + mats + "</mat-curves></curves></create-request>";
    }

    // getCreateName and create on an 800 x 600 raster, as the host's job calls
    // them; stderr in `log`.
    bool create(const std::string& requestText) {
        testing::internal::CaptureStderr();
        request.getCreateName(requestText.c_str());
        const bool created = request.create(requestText.c_str(), 800, 600, 1.0f);
        log = testing::internal::GetCapturedStderr();
        return created;
    }

    TempDir dir;
    const std::string root = dir / "root";
    const std::string data = root + "/data";
    const std::string photo = dir / "photo.jpg";
    PausingRequest request;
    std::string log;
};

}  // namespace

// Requests beyond the bounds are refused with their line before anything is
// built, at once and without growing, however large they are.
TEST_F(CreateBounds, RefusesRequestsBeyondItsBounds) {
    const std::string quad = square(100, 100, 200);
    struct Case {
        const char* what;
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {"65 surfaces", text(repeated(quad, 65), "", repeated(quad, 65)),
         "Request::create - Error - 65 surfaces, at most 64\n"},
        {"2000 paint-only surfaces",
         text(repeated("<curve paint=\"true\">" + quad.substr(7), 2000), "", ""),
         "Request::create - Error - 2000 surfaces, at most 64\n"},
        {"65 keep areas", text(quad, repeated(quad, 65), quad),
         "Request::create - Error - 65 keep areas, at most 64\n"},
        {"65 mat curves", text(quad, "", repeated(quad, 65)),
         "Request::create - Error - 65 mat curves, at most 64\n"},
        {"a surface of 4097 points", text(zigZag(4097, 10, 10, 790, 590), "", quad),
         "Request::create - Error - Outline of 4097 points, at most 4096\n"},
        {"a keep area of 8000 points", text(quad, zigZag(8000, 10, 10, 790, 590), quad),
         "Request::create - Error - Outline of 8000 points, at most 4096\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const support::Usage before = support::usageNow();
        EXPECT_FALSE(create(c.text));
        EXPECT_EQ(log, c.line);
        EXPECT_FALSE(exists(data + "/room"));
        const support::Usage after = support::usageNow();
        EXPECT_LT(after.peakMegabytes - before.peakMegabytes, 64);
        RecordProperty(c.what, std::to_string(after.cpuSeconds - before.cpuSeconds) + " s");
    }
}

// The largest outline a request may hold, drawn to cross every row of the
// raster, builds at a cost close to linear in its points (the corner samples
// of each line are answered once); the time is reported, the memory bounded.
TEST_F(CreateBounds, BuildsOutlinesAtTheBoundInBoundedMemory) {
    const std::string quad = square(100, 100, 200);
    const support::Usage before = support::usageNow();
    ASSERT_TRUE(create(text(zigZag(4096, 10, 10, 790, 590), zigZag(4096, 5, 5, 795, 595), quad)))
        << log;
    const support::Usage after = support::usageNow();
    EXPECT_TRUE(exists(data + "/room/mask/mask0.png"));
    // Under AddressSanitizer the peak also holds up to 256 MB of freed memory kept
    // in quarantine.
    EXPECT_LT(after.peakMegabytes - before.peakMegabytes, 640);
    RecordProperty("cpuSeconds", std::to_string(after.cpuSeconds - before.cpuSeconds));
}

// A create cancelled from another thread stops, removes the room it had begun
// and says so; a cancel while no create runs leaves the next one alone.
TEST_F(CreateBounds, CancelledFromAnotherThreadLeavesNoRoom) {
    const std::string quad = square(100, 100, 200);
    const std::string requestText = text(quad + square(300, 300, 100), "", quad + quad);
    request.pause = true;
    std::thread canceller([this] {
        while (!request.started) {
            std::this_thread::yield();
        }
        request.cancel();
        request.cancelled = true;
    });
    const bool created = create(requestText);
    canceller.join();
    EXPECT_FALSE(created);
    EXPECT_TRUE(log.ends_with("Request::create - Error - Cancelled\n")) << log;
    EXPECT_FALSE(exists(data + "/room"));

    request.pause = false;
    request.cancel();
    ASSERT_TRUE(create(requestText)) << log;
    EXPECT_TRUE(exists(data + "/room/curves.xml"));
    EXPECT_TRUE(exists(data + "/room/uv/uv1.bin"));
}

namespace {

// The shared edge as the plain double loop over both outlines finds it.
int sharedEdgeByEveryPair(const Curve& parent, const Curve& child, const Curve& parentQuad,
                          const Curve& childQuad) {
    const auto near = [](float a, float b) { return std::fabs(a - b) < 2.0f; };
    const unsigned n = parent.pointCount();
    const unsigned m = child.pointCount();
    int best = -1;
    float bestLength = 0.0f;
    for (unsigned i = 0; i < n; ++i) {
        float kx, ky, kx1, ky1;
        parent.getPoint(i, kx, ky);
        parent.getPoint((i + 1) % n, kx1, ky1);
        const int side = edgeDirection(parentQuad, kx, ky, kx1, ky1, 0.5f);
        if (side == 0) {
            continue;
        }
        const float length = (kx - kx1) * (kx - kx1) + (ky - ky1) * (ky - ky1);
        for (unsigned k = 0; k < m; ++k) {
            float lx, ly, lx1, ly1;
            child.getPoint(k, lx, ly);
            child.getPoint((k + 1) % m, lx1, ly1);
            const bool longer = best == -1 || length > bestLength;
            if (near(kx, lx) && near(ky, ly) && near(kx1, lx1) && near(ky1, ly1) && longer &&
                edgeDirection(childQuad, lx, ly, lx1, ly1, 0.5f) == side) {
                best = static_cast<int>(i);
                bestLength = length;
                continue;
            }
            if (near(kx, lx1) && near(ky, ly1) && near(kx1, lx) && near(ky1, ly) && longer) {
                best = static_cast<int>(i);
                bestLength = length;
            }
        }
    }
    return best;
}

std::unique_ptr<Curve> outlineOf(const std::vector<std::pair<float, float>>& points) {
    auto outline = std::make_unique<Curve>();
    for (const auto& [x, y] : points) {
        outline->addPoint(x, y);
    }
    return outline;
}

}  // namespace

// Outlines whose points fall on a coarse grid share many edges, in both
// directions and at distances on either side of the tolerance; the shared
// edge found through the point cells is the one of the double loop.
TEST(SharedEdge, FindsWhatEveryPairFinds) {
    std::mt19937 random(16);
    const float steps[] = {0.0f, 1.0f, 1.99f, 2.0f, 2.5f};
    const auto quad = outlineOf({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
    const auto turned = outlineOf({{0, 0}, {40, 10}, {30, 50}, {-10, 40}});
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::pair<float, float>> parentPoints;
        std::vector<std::pair<float, float>> childPoints;
        const int n = 3 + static_cast<int>(random() % 30);
        for (int k = 0; k < n; ++k) {
            parentPoints.emplace_back(static_cast<float>(random() % 6) * 8.0f,
                                      static_cast<float>(random() % 6) * 8.0f);
        }
        for (int k = 0; k < n; ++k) {
            const auto [x, y] = parentPoints[random() % parentPoints.size()];
            childPoints.emplace_back(x + steps[random() % 5], y - steps[random() % 5]);
        }
        if (trial % 3 == 0) {
            childPoints.emplace_back(std::nanf(""), 8.0f);
            parentPoints.emplace_back(1e30f, 8.0f);
        }
        const auto parent = outlineOf(parentPoints);
        const auto child = outlineOf(childPoints);
        const Curve& childQuad = trial % 2 == 0 ? *quad : *turned;
        EXPECT_EQ(sharedEdge(*parent, *child, *quad, childQuad),
                  sharedEdgeByEveryPair(*parent, *child, *quad, childQuad));
    }
}

// 64 surfaces of 4096 points each, every one sharing its edges with the
// others: finding the texture frames' neighbours costs about the points
// compared, not their product.
TEST(SharedEdge, PropagatesTheLargestRequestInBoundedMemory) {
    CurveList outlines;
    CurveList quads;
    for (unsigned s = 0; s < Request::kMaxCurves; ++s) {
        std::vector<std::pair<float, float>> points;
        for (unsigned i = 0; i < Request::kMaxOutlinePoints; ++i) {
            const float x = 10.0f + 780.0f * static_cast<float>(i) /
                                        static_cast<float>(Request::kMaxOutlinePoints);
            points.emplace_back(x, i % 2 == 0 ? 590.0f : 10.0f + static_cast<float>(s));
        }
        outlines.push_back(outlineOf(points));
        quads.push_back(outlineOf({{0, 0}, {800, 0}, {800, 600}, {0, 600}}));
    }
    const support::Usage before = support::usageNow();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(propagateMatCurves(outlines, quads));
    testing::internal::GetCapturedStderr();
    const support::Usage after = support::usageNow();
    // Under AddressSanitizer the peak also holds up to 256 MB of freed memory.
    EXPECT_LT(after.peakMegabytes - before.peakMegabytes, 320);
    RecordProperty("cpuSeconds", std::to_string(after.cpuSeconds - before.cpuSeconds));
}

// "crea save" of a document of 60,000 nested elements (420 KB, once written
// out as 3.6 GB of tabs) is refused by the reader: nothing is written.
TEST(DeepDocument, IsNotSavedAsAProject) {
    TempDir dir;
    const std::string root = dir / "root";
    fs::create_directories(root + "/projects");
    fs::create_directories(root + "/data");
    Request request;
    request.init(root.c_str(), (root + "/data").c_str(), "png", "jpg");
    std::string document = "<project name=\"deep\" image=\"" + (dir / "photo.jpg") + "\">";
    for (int i = 0; i < 60000; ++i) {
        document += "<a>";
    }
    for (int i = 0; i < 60000; ++i) {
        document += "</a>";
    }
    document += "</project>";
    ASSERT_GT(document.size(), 420000u);
    const support::Usage before = support::usageNow();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(request.save(document.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "XMLObject::parse - Error - Nested deeper than 256 levels\n"
              "Request::save - Error - Not an XML document\n");
    const support::Usage after = support::usageNow();
    EXPECT_TRUE(fs::is_empty(root + "/projects"));
    EXPECT_LT(after.peakMegabytes - before.peakMegabytes, 64);
}

// "crea thumb" makes thumbnails of at most 1024 pixels a side: a larger one
// is refused with its line before the picture is read.
TEST_F(CreateBounds, RefusesAThumbnailLargerThanItsBound) {
    fs::create_directories(root + "/current_project");
    const std::string thumb = root + "/current_project/thumb.jpg";
    const std::string requestText = "<thumb name=\"" + photo + "\" rotate=\"0\" />";
    struct Case {
        int width;
        int height;
        bool made;
    };
    const Case cases[] = {{1025, 100, false}, {100, 40000, false}, {1024, 1024, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        fs::remove(thumb);
        char reply[64] = {};
        testing::internal::CaptureStdout();
        EXPECT_TRUE(request.createThumb(requestText.c_str(), c.width, c.height, reply,
                                        sizeof reply));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(exists(thumb), c.made);
        EXPECT_STREQ(reply, c.made ? "<thumb created=\"true\" />" : "<thumb created=\"false\" />");
        EXPECT_EQ(out, c.made ? ""
                              : "Request::requestCreateThumb : Error - thumbnail larger than "
                                "1024 x 1024\n");
    }
}
