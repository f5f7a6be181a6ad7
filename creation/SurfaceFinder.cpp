/*
 * Finds a room's faces in a photo by fitting a box layout to it and answers queries on that layout
 * in photo pixels. setPhoto keeps a reduced worked copy of the photo, in RGB and grey, in a fresh
 * Analysis that replaces any earlier one. analyse() computes the layout on first use and caches
 * it, including when none is found. findSurfaces, surfacesAt and fitQuad all read that layout,
 * turning points into worked pixels with toWork and results back with toPhoto. outlineInBox and
 * the edge-path calls use only the worked picture; edgePathTo follows from the point given to
 * prepareEdgePath. suggestionJson and the kind-name helpers write the results out as text.
 */
#include "creation/SurfaceFinder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "creation/EdgeFollowing.h"
#include "creation/ForegroundOutline.h"
#include "creation/LineSegments.h"
#include "creation/RoomLayout.h"
#include "creation/VanishingDirections.h"

namespace {

// Segments shorter than this share of the long side say little about the room.
constexpr double kLeastSegment = 0.025;
// A face seen on less than this share of the picture is not proposed.
constexpr double kLeastFaceShare = 0.005;
// Tolerances of simplified outlines, in worked pixels.
constexpr double kOutlineTolerance = 1.0;
constexpr double kPathTolerance = 1.0;
// Keep-areas: objects of at least this share of the picture, outlines
// simplified to within kObjectTolerance worked pixels.
constexpr double kLeastObjectShare = 0.004;
constexpr double kObjectTolerance = 1.5;
// What departs from the faces: liberally when furniture's segments are taken
// out of the box search; strictly, then grown to the photo's edges, for the
// keep-areas proposed.
constexpr ObjectThresholds kFurnitureThresholds{14.0, 0.0};
constexpr ObjectThresholds kKeepThresholds{10.0, 5.0, 1.0, true};
// Segments are tested against the objects at kSegmentSamples points, the
// objects grown by kObjectReach pixels.
constexpr int kSegmentSamples = 9;
constexpr int kObjectReach = 3;
// Points sampled inside an outline to tell which face it lies on.
constexpr int kFaceSamples = 20;

// The order in which findSurfaces proposes faces and objectsOnFaces gathers their outlines.
constexpr RoomFace kProposedOrder[kRoomFaces] = {RoomFace::kLeftWall, RoomFace::kBackWall,
                                                 RoomFace::kRightWall, RoomFace::kFloor,
                                                 RoomFace::kCeiling};

// Every face other than the floor and the ceiling is proposed as a wall.
SurfaceKind kindOf(RoomFace face) {
    switch (face) {
        case RoomFace::kFloor: return SurfaceKind::kFloor;
        case RoomFace::kCeiling: return SurfaceKind::kCeiling;
        default: return SurfaceKind::kWall;
    }
}

// Writes value with two decimals, then drops trailing zeros; non-finite values are written as 0,
// so the output stays a valid JSON number.
void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        value = 0.0;
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    std::string text(buffer, result.ptr);
    // "12.50" -> "12.5", "12.00" -> "12", "-0.00" -> "0".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    // A small negative value such as -0.004 is written as "-0.00" and is trimmed to "-0" by this
    // point.
    if (text == "-0") {
        text = "0";
    }
    out += text;
}

void appendPoint(std::string& out, PhotoPoint p) {
    out += '[';
    appendNumber(out, p.x);
    out += ", ";
    appendNumber(out, p.y);
    out += ']';
}

void appendPoints(std::string& out, const PhotoPolygon& points) {
    out += '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        appendPoint(out, points[i]);
    }
    out += ']';
}

// Centroid by the shoelace formula: the cross term of each edge weights its endpoints, and the
// sums are divided by 3 * a2. A polygon with near-zero area falls back to the mean of its
// vertices.
PhotoPoint centroidOf(const PhotoPolygon& polygon) {
    const double a2 = signedArea2(polygon);
    if (std::fabs(a2) < 1e-9) {
        PhotoPoint mean;
        for (const PhotoPoint& p : polygon) {
            mean.x += p.x / polygon.size();
            mean.y += p.y / polygon.size();
        }
        return mean;
    }
    double cx = 0.0, cy = 0.0;
    for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
        const PhotoPoint a = polygon[i];
        const PhotoPoint b = polygon[(i + 1) % n];
        const double c = a.x * b.y - b.x * a.y;
        cx += (a.x + b.x) * c;
        cy += (a.y + b.y) * c;
    }
    return {cx / (3.0 * a2), cy / (3.0 * a2)};
}

}  // namespace

