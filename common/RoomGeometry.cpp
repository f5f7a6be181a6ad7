/*
 * Reads, writes and measures a room's camera geometry: a pinhole camera with focal length, centre
 * and photo rectangle in pixels, plus surfaces that may each be placed as a plane in camera space.
 * toJson and fromJson map it to a versioned JSON file in the room directory. pointOnPlane and
 * pixelArea cast the ray through a pixel onto a plane. measureSurfaces combines them with
 * per-surface masks to sum areas and extents in the geometry's units.
 */
#include "common/RoomGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/Image.h"

namespace room_geometry {

namespace {

using nlohmann::json;

// Written into every file; fromJson refuses any other format number.
constexpr int kFormat = 1;
// A geometry file is small: a few hundred bytes a surface.
constexpr std::uint64_t kMaxGeometryBytes = 1u << 20;
// fromJson refuses a longer surfaces array.
constexpr int kMaxSurfaces = 100;

json vec(const Vec& v) { return json::array({v[0], v[1], v[2]}); }

bool finite(const Vec& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Exactly three JSON numbers, all finite; out may be partly written when false is returned.
bool readVec(const json& value, Vec& out) {
    if (!value.is_array() || value.size() != 3) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number()) {
            return false;
        }
        out[i] = value[i].get<double>();
    }
    return finite(out);
}

bool readNumber(const json& object, const char* name, double& out) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number()) {
        return false;
    }
    out = found->get<double>();
    return std::isfinite(out);
}

// Only integers from 0 to 1000000 are taken, so the width, height, format and surface indices read
// through it are never negative.
bool readInt(const json& object, const char* name, int& out) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer()) {
        return false;
    }
    const long long value = found->get<long long>();
    if (value < 0 || value > 1000000) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

