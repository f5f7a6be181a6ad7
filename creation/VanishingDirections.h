#pragma once

#include <optional>
#include <vector>

#include "creation/LineSegments.h"
#include "creation/PhotoGeometry.h"

// The vanishing directions of a box-shaped room: the vertical and the two
// horizontal directions of its walls, found by voting among the photo's line
// segments, and the camera that sees them. All points are in the pixels of
// the picture the segments come from; vanishing points are homogeneous
// (Vec3, third coordinate 0 at infinity) so that parallel lines in the
// picture need no special case.

// The vanishing point of segments that meet at one point (least squares over
// their lines, each weighted by its length), as a unit homogeneous vector;
// none for fewer than two segments.
std::optional<Vec3> vanishingPointOf(const std::vector<LineSegment>& segments);
// The angle in radians between a segment and the line from its middle to a
// homogeneous vanishing point (0 when the segment points straight at it).
double angleToVanishingPoint(const LineSegment& segment, Vec3 vanishingPoint);

// The focal length, in pixels, of a camera whose principal point is `centre`
// and which sees two orthogonal directions at the finite vanishing points a
// and b: f^2 = -(a - centre) . (b - centre). None when that is not positive
// (the points cannot be images of orthogonal directions).
std::optional<double> focalFromOrthogonalPair(PhotoPoint a, PhotoPoint b, PhotoPoint centre);
// The same from three mutually orthogonal directions: the mean of the pairs
// that give one (a vanishing point at infinity gives none with any other).
std::optional<double> focalFromOrthogonalDirections(Vec3 a, Vec3 b, Vec3 c, PhotoPoint centre);

// The room's frame seen by the camera: unit directions in the camera's frame,
// `up` pointing up in the room, `across` along the wall that faces the camera
// most (pointing to the right of the picture), `depth` away from the camera.
struct RoomDirections {
    Camera camera;
    Vec3 up{0.0, -1.0, 0.0};
    Vec3 across{1.0, 0.0, 0.0};
    Vec3 depth{0.0, 0.0, 1.0};
    // How many of the three directions the segments show (2 or 3), and
    // whether the focal length was measured from them (three seen, at finite
    // points) rather than assumed (kTypicalFocal).
    int seen = 0;
    bool focalMeasured = false;
};

// A phone's main camera (about 26 mm for the 35 mm format): focal length
// in units of the picture's long side, assumed when the photo cannot tell.
constexpr double kTypicalFocal = 0.75;

// The segment's direction among the room's: 0 up, 1 across, 2 depth; -1 for
// none within `tolerance` radians.
int directionOfSegment(const RoomDirections& directions, const LineSegment& segment,
                       double tolerance);

// The room's directions from the segments of a width x height picture; none
// when the segments show fewer than two directions (a blank picture, a
// close-up without straight edges). The voted directions, refined.
std::optional<RoomDirections> findRoomDirections(const std::vector<LineSegment>& segments,
                                                 int width, int height);
// The directions as voted, each vanishing point from its own segments (the
// vertical made exact, the horizontals made square to it).
std::optional<RoomDirections> voteRoomDirections(const std::vector<LineSegment>& segments,
                                                 int width, int height);
// The voted frame turned (and its focal length changed, when measured) so
// that the segments of all three directions together point at their
// vanishing points best: a least-squares fit of the whole frame, much closer
// to the truth than each point voted alone. The frame as given when too few
// segments fit or the fit runs away.
RoomDirections refineRoomDirections(const std::vector<LineSegment>& segments,
                                    const RoomDirections& voted, int width, int height);

// The perspective quadrilateral of a square of `side` on a plane: corner 0
// at `origin` (camera frame), corner 1 at origin + side * u, corner 2 at
// origin + side * (u + v), corner 3 at origin + side * v; none when a corner
// is not in front of the camera.
std::optional<PhotoQuad> squareOnPlane(const Camera& camera, Vec3 origin, Vec3 u, Vec3 v,
                                       double side);
// The quadrilateral of a plane from its two vanishing points (homogeneous):
// a square with its first corner on the ray through `corner`, at distance
// `distance` along that ray, u and v the directions of the two vanishing
// points (a finite one taken on its side in front of the camera, one at
// infinity with its sign as given). None when a corner lies behind the
// camera.
std::optional<PhotoQuad> quadFromVanishingPoints(const Camera& camera, Vec3 vanishingU,
                                                 Vec3 vanishingV, PhotoPoint corner,
                                                 double distance, double side);