// Width and height, then the surfaces in their given order, with null for an empty entry; each
// surface gives its kind, outline, quad or null, "at" only when set, and a score clamped to 0..1.
// The keep-areas follow as objects holding one outline each; no escaping is needed, since the kind
// names are fixed words.
std::string suggestionJson(const Suggestion& suggestion) {
    std::string out = "{\"width\": " + std::to_string(suggestion.width) +
                      ", \"height\": " + std::to_string(suggestion.height) + ", \"surfaces\": [";
    for (std::size_t i = 0; i < suggestion.surfaces.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        const auto& surface = suggestion.surfaces[i];
        if (!surface) {
            out += "null";
            continue;
        }
        out += "{\"kind\": \"";
        out += surfaceKindName(surface->kind);
        out += "\", \"outline\": ";
        appendPoints(out, surface->outline);
        out += ", \"quad\": ";
        if (surface->quad) {
            appendPoints(out, PhotoPolygon(surface->quad->begin(), surface->quad->end()));
        } else {
            out += "null";
        }
        if (surface->at) {
            out += ", \"at\": ";
            appendPoint(out, *surface->at);
        }
        out += ", \"score\": ";
        appendNumber(out, std::clamp(surface->score, 0.0, 1.0));
        out += '}';
    }
    out += "], \"keepAreas\": [";
    for (std::size_t i = 0; i < suggestion.keepAreas.size(); ++i) {
        out += i > 0 ? ", {\"outline\": " : "{\"outline\": ";
        appendPoints(out, suggestion.keepAreas[i]);
        out += '}';
    }
    out += "]}";
    return out;
}

// The return after the switch covers a value that matches none of the enumerators.
const char* surfaceKindName(SurfaceKind kind) {
    switch (kind) {
        case SurfaceKind::kWall: return "wall";
        case SurfaceKind::kFloor: return "floor";
        case SurfaceKind::kCeiling: return "ceiling";
        case SurfaceKind::kOther: return "other";
    }
    return "other";
}

