#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "creation/LineSegments.h"
#include "creation/PhotoGeometry.h"
#include "creation/VanishingDirections.h"

// The room as a box around the camera: the faces of a box aligned with the
// room's directions (RoomDirections), placed by scoring hypotheses against
// the photo's line segments: the box's edges should lie on segments of their
// direction, and each segment should lie on a face that holds its direction.
// Distances are in metres from the camera, the camera standing
// kCameraHeight above the floor; points are in the pixels of the picture the
// segments come from.

enum class RoomFace { kLeftWall, kBackWall, kRightWall, kFloor, kCeiling };
constexpr int kRoomFaces = 5;

// The camera's height above the floor assumed to put the box in metres.
constexpr double kCameraHeight = 1.5;

struct RoomBox {
    // Distances from the camera to each face's plane, along -across, depth,
    // across, -up and up.
    std::array<double, kRoomFaces> distance{2.0, 4.0, 2.0, kCameraHeight, 1.2};
};

struct RoomLayout {
    RoomDirections directions;
    RoomBox box;
    int width = 0;
    int height = 0;
    // How well each face's edges lie on the photo's segments, 0 to 1.
    std::array<double, kRoomFaces> confidence{};
};

// The best box for the segments of a width x height picture seen along
// `directions`. `progress`, when given, is called with 0 to 1 as the search
// goes on.
RoomLayout findRoomLayout(const std::vector<LineSegment>& segments,
                          const RoomDirections& directions, int width, int height,
                          const std::function<void(double)>& progress = {});

// The box fitted again, from `start`'s own, for refined directions: a local
// search (the fine rounds of findRoomLayout) that keeps the box found.
RoomLayout refitRoomLayout(const RoomLayout& start, const std::vector<LineSegment>& segments,
                           const RoomDirections& directions);

// The face whose plane a ray through p meets first.
RoomFace faceAt(const RoomLayout& layout, PhotoPoint p);
// The face's outline on the picture: its rectangle in the box, cut at the
// camera and at the picture's edges (convex); empty when it is not seen.
PhotoPolygon faceOutline(const RoomLayout& layout, RoomFace face);
// A one-metre square on the face's plane, around the point of the plane seen
// at `near` (a photo point inside the face): point 0 at the top left as the
// photo shows it, point 1 top right, 2 bottom right, 3 bottom left (on the
// floor, top is away from the camera; on the ceiling, towards it). None when
// the square cannot be put in front of the camera.
std::optional<PhotoQuad> faceQuad(const RoomLayout& layout, RoomFace face, PhotoPoint near);
// The axes of the face's texture in the camera's frame: u to the right and
// v down as the photo shows the face.
void faceAxes(const RoomDirections& directions, RoomFace face, Vec3& u, Vec3& v);
