#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Export.h"
#include "creation/PhotoGeometry.h"

// The surface finder: proposes a room's surfaces from its photo (walls,
// floor and ceiling, each with its outline through whatever stands in front
// of it and its perspective quadrilateral), the surface under a point, the
// quadrilateral of any outline, the outline of an object in a box and
// outlines that follow the photo's edges. It only proposes: nothing here
// writes a room.
//
// The photo is given once, upright (its EXIF turn applied), as RGB; it is
// worked at kWorkSide pixels on its long side at most. Every point in and out
// is in the given photo's own pixels: x to the right, y down, origin at the
// top-left corner of the top-left pixel. Nothing here prints.

enum class SurfaceKind { kWall, kFloor, kCeiling, kOther };

struct SuggestedSurface {
    SurfaceKind kind = SurfaceKind::kOther;
    PhotoPolygon outline;           // closed, first point not repeated, >= 3 points
    std::optional<PhotoQuad> quad;  // the create request's meaning
    std::optional<PhotoPoint> at;   // the point asked about, for surfacesAt
    double score = 0.0;             // 0 to 1
};

struct Suggestion {
    int width = 0;
    int height = 0;
    // One entry per surface found, or per point asked (none where no surface
    // holds it).
    std::vector<std::optional<SuggestedSurface>> surfaces;
    std::vector<PhotoPolygon> keepAreas;
};

// The suggestion as JSON: {"width": W, "height": H, "surfaces": [{"kind":
// "wall", "outline": [[x, y], ...], "quad": [[x, y] x 4] or null, "at": [x,
// y] (only when set), "score": s} or null, ...], "keepAreas": [{"outline":
// [...]}, ...]}, numbers with at most two decimals.
ROOMTINT_EXPORT std::string suggestionJson(const Suggestion& suggestion);
ROOMTINT_EXPORT const char* surfaceKindName(SurfaceKind kind);
// "wall", "floor", "ceiling" or "other"; none for another text.
ROOMTINT_EXPORT std::optional<SurfaceKind> surfaceKindNamed(const std::string& name);

class ROOMTINT_EXPORT SurfaceFinder {
public:
    // The long side of the picture worked, in pixels.
    static constexpr int kWorkSide = 800;

    SurfaceFinder();
    ~SurfaceFinder();
    SurfaceFinder(const SurfaceFinder&) = delete;
    SurfaceFinder& operator=(const SurfaceFinder&) = delete;

    // Takes the photo: width x height RGB pixels (3 bytes each, rows packed)
    // that show a photo of photoWidth x photoHeight pixels (the same or
    // larger: a photo decoded at a reduced size), in whose pixels every point
    // is given and answered. False for an empty picture or photo, which then
    // answers nothing.
    bool setPhoto(const std::uint8_t* rgb, int width, int height, int photoWidth,
                  int photoHeight);
    int photoWidth() const;
    int photoHeight() const;

    // The room's walls, floor and ceiling; none found in a photo without a
    // room's straight lines. `progress`, when given, gets 0 to 1.
    Suggestion findSurfaces(const std::function<void(double)>& progress = {});
    // For each point in order, the surface that holds it; none outside the
    // photo or where no room was found.
    Suggestion surfacesAt(const std::vector<PhotoPoint>& points);
    // The perspective quadrilateral of a surface of that kind and outline
    // (a wall's sides vertical, its rows level; a one-metre square as far as
    // the photo tells); none when the photo shows no perspective.
    std::optional<PhotoQuad> fitQuad(const PhotoPolygon& outline, SurfaceKind kind);
    // The outline of the object in the box; empty when none stands out.
    PhotoPolygon outlineInBox(double x, double y, double width, double height);
    // Live-wire: prepares paths from a placed point, then gives the path to a
    // point along the strongest edges (simplified to few points on request);
    // none when nothing is prepared.
    bool prepareEdgePath(PhotoPoint from);
    std::optional<PhotoPolygon> edgePathTo(PhotoPoint to, bool simplify) const;

private:
    struct Analysis;
    std::unique_ptr<Analysis> analysis;
};
