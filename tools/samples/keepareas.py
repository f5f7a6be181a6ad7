"""Keep-areas that follow the silhouettes of an object mask.

The object mask is the coverage (0 to 1) of each pixel of the 800 x 600 room
raster by what stays as photographed (rendered by render.sh from the room's
mask scene). Its outlines at coverage 0.5 (marching squares, linear between
pixel centres) become the keep-areas. A keep-area is one polygon without
holes, so a region with holes (the floor seen between a table's legs) is cut
through each hole into parts that share one pixel column; the creation
engine's union of the parts covers that column whole. Outlines are
simplified to within SIMPLIFY pixels. Coordinates are raster positions: pixel
(x, y) stands at (x, y) and covers [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5].
"""

import numpy as np

LEVEL = 0.5
SIMPLIFY = 0.3  # pixels
MIN_HOLE = 3.0  # holes of a smaller area (pixels) are filled
MIN_AREA = 2.0  # parts of a smaller area are dropped
PAD = 3  # pixels beyond the picture's edge that the outlines run out to


def _interpolate(a, b):
    return (LEVEL - a) / (b - a)


def contours(values):
    """Closed outlines of values >= LEVEL, in array coordinates (column, row):
    a list of point lists. values must be below LEVEL all round its border."""
    h, w = values.shape
    inside = values >= LEVEL
    # Edge crossings, keyed by the edge: ('h', x, y) joins (x, y)-(x + 1, y),
    # ('v', x, y) joins (x, y)-(x, y + 1).
    links = {}

    def point(edge):
        kind, x, y = edge
        if kind == "h":
            return (x + _interpolate(values[y, x], values[y, x + 1]), float(y))
        return (float(x), y + _interpolate(values[y, x], values[y + 1, x]))

    def join(a, b):
        links.setdefault(a, []).append(b)
        links.setdefault(b, []).append(a)

    ys, xs = np.nonzero(inside[:-1, :-1] ^ inside[1:, :-1] | inside[:-1, :-1] ^ inside[:-1, 1:]
                        | inside[1:, 1:] ^ inside[1:, :-1])
    for y, x in zip(ys.tolist(), xs.tolist()):
        tl, tr, br, bl = inside[y, x], inside[y, x + 1], inside[y + 1, x + 1], inside[y + 1, x]
        top, right, bottom, left = ("h", x, y), ("v", x + 1, y), ("h", x, y + 1), ("v", x, y)
        crossing = [e for e, on in ((top, tl != tr), (right, tr != br), (bottom, bl != br), (left, tl != bl)) if on]
        if len(crossing) == 2:
            join(*crossing)
        elif len(crossing) == 4:
            # A saddle: the centre decides which corners connect.
            centre = (values[y, x] + values[y, x + 1] + values[y + 1, x] + values[y + 1, x + 1]) / 4 >= LEVEL
            if centre == tl:
                join(top, right)
                join(bottom, left)
            else:
                join(top, left)
                join(bottom, right)
    loops, seen = [], set()
    for start in links:
        if start in seen:
            continue
        loop, previous, current = [], None, start
        while current not in seen:
            seen.add(current)
            loop.append(point(current))
            a, b = links[current]
            previous, current = current, (b if a == previous else a)
            if previous == start and current == start:
                break
        if len(loop) >= 3:
            loops.append(loop)
    return loops


def area(loop):
    s = 0.0
    for (x0, y0), (x1, y1) in zip(loop, loop[1:] + loop[:1]):
        s += x0 * y1 - x1 * y0
    return s / 2


def inside_loop(loop, x, y):
    c = False
    for (xi, yi), (xj, yj) in zip(loop, loop[-1:] + loop[:-1]):
        if (yi < y) != (yj < y) and x < xi + (y - yi) * (xj - xi) / (yj - yi):
            c = not c
    return c


def simplify(loop, tolerance=SIMPLIFY):
    """Douglas-Peucker on a closed loop, split at its two farthest points."""
    def dp(points):
        if len(points) < 3:
            return points
        (x0, y0), (x1, y1) = points[0], points[-1]
        dx, dy = x1 - x0, y1 - y0
        n = (dx * dx + dy * dy) ** 0.5
        best, at = -1.0, 0
        for i in range(1, len(points) - 1):
            px, py = points[i]
            d = abs(dy * (px - x0) - dx * (py - y0)) / n if n > 0 else ((px - x0) ** 2 + (py - y0) ** 2) ** 0.5
            if d > best:
                best, at = d, i
        if best <= tolerance:
            return [points[0], points[-1]]
        return dp(points[:at + 1])[:-1] + dp(points[at:])

    far = max(range(len(loop)), key=lambda i: (loop[i][0] - loop[0][0]) ** 2 + (loop[i][1] - loop[0][1]) ** 2)
    return dp(loop[:far + 1])[:-1] + dp(loop[far:] + loop[:1])[:-1]


def _parts(values, depth=0):
    """Outlines without holes whose union covers values >= LEVEL."""
    loops = [l for l in contours(values) if abs(area(l)) >= min(MIN_HOLE, MIN_AREA)]
    holes = []
    for i, loop in enumerate(loops):
        x, y = loop[0]
        enclosing = sum(1 for j, other in enumerate(loops) if j != i and inside_loop(other, x, y))
        if enclosing % 2 == 1:
            holes.append(loop)
    holes = [h for h in holes if abs(area(h)) >= MIN_HOLE]
    if not holes or depth > 40:
        outer = []
        for i, loop in enumerate(loops):
            x, y = loop[0]
            if sum(1 for j, other in enumerate(loops) if j != i and inside_loop(other, x, y)) % 2 == 0:
                if abs(area(loop)) >= MIN_AREA:
                    outer.append(loop)
        return outer
    # Cut through the largest hole along a column that crosses it.
    hole = max(holes, key=lambda h: abs(area(h)))
    xs = [p[0] for p in hole]
    cut = int(round((min(xs) + max(xs)) / 2))
    left, right = values.copy(), values.copy()
    left[:, cut + 1:] = 0
    right[:, :cut] = 0
    return _parts(left, depth + 1) + _parts(right, depth + 1)


def keep_areas(coverage):
    """The keep-areas of an object mask (an array of rows of coverage), as
    lists of raster positions; each outline runs PAD pixels beyond the
    picture where the mask reaches its edge."""
    h, w = coverage.shape
    values = np.pad(coverage.astype(np.float64), PAD, mode="edge")
    values = np.pad(values, 1, mode="constant", constant_values=0.0)
    shift = PAD + 1
    out = []
    for loop in _parts(values):
        loop = simplify(loop)
        if len(loop) >= 3:
            out.append([(x - shift, y - shift) for x, y in loop])
    return out
