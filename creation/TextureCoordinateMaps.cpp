#include "creation/TextureCoordinateMaps.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/Message.h"
#include "common/OrderedWork.h"
#include "common/RoomLayout.h"
#include "common/UvMapFile.h"
#include "creation/QuadMapper.h"

namespace {

constexpr float kSharedEdgeTolerance = 2.0f;     // pixels
constexpr float kEdgeDirectionTolerance = 0.5f;  // texture units
constexpr float kMapProgress = 20.0f;            // shared by all uv files
constexpr int kQuadValues = 8;

// Formats one warning line (whole numbers only) and prints it on stderr.
template <typename... Args>
void printWarning(const char* format, Args... args) {
    char line[160];
    std::snprintf(line, sizeof line, format, args...);
    printLine(stderr, line);
}

// Whether surface i has a mat curve of at least four points.
bool hasUsableQuad(const CurveList& matCurves, std::size_t i) {
    return i < matCurves.size() && matCurves[i] && matCurves[i]->pointCount() >= 4;
}

void readCorners(const Curve& quad, float corners[kQuadValues]) {
    for (int k = 0; k < kQuadValues; ++k) {
        corners[k] = quad.getValue(k);
    }
}

// A scale-1 mapper on the first four points of quad.
std::unique_ptr<QuadMapper> mapperOf(const Curve& quad) {
    float corners[kQuadValues];
    readCorners(quad, corners);
    auto mapper = std::make_unique<QuadMapper>(1.0f);
    for (int k = 0; k < kQuadValues; ++k) {
        mapper->setCorner(k, corners[k]);
    }
    return mapper;
}

// The edge direction test on a mapper already built from the quadrilateral.
int edgeDirectionIn(QuadMapper& mapper, float xa, float ya, float xb, float yb, float tol) {
    float ua = 0.0f;
    float va = 0.0f;
    float ub = 0.0f;
    float vb = 0.0f;
    mapper.toUnitSquare(xa, ya, ua, va);
    mapper.toUnitSquare(xb, yb, ub, vb);
    const float du = std::fabs(ua - ub);
    const float dv = std::fabs(va - vb);
    if ((du < tol && dv < tol) || (du > tol && dv > tol)) {
        return 0;
    }
    return du < tol ? 1 : -1;
}

bool near(float a, float b) {
    return std::fabs(a - b) < kSharedEdgeTolerance;
}

// The points of a curve by the kSharedEdgeTolerance-wide square cell they lie
// in: the points near() a given point in both coordinates lie in its cell or
// the eight around it, so that looking for them costs about the points found
// rather than every point of the curve. Points with a coordinate that is not
// finite are near nothing and left out.
class PointCells {
public:
    explicit PointCells(const Curve& curve) {
        const unsigned count = curve.pointCount();
        entries.reserve(count);
        for (unsigned k = 0; k < count; ++k) {
            float x = 0.0f;
            float y = 0.0f;
            curve.getPoint(k, x, y);
            if (std::isfinite(x) && std::isfinite(y)) {
                entries.push_back({cellOf(x), cellOf(y), k});
            }
        }
        std::sort(entries.begin(), entries.end());
    }

    // Calls visit(k) for the points k in the nine cells around (x, y), in
    // increasing k within each cell, while visit answers true.
    template <class Visit>
    void visitNear(float x, float y, Visit&& visit) const {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return;
        }
        const long long cx = cellOf(x);
        const long long cy = cellOf(y);
        for (long long column = cx - 1; column <= cx + 1; ++column) {
            for (long long row = cy - 1; row <= cy + 1; ++row) {
                auto at = std::lower_bound(entries.begin(), entries.end(), Entry{column, row, 0});
                for (; at != entries.end() && at->column == column && at->row == row; ++at) {
                    if (!visit(at->index)) {
                        return;
                    }
                }
            }
        }
    }

private:
    struct Entry {
        long long column;
        long long row;
        unsigned index;

        bool operator<(const Entry& other) const {
            return column != other.column ? column < other.column
                   : row != other.row     ? row < other.row
                                          : index < other.index;
        }
    };

    // floor(v / tolerance), held within +-2^40 (values that far apart are
    // never near anything but their equals, which share the cell).
    static long long cellOf(float v) {
        constexpr double kLimit = 1099511627776.0;
        const double cell = std::floor(static_cast<double>(v) / kSharedEdgeTolerance);
        return static_cast<long long>(std::clamp(cell, -kLimit, kLimit));
    }

    std::vector<Entry> entries;
};

