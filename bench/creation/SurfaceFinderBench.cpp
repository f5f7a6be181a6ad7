// The surface finder: speed of its operations, and its accuracy on the sample
// rooms (rendered from scene descriptions, whose create requests hold every
// face's outline and a one-metre square on each), reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/ImageCodec.h"
#include "common/XMLObject.h"
#include "common/NumberText.h"
#include "creation/SurfaceAccuracy.h"
#include "creation/SurfaceFinder.h"

namespace {

const char* const kRooms[] = {"Bedroom", "Kitchen", "Living room"};

std::string roomDirectory(int index) {
    return std::string(ROOMTINT_SOURCE_DIR) + "/samples/rooms/" + kRooms[index];
}

std::unique_ptr<Image> samplePhoto(int index) {
    FileHolder file = openForReading(roomDirectory(index) + "/photo.jpg", kMaxPictureFileBytes);
    return file ? readJpeg(file.get()) : nullptr;
}

std::string fileText(const std::string& path) {
    std::string text;
    readWholeFile(path, text);
    return text;
}

// The photo scaled to width x height (a 12 MP photo from a sample).
std::vector<std::uint8_t> scaledPixels(const Image& photo, int width, int height) {
    const cv::Mat in(photo.getHeight(), photo.getWidth(), CV_8UC3,
                     const_cast<std::uint8_t*>(photo.getData()));
    cv::Mat out;
    cv::resize(in, out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return std::vector<std::uint8_t>(out.data, out.data + out.total() * 3);
}

void BM_FindSurfaces(benchmark::State& state) {
    const std::unique_ptr<Image> photo = samplePhoto(static_cast<int>(state.range(0)));
    const int width = static_cast<int>(state.range(1));
    const int height = width * 3 / 4;
    const std::vector<std::uint8_t> pixels = scaledPixels(*photo, width, height);
    for (auto _ : state) {
        SurfaceFinder finder;
        finder.setPhoto(pixels.data(), width, height, width, height);
        benchmark::DoNotOptimize(finder.findSurfaces());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_FindSurfaces)
    ->Args({0, 800})
    ->Args({1, 800})
    ->Args({2, 800})
    ->Args({0, 4000})
    ->Unit(benchmark::kMillisecond);

// One click of "Select surface" on a photo not yet analysed, then on the same.
void BM_SelectSurface(benchmark::State& state) {
    const std::unique_ptr<Image> photo = samplePhoto(0);
    const std::vector<std::uint8_t> pixels = scaledPixels(*photo, 800, 600);
    const bool cached = state.range(0) == 1;
    SurfaceFinder warm;
    warm.setPhoto(pixels.data(), 800, 600, 800, 600);
    warm.surfacesAt({{400, 300}});
    for (auto _ : state) {
        if (cached) {
            benchmark::DoNotOptimize(warm.surfacesAt({{420, 310}}));
        } else {
            SurfaceFinder finder;
            finder.setPhoto(pixels.data(), 800, 600, 800, 600);
            benchmark::DoNotOptimize(finder.surfacesAt({{420, 310}}));
        }
    }
}
BENCHMARK(BM_SelectSurface)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Live-wire at 800 x 600: preparing at a placed point (the photo's edges
// worked out once before), and one pointer move.
void BM_LiveWirePrepare(benchmark::State& state) {
    const std::unique_ptr<Image> photo = samplePhoto(0);
    const std::vector<std::uint8_t> pixels = scaledPixels(*photo, 800, 600);
    SurfaceFinder finder;
    finder.setPhoto(pixels.data(), 800, 600, 800, 600);
    finder.prepareEdgePath({60, 452});
    for (auto _ : state) {
        benchmark::DoNotOptimize(finder.prepareEdgePath({60, 452}));
    }
}
BENCHMARK(BM_LiveWirePrepare)->Unit(benchmark::kMillisecond);

void BM_LiveWireMove(benchmark::State& state) {
    const std::unique_ptr<Image> photo = samplePhoto(0);
    const std::vector<std::uint8_t> pixels = scaledPixels(*photo, 800, 600);
    SurfaceFinder finder;
    finder.setPhoto(pixels.data(), 800, 600, 800, 600);
    finder.prepareEdgePath({60, 452});
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(finder.edgePathTo({560.0 + (i++ % 7), 399.0}, false));
    }
}
BENCHMARK(BM_LiveWireMove)->Unit(benchmark::kMillisecond);

void BM_LiveWirePrepareFirst(benchmark::State& state) {
    const std::unique_ptr<Image> photo = samplePhoto(0);
    const std::vector<std::uint8_t> pixels = scaledPixels(*photo, 800, 600);
    for (auto _ : state) {
        SurfaceFinder finder;
        finder.setPhoto(pixels.data(), 800, 600, 800, 600);
        benchmark::DoNotOptimize(finder.prepareEdgePath({60, 452}));
    }
}
BENCHMARK(BM_LiveWirePrepareFirst)->Unit(benchmark::kMillisecond);

// Accuracy on a sample room: counters medianIoU (one click per face), the
// pixel error without a click, and the quadrilaterals' checks against the
// room's true one-metre squares.
cv::Matx33d homographyOf(const PhotoQuad& quad) {
    const cv::Point2f from[4] = {
        {static_cast<float>(quad[0].x), static_cast<float>(quad[0].y)},
        {static_cast<float>(quad[1].x), static_cast<float>(quad[1].y)},
        {static_cast<float>(quad[2].x), static_cast<float>(quad[2].y)},
        {static_cast<float>(quad[3].x), static_cast<float>(quad[3].y)}};
    const cv::Point2f to[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    return cv::Matx33d(cv::getPerspectiveTransform(from, to));
}

cv::Vec2d apply(const cv::Matx33d& h, cv::Vec2d p) {
    const cv::Vec3d q = h * cv::Vec3d(p[0], p[1], 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

// The rooms of the accuracy harness: the three samples, then rooms rendered
// for it alone (tools/samples/render-accuracy.sh): a cluttered study, a room
// with patterned walls, and the sample bedroom's photo with noise.
struct AccuracyRoom {
    std::string photo;
    std::string request;
};

AccuracyRoom accuracyRoom(int index) {
    if (index < 3) {
        return {roomDirectory(index) + "/photo.jpg", roomDirectory(index) + "/request.xml"};
    }
    const std::string rooms = std::string(ROOMTINT_SOURCE_DIR) + "/bench/creation/rooms/";
    switch (index) {
        case 3: return {rooms + "cluttered/photo.jpg", rooms + "cluttered/request.xml"};
        case 4: return {rooms + "patterned/photo.jpg", rooms + "patterned/request.xml"};
        default: return {rooms + "noisy/photo.jpg", roomDirectory(0) + "/request.xml"};
    }
}

PhotoPolygon scaledPolygon(const PhotoPolygon& polygon, double factor) {
    PhotoPolygon out;
    for (const PhotoPoint& p : polygon) {
        out.push_back({p.x * factor, p.y * factor});
    }
    return out;
}

// Intersection over union of two polygons of the 800 x 600 raster.
double overlapShare(const PhotoPolygon& a, const PhotoPolygon& b) {
    const auto maskOf = [](const PhotoPolygon& polygon) {
        cv::Mat mask(600, 800, CV_8UC1, cv::Scalar(0));
        std::vector<cv::Point> points;
        for (const PhotoPoint& p : polygon) {
            points.emplace_back(static_cast<int>(std::lround(std::clamp(p.x, -10.0, 810.0))),
                                static_cast<int>(std::lround(std::clamp(p.y, -10.0, 610.0))));
        }
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
        return mask;
    };
    const cv::Mat ma = maskOf(a), mb = maskOf(b);
    const int either = cv::countNonZero(ma | mb);
    return either > 0 ? static_cast<double>(cv::countNonZero(ma & mb)) / either : 0.0;
}

// Whether two faces' true squares lie on one plane: the map from one's
// metres to the other's is then affine.
bool coplanar(const XMLObject& squareA, const XMLObject& squareB) {
    const PhotoPolygon a = polygonOfCurve(squareA), b = polygonOfCurve(squareB);
    if (a.size() != 4 || b.size() != 4) {
        return false;
    }
    const cv::Matx33d m = homographyOf({a[0], a[1], a[2], a[3]}) *
                          homographyOf({b[0], b[1], b[2], b[3]}).inv();
    return std::fabs(m(2, 0) / m(2, 2)) < 1e-3 && std::fabs(m(2, 1) / m(2, 2)) < 1e-3;
}

// With ROOMTINT_ACCURACY_PICTURES set to a folder, each room's picture of
// what Find surfaces proposed is written there as accuracy-N.ppm: the photo
// darkened, the true keep-areas in blue, the proposed ones in red (both:
// magenta), the proposed faces' outlines in green.
void writeAccuracyPicture(int index, const Image& photo, const KnownRoom& room,
                          const Suggestion& found, double photoScale) {
    const char* folder = std::getenv("ROOMTINT_ACCURACY_PICTURES");
    if (folder == nullptr || room.width <= 0 || room.height <= 0) {
        return;
    }
    const cv::Mat in(photo.getHeight(), photo.getWidth(), CV_8UC3,
                     const_cast<std::uint8_t*>(photo.getData()));
    cv::Mat picture;
    cv::resize(in, picture, cv::Size(room.width, room.height), 0, 0, cv::INTER_AREA);
    picture *= 0.5;
    const auto pointsOf = [](const PhotoPolygon& polygon, double factor) {
        std::vector<cv::Point> points;
        for (const PhotoPoint& p : polygon) {
            points.emplace_back(static_cast<int>(p.x * factor), static_cast<int>(p.y * factor));
        }
        return std::vector<std::vector<cv::Point>>{points};
    };
    cv::Mat truth(picture.size(), CV_8UC1, cv::Scalar(0)), proposed = truth.clone();
    for (const PhotoPolygon& k : room.keepAreas) {
        cv::fillPoly(truth, pointsOf(k, 1.0), cv::Scalar(255));
    }
    for (const PhotoPolygon& k : found.keepAreas) {
        cv::fillPoly(proposed, pointsOf(k, 1.0 / photoScale), cv::Scalar(255));
    }
    // The picture's channels are red, green, blue.
    cv::add(picture, cv::Scalar(0, 0, 120), picture, truth);
    cv::add(picture, cv::Scalar(120, 0, 0), picture, proposed);
    for (const auto& surface : found.surfaces) {
        if (surface) {
            cv::polylines(picture, pointsOf(surface->outline, 1.0 / photoScale), true,
                          cv::Scalar(0, 255, 0), 1);
        }
    }
    const std::string path = std::string(folder) + "/accuracy-" + std::to_string(index) + ".ppm";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fprintf(file, "P6 %d %d 255\n", picture.cols, picture.rows);
        std::fwrite(picture.data, 1, picture.total() * 3, file);
        std::fclose(file);
    }
}

void BM_Accuracy(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const AccuracyRoom source = accuracyRoom(index);
    FileHolder file = openForReading(source.photo, kMaxPictureFileBytes);
    const std::unique_ptr<Image> photo = file ? readJpeg(file.get()) : nullptr;
    if (!photo) {
        state.SkipWithError("no photo: run tools/samples/render-accuracy.sh");
        return;
    }
    const std::string request = fileText(source.request);
    const KnownRoom room = knownRoomOfRequest(request);
    SurfaceAccuracy accuracy;
    double worstScale = 0, worstSkew = 0, worstAspect = 0, worstLevel = 0;
    int quads = 0, otherFaces = 0;
    std::size_t keepAreas = 0;
    for (auto _ : state) {
        SurfaceFinder finder;
        finder.setPhoto(photo->getData(), photo->getWidth(), photo->getHeight(),
                        photo->getWidth(), photo->getHeight());
        const double s = static_cast<double>(photo->getWidth()) / room.width;
        accuracy = measureSurfaces(finder, room, s);
        // Quadrilaterals: texture (proposed) to metres (true) should be a
        // similarity across each face: compare its local Jacobians.
        XMLObject xml;
        xml.loadFromBuffer(request.c_str());
        const XMLObject* mats = xml.findChild("curves")->findChild("mat-curves");
        const Suggestion found = finder.findSurfaces();
        keepAreas = found.keepAreas.size();
        writeAccuracyPicture(index, *photo, room, found, s);
        for (std::size_t f = 0; f < room.faces.size() && f < mats->getChildCount(); ++f) {
            const PhotoPolygon truthQuad = polygonOfCurve(*mats->getChild(f));
            if (truthQuad.size() != 4) {
                continue;
            }
            // The proposal at the face's middle, when that point is seen on
            // the face (no later face in front of it).
            const PhotoPolygon& face = room.faces[f];
            PhotoPoint middle{0, 0};
            for (const PhotoPoint& p : face) {
                middle.x += std::clamp(p.x, 0.0, 800.0) / face.size();
                middle.y += std::clamp(p.y, 0.0, 600.0) / face.size();
            }
            bool seen = containsPoint(face, middle);
            for (std::size_t g = f + 1; g < room.faces.size(); ++g) {
                seen = seen && !containsPoint(room.faces[g], middle);
            }
            if (!seen) {
                continue;
            }
            const Suggestion at = finder.surfacesAt({{middle.x * s, middle.y * s}});
            if (!at.surfaces[0] || !at.surfaces[0]->quad) {
                continue;
            }
            // A proposal that is mostly another face (the point fell on the
            // wrong side of a proposed edge) is a fault of the layout, which
            // the outline measures count: it is counted apart here.
            const PhotoPolygon outline = scaledPolygon(at.surfaces[0]->outline, 1.0 / s);
            std::size_t match = f;
            double matchShare = overlapShare(outline, face);
            for (std::size_t g = 0; g < room.faces.size() && g < mats->getChildCount(); ++g) {
                const double share = overlapShare(outline, room.faces[g]);
                if (share > matchShare) {
                    matchShare = share;
                    match = g;
                }
            }
            if (match != f && !coplanar(*mats->getChild(f), *mats->getChild(match))) {
                ++otherFaces;
                continue;
            }
            PhotoQuad proposed = *at.surfaces[0]->quad;
            for (PhotoPoint& p : proposed) {
                p = {p.x / s, p.y / s};
            }
            const cv::Matx33d toTexture = homographyOf(proposed);
            const cv::Matx33d toMetres =
                homographyOf({truthQuad[0], truthQuad[1], truthQuad[2], truthQuad[3]});
            const cv::Matx33d textureToMetres = toMetres * toTexture.inv();
            double least = INFINITY, most = 0;
            for (double dx : {-60.0, 0.0, 60.0}) {
                for (double dy : {-60.0, 0.0, 60.0}) {
                    const cv::Vec2d t = apply(toTexture, {middle.x + dx, middle.y + dy});
                    const double e = 1e-3;
                    const cv::Vec2d o = apply(textureToMetres, t);
                    const cv::Vec2d du = (apply(textureToMetres, t + cv::Vec2d(e, 0)) - o) / e;
                    const cv::Vec2d dv = (apply(textureToMetres, t + cv::Vec2d(0, e)) - o) / e;
                    const double area = std::sqrt(std::fabs(du[0] * dv[1] - du[1] * dv[0]));
                    least = std::min(least, area);
                    most = std::max(most, area);
                    const double skew = std::fabs(90.0 - std::acos(std::clamp(
                        du.dot(dv) / cv::norm(du) / cv::norm(dv), -1.0, 1.0)) * 180.0 / M_PI);
                    worstSkew = std::max(worstSkew, skew);
                    worstAspect = std::max(worstAspect,
                                           std::fabs(cv::norm(du) / cv::norm(dv) - 1.0));
                    if (at.surfaces[0]->kind == SurfaceKind::kWall) {
                        // Rows level: the texture's u runs along the true
                        // horizontal (the true square's u) either way.
                        const double level =
                            std::acos(std::min(1.0, std::fabs(du[0]) / cv::norm(du))) * 180.0 /
                            M_PI;
                        worstLevel = std::max(worstLevel, std::min(level, 90.0 - level));
                    }
                }
            }
            worstScale = std::max(worstScale, most / least - 1.0);
            ++quads;
        }
    }
    std::vector<double> ious = accuracy.clickIou;
    std::sort(ious.begin(), ious.end());
    state.counters["medianIoU"] = ious.empty() ? 0.0 : ious[ious.size() / 2];
    state.counters["worstIoU"] = ious.empty() ? 0.0 : ious.front();
    std::vector<double> seen = accuracy.visibleIou;
    std::sort(seen.begin(), seen.end());
    state.counters["medianVisibleIoU"] = seen.empty() ? 0.0 : seen[seen.size() / 2];
    state.counters["keepAreas"] = static_cast<double>(keepAreas);
    state.counters["pixelError"] = accuracy.pixelError;
    state.counters["quads"] = quads;
    state.counters["otherFaces"] = otherFaces;
    state.counters["scaleVariation"] = worstScale;
    state.counters["skewDegrees"] = worstSkew;
    state.counters["aspectError"] = worstAspect;
    state.counters["levelDegrees"] = worstLevel;
}
BENCHMARK(BM_Accuracy)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// Live-wire on a clean edge: a dark rectangle on a light ground; the path
// between two points of its top edge, its largest distance from that edge.
void BM_LiveWireCleanEdge(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(800 * 600 * 3, 220);
    for (int y = 200; y < 600; ++y) {
        for (int x = 150; x < 650; ++x) {
            std::fill_n(pixels.begin() + (y * 800 + x) * 3, 3, 40);
        }
    }
    SurfaceFinder finder;
    finder.setPhoto(pixels.data(), 800, 600, 800, 600);
    double worst = 0.0;
    for (auto _ : state) {
        finder.prepareEdgePath({160, 200});  // within the prepared window
        const auto path = finder.edgePathTo({400, 200}, false);
        for (const PhotoPoint& p : *path) {
            worst = std::max(worst, std::fabs(p.y - 200.0));
        }
    }
    state.counters["worstPixels"] = worst;
}
BENCHMARK(BM_LiveWireCleanEdge)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
