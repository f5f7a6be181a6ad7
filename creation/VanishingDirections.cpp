#include "creation/VanishingDirections.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <opencv2/core.hpp>
#include <random>

namespace {

// A segment counts for a vanishing point when it points at it within this
// angle (radians).
constexpr double kInlierAngle = 1.5 * M_PI / 180.0;
// Segments within this angle of the picture's vertical may vote for the
// room's vertical (photos are taken upright, give or take a tilt).
constexpr double kVerticalCone = 25.0 * M_PI / 180.0;
// Vote rounds, and the seed of their draw: the same photo gives the same room.
constexpr int kVoteRounds = 400;
constexpr unsigned kVoteSeed = 20261214u;
// A direction is seen when its segments add up to this share of all
// segments' length, and number at least kLeastVoters.
constexpr double kLeastSupport = 0.06;
constexpr std::size_t kLeastVoters = 3;
// ... and at least this length in long sides of the picture: the short
// chance segments of noise or texture show no room.
constexpr double kLeastSupportLength = 0.75;
// Measured focal lengths outside this range (in long sides) are not believed.
constexpr double kLeastFocal = 0.3;
constexpr double kMostFocal = 4.0;

struct Vote {
    Vec3 point;
    double support = 0.0;
};

double supportOf(const std::vector<LineSegment>& segments, const std::vector<bool>& used,
                 Vec3 point) {
    double support = 0.0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!used[i] && angleToVanishingPoint(segments[i], point) < kInlierAngle) {
            support += segments[i].length();
        }
    }
    return support;
}

// The vanishing point most segments (of `candidates`, not `used`) point at:
// the best of kVoteRounds pairs, refined over its inliers.
std::optional<Vote> voteVanishingPoint(const std::vector<LineSegment>& segments,
                                       const std::vector<bool>& used,
                                       const std::vector<std::size_t>& candidates,
                                       std::mt19937& random) {
    if (candidates.size() < 2) {
        return std::nullopt;
    }
    // Long segments are drawn more often: they say more about their direction.
    std::vector<double> weights;
    for (std::size_t i : candidates) {
        weights.push_back(segments[i].length());
    }
    std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
    std::optional<Vote> best;
    for (int round = 0; round < kVoteRounds; ++round) {
        const std::size_t i = candidates[draw(random)];
        const std::size_t j = candidates[draw(random)];
        if (i == j) {
            continue;
        }
        const Vec3 point = cross(lineThrough(segments[i].a, segments[i].b),
                                 lineThrough(segments[j].a, segments[j].b));
        if (norm(point) == 0.0) {
            continue;
        }
        const double support = supportOf(segments, used, normalized(point));
        if (!best || support > best->support) {
            best = Vote{normalized(point), support};
        }
    }
    if (!best) {
        return std::nullopt;
    }
    std::vector<LineSegment> inliers;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!used[i] && angleToVanishingPoint(segments[i], best->point) < kInlierAngle) {
            inliers.push_back(segments[i]);
        }
    }
    if (const std::optional<Vec3> refined = vanishingPointOf(inliers)) {
        const double support = supportOf(segments, used, *refined);
        if (support >= best->support) {
            best = Vote{*refined, support};
        }
    }
    return best;
}

void markInliers(const std::vector<LineSegment>& segments, Vec3 point, std::vector<bool>& used) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (angleToVanishingPoint(segments[i], point) < kInlierAngle) {
            used[i] = true;
        }
    }
}

// The unit direction in the camera's frame of a homogeneous vanishing point.
Vec3 directionOf(const Camera& camera, Vec3 point) {
    return normalized({point.x - camera.centre.x * point.z, point.y - camera.centre.y * point.z,
                       camera.focal * point.z});
}


// The frame rotated by the small rotation vector w (Rodrigues' formula).
Vec3 rotated(Vec3 a, Vec3 w) {
    const double angle = norm(w);
    if (angle == 0.0) {
        return a;
    }
    const Vec3 k = (1.0 / angle) * w;
    return std::cos(angle) * a + std::sin(angle) * cross(k, a) +
           ((1.0 - std::cos(angle)) * dot(k, a)) * k;
}