// Mean texture coordinate of the points a and b under the mapper.
void meanCoordinate(QuadMapper& mapper, float ax, float ay, float bx, float by, float& u,
                    float& v) {
    float ua = 0.0f;
    float va = 0.0f;
    float ub = 0.0f;
    float vb = 0.0f;
    mapper.toUnitSquare(ax, ay, ua, va);
    mapper.toUnitSquare(bx, by, ub, vb);
    u = (ua + ub) * 0.5f;
    v = (va + vb) * 0.5f;
}

}  // namespace

int edgeDirection(const Curve& quad, float xa, float ya, float xb, float yb, float tol) {
    std::unique_ptr<QuadMapper> mapper = mapperOf(quad);
    return edgeDirectionIn(*mapper, xa, ya, xb, yb, tol);
}

int sharedEdge(const Curve& parent, const Curve& child, const Curve& parentQuad,
               const Curve& childQuad) {
    std::unique_ptr<QuadMapper> parentMapper = mapperOf(parentQuad);
    std::unique_ptr<QuadMapper> childMapper = mapperOf(childQuad);
    const unsigned n = parent.pointCount();
    const unsigned m = child.pointCount();
    const PointCells cells(child);
    int best = -1;
    float bestLength = 0.0f;
    for (unsigned i = 0; i < n; ++i) {
        float kx = 0.0f;
        float ky = 0.0f;
        float kx1 = 0.0f;
        float ky1 = 0.0f;
        parent.getPoint(i, kx, ky);
        parent.getPoint((i + 1) % n, kx1, ky1);
        const int side = edgeDirectionIn(*parentMapper, kx, ky, kx1, ky1, kEdgeDirectionTolerance);
        if (side == 0) {
            continue;
        }
        const float dx = kx - kx1;
        const float dy = ky - ky1;
        const float length = dx * dx + dy * dy;
        if (best != -1 && !(length > bestLength)) {
            continue;
        }
        // A child edge k matches when its ends are near this edge's ends, in
        // the same direction (and then with the same edge direction in its
        // quadrilateral) or reversed. Only child points near (kx, ky) can
        // start a match: point k forwards, point k + 1 reversed.
        bool matched = false;
        cells.visitNear(kx, ky, [&](unsigned j) {
            float lx = 0.0f;
            float ly = 0.0f;
            float lx1 = 0.0f;
            float ly1 = 0.0f;
            child.getPoint(j, lx, ly);
            if (!near(kx, lx) || !near(ky, ly)) {
                return true;
            }
            child.getPoint((j + 1) % m, lx1, ly1);
            if (near(kx1, lx1) && near(ky1, ly1) &&
                edgeDirectionIn(*childMapper, lx, ly, lx1, ly1, kEdgeDirectionTolerance) == side) {
                matched = true;
            }
            child.getPoint((j + m - 1) % m, lx, ly);
            if (near(kx1, lx) && near(ky1, ly)) {
                matched = true;
            }
            return !matched;
        });
        if (matched) {
            best = static_cast<int>(i);
            bestLength = length;
        }
    }
    return best;
}

bool alignToParent(const Curve& parentQuad, Curve& childQuad, float ax, float ay, float bx,
                   float by) {
    std::unique_ptr<QuadMapper> parentMapper = mapperOf(parentQuad);
    std::unique_ptr<QuadMapper> childMapper = mapperOf(childQuad);
    float pu = 0.0f;
    float pv = 0.0f;
    float cu = 0.0f;
    float cv = 0.0f;
    meanCoordinate(*parentMapper, ax, ay, bx, by, pu, pv);
    meanCoordinate(*childMapper, ax, ay, bx, by, cu, cv);
    const float du = cu - pu;
    const float dv = cv - pv;
    const float square[4][2] = {{du, dv}, {du + 1.0f, dv}, {du + 1.0f, dv + 1.0f}, {du, dv + 1.0f}};
    float points[4][2];
    for (int k = 0; k < 4; ++k) {
        childMapper->fromUnitSquare(square[k][0], square[k][1], points[k][0], points[k][1]);
        // A degenerate frame on either side gives no shift to apply: keep the
        // child as drawn rather than write NaNs into it.
        if (!std::isfinite(points[k][0]) || !std::isfinite(points[k][1])) {
            return false;
        }
    }
    for (unsigned k = 0; k < 4; ++k) {
        childQuad.setPoint(k, points[k][0], points[k][1]);
    }
    return true;
}