bool isKind(const std::string& kind) {
    return kind == "wall" || kind == "floor" || kind == "ceiling" || kind == "other";
}

}  // namespace

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec scaled(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double length(const Vec& a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero.
Vec unit(const Vec& a) {
    const double n = length(a);
    return n > 0.0 ? scaled(a, 1.0 / n) : a;
}

// Searches by the index field, not list position: the first match wins, and null means no surface
// has that index.
const SurfacePlane* Geometry::surface(int index) const {
    for (const SurfacePlane& plane : surfaces) {
        if (plane.index == index) {
            return &plane;
        }
    }
    return nullptr;
}

SurfacePlane* Geometry::surface(int index) {
    return const_cast<SurfacePlane*>(static_cast<const Geometry&>(*this).surface(index));
}

// The ray from the camera through pixel (x, y), in pixel units with z at the focal length. It is
// not normalised.
Vec rayThrough(const Geometry& geometry, double x, double y) {
    return {x - geometry.centreX, y - geometry.centreY, geometry.focal};
}

std::optional<Vec> pointOnPlane(const Geometry& geometry, const SurfacePlane& plane, double x,
                                double y) {
    if (!plane.placed) {
        return std::nullopt;
    }
    const Vec ray = rayThrough(geometry, x, y);
    // The plane holds the points p with normal . p = distance. E.g. normal (0,0,1), distance 2 and
    // ray (1,0,4) give along 4 and the point (0.5,0,2). A parallel, receding or NaN ray fails the
    // test.
    const double along = dot(plane.normal, ray);
    if (!(along > 1e-12)) {
        return std::nullopt;
    }
    return scaled(ray, plane.distance / along);
}

// The pixel's solid angle is focal / |r|^3; the plane, at distance
// t = d |r| / (n . r) along the ray and tilted by cos = (n . r) / |r|,
// receives t^2 * angle / cos = d^2 * focal / (n . r)^3.
double pixelArea(const Geometry& geometry, const SurfacePlane& plane, double x, double y) {
    if (!plane.placed) {
        return 0.0;
    }
    const double along = dot(plane.normal, rayThrough(geometry, x, y));
    if (!(along > 1e-12)) {
        return 0.0;
    }
    return plane.distance * plane.distance * geometry.focal / (along * along * along);
}

std::string toJson(const Geometry& geometry) {
    json surfaces = json::array();
    for (const SurfacePlane& plane : geometry.surfaces) {
        // An unplaced surface is written with a null normal and no plane fields, which fromJson
        // reads back as unplaced.
        json entry = {{"index", plane.index}, {"kind", plane.kind}};
        if (plane.placed) {
            entry["normal"] = vec(plane.normal);
            entry["distance"] = plane.distance;
            entry["axis_u"] = vec(plane.axisU);
            entry["axis_v"] = vec(plane.axisV);
            entry["origin"] = vec(plane.origin);
        } else {
            entry["normal"] = nullptr;
        }
        surfaces.push_back(std::move(entry));
    }
    json document = {
        {"format", kFormat},
        {"width", geometry.width},
        {"height", geometry.height},
        {"focal", geometry.focal},
        {"centre", json::array({geometry.centreX, geometry.centreY})},
        {"photo", json::array({geometry.photoX, geometry.photoY, geometry.photoWidth,
                               geometry.photoHeight})},
        {"up", vec(geometry.up)},
        {"scale", geometry.hasScale() ? "metres" : "unknown"},
        {"metres_per_unit", geometry.hasScale() ? json(geometry.metresPerUnit) : json(nullptr)},
        {"scale_from", geometry.scaleSource.empty() ? json(nullptr) : json(geometry.scaleSource)},
        {"surfaces", std::move(surfaces)},
    };
    return document.dump(1, '\t') + "\n";
}

std::optional<Geometry> fromJson(const std::string& text, std::string& why) {
    // Parsing without exceptions: a syntax error gives a discarded value instead.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        why = "not JSON";
        return std::nullopt;
    }
    Geometry geometry;
    int format = 0;
    if (!readInt(document, "format", format) || format != kFormat) {
        why = "an unknown format";
        return std::nullopt;
    }
    const auto centre = document.find("centre");
    const auto photo = document.find("photo");
    const auto up = document.find("up");
    // The checks stop at the first failure, and focal must be positive. For the photo, only its
    // being a four-element array is checked here; its entries are checked below.
    if (!readInt(document, "width", geometry.width) ||
        !readInt(document, "height", geometry.height) ||
        !readNumber(document, "focal", geometry.focal) || !(geometry.focal > 0.0) ||
        centre == document.end() || !centre->is_array() || centre->size() != 2 ||
        !(*centre)[0].is_number() || !(*centre)[1].is_number() || photo == document.end() ||
        !photo->is_array() || photo->size() != 4 || up == document.end() ||
        !readVec(*up, geometry.up)) {
        why = "no camera";
        return std::nullopt;
    }
    geometry.centreX = (*centre)[0].get<double>();
    geometry.centreY = (*centre)[1].get<double>();
    int* const rect[4] = {&geometry.photoX, &geometry.photoY, &geometry.photoWidth,
                          &geometry.photoHeight};
    for (std::size_t i = 0; i < 4; ++i) {
        // Unlike the fields read through readInt, photo entries may be negative, so the rectangle
        // can start outside the picture.
        if (!(*photo)[i].is_number_integer()) {
            why = "no photo rectangle";
            return std::nullopt;
        }
        *rect[i] = (*photo)[i].get<int>();
    }
    const auto scale = document.find("metres_per_unit");
    // A missing, non-finite or non-positive scale leaves metresPerUnit at Geometry's default
    // instead of refusing the file.
    if (scale != document.end() && scale->is_number()) {
        const double value = scale->get<double>();
        if (std::isfinite(value) && value > 0.0) {
            geometry.metresPerUnit = value;
        }
    }
    const auto source = document.find("scale_from");
    if (source != document.end() && source->is_string()) {
        geometry.scaleSource = source->get<std::string>();
    }
    const auto surfaces = document.find("surfaces");
    if (surfaces == document.end() || !surfaces->is_array() ||
        surfaces->size() > static_cast<std::size_t>(kMaxSurfaces)) {
        why = "no surfaces";
        return std::nullopt;
    }
    for (const json& entry : *surfaces) {
        SurfacePlane plane;
        // find is called only on an object; for anything else kind becomes entry.end() and the
        // check below refuses the entry.
        const auto kind = entry.is_object() ? entry.find("kind") : entry.end();
        if (!entry.is_object() || !readInt(entry, "index", plane.index) ||
            kind == entry.end() || !kind->is_string() || !isKind(kind->get<std::string>())) {
            why = "a bad surface";
            return std::nullopt;
        }
        plane.kind = kind->get<std::string>();
        const auto normal = entry.find("normal");
        // A surface becomes placed only with a non-null normal, and then it needs a positive
        // distance, both axes and the origin.
        if (normal != entry.end() && !normal->is_null()) {
            const auto axisU = entry.find("axis_u");
            const auto axisV = entry.find("axis_v");
            const auto origin = entry.find("origin");
            if (!readVec(*normal, plane.normal) ||
                !readNumber(entry, "distance", plane.distance) || !(plane.distance > 0.0) ||
                axisU == entry.end() || !readVec(*axisU, plane.axisU) || axisV == entry.end() ||
                !readVec(*axisV, plane.axisV) || origin == entry.end() ||
                !readVec(*origin, plane.origin)) {
                why = "a bad plane";
                return std::nullopt;
            }
            plane.placed = true;
        }
        // Duplicate indices are not refused, and surface() then returns the first one.
        geometry.surfaces.push_back(plane);
    }
    return geometry;
}

std::optional<Geometry> readGeometry(const std::string& roomDirectory, std::string& why) {
    why.clear();
    const std::string path = roomDirectory + "/" + kFileName;
    // When somethingAt finds nothing, the result is nullopt with why left empty, unlike every
    // failure below.
    if (!somethingAt(path)) {
        return std::nullopt;
    }
    std::string text;
    if (!readWholeFile(path, text, kMaxGeometryBytes)) {
        why = "cannot read " + path;
        return std::nullopt;
    }
    std::optional<Geometry> geometry = fromJson(text, why);
    if (!geometry) {
        // why becomes the path, " holds ", then fromJson's reason, e.g. "... holds an unknown
        // format".
        why = path + " holds " + why;
    }
    return geometry;
}

bool writeGeometry(const std::string& roomDirectory, const Geometry& geometry) {
    return replaceFile(roomDirectory + "/" + kFileName, toJson(geometry));
}

std::optional<double> heightInUnits(const Geometry& geometry) {
    const SurfacePlane* floor = nullptr;
    const SurfacePlane* ceiling = nullptr;
    for (const SurfacePlane& plane : geometry.surfaces) {
        if (!plane.placed) {
            continue;
        }
        // Only the first placed floor and the first placed ceiling count.
        if (plane.kind == "floor" && floor == nullptr) {
            floor = &plane;
        } else if (plane.kind == "ceiling" && ceiling == nullptr) {
            ceiling = &plane;
        }
    }
    if (floor == nullptr || ceiling == nullptr) {
        return std::nullopt;
    }
    // Each distance is measured from the camera along its own normal, so with opposite normals the
    // sum is the floor-to-ceiling gap, e.g. 1.2 + 1.5 = 2.7 units.
    return floor->distance + ceiling->distance;
}

bool isSensibleLength(const GivenLength& length) {
    const double dx = length.x2 - length.x1;
    const double dy = length.y2 - length.y1;
    // The metres must be finite, positive and at most kLongestLength, and the drawn segment at
    // least kShortestSegment long in picture coordinates.
    return std::isfinite(length.metres) && length.metres > 0.0 &&
           length.metres <= kLongestLength && std::isfinite(dx) && std::isfinite(dy) &&
           std::hypot(dx, dy) >= kShortestSegment;
}

std::optional<double> scaleFromLength(const Geometry& geometry, const SurfacePlane& plane,
                                      const GivenLength& length) {
    const std::optional<Vec> a = pointOnPlane(geometry, plane, length.x1, length.y1);
    const std::optional<Vec> b = pointOnPlane(geometry, plane, length.x2, length.y2);
    if (!a || !b) {
        return std::nullopt;
    }
    // Qualified because the parameter named length hides the function. E.g. 2 metres across 4
    // units gives 0.5 metres per unit.
    const double units = room_geometry::length(minus(*a, *b));
    if (!(units > 0.0) || !std::isfinite(units)) {
        return std::nullopt;
    }
    const double scale = length.metres / units;
    if (!std::isfinite(scale) || !(scale > 0.0)) {
        return std::nullopt;
    }
    return scale;
}

std::vector<SurfaceMeasure> measureSurfaces(const Geometry& geometry,
                                            const std::vector<const Image*>& masks,
                                            const Image* exclude) {
    const int width = geometry.width;
    const int height = geometry.height;
    // Only a one-channel image of exactly the geometry's size counts; an unusable exclude is
    // silently ignored.
    const auto usable = [&](const Image* image) {
        return image != nullptr && image->getDepth() == 1 &&
               static_cast<int>(image->getWidth()) == width &&
               static_cast<int>(image->getHeight()) == height;
    };
    if (!usable(exclude)) {
        exclude = nullptr;
    }
    std::vector<SurfaceMeasure> measures;
    const int x0 = std::max(0, geometry.photoX);
    const int y0 = std::max(0, geometry.photoY);
    // x1 and y1 are the inclusive last pixels of the photo rectangle clipped to the picture. An
    // empty intersection makes the loops run zero times.
    const int x1 = std::min(width, geometry.photoX + geometry.photoWidth) - 1;
    const int y1 = std::min(height, geometry.photoY + geometry.photoHeight) - 1;
    // The coverage of the surfaces numbered above the one measured.
    std::vector<float> front(static_cast<std::size_t>(width) * height, 0.0f);
    // Masks go from the highest index down, so front holds the summed coverage of every
    // higher-numbered usable mask, and those surfaces keep their pixels first.
    for (std::size_t i = masks.size(); i-- > 0;) {
        if (!usable(masks[i])) {
            continue;
        }
        SurfaceMeasure measure;
        measure.index = static_cast<int>(i);
        const SurfacePlane* plane = geometry.surface(measure.index);
        measure.placed = plane != nullptr && plane->placed;
        double minU = std::numeric_limits<double>::infinity();
        double maxU = -minU;
        double minV = minU;
        double maxV = -minU;
        const std::uint8_t* mask = masks[i]->getData();
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * width + x;
                if (mask[at] == 0) {
                    continue;
                }
                // Any covered pixel on the clipped rectangle's border marks the surface as cut,
                // even when the surface is unplaced.
                if (x == x0 || x == x1 || y == y0 || y == y1) {
                    measure.cutByPhotoEdge = true;
                }
                if (!measure.placed) {
                    continue;
                }
                const double cell = pixelArea(geometry, *plane, x, y);
                const double coverage = mask[at] / 255.0;
                // Coverage is limited to what the surfaces in front leave. E.g. coverage 0.8 over
                // front 0.5 owns 0.5, and over front 1.2 owns 0.
                double owned = std::max(0.0, std::min(coverage, 1.0 - front[at]));
                if (exclude != nullptr) {
                    owned *= 1.0 - exclude->getData()[at] / 255.0;
                }
                // faceArea counts the whole face including the parts hidden by others; area counts
                // only the owned part, further reduced by exclude.
                measure.faceArea += coverage * cell;
                measure.area += owned * cell;
                if (const std::optional<Vec> point = pointOnPlane(geometry, *plane, x, y)) {
                    const Vec local = minus(*point, plane->origin);
                    const double u = dot(local, plane->axisU);
                    const double v = dot(local, plane->axisV);
                    minU = std::min(minU, u);
                    maxU = std::max(maxU, u);
                    minV = std::min(minV, v);
                    maxV = std::max(maxV, v);
                }
            }
        }
        // When no pixel landed on the plane, minU is still infinity and width and height are left
        // as they were.
        if (maxU >= minU) {
            measure.width = maxU - minU;
            measure.height = maxV - minV;
        }
        // front is updated over the whole picture after the measure, so a mask never hides itself.
        for (std::size_t at = 0; at < front.size(); ++at) {
            front[at] += mask[at] / 255.0f;
        }
        measures.push_back(measure);
    }
    // Restores increasing index order; unusable masks have no entry.
    std::reverse(measures.begin(), measures.end());
    return measures;
}

}  // namespace room_geometry