// The direction from a segment's middle to a vanishing point, scaled by the
// point's z (its sign does not matter: lines have no direction), which also
// holds at infinity; the segment's own direction; the product of their lengths.
struct Pointing {
    double wx, wy, dx, dy, lengths;
};

Pointing pointingOf(const LineSegment& segment, Vec3 point) {
    const PhotoPoint m{(segment.a.x + segment.b.x) / 2.0, (segment.a.y + segment.b.y) / 2.0};
    const double wx = point.x - m.x * point.z;
    const double wy = point.y - m.y * point.z;
    const double dx = segment.b.x - segment.a.x;
    const double dy = segment.b.y - segment.a.y;
    return {wx, wy, dx, dy, std::hypot(wx, wy) * std::hypot(dx, dy)};
}

// The segment's distance, in pixels, from pointing at the vanishing point:
// its half length times the sine of its angle to the line from its middle
// to the point (signed). Long segments, whose direction is better known,
// weigh more.
double pointingResidual(const LineSegment& segment, Vec3 point) {
    const Pointing p = pointingOf(segment, point);
    if (p.lengths == 0.0) {
        return 0.0;
    }
    return (p.wx * p.dy - p.wy * p.dx) / p.lengths * segment.length() / 2.0;
}

// Refinement of the room's frame (and of a measured focal length) against
// all the segments of its three directions at once: the rotation and the
// focal length that make the segments point at their vanishing points best,
// the frame staying orthogonal. Each vanishing point alone is voted from its
// own segments; together the three directions (and the segments of
// furniture aligned with the room) pin the frame down much more tightly.
constexpr double kRefineTolerance = 2.5 * M_PI / 180.0;
constexpr int kRefineRounds = 4;
constexpr int kRefineSteps = 8;
// Residuals beyond this (pixels) count linearly (Huber), not squared.
constexpr double kRefineHuber = 1.0;
// The refined focal length stays within this factor of the measured one.
constexpr double kRefineFocalRange = 1.5;

void refineFrame(const std::vector<LineSegment>& segments, RoomDirections& room, double longSide) {
    const bool focalFree = room.focalMeasured;
    const double focal0 = room.camera.focal;
    const Vec3 axes0[3] = {room.up, room.across, room.depth};
    // Parameters: the rotation vector, and the log of the focal's change.
    double params[4] = {0.0, 0.0, 0.0, 0.0};
    const int count = focalFree ? 4 : 3;
    const auto pointsOf = [&](const double* q, Vec3 out[3], Camera& camera) {
        camera = room.camera;
        camera.focal = focal0 * std::exp(q[3]);
        const Vec3 w{q[0], q[1], q[2]};
        for (int k = 0; k < 3; ++k) {
            out[k] = camera.imageOf(rotated(axes0[k], w));
        }
    };
    for (int round = 0; round < kRefineRounds; ++round) {
        Vec3 points[3];
        Camera camera;
        pointsOf(params, points, camera);
        std::vector<std::pair<std::size_t, int>> members;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            int best = -1;
            double bestAngle = kRefineTolerance;
            for (int k = 0; k < 3; ++k) {
                const double angle = angleToVanishingPoint(segments[i], points[k]);
                if (angle < bestAngle) {
                    bestAngle = angle;
                    best = k;
                }
            }
            if (best >= 0) {
                members.emplace_back(i, best);
            }
        }
        int classes[3] = {0, 0, 0};
        for (const auto& m : members) {
            ++classes[m.second];
        }
        if (classes[0] < 2 || classes[1] < 2 || members.size() < 8) {
            return;
        }
        for (int step = 0; step < kRefineSteps; ++step) {
            pointsOf(params, points, camera);
            // Gauss-Newton with Huber weights, derivatives by differences.
            cv::Matx44d normal = cv::Matx44d::zeros();
            cv::Vec4d gradient(0, 0, 0, 0);
            constexpr double h = 1e-6;
            Vec3 shifted[4][3];
            for (int j = 0; j < count; ++j) {
                double q[4] = {params[0], params[1], params[2], params[3]};
                q[j] += h;
                Camera c;
                pointsOf(q, shifted[j], c);
            }
            for (const auto& [i, k] : members) {
                const double r = pointingResidual(segments[i], points[k]);
                const double weight = std::fabs(r) <= kRefineHuber ? 1.0 : kRefineHuber / std::fabs(r);
                cv::Vec4d jac(0, 0, 0, 0);
                for (int j = 0; j < count; ++j) {
                    jac[j] = (pointingResidual(segments[i], shifted[j][k]) - r) / h;
                }
                normal += weight * (jac * jac.t());
                gradient += weight * r * jac;
            }
            for (int j = count; j < 4; ++j) {
                normal(j, j) = 1.0;
            }
            for (int j = 0; j < count; ++j) {
                normal(j, j) *= 1.0 + 1e-6;
            }
            cv::Vec4d delta;
            if (!cv::solve(normal, -gradient, delta, cv::DECOMP_CHOLESKY)) {
                return;
            }
            for (int j = 0; j < count; ++j) {
                params[j] += delta[j];
            }
            if (std::fabs(delta[0]) + std::fabs(delta[1]) + std::fabs(delta[2]) +
                    std::fabs(delta[3]) < 1e-9) {
                break;
            }
        }
    }
    const double focal = focal0 * std::exp(params[3]);
    const Vec3 w{params[0], params[1], params[2]};
    if (!std::isfinite(focal) || focal < kLeastFocal * longSide || focal > kMostFocal * longSide ||
        focal > kRefineFocalRange * focal0 || focal * kRefineFocalRange < focal0 ||
        !(norm(w) < 0.2)) {
        return;
    }
    room.camera.focal = focal;
    room.up = normalized(rotated(axes0[0], w));
    room.across = normalized(rotated(axes0[1], w));
    room.depth = normalized(rotated(axes0[2], w));
}

}  // namespace

