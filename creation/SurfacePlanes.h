#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Export.h"
#include "common/RoomGeometry.h"
#include "creation/Curve.h"
#include "creation/PhotoGeometry.h"

class Image;

// The planes of a room's surfaces in the camera's frame, from the photo's
// vanishing directions and each surface's perspective quadrilateral, and the
// room's scale (common/RoomGeometry.h). Raster points throughout.

// The camera and the room's directions as the photo's lines give them; the
// focal length must have been measured, never assumed.
struct RoomCamera {
    double focal = 0.0;
    PhotoPoint centre;
    Vec3 up{0.0, -1.0, 0.0};
    Vec3 across{1.0, 0.0, 0.0};
    Vec3 depth{0.0, 0.0, 1.0};
};

// One surface as the create request gives it: its outline and, unless it
// takes paints only, its quadrilateral (a rectangle on the surface).
struct SurfaceOutline {
    PhotoPolygon outline;
    std::optional<PhotoQuad> quad;
};

// The room's camera from its picture on the raster (RGB) within the photo's
// rectangle; none when the photo's lines give no focal length.
std::optional<RoomCamera> findRoomCamera(const Image& picture, int photoX, int photoY,
                                         int photoWidth, int photoHeight);

// The camera with the focal length that the quadrilaterals (rectangles on
// their surfaces) agree on, where they agree with the lines' within 15 %:
// their two vanishing points are orthogonal directions. The lines' camera
// when none gives one.
RoomCamera refineFocal(const RoomCamera& camera, const std::vector<SurfaceOutline>& surfaces);

// Places each surface: its plane's direction from its quadrilateral's two
// vanishing points (a plane within a few degrees of level or upright, or of a
// wall of the room, is taken as exactly that), then its distance through the
// edges it shares with a surface already placed, starting from the floor
// (its distance is the room's unit), else from the largest surface. Surfaces
// without a quadrilateral or unreached stay unplaced. The scale comes from
// `length` when given (and sensible), else from a ceiling height of
// kDefaultCeilingHeight where a floor and a ceiling are placed.
room_geometry::Geometry placeSurfaces(const RoomCamera& camera, int width, int height,
                                      int photoX, int photoY, int photoWidth, int photoHeight,
                                      const std::vector<SurfaceOutline>& surfaces,
                                      const std::optional<room_geometry::GivenLength>& length);

// The surfaces of a create request's curves (clipped outlines as given).
std::vector<SurfaceOutline> surfaceOutlines(const CurveList& surfaces, const CurveList& quads);

// Why a length was refused by setRoomLength.
namespace length_refusal {
inline constexpr const char* kLength = "length";      // 0, negative, NaN, absurd
inline constexpr const char* kGeometry = "geometry";  // no focal length, no plane there
inline constexpr const char* kRoom = "room";          // no such room
inline constexpr const char* kFailed = "failed";      // the file cannot be written
}  // namespace length_refusal

// Sets the scale of the room in roomDirectory from a length on its picture:
// the plane is that of the surface under the segment's middle (its masks).
// Nullptr when done (metresPerUnit set), else the reason; `message` says it
// for a person.
ROOMTINT_EXPORT const char* setRoomLength(const std::string& roomDirectory,
                                          const room_geometry::GivenLength& length,
                                          double& metresPerUnit, std::string& message);

// Writes the geometry of a room just built in roomDirectory from its picture
// and the request's curves (and the request's optional child
// <length x1 y1 x2 y2 metres />, in raster pixels). Writes nothing, and says
// nothing, when the photo's lines give no focal length: the room then has no
// scale, as every room built before.
void writeBuiltRoomGeometry(const std::string& roomDirectory, const char* requestText,
                            const CurveList& surfaces, const CurveList& quads);
