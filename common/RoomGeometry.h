#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Image;

// A room in metres: the camera that took its photo and the plane of each
// surface, kept in "geometry.json" beside the room's other files. Written by
// the creation engine when a room is built (creation/SurfacePlanes.h) and
// when a length is set; read by the simulation engine (materials at their
// real size, quantities). A room without the file has no scale.
//
// Frames: raster points are in the pixels of the room raster (pixel (x, y)
// stands at (x, y)); the camera's frame has x to the right, y down and z
// forward, and the camera sees raster point c + focal * (X / Z, Y / Z) of a
// point (X, Y, Z), c being the principal point. Planes are kept in the room's
// own unit (the camera's height above the floor when the floor is seen);
// metresPerUnit turns it into metres once a length fixes the scale.
namespace room_geometry {

using Vec = std::array<double, 3>;

inline constexpr const char* kFileName = "geometry.json";
// The floor-to-ceiling height assumed where the photo shows both.
inline constexpr double kDefaultCeilingHeight = 2.5;
// Lengths a person may give, in metres, and the shortest segment, in raster pixels.
inline constexpr double kLongestLength = 100.0;
inline constexpr double kShortestSegment = 4.0;

inline constexpr const char* kScaleFromCeiling = "ceiling-height";
inline constexpr const char* kScaleFromLength = "length";

double dot(const Vec& a, const Vec& b);
Vec cross(const Vec& a, const Vec& b);
Vec scaled(const Vec& a, double s);
Vec minus(const Vec& a, const Vec& b);
double length(const Vec& a);
Vec unit(const Vec& a);

// One surface: its kind ("wall", "floor", "ceiling", "other") and, when
// placed, its plane {X : normal . X = distance} (distance > 0: the camera
// is on the side the normal points away from), the texture's axes in the
// plane (u along the surface's quadrilateral's first side, v along its
// last, both unit and orthogonal) and the plane point under the
// quadrilateral's first corner.
struct SurfacePlane {
    int index = 0;
    std::string kind = "other";
    bool placed = false;
    Vec normal{0.0, 0.0, 1.0};
    double distance = 0.0;
    Vec axisU{1.0, 0.0, 0.0};
    Vec axisV{0.0, 1.0, 0.0};
    Vec origin{0.0, 0.0, 0.0};
};

struct Geometry {
    int width = 0;  // the room raster
    int height = 0;
    double focal = 0.0;  // raster pixels
    double centreX = 0.0;
    double centreY = 0.0;
    // The photo's rectangle on the raster: its first column and row, its size.
    int photoX = 0;
    int photoY = 0;
    int photoWidth = 0;
    int photoHeight = 0;
    Vec up{0.0, -1.0, 0.0};  // the room's up in the camera's frame
    double metresPerUnit = 0.0;  // 0: no scale
    std::string scaleSource;     // kScaleFromCeiling, kScaleFromLength or empty
    std::vector<SurfacePlane> surfaces;

    bool hasScale() const { return metresPerUnit > 0.0; }
    const SurfacePlane* surface(int index) const;
    SurfacePlane* surface(int index);
};

// The ray (not of unit length) through raster point (x, y).
Vec rayThrough(const Geometry& geometry, double x, double y);
// The point of the plane seen at raster point (x, y), in the room's unit;
// none when the plane is not placed or not seen there (behind the camera).
std::optional<Vec> pointOnPlane(const Geometry& geometry, const SurfacePlane& plane, double x,
                                double y);
// The area of the plane that the raster pixel at (x, y) covers, in square
// units; 0 where the plane is not seen.
double pixelArea(const Geometry& geometry, const SurfacePlane& plane, double x, double y);

// The file's text, and the geometry read from it (none with the reason).
std::string toJson(const Geometry& geometry);
std::optional<Geometry> fromJson(const std::string& text, std::string& why);
// The geometry of the room directory: none with `why` empty when it has no
// file, none with the reason when the file cannot be read.
std::optional<Geometry> readGeometry(const std::string& roomDirectory, std::string& why);
// Replaces the room's file whole; whether it was done.
bool writeGeometry(const std::string& roomDirectory, const Geometry& geometry);

// The floor-to-ceiling height in the room's unit: the distances of the first
// placed floor and ceiling; none without both.
std::optional<double> heightInUnits(const Geometry& geometry);

// A length given on the photo: a segment between two raster points and its
// length in metres.
struct GivenLength {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    double metres = 0.0;
};
// Whether a length may be taken: finite, above 0, at most kLongestLength, on a
// segment of at least kShortestSegment pixels.
bool isSensibleLength(const GivenLength& length);
// The room's metres per unit from a length along the plane of `plane`; none
// when an end is not seen on the plane or the segment has no length there.
std::optional<double> scaleFromLength(const Geometry& geometry, const SurfacePlane& plane,
                                      const GivenLength& length);

// What a surface measures on the photo, in square units and units (times
// metresPerUnit, squared for areas, for metres).
struct SurfaceMeasure {
    int index = 0;
    bool placed = false;
    double faceArea = 0.0;  // its mask within the photo
    double area = 0.0;      // less the keep-areas and the surfaces in front of it
    double width = 0.0;     // the extent seen along the texture's u axis (level on a wall)
    double height = 0.0;    // the extent seen along its v axis (upright on a wall)
    bool cutByPhotoEdge = false;
};
// Masks: one per surface index (null where there is none), one channel, the
// raster's size; exclude may be null. Pixels count by their mask's coverage;
// a pixel goes to the highest-numbered surface that covers it.
std::vector<SurfaceMeasure> measureSurfaces(const Geometry& geometry,
                                            const std::vector<const Image*>& masks,
                                            const Image* exclude);

}  // namespace room_geometry