std::optional<Vec3> vanishingPointOf(const std::vector<LineSegment>& segments) {
    if (segments.size() < 2) {
        return std::nullopt;
    }
    // Work around the segments' centre and at their scale, so that the
    // homogeneous sums stay well conditioned for any picture size.
    double mx = 0.0, my = 0.0, total = 0.0;
    for (const LineSegment& s : segments) {
        mx += s.a.x + s.b.x;
        my += s.a.y + s.b.y;
    }
    mx /= 2.0 * static_cast<double>(segments.size());
    my /= 2.0 * static_cast<double>(segments.size());
    double scale = 0.0;
    for (const LineSegment& s : segments) {
        scale = std::max({scale, std::fabs(s.a.x - mx), std::fabs(s.a.y - my),
                          std::fabs(s.b.x - mx), std::fabs(s.b.y - my)});
    }
    if (scale == 0.0) {
        return std::nullopt;
    }
    cv::Matx33d sum = cv::Matx33d::zeros();
    for (const LineSegment& s : segments) {
        const PhotoPoint a{(s.a.x - mx) / scale, (s.a.y - my) / scale};
        const PhotoPoint b{(s.b.x - mx) / scale, (s.b.y - my) / scale};
        Vec3 line = lineThrough(a, b);
        const double n = std::hypot(line.x, line.y);
        if (n == 0.0) {
            continue;
        }
        line = (1.0 / n) * line;
        const double w = s.length();
        total += w;
        const cv::Vec3d l(line.x, line.y, line.z);
        sum += w * (l * l.t());
    }
    if (total == 0.0) {
        return std::nullopt;
    }
    cv::Mat values, vectors;
    cv::eigen(cv::Mat(sum), values, vectors);
    // eigen sorts the values in descending order: the last row is the point.
    const Vec3 p{vectors.at<double>(2, 0), vectors.at<double>(2, 1), vectors.at<double>(2, 2)};
    return normalized({scale * p.x + mx * p.z, scale * p.y + my * p.z, p.z});
}

double angleToVanishingPoint(const LineSegment& segment, Vec3 point) {
    const Pointing p = pointingOf(segment, point);
    if (p.lengths == 0.0) {
        return 0.0;
    }
    return std::acos(std::min(1.0, std::fabs(p.wx * p.dx + p.wy * p.dy) / p.lengths));
}

