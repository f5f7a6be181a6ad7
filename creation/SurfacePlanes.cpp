/*
 * Builds a room's 3D surface geometry from its photo and its surface outlines, and later rescales
 * that geometry from a measured length. writeBuiltRoomGeometry reads the picture and the photo's
 * rectangle and calls findRoomCamera to get the camera from the photo's line segments.
 * surfaceOutlines turns the curve lists into outlines and quadrilaterals, and refineFocal adjusts
 * the focal length using those quadrilaterals. placeSurfaces then orients each plane, fixes one
 * root plane at distance 1 and spreads distances outward through points that outlines share,
 * before setting metres per unit from a given length or the ceiling height. setRoomLength reads a
 * written geometry back, finds the surface under a line through the room's masks, and rewrites the
 * scale.
 */
#include "creation/SurfacePlanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "common/FacadeGuard.h"
#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/NumberText.h"
#include "common/RoomLayout.h"
#include "common/XMLObject.h"
#include "creation/LineSegments.h"
#include "creation/VanishingDirections.h"

namespace {

namespace rg = room_geometry;

// Segments shorter than this share of the photo's long side are left out,
// as the surface finder does.
constexpr double kLeastSegment = 0.025;
// A plane within this angle of level, upright or a wall of the room is taken
// as exactly that.
const double kSnapCos = std::cos(15.0 * M_PI / 180.0);
// The sine bound tests how close a normal is to level: a normal within 15 degrees of level belongs
// to a plane within 15 degrees of upright.
const double kSnapSin = std::sin(15.0 * M_PI / 180.0);
// Two planes within this angle of each other meet nowhere useful.
const double kParallelCos = std::cos(10.0 * M_PI / 180.0);
// A quadrilateral's focal length within this share of the lines' is taken
// as a measure of the same camera.
constexpr double kFocalAgreement = 0.15;
// An outline point this close (raster pixels) to another outline lies on both.
constexpr double kSharedDistance = 2.5;

rg::Vec toVec(Vec3 v) { return {v.x, v.y, v.z}; }

// Example: with centre (400, 300) and focal 800, the point (500, 300) gives the ray (100, 0, 800).
rg::Vec rayTo(const RoomCamera& camera, PhotoPoint p) {
    return {p.x - camera.centre.x, p.y - camera.centre.y, camera.focal};
}

// The direction, in the camera's frame, of the room's line seen from a to b
// that vanishes at the homogeneous point vp.
std::optional<rg::Vec> directionOf(const RoomCamera& camera, PhotoPoint a, PhotoPoint b,
                                   Vec3 vp) {
    // Back-projects the vanishing point through the camera: each pixel coordinate minus the
    // principal point times z, with the focal length as depth. A point at infinity (z = 0) gives a
    // direction parallel to the image plane.
    rg::Vec w = {vp.x - camera.centre.x * vp.z, vp.y - camera.centre.y * vp.z,
                 camera.focal * vp.z};
    // The negated test also rejects a NaN length, which a degenerate vanishing point can produce.
    if (!(rg::length(w) > 0.0)) {
        return std::nullopt;
    }
    const rg::Vec ra = rayTo(camera, a);
    const rg::Vec rb = rayTo(camera, b);
    // A homogeneous point has no sign. Both cross products are normals of the plane through the
    // camera and the seen line, so when they disagree, w points from b back toward a and is turned
    // round to run from a to b.
    if (rg::dot(rg::cross(ra, w), rg::cross(ra, rb)) < 0.0) {
        w = rg::scaled(w, -1.0);
    }
    return rg::unit(w);
}

// The vanishing point of the lines a0-a1 and b0-b1, scaled to unit length.
Vec3 meeting(PhotoPoint a0, PhotoPoint a1, PhotoPoint b0, PhotoPoint b1) {
    // Crossing the two lines gives their intersection. Normalizing keeps a nearly parallel pair,
    // whose z is close to 0, finite instead of huge.
    const Vec3 p = cross(lineThrough(a0, a1), lineThrough(b0, b1));
    return normalized(p);
}

double distanceToSegment(PhotoPoint p, PhotoPoint a, PhotoPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // A zero-length segment gives t = 0, so the distance is to a. Clamping t moves the nearest
    // point to the segment's end when the projection falls outside it.
    double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The photo's edges on the raster: outline sides along them are where the
// photo cuts a surface, not where it meets another.
struct PhotoEdges {
    // Raster coordinates of the photo's borders. A pixel's centre is at its integer coordinate, so
    // each border lies half a pixel outside the outermost pixel centres.
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    bool along(PhotoPoint a, PhotoPoint b) const {
        // A side counts as lying along the border only when both of its ends are within 2 raster
        // pixels of the same border.
        constexpr double kNear = 2.0;
        const auto near = [](double v, double edge) { return std::fabs(v - edge) < kNear; };
        return (near(a.x, left) && near(b.x, left)) || (near(a.x, right) && near(b.x, right)) ||
               (near(a.y, top) && near(b.y, top)) || (near(a.y, bottom) && near(b.y, bottom));
    }
};

PhotoEdges edgesOf(const rg::Geometry& geometry) {
    // Example: photoX 10 and photoWidth 100 give left 9.5 and right 109.5.
    return {geometry.photoX - 0.5, geometry.photoY - 0.5,
            geometry.photoX + geometry.photoWidth - 0.5,
            geometry.photoY + geometry.photoHeight - 0.5};
}

double distanceToOutline(PhotoPoint p, const PhotoPolygon& outline, const PhotoEdges& edges) {
    double best = INFINITY;
    // The modulo closes the outline from its last point back to its first. When every side runs
    // along the photo's border, best stays infinite, so the point is never counted as shared.
    for (std::size_t k = 0; k < outline.size(); ++k) {
        const PhotoPoint a = outline[k];
        const PhotoPoint b = outline[(k + 1) % outline.size()];
        if (!edges.along(a, b)) {
            best = std::min(best, distanceToSegment(p, a, b));
        }
    }
    return best;
}

// The points of either outline that lie on the other (sides along the
// photo's edges left out).
std::vector<PhotoPoint> sharedPoints(const PhotoPolygon& a, const PhotoPolygon& b,
                                     const PhotoEdges& edges) {
    // A point close to both outlines can be added once from each side. Callers count these entries
    // as votes, so duplicates weigh more.
    std::vector<PhotoPoint> shared;
    for (const PhotoPoint& p : a) {
        if (distanceToOutline(p, b, edges) < kSharedDistance) {
            shared.push_back(p);
        }
    }
    for (const PhotoPoint& p : b) {
        if (distanceToOutline(p, a, edges) < kSharedDistance) {
            shared.push_back(p);
        }
    }
    return shared;
}

// The plane's direction and texture axes from the quadrilateral; false when
// its sides give no plane.
bool orientPlane(const RoomCamera& camera, const PhotoQuad& q, rg::SurfacePlane& plane) {
    // The quadrilateral's sides q0-q1 and q3-q2 run along the texture's u direction, and q0-q3 and
    // q1-q2 along v. Each pair meets at its own vanishing point.
    const Vec3 vpU = meeting(q[0], q[1], q[3], q[2]);
    const Vec3 vpV = meeting(q[0], q[3], q[1], q[2]);
    const std::optional<rg::Vec> du = directionOf(camera, q[0], q[1], vpU);
    const std::optional<rg::Vec> dv = directionOf(camera, q[0], q[3], vpV);
    if (!du || !dv) {
        return false;
    }
    // The normal is the cross product of the two 3D side directions. It is nearly zero when those
    // directions are parallel in the room.
    rg::Vec n = rg::cross(*du, *dv);
    if (!(rg::length(n) > 1e-6)) {
        return false;
    }
    n = rg::unit(n);
    const rg::Vec up = toVec(camera.up);
    const double level = rg::dot(n, up);
    // A normal within 15 degrees of up becomes exactly plus or minus up, making the plane level. A
    // normal within 15 degrees of level loses its vertical part and then snaps to a flattened room
    // direction (across or depth) if it lies within 15 degrees of one.
    if (std::fabs(level) > kSnapCos) {
        n = rg::scaled(up, level > 0.0 ? 1.0 : -1.0);
    } else if (std::fabs(level) < kSnapSin) {
        n = rg::unit(rg::minus(n, rg::scaled(up, level)));
        for (const Vec3 wall : {camera.across, camera.depth}) {
            rg::Vec w = toVec(wall);
            w = rg::unit(rg::minus(w, rg::scaled(up, rg::dot(w, up))));
            const double c = rg::dot(n, w);
            if (std::fabs(c) > kSnapCos) {
                n = rg::scaled(w, c > 0.0 ? 1.0 : -1.0);
            }
        }
    }
    // The camera looks at the plane's side the normal points away from.
    const PhotoPoint middle{(q[0].x + q[1].x + q[2].x + q[3].x) / 4.0,
                            (q[0].y + q[1].y + q[2].y + q[3].y) / 4.0};
    // Example: the ray to a floor below the camera points downward, so the normal is turned to
    // point down, its dot with up becomes -1, and the plane is named a floor.
    if (rg::dot(n, rayTo(camera, middle)) < 0.0) {
        n = rg::scaled(n, -1.0);
    }
    const double upright = rg::dot(n, up);
    // The 1e-9 tolerances only hold for normals that were snapped above. A tilted plane that was
    // not snapped is therefore named "other".
    if (std::fabs(upright) > 1.0 - 1e-9) {
        plane.kind = upright < 0.0 ? "floor" : "ceiling";
    } else if (std::fabs(upright) < 1e-9) {
        plane.kind = "wall";
    } else {
        plane.kind = "other";
    }
    rg::Vec u;
    // For a wall, u is the cross product of up and the normal, so it is level and texture rows
    // stay horizontal. For any other plane, u is the u side direction with its normal part
    // removed.
    if (plane.kind == "wall") {
        u = rg::unit(rg::cross(up, n));
    } else {
        u = rg::unit(rg::minus(*du, rg::scaled(n, rg::dot(*du, n))));
    }
    // These flips make u and v run the same way as the quadrilateral's sides q0→q1 and q0→q3.
    if (rg::dot(u, *du) < 0.0) {
        u = rg::scaled(u, -1.0);
    }
    rg::Vec v = rg::unit(rg::cross(n, u));
    if (rg::dot(v, *dv) < 0.0) {
        v = rg::scaled(v, -1.0);
    }
    plane.normal = n;
    plane.axisU = u;
    plane.axisV = v;
    return true;
}

double outlineArea(const PhotoPolygon& outline) {
    // signedArea2 is divided by 2, and the absolute value makes the result independent of the
    // outline's winding. An outline with fewer than three points has no area.
    return outline.size() >= 3 ? std::fabs(signedArea2(outline)) / 2.0 : 0.0;
}

double median(std::vector<double> values) {
    // Each caller here passes at least one value: the spread test requires two, refineFocal
    // returns early when it has none, and the placing loop only takes the median of a list longer
    // than its previous best.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}


// The distances that the points shared with placed surfaces give a plane of
// direction `normal` through them.
std::vector<double> sharedDistances(const rg::Geometry& geometry,
                                    const std::vector<SurfaceOutline>& surfaces, std::size_t j,
                                    const rg::Vec& normal) {
    std::vector<double> distances;
    // Surface i is skipped when it is surface j itself, when it is not yet placed, or when it lies
    // within 10 degrees of parallel to the candidate direction. Each shared point is lifted onto
    // i's plane, and its dot with the normal gives the offset of a plane through it.
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        const rg::SurfacePlane& known = geometry.surfaces[i];
        if (i == j || !known.placed || std::fabs(rg::dot(known.normal, normal)) > kParallelCos) {
            continue;
        }
        for (const PhotoPoint& p : sharedPoints(surfaces[i].outline, surfaces[j].outline, edgesOf(geometry))) {
            const std::optional<rg::Vec> point = rg::pointOnPlane(geometry, known, p.x, p.y);
            const double d = point ? rg::dot(normal, *point) : 0.0;
            // Only positive, finite offsets are kept. A plane whose normal points away from the
            // camera lies at a positive distance along that normal.
            if (d > 0.0 && std::isfinite(d)) {
                distances.push_back(d);
            }
        }
    }
    return distances;
}

// Places one surface without a quadrilateral: among level (floor, ceiling)
// and the room's walls, the direction that the camera sees its whole outline
// on and along which the points it shares with placed surfaces agree best
// (within a tenth). False when none does.
bool placeWithoutQuad(const RoomCamera& camera, const std::vector<SurfaceOutline>& surfaces,
                      rg::Geometry& geometry, std::vector<bool>& oriented) {
    const rg::Vec up = toVec(camera.up);
    // There are six candidates: plus and minus up, and plus and minus each of the across and depth
    // directions flattened onto the level plane.
    std::vector<rg::Vec> candidates = {up, rg::scaled(up, -1.0)};
    for (const Vec3 wall : {camera.across, camera.depth}) {
        rg::Vec w = toVec(wall);
        w = rg::unit(rg::minus(w, rg::scaled(up, rg::dot(w, up))));
        candidates.push_back(w);
        candidates.push_back(rg::scaled(w, -1.0));
    }
    // Starting the best spread at 0.1 means a direction is accepted only when its distances spread
    // less than a tenth of their median. Example: 2.0, 2.05 and 2.1 give 0.1 / 2.05 ≈ 0.049, which
    // is accepted.
    double bestSpread = 0.1;
    std::optional<std::size_t> bestSurface;
    rg::Vec bestNormal{};
    double bestDistance = 0.0;
    for (std::size_t j = 0; j < surfaces.size(); ++j) {
        if (oriented[j] || surfaces[j].outline.size() < 3) {
            continue;
        }
        for (const rg::Vec& normal : candidates) {
            bool facing = true;
            for (const PhotoPoint& p : surfaces[j].outline) {
                // Points outside the photo, allowing a one-pixel margin, are not tested. Every
                // point inside must be seen from the side the normal points away from, which is
                // orientPlane's convention.
                const bool inPhoto = p.x >= geometry.photoX - 1 && p.y >= geometry.photoY - 1 &&
                                     p.x <= geometry.photoX + geometry.photoWidth &&
                                     p.y <= geometry.photoY + geometry.photoHeight;
                facing = facing && (!inPhoto || rg::dot(normal, rayTo(camera, p)) > 0.0);
            }
            const std::vector<double> distances =
                facing ? sharedDistances(geometry, surfaces, j, normal) : std::vector<double>{};
            // At least two distances are needed for the spread to say anything.
            if (distances.size() < 2) {
                continue;
            }
            const double middle = median(distances);
            const auto [low, high] = std::minmax_element(distances.begin(), distances.end());
            const double spread = (*high - *low) / middle;
            if (spread < bestSpread) {
                bestSpread = spread;
                bestSurface = j;
                bestNormal = normal;
                bestDistance = middle;
            }
        }
    }
    if (!bestSurface) {
        return false;
    }
    rg::SurfacePlane& plane = geometry.surfaces[*bestSurface];
    const double level = rg::dot(bestNormal, up);
    // Every candidate is exactly plus or minus up, or level, so level is -1, 1 or 0, and the 0.5
    // thresholds only tell those cases apart.
    plane.kind = level < -0.5 ? "floor" : level > 0.5 ? "ceiling" : "wall";
    plane.normal = bestNormal;
    plane.distance = bestDistance;
    // A level plane takes its u axis from the flattened across direction. A wall takes u from the
    // cross product of up and its normal, which keeps its rows level.
    plane.axisU = std::fabs(level) > 0.5 ? rg::unit(rg::minus(toVec(camera.across),
                                                              rg::scaled(up, rg::dot(toVec(camera.across), up))))
                                         : rg::unit(rg::cross(up, bestNormal));
    plane.axisV = rg::unit(rg::cross(bestNormal, plane.axisU));
    plane.placed = true;
    // Marking the surface as oriented stops this function from choosing it again.
    oriented[*bestSurface] = true;
    return true;
}


// Places one surface that lies in the plane of a placed one (a splashback on
// its wall): parallel to it and sharing at least two of its points. False
// when there is none.
bool placeInPlane(const std::vector<SurfaceOutline>& surfaces, rg::Geometry& geometry,
                  const std::vector<bool>& oriented) {
    for (std::size_t j = 0; j < surfaces.size(); ++j) {
        rg::SurfacePlane& target = geometry.surfaces[j];
        // Only surfaces with a direction from their quadrilateral but no placement are considered.
        // The main loop skips nearly parallel pairs, so this is where a surface coplanar with a
        // placed one gets placed.
        if (!oriented[j] || target.placed) {
            continue;
        }
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            const rg::SurfacePlane& known = geometry.surfaces[i];
            if (known.placed && rg::dot(known.normal, target.normal) > kParallelCos &&
                sharedPoints(surfaces[i].outline, surfaces[j].outline, edgesOf(geometry)).size() >= 2) {
                // The target takes the known plane's normal and distance exactly. Its u and v axes
                // stay as orientPlane set them.
                target.distance = known.distance;
                target.normal = known.normal;
                target.placed = true;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Each quadrilateral's sides are taken as perpendicular in the room, so its two finite vanishing
// points give a focal length relative to the principal point.
RoomCamera refineFocal(const RoomCamera& camera, const std::vector<SurfaceOutline>& surfaces) {
    std::vector<double> focals;
    for (const SurfaceOutline& surface : surfaces) {
        if (!surface.quad) {
            continue;
        }
        const PhotoQuad& q = *surface.quad;
        const std::optional<PhotoPoint> a = finitePoint(meeting(q[0], q[1], q[3], q[2]));
        const std::optional<PhotoPoint> b = finitePoint(meeting(q[0], q[3], q[1], q[2]));
        if (!a || !b) {
            continue;
        }
        if (const std::optional<double> focal = focalFromOrthogonalPair(*a, *b, camera.centre)) {
            // Only focal lengths within 15% of the current one are kept. Example: with a focal of
            // 1000, 1100 is kept (ratio 0.1) and 1200 is dropped.
            if (std::fabs(*focal / camera.focal - 1.0) < kFocalAgreement) {
                focals.push_back(*focal);
            }
        }
    }
    if (focals.empty()) {
        return camera;
    }
    RoomCamera refined = camera;
    refined.focal = median(focals);
    // The room's directions seen at the same vanishing points by the new camera.
    for (Vec3* direction : {&refined.up, &refined.across, &refined.depth}) {
        const Vec3 old = *direction;
        // Projects each room direction to its vanishing point with the old focal length, then
        // back-projects it with the new one. The vanishing points stay where they are, and the
        // sign keeps each direction on the side of its old one.
        const Vec3 vp{camera.focal * old.x + camera.centre.x * old.z,
                      camera.focal * old.y + camera.centre.y * old.z, old.z};
        Vec3 seen = normalized({vp.x - camera.centre.x * vp.z, vp.y - camera.centre.y * vp.z,
                                refined.focal * vp.z});
        if (dot(seen, old) < 0.0) {
            seen = -1.0 * seen;
        }
        *direction = seen;
    }
    return refined;
}

std::optional<RoomCamera> findRoomCamera(const Image& picture, int photoX, int photoY,
                                         int photoWidth, int photoHeight) {
    const int width = static_cast<int>(picture.getWidth());
    const int height = static_cast<int>(picture.getHeight());
    // The picture must be RGB, and the photo rectangle must be at least 16 by 16 pixels and lie
    // inside the picture.
    if (picture.getDepth() != 3 || photoWidth < 16 || photoHeight < 16 || photoX < 0 ||
        photoY < 0 || photoX + photoWidth > width || photoY + photoHeight > height) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(photoWidth) * photoHeight);
    for (int y = 0; y < photoHeight; ++y) {
        const std::uint8_t* row =
            picture.getData() + (static_cast<std::size_t>(y + photoY) * width + photoX) * 3;
        for (int x = 0; x < photoWidth; ++x) {
            const std::uint8_t* p = row + 3 * x;
            grey[static_cast<std::size_t>(y) * photoWidth + x] =
                static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
        }
    }
    const double longSide = std::max(photoWidth, photoHeight);
    // Example: for a photo whose long side is 800 pixels, segments shorter than 20 pixels are left
    // out.
    const std::vector<LineSegment> segments =
        detectLineSegments(grey.data(), photoWidth, photoHeight, kLeastSegment * longSide);
    const std::optional<RoomDirections> directions =
        findRoomDirections(segments, photoWidth, photoHeight);
    // A camera whose focal length was not measured from the lines is refused, because every later
    // step depends on it.
    if (!directions || !directions->focalMeasured) {
        return std::nullopt;
    }
    RoomCamera camera;
    camera.focal = directions->camera.focal;
    // The worked picture's pixel i has its centre at i + 0.5; raster pixel
    // photoX + i stands at photoX + i.
    camera.centre = {directions->camera.centre.x + photoX - 0.5,
                     directions->camera.centre.y + photoY - 0.5};
    camera.up = directions->up;
    camera.across = directions->across;
    camera.depth = directions->depth;
    return camera;
}

rg::Geometry placeSurfaces(const RoomCamera& camera, int width, int height, int photoX,
                           int photoY, int photoWidth, int photoHeight,
                           const std::vector<SurfaceOutline>& surfaces,
                           const std::optional<rg::GivenLength>& length) {
    // The geometry keeps the whole raster's size, the photo's rectangle within it and the camera's
    // intrinsics, so outline points can be mapped onto planes.
    rg::Geometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.focal = camera.focal;
    geometry.centreX = camera.centre.x;
    geometry.centreY = camera.centre.y;
    geometry.photoX = photoX;
    geometry.photoY = photoY;
    geometry.photoWidth = photoWidth;
    geometry.photoHeight = photoHeight;
    geometry.up = toVec(camera.up);

    const std::size_t n = surfaces.size();
    std::vector<bool> oriented(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        rg::SurfacePlane plane;
        plane.index = static_cast<int>(i);
        // A surface without a quadrilateral, or with fewer than three outline points, starts
        // unoriented. Only placeWithoutQuad can give it a direction later.
        if (surfaces[i].quad && surfaces[i].outline.size() >= 3) {
            oriented[i] = orientPlane(camera, *surfaces[i].quad, plane);
            if (!oriented[i]) {
                plane.kind = "other";
            }
        }
        geometry.surfaces.push_back(plane);
    }

    // The first placed surface: the largest floor, else the largest surface.
    std::optional<std::size_t> root;
    // The first pass considers floors only and the second considers any oriented surface. Because
    // best starts at 0, a zero-area outline is never the root.
    for (const bool floorsOnly : {true, false}) {
        double best = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double area = outlineArea(surfaces[i].outline);
            if (oriented[i] && (!floorsOnly || geometry.surfaces[i].kind == "floor") &&
                area > best) {
                best = area;
                root = i;
            }
        }
        if (root) {
            break;
        }
    }
    if (root) {
        // Putting the root at distance 1 sets the geometry's unit of length. Every other distance
        // is relative to it until metresPerUnit converts to metres.
        geometry.surfaces[*root].distance = 1.0;
        geometry.surfaces[*root].placed = true;
        // Each round places the unplaced surface that shares the most points
        // with a placed one, through those points.
        for (;;) {
            std::size_t bestCount = 0;
            std::size_t bestSurface = 0;
            double bestDistance = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                if (!oriented[j] || geometry.surfaces[j].placed) {
                    continue;
                }
                const rg::SurfacePlane& target = geometry.surfaces[j];
                for (std::size_t i = 0; i < n; ++i) {
                    const rg::SurfacePlane& known = geometry.surfaces[i];
                    if (!known.placed ||
                        std::fabs(rg::dot(known.normal, target.normal)) > kParallelCos) {
                        continue;
                    }
                    std::vector<double> distances;
                    for (const PhotoPoint& p :
                         sharedPoints(surfaces[i].outline, surfaces[j].outline, edgesOf(geometry))) {
                        const std::optional<rg::Vec> point =
                            rg::pointOnPlane(geometry, known, p.x, p.y);
                        const double d = point ? rg::dot(target.normal, *point) : 0.0;
                        if (d > 0.0 && std::isfinite(d)) {
                            distances.push_back(d);
                        }
                    }
                    if (distances.size() > bestCount) {
                        bestCount = distances.size();
                        bestSurface = j;
                        bestDistance = median(distances);
                    }
                }
            }
            if (bestCount == 0) {
                // A surface without a quadrilateral (one that takes paints
                // only) takes the room's direction that its shared edges agree on.
                if (!placeWithoutQuad(camera, surfaces, geometry, oriented) &&
                    !placeInPlane(surfaces, geometry, oriented)) {
                    break;
                }
                // A surface placed by either fallback can share points with unplaced ones, so the
                // main search runs again.
                continue;
            }
            geometry.surfaces[bestSurface].distance = bestDistance;
            geometry.surfaces[bestSurface].placed = true;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        rg::SurfacePlane& plane = geometry.surfaces[i];
        if (plane.placed) {
            // Every placed surface has at least three outline points, because only oriented ones
            // are placed, so front() has a point to give. The origin lies under the
            // quadrilateral's first corner when there is one.
            const PhotoPoint corner =
                surfaces[i].quad ? (*surfaces[i].quad)[0] : surfaces[i].outline.front();
            const std::optional<rg::Vec> origin =
                rg::pointOnPlane(geometry, plane, corner.x, corner.y);
            plane.origin = origin ? *origin : rg::Vec{0.0, 0.0, 0.0};
        }
    }

    if (length && rg::isSensibleLength(*length)) {
        const PhotoPoint middle{(length->x1 + length->x2) / 2.0, (length->y1 + length->y2) / 2.0};
        // Surfaces are searched from last to first. Only the first one that contains the line's
        // midpoint is used, and if it is unplaced or gives no scale, no length scale is set.
        for (std::size_t i = n; i-- > 0;) {
            if (surfaces[i].outline.size() >= 3 && containsPoint(surfaces[i].outline, middle)) {
                if (geometry.surfaces[i].placed) {
                    if (const std::optional<double> scale =
                            rg::scaleFromLength(geometry, geometry.surfaces[i], *length)) {
                        geometry.metresPerUnit = *scale;
                        geometry.scaleSource = rg::kScaleFromLength;
                    }
                }
                break;
            }
        }
    }
    if (!geometry.hasScale()) {
        // Without a length, the scale assumes the room has the default ceiling height. Example: a
        // floor-to-ceiling height of 2 units gives kDefaultCeilingHeight / 2 metres per unit.
        if (const std::optional<double> units = rg::heightInUnits(geometry)) {
            geometry.metresPerUnit = rg::kDefaultCeilingHeight / *units;
            geometry.scaleSource = rg::kScaleFromCeiling;
        }
    }
    return geometry;
}

std::vector<SurfaceOutline> surfaceOutlines(const CurveList& surfaces, const CurveList& quads) {
    std::vector<SurfaceOutline> outlines;
    // One entry is made per curve, even a null one (which gives an empty outline), so entry i
    // always matches the plane with index i.
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        SurfaceOutline outline;
        if (surfaces[i]) {
            for (unsigned k = 0; k < surfaces[i]->pointCount(); ++k) {
                float x = 0.0f;
                float y = 0.0f;
                surfaces[i]->getPoint(k, x, y);
                outline.outline.push_back({x, y});
            }
        }
        // The quadrilateral at the same index is used only when it has exactly four points and the
        // surface is not a paint surface. Paint surfaces are therefore placed without a
        // quadrilateral.
        if (i < quads.size() && quads[i] && quads[i]->pointCount() == 4 &&
            !(surfaces[i] && surfaces[i]->isPaint())) {
            PhotoQuad quad;
            for (unsigned k = 0; k < 4; ++k) {
                float x = 0.0f;
                float y = 0.0f;
                quads[i]->getPoint(k, x, y);
                quad[k] = {x, y};
            }
            outline.quad = quad;
        }
        outlines.push_back(std::move(outline));
    }
    return outlines;
}

const char* setRoomLength(const std::string& roomDirectory, const rg::GivenLength& length,
                          double& metresPerUnit, std::string& message) {
    return catchAtTheEdge(length_refusal::kFailed, [&]() -> const char* {
        std::error_code error;
        if (!std::filesystem::is_directory(roomDirectory, error) ||
            !somethingAt(roomDirectory + "/" + room_layout::kPicture)) {
            message = "there is no such room";
            return length_refusal::kRoom;
        }
        if (!rg::isSensibleLength(length)) {
            message = "a length is more than 0 and at most 100 metres, on a line of at least 4 "
                      "pixels";
            return length_refusal::kLength;
        }
        std::string why;
        std::optional<rg::Geometry> geometry = rg::readGeometry(roomDirectory, why);
        if (!geometry) {
            message = why.empty() ? "the room has no geometry: its photo's lines give no focal "
                                    "length, or it was made before rooms had one"
                                  : why;
            return length_refusal::kGeometry;
        }
        // The line's midpoint is rounded to a raster pixel. Masks are then searched from the last
        // surface to the first, and the first one-channel mask that covers the pixel with a
        // non-zero value is taken as the surface under the line.
        const int x = static_cast<int>(std::lround((length.x1 + length.x2) / 2.0));
        const int y = static_cast<int>(std::lround((length.y1 + length.y2) / 2.0));
        const rg::SurfacePlane* under = nullptr;
        if (x >= 0 && y >= 0 && x < geometry->width && y < geometry->height) {
            for (auto plane = geometry->surfaces.rbegin(); plane != geometry->surfaces.rend();
                 ++plane) {
                const FileHolder file = openForReading(
                    roomDirectory + "/" + room_layout::maskFile(plane->index), kMaxPictureFileBytes);
                const std::unique_ptr<Image> mask = file ? readPng(file.get()) : nullptr;
                if (mask && mask->getDepth() == 1 && static_cast<int>(mask->getWidth()) > x &&
                    static_cast<int>(mask->getHeight()) > y &&
                    mask->getData()[static_cast<std::size_t>(y) * mask->getWidth() + x] != 0) {
                    under = &*plane;
                    break;
                }
            }
        }
        const std::optional<double> scale =
            under != nullptr ? rg::scaleFromLength(*geometry, *under, length) : std::nullopt;
        if (!scale) {
            message = "no surface whose plane is known lies under the line";
            return length_refusal::kGeometry;
        }
        // The new scale is written before it is handed back, so metresPerUnit only changes when
        // the write succeeds.
        geometry->metresPerUnit = *scale;
        geometry->scaleSource = rg::kScaleFromLength;
        if (!rg::writeGeometry(roomDirectory, *geometry)) {
            message = "cannot write the room's geometry";
            return length_refusal::kFailed;
        }
        metresPerUnit = *scale;
        return nullptr;
    });
}

void writeBuiltRoomGeometry(const std::string& roomDirectory, const char* requestText,
                            const CurveList& surfaces, const CurveList& quads) {
    catchAtTheEdge([&] {
        // Each failed step below returns without writing, so the room is then left with no new
        // geometry.
        if (surfaces.empty() || !surfaces.front()) {
            return;
        }
        // The scene builder clipped every outline to the photo's rectangle.
        float minX = -1.0f;
        float minY = -1.0f;
        float maxX = -1.0f;
        float maxY = -1.0f;
        // The clip box is read into the -1 defaults before hasClipBox is checked, and only a box
        // that is really there is used.
        surfaces.front()->getClipBox(minX, minY, maxX, maxY);
        if (!surfaces.front()->hasClipBox()) {
            return;
        }
        const FileHolder file =
            openForReading(roomDirectory + "/" + room_layout::kPicture, kMaxPictureFileBytes);
        const std::unique_ptr<Image> picture = file ? readJpeg(file.get()) : nullptr;
        if (!picture) {
            return;
        }
        // The clip box's float corners are truncated to whole raster pixels to give the photo's
        // rectangle.
        const int photoX = static_cast<int>(minX);
        const int photoY = static_cast<int>(minY);
        const int photoWidth = static_cast<int>(maxX - minX);
        const int photoHeight = static_cast<int>(maxY - minY);
        const std::optional<RoomCamera> camera =
            findRoomCamera(*picture, photoX, photoY, photoWidth, photoHeight);
        if (!camera) {
            return;
        }
        std::optional<rg::GivenLength> length;
        XMLObject request;
        // A length is read only from a "length" child of the request. All five attributes are read
        // as they stand, and placeSurfaces only uses the length after isSensibleLength accepts it.
        if (requestText != nullptr && request.loadFromBuffer(requestText)) {
            if (const XMLObject* given = request.findChild("length")) {
                rg::GivenLength value;
                value.x1 = readStandardDecimal(given->getAttribute("x1"));
                value.y1 = readStandardDecimal(given->getAttribute("y1"));
                value.x2 = readStandardDecimal(given->getAttribute("x2"));
                value.y2 = readStandardDecimal(given->getAttribute("y2"));
                value.metres = readStandardDecimal(given->getAttribute("metres"));
                length = value;
            }
        }
        const std::vector<SurfaceOutline> outlines = surfaceOutlines(surfaces, quads);
        // The focal length is refined from the quadrilaterals before placing, so the planes are
        // oriented with the refined camera.
        const rg::Geometry geometry = placeSurfaces(
            refineFocal(*camera, outlines), static_cast<int>(picture->getWidth()), static_cast<int>(picture->getHeight()),
            photoX, photoY, photoWidth, photoHeight, outlines, length);
        rg::writeGeometry(roomDirectory, geometry);
    });
}
