/*
 * Decides which points of a horizontal line lie inside a closed polygon, by the even-odd rule. A
 * ContainsLine takes the edges for one line y, either from an EdgeIndex's row bucket or all of
 * them, keeps those passing straddles, and prepares each as a RowEdge. The RowEdge solves the edge
 * against a ray that starts at x and runs kRayLength along x, once per line. contains counts
 * crossings at one point. markInside and markInsideAt instead find, per edge, the run of positions
 * it crosses and combine the runs by XOR. An optional clip box from the curve excludes points
 * outside it.
 */
#include "creation/CrossingRule.h"

#include <algorithm>
#include <cmath>

namespace crossing {

namespace {

// Entries an EdgeIndex may hold before it falls back to handing out every edge.
constexpr std::size_t kMaxIndexEntries = std::size_t{1} << 24;

// floor(v) pinned to [low, high + 1] (NaN gives high + 1).
long long floorWithin(float v, int low, int high) {
    if (!(v < static_cast<float>(high) + 1.0f)) {
        return static_cast<long long>(high) + 1;
    }
    if (v < static_cast<float>(low)) {
        return static_cast<long long>(low) - 1;
    }
    return static_cast<long long>(std::floor(v));
}

}  // namespace

// Edge i of the polygon runs from point i to point (i + 1) % n, as EdgeIndex and ContainsLine read
// these points.
std::vector<Point> pointsOf(const Curve& curve) {
    std::vector<Point> points(curve.pointCount());
    for (unsigned i = 0; i < points.size(); ++i) {
        curve.getPoint(i, points[i].x, points[i].y);
    }
    return points;
}

void RowEdge::prepare(float y, float xi, float yi, float xj, float yj) {
    startX = xi;
    startY = yi;
    endX = xj;
    endY = yj;
    lineY = y;
    finite = std::isfinite(xi) && std::isfinite(yi) && std::isfinite(xj) && std::isfinite(yj);
    possible = false;
    if (!finite) {
        return;
    }
    // The ray has no y extent, so the denominator of the crossing reduces to a = ey * kRayLength;
    // b is a product with zero. a == b therefore means an edge parallel to the ray, or one whose
    // ey * kRayLength rounds to zero, and possible stays false.
    const double rdx = kRayLength;
    const double ex = static_cast<double>(xj) - xi;
    ey = static_cast<double>(yj) - yi;
    const float a = static_cast<float>(ey * rdx);
    const float b = static_cast<float>(0.0 * ex);
    if (a == b) {
        return;
    }
    // inv = -1 / (ey * kRayLength) is kept, so each later position costs one multiply.
    inv = 1.0 / (static_cast<double>(b) - a);
    // The term (xi - x) * 0 of t is a signed zero for finite values and
    // changes no comparison, so t is the same for the whole line.
    const float t = static_cast<float>(((static_cast<double>(yi) - y) * rdx) * inv);
    // t is where the edge meets the line, (y - yi) / ey, and does not depend on x. For an edge
    // from (0, 0) to (0, 2) on y = 1: ey = 2 and t = 0.5, so possible is true.
    possible = t >= 0.0f && t <= 1.0f;
    // c1 is the part of u's numerator that does not depend on x.
    c1 = (static_cast<double>(yi) - y) * ex;
}

// u, the position along a ray starting at x where it meets the edge. For the edge above, c1 = 0
// and u = 2x * inv = -x / kRayLength, which lies in [0, 1] for x from -kRayLength to 0.
float RowEdge::rayPosition(float x) const {
    return static_cast<float>((c1 - (static_cast<double>(startX) - x) * ey) * inv);
}

bool RowEdge::crosses(float x) const {
    const float xr = x + kRayLength;
    // The prepared values assume the ray ends exactly kRayLength after x and all endpoints are
    // finite. When either does not hold, the test goes to rayCrossesEdge instead.
    if (!finite || static_cast<double>(xr) - x != static_cast<double>(kRayLength)) {
        return rayCrossesEdge(x, lineY, startX, startY, endX, endY);
    }
    if (!possible) {
        return false;
    }
    const float u = rayPosition(x);
    return u >= 0.0f && u <= 1.0f;
}

// u = ((yi - y) ex - (xi - x) ey) / (-ey rdx): xi - x falls with x, its
// product with ey moves against or with it as ey's sign, and inv has the
// opposite sign of ey, so u never rises with x. Every step rounds
// monotonically, so this holds for the computed values too: the columns
// with u <= 1 form a suffix and those with u >= 0 a prefix of the range.
bool RowEdge::crossingRun(int first, int last, int& lo, int& hi) const {
    if (!possible || first > last) {
        return false;
    }
    const auto position = [this](long long x) { return rayPosition(static_cast<float>(x)); };
    // If the last column already has u above 1, or the first has u below 0, monotonicity leaves no
    // column with both. The negated tests also reject NaN.
    if (!(position(last) <= 1.0f) || !(position(first) >= 0.0f)) {
        return false;
    }
    long long low = first;
    long long high = last;
    // Lowest column with u <= 1, the start of the suffix. The middle is computed in long long, so
    // int limits cannot overflow.
    while (low < high) {
        const long long middle = low + (high - low) / 2;
        if (position(middle) <= 1.0f) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    lo = static_cast<int>(low);
    low = first;
    high = last;
    while (low < high) {
        // Highest column with u >= 0; the middle rounds up so that low = middle still moves. For
        // the edge above, first = -3, last = 3 and kRayLength above 3 give lo = -3 and hi = 0.
        const long long middle = low + (high - low + 1) / 2;
        if (position(middle) >= 0.0f) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    hi = static_cast<int>(low);
    return lo <= hi;
}

// The same two searches over xs[0..count), which must ascend for u to fall along the array; lo and
// hi come back as indexes into xs.
bool RowEdge::crossingRunAt(const float* xs, std::size_t count, std::size_t& lo,
                            std::size_t& hi) const {
    if (!possible || count == 0) {
        return false;
    }
    if (!(rayPosition(xs[count - 1]) <= 1.0f) || !(rayPosition(xs[0]) >= 0.0f)) {
        return false;
    }
    std::size_t low = 0;
    std::size_t high = count - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (rayPosition(xs[middle]) <= 1.0f) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    lo = low;
    low = 0;
    high = count - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (rayPosition(xs[middle]) >= 0.0f) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    hi = low;
    return lo <= hi;
}

// Buckets edge indexes by the rows whose lines they may straddle, in compressed form. entries
// holds all buckets in row order, and bucketStart[r] to bucketStart[r + 1] bounds row firstRow +
// r. The buckets are built by a count, a prefix sum and a scatter.
EdgeIndex::EdgeIndex(const std::vector<Point>& points, int firstRow, int lastRow)
    : edgeCount(points.size()), firstRow(firstRow), lastRow(lastRow) {
    // An empty row range leaves indexed false, so candidates hands out every edge.
    if (firstRow > lastRow) {
        return;
    }
    const std::size_t rows = static_cast<std::size_t>(lastRow - firstRow) + 1;
    const std::size_t n = points.size();
    // An edge straddles y in [r, r + 1) only if floor(min y) <= r <= floor(max y).
    const auto span = [&](std::size_t i, long long& from, long long& to) {
        const float ya = points[i].y;
        const float yb = points[(i + 1) % n].y;
        // Clamping to [firstRow, lastRow] keeps only rows this index covers; an edge wholly below
        // or above them ends with from > to and is skipped.
        from = std::max<long long>(floorWithin(std::fmin(ya, yb), firstRow, lastRow), firstRow);
        to = std::min<long long>(floorWithin(std::fmax(ya, yb), firstRow, lastRow), lastRow);
        return !std::isnan(ya) && !std::isnan(yb) && from <= to;
    };
    std::vector<uint32_t> counts(rows + 1, 0);
    std::size_t total = 0;
    // A first pass totals the entries. An index that would exceed kMaxIndexEntries is abandoned
    // before entries is sized, again leaving indexed false.
    for (std::size_t i = 0; i < n; ++i) {
        long long from = 0;
        long long to = 0;
        if (span(i, from, to)) {
            total += static_cast<std::size_t>(to - from + 1);
            if (total > kMaxIndexEntries) {
                return;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        long long from = 0;
        long long to = 0;
        if (span(i, from, to)) {
            for (long long r = from; r <= to; ++r) {
                // Counts go one slot up, so that after the prefix sum counts[r] is where row r's
                // bucket starts. Example: rows 0 to 2, edge 0 on rows 0 and 1, edge 1 on row 1.
                // counts [0, 1, 2, 0] become [0, 1, 3, 3].
                ++counts[static_cast<std::size_t>(r - firstRow) + 1];
            }
        }
    }
    for (std::size_t r = 1; r <= rows; ++r) {
        counts[r] += counts[r - 1];
    }
    bucketStart = counts;
    entries.resize(total);
    for (std::size_t i = 0; i < n; ++i) {
        long long from = 0;
        long long to = 0;
        if (span(i, from, to)) {
            for (long long r = from; r <= to; ++r) {
                // counts[r] now serves as row r's write cursor, so each bucket lists its edges by
                // increasing index; bucketStart keeps the starts unmoved.
                entries[counts[static_cast<std::size_t>(r - firstRow)]++] =
                    static_cast<uint32_t>(i);
            }
        }
    }
    indexed = true;
}

void EdgeIndex::candidates(float y, std::vector<uint32_t>& out) const {
    out.clear();
    // y outside the indexed rows, NaN included, or no index at all: every edge is a candidate.
    if (!indexed ||
        !(y >= static_cast<float>(firstRow) && y < static_cast<float>(lastRow) + 1.0f)) {
        for (std::size_t i = 0; i < edgeCount; ++i) {
            out.push_back(static_cast<uint32_t>(i));
        }
        return;
    }
    const std::size_t r = static_cast<std::size_t>(std::floor(y) - firstRow);
    out.assign(entries.begin() + bucketStart[r], entries.begin() + bucketStart[r + 1]);
}

ContainsLine::ContainsLine(const Curve& curve, const std::vector<Point>& points,
                           const EdgeIndex* index, float y)
    : lineY(y) {
    clipped = curve.hasClipBox();
    // The box is read even when the curve has none; clipped decides whether its bounds are used.
    curve.getClipBox(clipMinX, clipMinY, clipMaxX, clipMaxY);
    const std::size_t n = points.size();
    const auto consider = [&](std::size_t i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        if (straddles(y, a.y, b.y)) {
            edges.emplace_back();
            edges.back().prepare(y, a.x, a.y, b.x, b.y);
        }
    };
    if (index == nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            consider(i);
        }
        return;
    }
    std::vector<uint32_t> candidates;
    index->candidates(y, candidates);
    edges.reserve(candidates.size());
    for (uint32_t i : candidates) {
        consider(i);
    }
}

bool ContainsLine::lineOutsideClip() const {
    return clipped && (lineY < clipMinY || lineY > clipMaxY);
}

bool ContainsLine::contains(float x) const {
    if (clipped && (x < clipMinX || x > clipMaxX || lineY < clipMinY || lineY > clipMaxY)) {
        return false;
    }
    unsigned count = 0;
    for (const RowEdge& edge : edges) {
        count += edge.crosses(x) ? 1 : 0;
    }
    // Even-odd rule: an odd number of crossed edges means inside.
    return count % 2 == 1;
}

void ContainsLine::markInside(int first, int last, std::vector<uint8_t>& inside) const {
    // inside always gets one entry per column from first to last, zero unless marked.
    inside.assign(first <= last ? static_cast<std::size_t>(last - first) + 1 : 0, 0);
    if (first > last || lineOutsideClip()) {
        return;
    }
    // Columns reaching outside [-kExactColumns, kExactColumns] are tested one by one through
    // contains.
    if (first < -kExactColumns || last > kExactColumns) {
        for (int x = first; x <= last; ++x) {
            inside[static_cast<std::size_t>(x - first)] = contains(static_cast<float>(x)) ? 1 : 0;
        }
        return;
    }
    // Each crossing edge flips the parity of a run of columns: mark the
    // run's ends, then accumulate.
    std::vector<uint8_t> flips(inside.size() + 1, 0);
    for (const RowEdge& edge : edges) {
        // Edges not prepared exactly are tested at every column; toggling slots x and x + 1 flips
        // just that column.
        if (!edge.preparedExactly()) {
            for (int x = first; x <= last; ++x) {
                if (edge.crosses(static_cast<float>(x))) {
                    flips[static_cast<std::size_t>(x - first)] ^= 1;
                    flips[static_cast<std::size_t>(x - first) + 1] ^= 1;
                }
            }
            continue;
        }
        int lo = 0;
        int hi = 0;
        if (edge.crossingRun(first, last, lo, hi)) {
            // Toggling the run's first slot and the slot after its last makes the XOR prefix below
            // flip exactly lo to hi. Two edges crossing the same column cancel, as the even-odd
            // rule needs.
            flips[static_cast<std::size_t>(lo - first)] ^= 1;
            flips[static_cast<std::size_t>(hi - first) + 1] ^= 1;
        }
    }
    uint8_t parity = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        parity ^= flips[i];
        const float x = static_cast<float>(first + static_cast<int>(i));
        // The clip in x is applied per column after the parity; the line's y was already checked
        // by lineOutsideClip.
        const bool inClip = !clipped || !(x < clipMinX || x > clipMaxX);
        inside[i] = parity != 0 && inClip ? 1 : 0;
    }
}

// Positions whose ray end is not exact are tested one by one; the others
// share one crossing run per edge (u never rises with x, see crossingRun).
void ContainsLine::markInsideAt(const std::vector<float>& xs, std::vector<uint8_t>& inside) const {
    inside.assign(xs.size(), 0);
    if (xs.empty() || lineOutsideClip()) {
        return;
    }
    std::vector<float> exact;
    std::vector<std::size_t> exactAt;
    // The exact positions keep their order from xs, and exactAt maps each back to its slot in
    // inside.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const float xr = xs[i] + kRayLength;
        if (static_cast<double>(xr) - xs[i] == static_cast<double>(kRayLength)) {
            exact.push_back(xs[i]);
            exactAt.push_back(i);
        } else {
            inside[i] = contains(xs[i]) ? 1 : 0;
        }
    }
    // flips works over the exact positions as markInside's flips works over columns.
    std::vector<uint8_t> flips(exact.size() + 1, 0);
    for (const RowEdge& edge : edges) {
        if (!edge.preparedExactly()) {
            for (std::size_t k = 0; k < exact.size(); ++k) {
                if (edge.crosses(exact[k])) {
                    flips[k] ^= 1;
                    flips[k + 1] ^= 1;
                }
            }
            continue;
        }
        std::size_t lo = 0;
        std::size_t hi = 0;
        if (edge.crossingRunAt(exact.data(), exact.size(), lo, hi)) {
            flips[lo] ^= 1;
            flips[hi + 1] ^= 1;
        }
    }
    uint8_t parity = 0;
    for (std::size_t k = 0; k < exact.size(); ++k) {
        parity ^= flips[k];
        const float x = exact[k];
        const bool inClip = !clipped || !(x < clipMinX || x > clipMaxX);
        inside[exactAt[k]] = parity != 0 && inClip ? 1 : 0;
    }
}

}  // namespace crossing