std::optional<double> focalFromOrthogonalPair(PhotoPoint a, PhotoPoint b, PhotoPoint centre) {
    const double f2 = -((a.x - centre.x) * (b.x - centre.x) + (a.y - centre.y) * (b.y - centre.y));
    if (!(f2 > 0.0)) {
        return std::nullopt;
    }
    return std::sqrt(f2);
}

std::optional<double> focalFromOrthogonalDirections(Vec3 a, Vec3 b, Vec3 c, PhotoPoint centre) {
    const std::optional<PhotoPoint> points[3] = {finitePoint(a), finitePoint(b), finitePoint(c)};
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (points[i] && points[j]) {
                if (const auto f = focalFromOrthogonalPair(*points[i], *points[j], centre)) {
                    sum += *f;
                    ++count;
                }
            }
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return sum / count;
}

int directionOfSegment(const RoomDirections& directions, const LineSegment& segment,
                       double tolerance) {
    const Vec3 axes[3] = {directions.up, directions.across, directions.depth};
    int best = -1;
    double bestAngle = tolerance;
    for (int k = 0; k < 3; ++k) {
        const double angle = angleToVanishingPoint(segment, directions.camera.imageOf(axes[k]));
        if (angle < bestAngle) {
            bestAngle = angle;
            best = k;
        }
    }
    return best;
}

std::optional<RoomDirections> findRoomDirections(const std::vector<LineSegment>& segments,
                                                 int width, int height) {
    std::optional<RoomDirections> room = voteRoomDirections(segments, width, height);
    if (room) {
        *room = refineRoomDirections(segments, *room, width, height);
    }
    return room;
}

RoomDirections refineRoomDirections(const std::vector<LineSegment>& segments,
                                    const RoomDirections& voted, int width, int height) {
    RoomDirections room = voted;
    refineFrame(segments, room, std::max(width, height));
    return room;
}

