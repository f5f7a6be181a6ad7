#include "creation/RoomLayout.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// How far the box reaches behind the camera (metres): its faces are cut at
// the camera anyway.
constexpr double kBehind = 1000.0;
// Nearest depth in front of the camera that a face is cut at (metres).
constexpr double kNear = 1e-3;
// Segments count for a direction within this angle (radians).
constexpr double kDirectionTolerance = 2.0 * M_PI / 180.0;
// Evidence of an edge: exp(-d^2 / 2 sigma^2) at distance d from a segment of
// its direction, sigma in long sides; a sample below kEdgeThreshold costs.
constexpr double kCoarseSigma = 0.012;
constexpr double kFineSigma = 0.003;
constexpr double kFinestSigma = 0.001;
constexpr double kEdgeThreshold = 0.2;
// Weight of the segments' agreement with the faces they lie on, against the
// edges' evidence (both in pixels).
constexpr double kAgreementWeight = 2.0;
constexpr double kVerticalAgreement = 0.4;
// Furniture stands low and brings its own lines there, and hides the
// floor's junctions with the walls: edge samples and segments below the
// camera count kLowWeight times.
constexpr double kLowWeight = 0.2;
// The distances tried: a geometric range in metres.
constexpr double kLeastDistance = 0.05;
constexpr double kMostDistance = 60.0;
constexpr int kCoarseSteps = 64;
// The widest factor a joint scaling of the free distances tries.
constexpr double kMostScale = 2.5;
constexpr int kFineSteps = 41;
constexpr int kCoarseRounds = 3;
constexpr int kFineRounds = 2;
// The boxes the search starts from (left, back, right, floor, ceiling).
constexpr int kStartCount = 3;
constexpr RoomBox kStarts[kStartCount] = {{{2.0, 4.0, 2.0, kCameraHeight, 1.2}},
                                          {{1.5, 2.5, 1.5, kCameraHeight, 1.0}},
                                          {{3.0, 7.0, 3.0, kCameraHeight, 1.5}}};

Vec3 axisOf(const RoomDirections& d, RoomFace face) {
    switch (face) {
        case RoomFace::kLeftWall: return -1.0 * d.across;
        case RoomFace::kBackWall: return d.depth;
        case RoomFace::kRightWall: return d.across;
        case RoomFace::kFloor: return -1.0 * d.up;
        case RoomFace::kCeiling: return d.up;
    }
    return d.depth;
}

// Whether a face's plane holds direction k (0 up, 1 across, 2 depth).
bool holdsDirection(RoomFace face, int k) {
    switch (face) {
        case RoomFace::kLeftWall:
        case RoomFace::kRightWall: return k == 0 || k == 2;
        case RoomFace::kBackWall: return k == 0 || k == 1;
        case RoomFace::kFloor:
        case RoomFace::kCeiling: return k == 1 || k == 2;
    }
    return false;
}

RoomFace faceOfRay(const RoomDirections& d, const RoomBox& box, Vec3 ray) {
    RoomFace best = RoomFace::kBackWall;
    double nearest = INFINITY;
    for (int f = 0; f < kRoomFaces; ++f) {
        const RoomFace face = static_cast<RoomFace>(f);
        const double along = dot(ray, axisOf(d, face));
        if (along > 0.0) {
            const double t = box.distance[f] / along;
            if (t < nearest) {
                nearest = t;
                best = face;
            }
        }
    }
    return best;
}

Vec3 pointInRoom(const RoomDirections& d, double x, double y, double z) {
    return x * d.across + y * d.up + z * d.depth;
}