// The inverse of surfaceKindName, found by trying each kind in turn; a name that matches none
// gives no value.
std::optional<SurfaceKind> surfaceKindNamed(const std::string& name) {
    for (SurfaceKind kind :
         {SurfaceKind::kWall, SurfaceKind::kFloor, SurfaceKind::kCeiling, SurfaceKind::kOther}) {
        if (name == surfaceKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// The state of one photo: the photo and worked sizes, the worked pixels, the cached layout and the
// edge follower.
struct SurfaceFinder::Analysis {
    int photoWidth = 0;
    int photoHeight = 0;
    // Worked pixels per photo pixel (at most 1), and the worked picture.
    double scaleX = 1.0;
    double scaleY = 1.0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> grey;
    // analysed stays true after a failed search, so a photo without a layout is never searched
    // again.
    bool analysed = false;
    std::optional<RoomLayout> layout;
    EdgeFollower follower;
    bool followerReady = false;

    // Each axis has its own scale, so a point keeps its relative place when the rounded worked
    // size has a slightly different aspect ratio.
    PhotoPoint toWork(PhotoPoint p) const { return {p.x * scaleX, p.y * scaleY}; }
    PhotoPoint toPhoto(PhotoPoint p) const { return {p.x / scaleX, p.y / scaleY}; }
    PhotoPolygon toPhoto(const PhotoPolygon& polygon) const {
        PhotoPolygon out;
        out.reserve(polygon.size());
        for (const PhotoPoint& p : polygon) {
            out.push_back(toPhoto(p));
        }
        return out;
    }

    // The progress values run from 0.2 after segment detection, up to 0.6 during the first box
    // search and up to 1.0 during the second one when it runs; it is called only on the first
    // analysis of a photo.
    const std::optional<RoomLayout>& analyse(const std::function<void(double)>& progress) {
        if (analysed) {
            return layout;
        }
        analysed = true;
        // The shortest kept segment scales with the worked picture: with a long side of 1000 it is
        // 25 pixels.
        const double longSide = std::max(width, height);
        const std::vector<LineSegment> segments =
            detectLineSegments(grey.data(), width, height, kLeastSegment * longSide);
        if (progress) {
            progress(0.2);
        }
        // The box is searched along the voted directions, then fitted again
        // locally along the refined ones (the search from afar was tuned on
        // the voted ones, and finds the same box either way only near it).
        const std::optional<RoomDirections> directions =
            voteRoomDirections(segments, width, height);
        if (!directions) {
            // Without directions the layout stays empty, and analysed is already true.
            return layout;
        }
        layout = findRoomLayout(segments, *directions, width, height, [&](double done) {
            if (progress) {
                progress(0.2 + 0.4 * done);
            }
        });
        // The segments on what stands in front of the faces are furniture's
        // own: the box is searched again without them.
        const std::vector<LineSegment> kept =
            segmentsOffObjects(segments, objectsOnFaces(kFurnitureThresholds));
        const std::vector<LineSegment>* used = &segments;
        // The second search runs only when some segments were dropped and at least 3 remain;
        // otherwise the first layout stands. objectsOnFaces reads the layout, so it is called only
        // after the first search has set it.
        if (kept.size() != segments.size() && kept.size() >= 3) {
            layout = findRoomLayout(kept, *directions, width, height, [&](double done) {
                if (progress) {
                    progress(0.6 + 0.4 * done);
                }
            });
            used = &kept;
        }
        // The refit uses the segments of the search that gave the layout, but its directions are
        // refined from all of the segments.
        layout = refitRoomLayout(*layout, *used,
                                 refineRoomDirections(segments, *directions, width, height));
        return layout;
    }

    // What stands in front of the faces of the layout, in worked pixels.
    std::vector<PhotoPolygon> objectsOnFaces(const ObjectThresholds& thresholds) const {
        // Only faces with at least three outline points are passed on; objects need at least
        // kLeastObjectShare of the worked area, for example 0.004 * 1000 * 750 = 3000 pixels.
        std::vector<PhotoPolygon> faces;
        for (RoomFace face : kProposedOrder) {
            PhotoPolygon outline = faceOutline(*layout, face);
            if (outline.size() >= 3) {
                faces.push_back(std::move(outline));
            }
        }
        return outlineObjectsOnFaces(rgb.data(), width, height, faces, thresholds,
                                     kLeastObjectShare * width * height, kObjectTolerance);
    }

    // The pixels off the objects (grown by kObjectReach pixels): 255.
    cv::Mat offObjects(const std::vector<PhotoPolygon>& objects) const {
        // Objects are filled at truncated vertices, grown with a 7 x 7 square (2 * 3 + 1), then
        // inverted, so 255 marks the pixels clear of every grown object.
        cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
        for (const PhotoPolygon& object : objects) {
            std::vector<cv::Point> points;
            for (const PhotoPoint& p : object) {
                points.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
            }
            cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
        }
        cv::dilate(mask, mask,
                   cv::getStructuringElement(cv::MORPH_RECT,
                                             cv::Size(2 * kObjectReach + 1, 2 * kObjectReach + 1)));
        cv::bitwise_not(mask, mask);
        return mask;
    }

    // The segments but those below the camera with most of their length on
    // the objects (grown by kObjectReach pixels).
    std::vector<LineSegment> segmentsOffObjects(const std::vector<LineSegment>& segments,
                                                const std::vector<PhotoPolygon>& objects) const {
        if (objects.empty()) {
            return segments;
        }
        const cv::Mat off = offObjects(objects);
        std::vector<LineSegment> kept;
        for (const LineSegment& segment : segments) {
            int on = 0;
            // The samples sit at the centres of nine equal parts of the segment and are clamped
            // into the picture.
            for (int i = 0; i < kSegmentSamples; ++i) {
                const double t = (i + 0.5) / kSegmentSamples;
                const int x = std::clamp(static_cast<int>(segment.a.x + t * (segment.b.x - segment.a.x)),
                                         0, width - 1);
                const int y = std::clamp(static_cast<int>(segment.a.y + t * (segment.b.y - segment.a.y)),
                                         0, height - 1);
                on += off.at<std::uint8_t>(y, x) == 0;
            }
            // Furniture stands on the floor: only segments below the camera go.
            const PhotoPoint middle{(segment.a.x + segment.b.x) / 2.0,
                                    (segment.a.y + segment.b.y) / 2.0};
            const bool low = dot(layout->directions.camera.rayThrough(middle),
                                 layout->directions.up) < 0.0;
            // A segment is dropped only when it is low and at least 5 of the 9 samples fall on
            // objects (2 * on >= 9).
            if (!low || 2 * on < kSegmentSamples) {
                kept.push_back(segment);
            }
        }
        return kept;
    }

    // The face as a proposed surface in photo pixels; none when it is not seen.
    std::optional<SuggestedSurface> surfaceOf(RoomFace face) const {
        // A face is left out when its outline has fewer than three points or its area is below
        // kLeastFaceShare of the worked picture, for example 0.005 * 1000 * 750 = 3750 pixels.
        const PhotoPolygon outline = faceOutline(*layout, face);
        if (outline.size() < 3 ||
            std::fabs(signedArea2(outline)) / 2.0 < kLeastFaceShare * width * height) {
            return std::nullopt;
        }
        SuggestedSurface surface;
        surface.kind = kindOf(face);
        // The outline is simplified in worked pixels before conversion; the quad is asked for at
        // the centroid of the unsimplified outline.
        surface.outline = toPhoto(simplifyPolygon(outline, 0.01));
        if (const auto quad = faceQuad(*layout, face, centroidOf(outline))) {
            surface.quad = PhotoQuad{toPhoto((*quad)[0]), toPhoto((*quad)[1]), toPhoto((*quad)[2]),
                                     toPhoto((*quad)[3])};
        }
        // The score is the layout's confidence for this face; it is clamped only when written out
        // as JSON.
        surface.score = layout->confidence[static_cast<int>(face)];
        return surface;
    }
};

SurfaceFinder::SurfaceFinder() {
    // OpenCV works on the calling thread only: the finder's answers are then
    // the same whatever the machine, and no thread of its own pool touches
    // what the host's threads hand over.
    cv::setNumThreads(0);
}
SurfaceFinder::~SurfaceFinder() = default;

bool SurfaceFinder::setPhoto(const std::uint8_t* rgb, int width, int height, int photoWidth,
                             int photoHeight) {
    // The old analysis is dropped first, so a call with bad arguments leaves the finder with no
    // photo at all.
    analysis.reset();
    if (rgb == nullptr || width <= 0 || height <= 0 || photoWidth <= 0 || photoHeight <= 0) {
        return false;
    }
    auto next = std::make_unique<Analysis>();
    next->photoWidth = photoWidth;
    next->photoHeight = photoHeight;
    // Only shrinks: a photo whose long side is twice kWorkSide is worked at half size, and a
    // smaller photo keeps its own size.
    const double reduce = std::min(1.0, static_cast<double>(kWorkSide) / std::max(width, height));
    next->width = std::max(1, static_cast<int>(std::lround(width * reduce)));
    next->height = std::max(1, static_cast<int>(std::lround(height * reduce)));
    // Worked pixels per photo pixel, across and down: the photo's corners map onto the worked
    // picture's.
    next->scaleX = static_cast<double>(next->width) / photoWidth;
    next->scaleY = static_cast<double>(next->height) / photoHeight;
    // The Mat wraps the caller's tightly packed width x height x 3 buffer without copying; both
    // clone and resize only read from it.
    const cv::Mat photo(height, width, CV_8UC3, const_cast<std::uint8_t*>(rgb));
    cv::Mat worked;
    if (next->width == width && next->height == height) {
        worked = photo.clone();
    } else {
        cv::resize(photo, worked, cv::Size(next->width, next->height), 0, 0, cv::INTER_AREA);
    }
    // The worked pixels are copied into the Analysis, so the caller's buffer is not needed after
    // setPhoto returns.
    next->rgb.assign(worked.data, worked.data + worked.total() * 3);
    cv::Mat grey;
    cv::cvtColor(worked, grey, cv::COLOR_RGB2GRAY);
    next->grey.assign(grey.data, grey.data + grey.total());
    analysis = std::move(next);
    return true;
}

// Both sizes are 0 while no photo is set.
int SurfaceFinder::photoWidth() const {
    return analysis ? analysis->photoWidth : 0;
}

int SurfaceFinder::photoHeight() const {
    return analysis ? analysis->photoHeight : 0;
}

// Surfaces come in kProposedOrder with the unseen faces left out, so an index does not name a
// face; the keep-areas use the stricter kKeepThresholds.
Suggestion SurfaceFinder::findSurfaces(const std::function<void(double)>& progress) {
    Suggestion suggestion;
    if (!analysis) {
        return suggestion;
    }
    suggestion.width = analysis->photoWidth;
    suggestion.height = analysis->photoHeight;
    // Without a layout only the photo size is filled in, and the final progress call is skipped.
    if (!analysis->analyse(progress)) {
        return suggestion;
    }
    for (RoomFace face : kProposedOrder) {
        if (auto surface = analysis->surfaceOf(face)) {
            suggestion.surfaces.push_back(std::move(surface));
        }
    }
    for (const PhotoPolygon& object : analysis->objectsOnFaces(kKeepThresholds)) {
        suggestion.keepAreas.push_back(analysis->toPhoto(object));
    }
    if (progress) {
        progress(1.0);
    }
    return suggestion;
}

Suggestion SurfaceFinder::surfacesAt(const std::vector<PhotoPoint>& points) {
    Suggestion suggestion;
    // Without a photo the sizes stay 0 and each point still gets one empty entry, so callers can
    // index the answers by point.
    if (!analysis) {
        suggestion.surfaces.resize(points.size());
        return suggestion;
    }
    suggestion.width = analysis->photoWidth;
    suggestion.height = analysis->photoHeight;
    const bool found = analysis->analyse({}).has_value();
    for (const PhotoPoint& p : points) {
        std::optional<SuggestedSurface> surface;
        // A point that is not finite or lies outside the photo gets an empty entry; the layout is
        // analysed without a progress callback.
        const bool inside = std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0.0 &&
                            p.y >= 0.0 && p.x < analysis->photoWidth &&
                            p.y < analysis->photoHeight;
        if (found && inside) {
            // faceAt picks the face under the point, but surfaceOf still gives nothing when that
            // face is too small; "at" records the point as given.
            surface = analysis->surfaceOf(faceAt(*analysis->layout, analysis->toWork(p)));
            if (surface) {
                surface->at = p;
            }
        }
        suggestion.surfaces.push_back(std::move(surface));
    }
    return suggestion;
}

// Returns no quad when there is no photo or layout, the outline has fewer than three points, or
// any point is not finite.
std::optional<PhotoQuad> SurfaceFinder::fitQuad(const PhotoPolygon& outline, SurfaceKind kind) {
    if (!analysis || outline.size() < 3 || !analysis->analyse({})) {
        return std::nullopt;
    }
    const RoomLayout& layout = *analysis->layout;
    PhotoPolygon work;
    for (const PhotoPoint& p : outline) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return std::nullopt;
        }
        work.push_back(analysis->toWork(p));
    }
    // The face the outline lies on: by a vote of points inside it, among
    // the faces of its kind.
    double x0 = work[0].x, x1 = x0, y0 = work[0].y, y1 = y0;
    // The outline's bounding box in worked pixels, over which the voting grid is laid.
    for (const PhotoPoint& p : work) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    int votes[kRoomFaces] = {};
    // A 20 x 20 grid of cell centres over the box; only the points inside the outline vote, each
    // for the face under it.
    for (int i = 0; i < kFaceSamples; ++i) {
        for (int j = 0; j < kFaceSamples; ++j) {
            const PhotoPoint p{x0 + (i + 0.5) * (x1 - x0) / kFaceSamples,
                               y0 + (j + 0.5) * (y1 - y0) / kFaceSamples};
            if (containsPoint(work, p)) {
                ++votes[static_cast<int>(faceAt(layout, p))];
            }
        }
    }
    const auto allowed = [kind](RoomFace face) {
        switch (kind) {
            case SurfaceKind::kWall:
                return face == RoomFace::kLeftWall || face == RoomFace::kBackWall ||
                       face == RoomFace::kRightWall;
            case SurfaceKind::kFloor: return face == RoomFace::kFloor;
            case SurfaceKind::kCeiling: return face == RoomFace::kCeiling;
            case SurfaceKind::kOther: return true;
        }
        return true;
    };
    std::optional<RoomFace> chosen;
    for (int f = 0; f < kRoomFaces; ++f) {
        const RoomFace face = static_cast<RoomFace>(f);
        // Among the allowed faces the one with the most votes wins, the first in enum order on
        // ties; chosen is always set, since every kind allows at least one face.
        if (allowed(face) && (!chosen || votes[f] > votes[static_cast<int>(*chosen)])) {
            chosen = face;
        }
    }
    if (kind == SurfaceKind::kWall && votes[static_cast<int>(*chosen)] == 0) {
        // A wall drawn where the box sees none: the wall the middle faces.
        chosen = RoomFace::kBackWall;
        const PhotoPoint middle = centroidOf(work);
        const RoomFace under = faceAt(layout, middle);
        if (allowed(under)) {
            chosen = under;
        } else if (std::fabs(dot(layout.directions.camera.rayThrough(middle),
                                 layout.directions.depth)) < 0.8) {
            chosen = middle.x < layout.width / 2.0 ? RoomFace::kLeftWall : RoomFace::kRightWall;
        }
    }
    // The quad is first asked for at the outline's centroid and, when none is found there, at the
    // centroid of the chosen face's visible outline.
    std::optional<PhotoQuad> quad = faceQuad(layout, *chosen, centroidOf(work));
    if (!quad) {
        const PhotoPolygon seen = faceOutline(layout, *chosen);
        if (seen.size() >= 3) {
            quad = faceQuad(layout, *chosen, centroidOf(seen));
        }
    }
    if (!quad) {
        return std::nullopt;
    }
    return PhotoQuad{analysis->toPhoto((*quad)[0]), analysis->toPhoto((*quad)[1]),
                     analysis->toPhoto((*quad)[2]), analysis->toPhoto((*quad)[3])};
}

// The box is given in photo pixels and scaled on each axis; the result is the foreground outline
// in photo pixels, empty when no photo is set.
PhotoPolygon SurfaceFinder::outlineInBox(double x, double y, double width, double height) {
    if (!analysis) {
        return {};
    }
    const double sx = analysis->scaleX, sy = analysis->scaleY;
    const PhotoPolygon outline =
        outlineForeground(analysis->rgb.data(), analysis->width, analysis->height, x * sx, y * sy,
                          width * sx, height * sy, kOutlineTolerance);
    return analysis->toPhoto(outline);
}

bool SurfaceFinder::prepareEdgePath(PhotoPoint from) {
    if (!analysis || !std::isfinite(from.x) || !std::isfinite(from.y)) {
        return false;
    }
    // The follower gets the worked picture once per photo; setPhoto makes a fresh Analysis, so a
    // new photo sets it again.
    if (!analysis->followerReady) {
        analysis->follower.setPicture(analysis->rgb.data(), analysis->width, analysis->height);
        analysis->followerReady = true;
    }
    return analysis->follower.prepare(analysis->toWork(from));
}

// Follows from the point last given to prepareEdgePath; no path when there is no photo, the target
// is not finite, or the follower finds none.
std::optional<PhotoPolygon> SurfaceFinder::edgePathTo(PhotoPoint to, bool simplify) const {
    if (!analysis || !std::isfinite(to.x) || !std::isfinite(to.y)) {
        return std::nullopt;
    }
    std::optional<PhotoPolygon> path = analysis->follower.pathTo(analysis->toWork(to));
    if (!path) {
        return std::nullopt;
    }
    // Simplified in worked pixels, so on a reduced photo the tolerance spans more than one photo
    // pixel.
    if (simplify) {
        *path = simplifyPolyline(*path, kPathTolerance);
    }
    return analysis->toPhoto(*path);
}