bool propagateMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves) {
    const std::size_t count = inclusionCurves.size();
    // Surfaces left out count as visited from the start.
    std::vector<bool> visited(count, false);
    for (std::size_t k = 0; k < count; ++k) {
        if (!inclusionCurves[k] || !hasUsableQuad(matCurves, k)) {
            printWarning("propagateMatCurves - Warning - No usable mat curve for surface %d\n",
                         static_cast<int>(k));
            visited[k] = true;
        }
    }
    // The path of surfaces from the current root: each one's unvisited
    // neighbours are taken largest first (equal areas: the later one), and a
    // surface is left once it has none.
    std::vector<std::size_t> path;
    for (;;) {
        const bool hasParent = !path.empty();
        const std::size_t parent = hasParent ? path.back() : 0;
        int best = -1;
        float bestArea = -1.0f;
        for (std::size_t k = 0; k < count; ++k) {
            if (visited[k]) {
                continue;
            }
            const float area = inclusionCurves[k]->area();
            if (!(bestArea <= area)) {
                continue;
            }
            if (hasParent && sharedEdge(*inclusionCurves[parent], *inclusionCurves[k],
                                        *matCurves[parent], *matCurves[k]) == -1) {
                continue;
            }
            best = static_cast<int>(k);
            bestArea = area;
        }
        if (best == -1) {
            if (!hasParent) {
                return true;
            }
            path.pop_back();
            continue;
        }
        const auto chosen = static_cast<std::size_t>(best);
        if (hasParent) {
            const Curve& outline = *inclusionCurves[parent];
            const auto edge = static_cast<unsigned>(sharedEdge(
                outline, *inclusionCurves[chosen], *matCurves[parent], *matCurves[chosen]));
            float ax = 0.0f;
            float ay = 0.0f;
            float bx = 0.0f;
            float by = 0.0f;
            outline.getPoint(edge, ax, ay);
            outline.getPoint((edge + 1) % outline.pointCount(), bx, by);
            if (!alignToParent(*matCurves[parent], *matCurves[chosen], ax, ay, bx, by)) {
                printWarning(
                    "propagateMatCurves - Warning - Can't align surface %d to surface %d\n", best,
                    static_cast<int>(parent));
            }
        }
        visited[chosen] = true;
        path.push_back(chosen);
    }
}

namespace {

// One surface's texture-coordinate map, and the warning line to print
// before it is written (empty for none).
struct SurfaceMap {
    std::string warning;
    std::unique_ptr<FloatArray> grid;  // none: the surface gets no map
};

std::string warningLine(const char* format, int surface) {
    char line[160];
    std::snprintf(line, sizeof line, format, surface);
    return line;
}

// The map of surface i: (u, v) of every pixel of the mask's box that the
// mask covers, (0, 0) elsewhere. None for a missing mask, a paint-only
// surface or one without a usable quadrilateral.
SurfaceMap mapSurface(const Image* maskImage, const CurveList& inclusionCurves,
                      const CurveList& matCurves, std::size_t i) {
    SurfaceMap result;
    const int surface = static_cast<int>(i);
    const bool hasOutline = i < inclusionCurves.size() && inclusionCurves[i];
    if (maskImage == nullptr || (hasOutline && inclusionCurves[i]->isPaint())) {
        return result;
    }
    if (!hasOutline || !hasUsableQuad(matCurves, i)) {
        result.warning =
            warningLine("createUVMaps - Warning - No usable mat curve for surface %d\n", surface);
        return result;
    }
    float corners[kQuadValues];
    readCorners(*matCurves[i], corners);
    if (isDegenerateQuad(corners)) {
        result.warning = warningLine(
            "createUVMaps - Warning - Degenerate quadrilateral for surface %d\n", surface);
    }
    std::unique_ptr<QuadMapper> mapper = mapperOf(*matCurves[i]);

    const Image& mask = *maskImage;
    unsigned xMin = 0;
    unsigned xMax = 0;
    unsigned yMin = 0;
    unsigned yMax = 0;
    mask.getBoundingBox(xMin, xMax, yMin, yMax);
    const bool empty = xMin > xMax || yMin > yMax;
    const unsigned width = empty ? 0 : xMax - xMin + 1;
    const unsigned height = empty ? 0 : yMax - yMin + 1;
    assert(empty || (xMax < mask.getWidth() && yMax < mask.getHeight()));
    result.grid = std::make_unique<FloatArray>(static_cast<int>(xMin), static_cast<int>(yMin),
                                               width, height, 2);
    const uint8_t* bytes = mask.getData();
    const std::size_t depth = mask.getDepth();
    float* out = result.grid->getData();
    for (unsigned row = 0; row < height; ++row) {
        const unsigned y = yMin + row;
        const uint8_t* maskRow = bytes + (std::size_t{y} * mask.getWidth() + xMin) * depth;
        float* outRow = out + std::size_t{row} * width * 2;
        for (unsigned column = 0; column < width; ++column) {
            if (maskRow[column * depth] != 0) {
                mapper->toUnitSquare(static_cast<float>(xMin + column), static_cast<float>(y),
                                     outRow[2 * column], outRow[2 * column + 1]);
            }
        }
    }
    return result;
}

}  // namespace