// A 3D segment cut at the camera and projected, then cut at the picture's
// edges; false when nothing of it is seen.
bool projectSegment(const RoomLayout& layout, Vec3 a, Vec3 b, PhotoPoint& pa, PhotoPoint& pb) {
    if (a.z < kNear && b.z < kNear) {
        return false;
    }
    if (a.z < kNear) {
        a = a + ((kNear - a.z) / (b.z - a.z)) * (b - a);
    } else if (b.z < kNear) {
        b = b + ((kNear - b.z) / (a.z - b.z)) * (a - b);
    }
    pa = layout.directions.camera.project(a);
    pb = layout.directions.camera.project(b);
    // Liang-Barsky against the picture.
    double t0 = 0.0, t1 = 1.0;
    const double dx = pb.x - pa.x, dy = pb.y - pa.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {pa.x, layout.width - pa.x, pa.y, layout.height - pa.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
    }
    if (t0 >= t1) {
        return false;
    }
    const PhotoPoint from{pa.x + t0 * dx, pa.y + t0 * dy};
    pb = {pa.x + t1 * dx, pa.y + t1 * dy};
    pa = from;
    return true;
}

struct BoxEdge {
    RoomFace a;
    RoomFace b;
    int direction;  // 0 up, 1 across, 2 depth
};

constexpr BoxEdge kEdges[8] = {
    {RoomFace::kLeftWall, RoomFace::kBackWall, 0},  {RoomFace::kRightWall, RoomFace::kBackWall, 0},
    {RoomFace::kFloor, RoomFace::kBackWall, 1},     {RoomFace::kCeiling, RoomFace::kBackWall, 1},
    {RoomFace::kLeftWall, RoomFace::kFloor, 2},     {RoomFace::kLeftWall, RoomFace::kCeiling, 2},
    {RoomFace::kRightWall, RoomFace::kFloor, 2},    {RoomFace::kRightWall, RoomFace::kCeiling, 2},
};

// The edge's ends in the camera's frame.
void edgeEnds(const RoomLayout& layout, const BoxEdge& edge, Vec3& a, Vec3& b) {
    const auto& dist = layout.box.distance;
    const double left = -dist[0], back = dist[1], right = dist[2], floor = -dist[3],
                 ceiling = dist[4];
    const RoomDirections& d = layout.directions;
    const auto side = [&](RoomFace f) { return f == RoomFace::kLeftWall ? left : right; };
    const auto level = [&](RoomFace f) { return f == RoomFace::kFloor ? floor : ceiling; };
    if (edge.direction == 0) {
        a = pointInRoom(d, side(edge.a), floor, back);
        b = pointInRoom(d, side(edge.a), ceiling, back);
    } else if (edge.direction == 1) {
        a = pointInRoom(d, left, level(edge.a), back);
        b = pointInRoom(d, right, level(edge.a), back);
    } else {
        a = pointInRoom(d, side(edge.a), level(edge.b), -kBehind);
        b = pointInRoom(d, side(edge.a), level(edge.b), back);
    }
}

// The evidence maps of the three directions at one sigma.
struct Evidence {
    cv::Mat map[3];  // CV_32F, the picture's size
};

Evidence evidenceOf(const std::vector<LineSegment>& segments, const std::vector<int>& classes,
                    int width, int height, double sigma) {
    Evidence evidence;
    for (int k = 0; k < 3; ++k) {
        cv::Mat free(height, width, CV_8UC1, cv::Scalar(255));
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (classes[i] == k) {
                cv::line(free, cv::Point(static_cast<int>(segments[i].a.x),
                                         static_cast<int>(segments[i].a.y)),
                         cv::Point(static_cast<int>(segments[i].b.x),
                                   static_cast<int>(segments[i].b.y)),
                         cv::Scalar(0), 1);
            }
        }
        cv::Mat distance;
        cv::distanceTransform(free, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        cv::Mat squared = distance.mul(distance);
        cv::exp(squared * (-1.0 / (2.0 * sigma * sigma)), evidence.map[k]);
    }
    return evidence;
}

// The weight of evidence seen along `ray`: below the camera's height (below
// the horizon) it counts kLowWeight times, whatever the box.
double heightWeight(const RoomLayout& layout, Vec3 ray) {
    return dot(ray, layout.directions.up) < 0.0 ? kLowWeight : 1.0;
}

struct Scorer {
    const RoomLayout& layout;
    const std::vector<LineSegment>& segments;
    const std::vector<int>& classes;
    const Evidence& evidence;