std::optional<RoomDirections> voteRoomDirections(const std::vector<LineSegment>& segments,
                                                 int width, int height) {
    double total = 0.0;
    for (const LineSegment& s : segments) {
        total += s.length();
    }
    if (segments.size() < 2 * kLeastVoters || total <= 0.0) {
        return std::nullopt;
    }
    const double longSide = std::max(width, height);
    const auto seenEnough = [&](const std::optional<Vote>& vote, const std::vector<bool>& used) {
        if (!vote || vote->support < kLeastSupport * total ||
            vote->support < kLeastSupportLength * std::max(width, height)) {
            return false;
        }
        std::size_t voters = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            voters += !used[i] && angleToVanishingPoint(segments[i], vote->point) < kInlierAngle;
        }
        return voters >= kLeastVoters;
    };
    std::mt19937 random(kVoteSeed);
    std::vector<bool> used(segments.size(), false);
    std::vector<std::size_t> steep, all;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const LineSegment& s = segments[i];
        const double fromVertical = std::atan2(std::fabs(s.b.x - s.a.x), std::fabs(s.b.y - s.a.y));
        if (fromVertical < kVerticalCone) {
            steep.push_back(i);
        }
        all.push_back(i);
    }
    const std::optional<Vote> vertical = voteVanishingPoint(segments, used, steep, random);
    const bool verticalSeen = seenEnough(vertical, used);
    if (verticalSeen) {
        markInliers(segments, vertical->point, used);
    }
    std::vector<std::size_t> rest;
    for (std::size_t i : all) {
        if (!used[i]) {
            rest.push_back(i);
        }
    }
    const std::optional<Vote> first = voteVanishingPoint(segments, used, rest, random);
    if (!seenEnough(first, used)) {
        return std::nullopt;
    }
    std::vector<bool> usedSecond = used;
    markInliers(segments, first->point, usedSecond);
    rest.clear();
    for (std::size_t i : all) {
        if (!usedSecond[i]) {
            rest.push_back(i);
        }
    }
    const std::optional<Vote> second = voteVanishingPoint(segments, usedSecond, rest, random);
    const bool secondSeen = seenEnough(second, usedSecond);
    if (!verticalSeen && !secondSeen) {
        return std::nullopt;
    }

    RoomDirections room;
    room.camera.centre = {width / 2.0, height / 2.0};
    room.camera.focal = kTypicalFocal * longSide;
    room.seen = 1 + (verticalSeen ? 1 : 0) + (secondSeen ? 1 : 0);
    if (verticalSeen && secondSeen) {
        if (const auto f = focalFromOrthogonalDirections(vertical->point, first->point,
                                                         second->point, room.camera.centre)) {
            if (*f >= kLeastFocal * longSide && *f <= kMostFocal * longSide) {
                room.camera.focal = *f;
                room.focalMeasured = true;
            }
        }
    } else if (secondSeen) {
        // Two horizontal directions without the vertical: their pair alone.
        const auto a = finitePoint(first->point);
        const auto b = finitePoint(second->point);
        if (a && b) {
            if (const auto f = focalFromOrthogonalPair(*a, *b, room.camera.centre)) {
                if (*f >= kLeastFocal * longSide && *f <= kMostFocal * longSide) {
                    room.camera.focal = *f;
                    room.focalMeasured = true;
                }
            }
        }
    }
    const Camera& camera = room.camera;
    Vec3 up{0.0, -1.0, 0.0};
    if (verticalSeen) {
        up = directionOf(camera, vertical->point);
    } else {
        // The vertical from the two horizontals, which are perpendicular to it.
        up = normalized(cross(directionOf(camera, first->point), directionOf(camera, second->point)));
    }
    if (up.y > 0.0) {
        up = -1.0 * up;
    }
    // The strongest horizontal direction, made perpendicular to up; the third
    // completes the frame (its vanishing point need not have been seen).
    Vec3 h1 = directionOf(camera, first->point);
    h1 = normalized(h1 - dot(h1, up) * up);
    Vec3 h2 = normalized(cross(up, h1));
    if (h1.z < 0.0) {
        h1 = -1.0 * h1;
    }
    if (h2.z < 0.0) {
        h2 = -1.0 * h2;
    }
    // The vote for the vertical may have found a horizontal direction (a
    // photo with many steep lines of a wall seen from aside): up is the one of
    // the three that lies closest to the picture's vertical.
    if (std::fabs(h1.y) > std::fabs(up.y) || std::fabs(h2.y) > std::fabs(up.y)) {
        Vec3& steepest = std::fabs(h1.y) > std::fabs(h2.y) ? h1 : h2;
        std::swap(steepest, up);
        if (up.y > 0.0) {
            up = -1.0 * up;
        }
        if (h1.z < 0.0) {
            h1 = -1.0 * h1;
        }
        if (h2.z < 0.0) {
            h2 = -1.0 * h2;
        }
    }
    // Depth is the one the camera looks along the most.
    Vec3 depth = h1;
    Vec3 across = h2;
    if (std::fabs(h2.z) > std::fabs(h1.z)) {
        depth = h2;
        across = h1;
    }
    if (dot(across, {1.0, 0.0, 0.0}) < 0.0) {
        across = -1.0 * across;
    }
    room.up = up;
    room.across = across;
    room.depth = depth;
    return room;
}

std::optional<PhotoQuad> squareOnPlane(const Camera& camera, Vec3 origin, Vec3 u, Vec3 v,
                                       double side) {
    const Vec3 corners[4] = {origin, origin + side * u, origin + side * u + side * v,
                             origin + side * v};
    PhotoQuad quad;
    for (int i = 0; i < 4; ++i) {
        if (!(corners[i].z > 1e-6)) {
            return std::nullopt;
        }
        quad[i] = camera.project(corners[i]);
    }
    return quad;
}

std::optional<PhotoQuad> quadFromVanishingPoints(const Camera& camera, Vec3 vanishingU,
                                                 Vec3 vanishingV, PhotoPoint corner,
                                                 double distance, double side) {
    Vec3 u = directionOf(camera, vanishingU);
    Vec3 v = directionOf(camera, vanishingV);
    // directionOf keeps the homogeneous sign; the caller's sign decides.
    if (vanishingU.z < 0.0) {
        u = -1.0 * u;
    }
    if (vanishingV.z < 0.0) {
        v = -1.0 * v;
    }
    return squareOnPlane(camera, distance * camera.rayThrough(corner), u, v, side);
}