// The maps are worked out on every core; warnings, files and progress follow
// in surface order.
bool createUVMaps(const std::vector<const Image*>& masks, const CurveList& inclusionCurves,
                  const CurveList& matCurves, const char* dataDir, const char* sceneName,
                  std::vector<float>& scaleList, const std::function<void(float)>& addProgress) {
    for (std::size_t i = 0; i < inclusionCurves.size(); ++i) {
        scaleList.push_back(1.0f);
        scaleList.push_back(1.0f);
    }
    const float progressPerMap =
        masks.empty() ? 0.0f : kMapProgress / static_cast<float>(masks.size());
    OrderedWork<SurfaceMap> maps(masks.size(), [&](std::size_t i) {
        return mapSurface(masks[i], inclusionCurves, matCurves, i);
    });
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const SurfaceMap map = maps.take(i);
        if (!map.warning.empty()) {
            printLine(stderr, map.warning);
        }
        if (!map.grid) {
            continue;
        }
        const std::string path = room_layout::roomDirectory(dataDir != nullptr ? dataDir : "",
                                                            sceneName != nullptr ? sceneName : "") +
                                 "/" + room_layout::uvMapFile(static_cast<int>(i));
        if (!writeUvMap(*map.grid, path.c_str())) {
            return false;
        }
        if (addProgress) {
            addProgress(progressPerMap);
        }
    }
    return true;
}

std::vector<StagedUVMap> stageUVMaps(const std::vector<const Image*>& masks,
                                     const CurveList& inclusionCurves, const CurveList& matCurves,
                                     const char* dataDir, const char* sceneName,
                                     const std::function<bool()>& stopped) {
    std::vector<StagedUVMap> staged;
    const std::string roomDir = room_layout::roomDirectory(dataDir != nullptr ? dataDir : "",
                                                           sceneName != nullptr ? sceneName : "");
    for (std::size_t i = 0; i < masks.size(); ++i) {
        if (stopped && stopped()) {
            break;
        }
        SurfaceMap map = mapSurface(masks[i], inclusionCurves, matCurves, i);
        StagedUVMap& entry = staged.emplace_back();
        entry.warning = std::move(map.warning);
        if (map.grid) {
            entry.file = std::make_unique<StagedFile>(roomDir + "/" +
                                                      room_layout::uvMapFile(static_cast<int>(i)));
            entry.file->setWritten(writeUvMap(*map.grid, entry.file->stagedPath().c_str()));
        }
    }
    return staged;
}

bool placeUVMaps(std::vector<StagedUVMap>& maps, std::size_t maskCount,
                 const CurveList& inclusionCurves, std::vector<float>& scaleList,
                 const std::function<void(float)>& addProgress) {
    for (std::size_t i = 0; i < inclusionCurves.size(); ++i) {
        scaleList.push_back(1.0f);
        scaleList.push_back(1.0f);
    }
    const float progressPerMap =
        maskCount == 0 ? 0.0f : kMapProgress / static_cast<float>(maskCount);
    // The renames are flushed once, also when a progress report stops the build.
    DirectoryFlush renames;
    bool placed = true;
    for (std::size_t i = 0; i < maskCount && placed; ++i) {
        if (i >= maps.size()) {
            placed = false;
            break;
        }
        StagedUVMap& map = maps[i];
        if (!map.warning.empty()) {
            printLine(stderr, map.warning);
        }
        if (!map.file) {
            continue;
        }
        if (!map.file->place()) {
            placed = false;
            break;
        }
        renames.note(*map.file);
        if (addProgress) {
            addProgress(progressPerMap);
        }
    }
    return placed;
}

bool alignMatCurves(const CurveList& /*inclusionCurves*/, const CurveList& /*matCurves*/,
                    unsigned /*width*/, unsigned /*height*/, unsigned /*sizeA*/,
                    unsigned /*sizeB*/) {
    return true;
}