    // Sum over the edge's seen samples of (evidence - threshold), in pixels;
    // `supported` and `samples` count its samples above half and all of them.
    double edgeScore(const BoxEdge& edge, int* supported = nullptr, int* samples = nullptr) const {
        Vec3 a, b;
        edgeEnds(layout, edge, a, b);
        PhotoPoint pa, pb;
        if (!projectSegment(layout, a, b, pa, pb)) {
            return 0.0;
        }
        const double length = std::hypot(pb.x - pa.x, pb.y - pa.y);
        const int steps = std::max(1, static_cast<int>(length / 2.0));
        const double step = length / steps;
        const cv::Mat& map = evidence.map[edge.direction];
        double sum = 0.0;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const int x = std::clamp(static_cast<int>(pa.x + t * (pb.x - pa.x)), 0, map.cols - 1);
            const int y = std::clamp(static_cast<int>(pa.y + t * (pb.y - pa.y)), 0, map.rows - 1);
            const double e = map.at<float>(y, x);
            const double weight = heightWeight(layout,
                layout.directions.camera.rayThrough({pa.x + t * (pb.x - pa.x),
                                                     pa.y + t * (pb.y - pa.y)}));
            sum += (e - kEdgeThreshold) * step * weight;
            if (supported != nullptr && e > 0.5) {
                ++*supported;
            }
            if (samples != nullptr) {
                ++*samples;
            }
        }
        return sum;
    }

    double score() const {
        double sum = 0.0;
        for (const BoxEdge& edge : kEdges) {
            sum += edgeScore(edge);
        }
        const Camera& camera = layout.directions.camera;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // Vertical segments say less about the faces: furniture stands
            // on the floor with its own verticals.
            if (classes[i] < 0) {
                continue;
            }
            const double weight = classes[i] == 0 ? kVerticalAgreement : 1.0;
            const LineSegment& s = segments[i];
            for (double t : {0.25, 0.5, 0.75}) {
                const PhotoPoint p{s.a.x + t * (s.b.x - s.a.x), s.a.y + t * (s.b.y - s.a.y)};
                const Vec3 ray = camera.rayThrough(p);
                const RoomFace face = faceOfRay(layout.directions, layout.box, ray);
                const double w = weight * kAgreementWeight * s.length() / 3.0 *
                                 heightWeight(layout, ray);
                sum += holdsDirection(face, classes[i]) ? w : -w;
            }
        }
        return sum;
    }
};

// Coordinate descent over the free distances (the floor's is fixed): each in
// turn takes the best of `steps` values around its own within the factor
// `spread` (or over the whole range), the others held.
void searchBox(RoomLayout& layout, const Scorer& scorer, int rounds, int steps, double spread,
               const std::function<void()>& tick) {
    constexpr int kFree[4] = {0, 2, 4, 1};
    for (int round = 0; round < rounds; ++round) {
        for (int f : kFree) {
            double& value = layout.box.distance[f];
            double lo = kLeastDistance, hi = kMostDistance;
            if (spread > 0.0) {
                lo = std::max(kLeastDistance, value / spread);
                hi = std::min(kMostDistance, value * spread);
            }
            double bestValue = value;
            double best = scorer.score();
            for (int i = 0; i < steps; ++i) {
                value = lo * std::pow(hi / lo, static_cast<double>(i) / (steps - 1));
                const double s = scorer.score();
                if (s > best) {
                    best = s;
                    bestValue = value;
                }
            }
            value = bestValue;
            if (tick) {
                tick();
            }
        }
        // The free distances scaled together: the box's shape held, its
        // size against the camera's height changed, so that lines high in
        // the room can outvote a floor line hidden by furniture.
        const RoomBox start = layout.box;
        const double most = spread > 0.0 ? spread : kMostScale;
        double bestFactor = 1.0;
        double best = scorer.score();
        for (int i = 0; i < steps; ++i) {
            const double factor = std::pow(most, 2.0 * i / (steps - 1) - 1.0);
            for (int f : kFree) {
                layout.box.distance[f] =
                    std::clamp(start.distance[f] * factor, kLeastDistance, kMostDistance);
            }
            const double s = scorer.score();
            if (s > best) {
                best = s;
                bestFactor = factor;
            }
        }
        for (int f : kFree) {
            layout.box.distance[f] =
                std::clamp(start.distance[f] * bestFactor, kLeastDistance, kMostDistance);
        }
    }
}

void fineSearch(RoomLayout& layout, const std::vector<LineSegment>& segments,
                const std::vector<int>& classes, const std::function<void()>& tick);

}  // namespace

RoomLayout findRoomLayout(const std::vector<LineSegment>& segments,
                          const RoomDirections& directions, int width, int height,
                          const std::function<void(double)>& progress) {
    RoomLayout layout;
    layout.directions = directions;
    layout.width = width;
    layout.height = height;
    if (width <= 0 || height <= 0) {
        return layout;
    }
    std::vector<int> classes;
    classes.reserve(segments.size());
    for (const LineSegment& s : segments) {
        classes.push_back(directionOfSegment(directions, s, kDirectionTolerance));
    }
    const double longSide = std::max(width, height);
    const int ticksTotal = 4 * (kStartCount * kCoarseRounds + kFineRounds + 1);
    int ticks = 0;
    const auto tick = [&] {
        ++ticks;
        if (progress) {
            progress(static_cast<double>(ticks) / ticksTotal);
        }
    };
    {
        // Several starts, the back wall near and far: from a box whose one
        // face fills the picture no single distance shows another face, so
        // one start can end there.
        const Evidence coarse = evidenceOf(segments, classes, width, height, kCoarseSigma * longSide);
        RoomBox best = layout.box;
        double bestScore = -INFINITY;
        for (const RoomBox& start : kStarts) {
            layout.box = start;
            const Scorer scorer{layout, segments, classes, coarse};
            searchBox(layout, scorer, kCoarseRounds, kCoarseSteps, 0.0, tick);
            const double score = scorer.score();
            if (score > bestScore) {
                bestScore = score;
                best = layout.box;
            }
        }
        layout.box = best;
    }
    fineSearch(layout, segments, classes, tick);
    return layout;
}

RoomLayout refitRoomLayout(const RoomLayout& start, const std::vector<LineSegment>& segments,
                           const RoomDirections& directions) {
    RoomLayout layout = start;
    layout.directions = directions;
    if (layout.width <= 0 || layout.height <= 0) {
        return layout;
    }
    std::vector<int> classes;
    classes.reserve(segments.size());
    for (const LineSegment& s : segments) {
        classes.push_back(directionOfSegment(directions, s, kDirectionTolerance));
    }
    fineSearch(layout, segments, classes, {});
    return layout;
}

namespace {

void fineSearch(RoomLayout& layout, const std::vector<LineSegment>& segments,
                const std::vector<int>& classes, const std::function<void()>& tick) {
    const int width = layout.width, height = layout.height;
    const double longSide = std::max(width, height);
    const Evidence fine = evidenceOf(segments, classes, width, height, kFineSigma * longSide);
    const Scorer scorer{layout, segments, classes, fine};
    const double coarseStep = std::pow(kMostDistance / kLeastDistance, 1.0 / (kCoarseSteps - 1));
    searchBox(layout, scorer, 1, kFineSteps, coarseStep * coarseStep, tick);
    searchBox(layout, scorer, kFineRounds - 1, kFineSteps, std::sqrt(coarseStep), tick);
    {
        // The edges put on the nearest segments of their direction.
        const Evidence finest =
            evidenceOf(segments, classes, width, height, kFinestSigma * longSide);
        const Scorer finestScorer{layout, segments, classes, finest};
        searchBox(layout, finestScorer, 1, kFineSteps, std::pow(coarseStep, 0.25), tick);
    }

    for (int f = 0; f < kRoomFaces; ++f) {
        int supported = 0, samples = 0;
        for (const BoxEdge& edge : kEdges) {
            if (static_cast<int>(edge.a) == f || static_cast<int>(edge.b) == f) {
                scorer.edgeScore(edge, &supported, &samples);
            }
        }
        layout.confidence[f] = samples > 0 ? static_cast<double>(supported) / samples : 0.5;
    }
}

}  // namespace

RoomFace faceAt(const RoomLayout& layout, PhotoPoint p) {
    return faceOfRay(layout.directions, layout.box, layout.directions.camera.rayThrough(p));
}

PhotoPolygon faceOutline(const RoomLayout& layout, RoomFace face) {
    const auto& dist = layout.box.distance;
    const double left = -dist[0], back = dist[1], right = dist[2], floor = -dist[3],
                 ceiling = dist[4];
    const RoomDirections& d = layout.directions;
    std::vector<Vec3> corners;
    switch (face) {
        case RoomFace::kLeftWall:
        case RoomFace::kRightWall: {
            const double x = face == RoomFace::kLeftWall ? left : right;
            corners = {pointInRoom(d, x, floor, -kBehind), pointInRoom(d, x, floor, back),
                       pointInRoom(d, x, ceiling, back), pointInRoom(d, x, ceiling, -kBehind)};
            break;
        }
        case RoomFace::kBackWall:
            corners = {pointInRoom(d, left, floor, back), pointInRoom(d, right, floor, back),
                       pointInRoom(d, right, ceiling, back), pointInRoom(d, left, ceiling, back)};
            break;
        case RoomFace::kFloor:
        case RoomFace::kCeiling: {
            const double y = face == RoomFace::kFloor ? floor : ceiling;
            corners = {pointInRoom(d, left, y, -kBehind), pointInRoom(d, right, y, -kBehind),
                       pointInRoom(d, right, y, back), pointInRoom(d, left, y, back)};
            break;
        }
    }
    // Cut at the camera (z >= kNear), then project and cut at the picture.
    std::vector<Vec3> front;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec3 a = corners[i];
        const Vec3 b = corners[(i + 1) % corners.size()];
        if (a.z >= kNear) {
            front.push_back(a);
        }
        if ((a.z >= kNear) != (b.z >= kNear)) {
            front.push_back(a + ((kNear - a.z) / (b.z - a.z)) * (b - a));
        }
    }
    PhotoPolygon projected;
    for (const Vec3& p : front) {
        projected.push_back(d.camera.project(p));
    }
    PhotoPolygon outline = clipToRectangle(projected, 0.0, 0.0, layout.width, layout.height);
    if (outline.size() < 3 || std::fabs(signedArea2(outline)) < 1.0) {
        return {};
    }
    return outline;
}

void faceAxes(const RoomDirections& d, RoomFace face, Vec3& u, Vec3& v) {
    switch (face) {
        case RoomFace::kLeftWall: u = d.depth; v = -1.0 * d.up; break;
        case RoomFace::kBackWall: u = d.across; v = -1.0 * d.up; break;
        case RoomFace::kRightWall: u = -1.0 * d.depth; v = -1.0 * d.up; break;
        case RoomFace::kFloor: u = d.across; v = -1.0 * d.depth; break;
        case RoomFace::kCeiling: u = d.across; v = d.depth; break;
    }
}

std::optional<PhotoQuad> faceQuad(const RoomLayout& layout, RoomFace face, PhotoPoint near) {
    const RoomDirections& d = layout.directions;
    const Vec3 axis = axisOf(d, face);
    const Vec3 ray = d.camera.rayThrough(near);
    const double along = dot(ray, axis);
    if (!(along > 0.0)) {
        return std::nullopt;
    }
    const Vec3 centre = (layout.box.distance[static_cast<int>(face)] / along) * ray;
    Vec3 u, v;
    faceAxes(d, face, u, v);
    for (double side : {1.0, 0.5, 0.25}) {
        const Vec3 origin = centre - (side / 2.0) * u - (side / 2.0) * v;
        if (auto quad = squareOnPlane(d.camera, origin, u, v, side)) {
            return quad;
        }
    }
    return std::nullopt;
}
