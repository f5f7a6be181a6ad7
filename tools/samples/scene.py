"""Geometry shared by a sample room's POV-Ray scene and its create request.

A room is described once (camera, surfaces, furniture); from that description
`write_pov` writes the scene that POV-Ray renders and `write_request` the
outlines, keep-areas and perspective quadrilaterals that the creation engine
builds the room from. Both use the same camera, so the curves lie on the
rendered photo.

World coordinates are POV-Ray's, in metres: x to the right, y up, z away
from the viewer (a left-handed frame). Curve coordinates are pixels of the
800 x 600 room raster, x to the right, y downwards; the photo is rendered at
twice that size and 4:3, so it fills the raster exactly.
"""

import math
from xml.sax.saxutils import quoteattr

from keepareas import keep_areas

RASTER_W = 800
RASTER_H = 600
ASPECT = RASTER_W / RASTER_H
NEAR = 0.05  # metres in front of the camera that a surface is cut at


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def mul(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(dot(a, a))
    return (a[0] / n, a[1] / n, a[2] / n)


def vec(a):
    return "<%.5f, %.5f, %.5f>" % a


def exact_vec(a):
    return "<%.12f, %.12f, %.12f>" % a


class Camera:
    """A pinhole camera at `location` looking at `look_at`, `fov` degrees wide."""

    def __init__(self, location, look_at, fov):
        self.location = location
        self.forward = unit(sub(look_at, location))
        self.right = unit(cross((0.0, 1.0, 0.0), self.forward))
        self.up = cross(self.forward, self.right)
        # Distance of the image plane whose width is ASPECT and height 1.
        self.depth = 0.5 * ASPECT / math.tan(math.radians(fov) / 2.0)

    def pov(self):
        return (
            "camera {\n  perspective\n  location %s\n  direction %s\n  right %s\n  up %s\n}\n"
            % (
                exact_vec(self.location),
                exact_vec(mul(self.forward, self.depth)),
                exact_vec(mul(self.right, ASPECT)),
                exact_vec(self.up),
            )
        )

    def view(self, p):
        """p in camera space: (right, up, forward) distances in metres."""
        d = sub(p, self.location)
        return (dot(d, self.right), dot(d, self.up), dot(d, self.forward))

    def pixel(self, c):
        """The raster position of a camera-space point in front of the camera.
        Raster pixel (x, y) stands at its integer position and covers
        [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5], so the picture's left edge
        is at x = -0.5."""
        a = c[0] * self.depth / c[2] / ASPECT
        b = c[1] * self.depth / c[2]
        return ((a + 0.5) * RASTER_W - 0.5, (0.5 - b) * RASTER_H - 0.5)

    def ray(self, px, py):
        """World direction of the ray through raster position (px, py)."""
        a = ((px + 0.5) / RASTER_W - 0.5) * ASPECT
        b = 0.5 - (py + 0.5) / RASTER_H
        return add(add(mul(self.forward, self.depth), mul(self.right, a)), mul(self.up, b))


def clip_near(points):
    """Cuts a camera-space polygon to the part at least NEAR in front."""
    out = []
    n = len(points)
    for i in range(n):
        p, q = points[i], points[(i + 1) % n]
        if p[2] >= NEAR:
            out.append(p)
        if (p[2] >= NEAR) != (q[2] >= NEAR):
            t = (NEAR - p[2]) / (q[2] - p[2])
            out.append(tuple(p[k] + (q[k] - p[k]) * t for k in range(3)))
    return out


def clip_frame(points, margin=1.0):
    """Cuts a raster polygon to the raster widened by margin pixels."""
    lo_x, hi_x = -0.5 - margin, RASTER_W - 0.5 + margin
    lo_y, hi_y = -0.5 - margin, RASTER_H - 0.5 + margin
    edges = [
        (lambda p: p[0] >= lo_x, lambda p, q: (lo_x - p[0]) / (q[0] - p[0])),
        (lambda p: p[0] <= hi_x, lambda p, q: (hi_x - p[0]) / (q[0] - p[0])),
        (lambda p: p[1] >= lo_y, lambda p, q: (lo_y - p[1]) / (q[1] - p[1])),
        (lambda p: p[1] <= hi_y, lambda p, q: (hi_y - p[1]) / (q[1] - p[1])),
    ]
    for inside, cut in edges:
        src, points = points, []
        for i in range(len(src)):
            p, q = src[i], src[(i + 1) % len(src)]
            if inside(p):
                points.append(p)
            if inside(p) != inside(q):
                t = cut(p, q)
                points.append((p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t))
    return points


def drop_repeats(points, tolerance=0.05):
    out = []
    for p in points:
        if not out or abs(p[0] - out[-1][0]) > tolerance or abs(p[1] - out[-1][1]) > tolerance:
            out.append(p)
    while len(out) > 1 and abs(out[0][0] - out[-1][0]) <= tolerance and abs(out[0][1] - out[-1][1]) <= tolerance:
        out.pop()
    return out


def convex_hull(points):
    pts = sorted(set(points))
    if len(pts) < 3:
        return pts

    def turn(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and turn(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and turn(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


class Surface:
    """A planar polygon of the room that the user may redecorate.

    `u` and `v` are the world directions in which texture coordinates grow:
    the engine reads pictures mirrored (u to the left, v upwards on a wall
    give an upright picture). `pov` is the POV-Ray texture of the surface."""

    def __init__(self, name, points, u, v, pov, group=-1, paint=False, mat_centre=None, holes=()):
        self.name = name
        self.points = points
        self.holes = list(holes)  # openings cut in the rendered polygon only
        self.u = unit(u)
        self.v = unit(v)
        self.pov = pov
        self.group = group
        self.paint = paint
        self.mat_centre = mat_centre


class Piece:
    """A piece of furniture kept as photographed: POV-Ray text and the shapes
    whose outlines on the photo cover it, one keep-area each. A shape is a
    box (its lowest and highest corner) or a list of points on its surface
    (see rounded_box_points, cylinder_points, sphere_points)."""

    def __init__(self, name, pov, boxes):
        self.name = name
        self.pov = pov
        self.boxes = boxes


def box_corners(lo, hi):
    return [(x, y, z) for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]


def _signed_power(c, e):
    return math.copysign(abs(c) ** e, c)


def rounded_box_points(lo, hi, roundness, steps=16):
    """Points on the superellipsoid that fills lo..hi (as rbox in rooms.py)."""
    centre = [(a + b) / 2 for a, b in zip(lo, hi)]
    half = [(b - a) / 2 for a, b in zip(lo, hi)]
    out = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        for j in range(steps // 2 + 1):
            p = math.pi * j / (steps // 2) - math.pi / 2
            x = _signed_power(math.cos(p), roundness) * _signed_power(math.cos(t), roundness)
            y = _signed_power(math.cos(p), roundness) * _signed_power(math.sin(t), roundness)
            z = _signed_power(math.sin(p), roundness)
            out.append((centre[0] + half[0] * x, centre[1] + half[1] * y, centre[2] + half[2] * z))
    return out


def cylinder_points(base, top, r_base, r_top=None, steps=24):
    """Points on the rims of an upright cylinder or cone (base and top centres)."""
    r_top = r_base if r_top is None else r_top
    out = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        for c, r in ((base, r_base), (top, r_top)):
            out.append((c[0] + r * math.cos(t), c[1], c[2] + r * math.sin(t)))
    return out


def sphere_points(centre, r, steps=16):
    out = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        for j in range(1, steps // 2):
            p = math.pi * j / (steps // 2) - math.pi / 2
            out.append((centre[0] + r * math.cos(p) * math.cos(t), centre[1] + r * math.sin(p),
                        centre[2] + r * math.cos(p) * math.sin(t)))
    return out + [(centre[0], centre[1] - r, centre[2]), (centre[0], centre[1] + r, centre[2])]


class Room:
    def __init__(self, name, category, camera, surfaces, pieces, scene_pov):
        self.name = name
        self.category = category
        self.camera = camera
        self.surfaces = surfaces
        self.pieces = pieces
        self.scene_pov = scene_pov  # lights, walls' solids, everything else
        # The rendered coverage of each raster pixel by what stays as
        # photographed (rows of floats), when there is one: its outlines are
        # the keep-areas; otherwise each box of a piece gives its convex outline.
        self.object_mask = None

    def outline(self, surface):
        view = [self.camera.view(p) for p in surface.points]
        near = clip_near(view)
        if len(near) < 3:
            return []
        return drop_repeats(clip_frame([self.camera.pixel(c) for c in near]))

    def keep_areas(self, piece):
        """One outline per box of the piece; boxes out of view give none."""
        out = []
        for shape in piece.boxes:
            points = box_corners(*shape) if len(shape) == 2 else shape
            hull = convex_hull([self.camera.pixel(self.camera.view(p)) for p in points])
            outline = drop_repeats(clip_frame(hull))
            if len(outline) >= 3:
                out.append(outline)
        return out

    def quadrilateral(self, surface, outline):
        """Projection of a 1 m square of the surface: point 0 is texture
        (0, 0), point 1 (1, 0), point 2 (1, 1), point 3 (0, 1)."""
        if surface.mat_centre is not None:
            centre = surface.mat_centre
        else:
            cx = sum(p[0] for p in outline) / len(outline)
            cy = sum(p[1] for p in outline) / len(outline)
            # The point of the surface's plane seen at the outline's centroid.
            normal = cross(surface.u, surface.v)
            direction = self.camera.ray(cx, cy)
            t = dot(sub(surface.points[0], self.camera.location), normal) / dot(direction, normal)
            centre = add(self.camera.location, mul(direction, t))
        half_u = mul(surface.u, 0.5)
        half_v = mul(surface.v, 0.5)
        corners = [
            sub(sub(centre, half_u), half_v),
            sub(add(centre, half_u), half_v),
            add(add(centre, half_u), half_v),
            add(sub(centre, half_u), half_v),
        ]
        return [self.camera.pixel(self.camera.view(p)) for p in corners]


def curve_xml(points, attributes=""):
    lines = ["      <curve%s>" % attributes]
    for x, y in points:
        lines.append('        <point x="%.2f" y="%.2f" />' % (x, y))
    lines.append("      </curve>")
    return "\n".join(lines)


def request_xml(room):
    """The create request of the room, as "crea create" takes it."""
    inclusion, mats = [], []
    for s in room.surfaces:
        outline = room.outline(s)
        if len(outline) < 3:
            raise SystemExit("%s: surface %s is out of view" % (room.name, s.name))
        attributes = ""
        if s.group != -1:
            attributes += ' group="%d"' % s.group
        if s.paint:
            attributes += ' paint="true"'
        inclusion.append(curve_xml(outline, attributes))
        mats.append(curve_xml(room.quadrilateral(s, outline)))
    if room.object_mask is not None:
        exclusion = [curve_xml(k) for k in keep_areas(room.object_mask)]
    else:
        exclusion = [curve_xml(k) for p in room.pieces for k in room.keep_areas(p)]
    return (
        "<create-request name=%s image=\"photo.jpg\" width=\"%d\" height=\"%d\" "
        'thumbWidth="120" thumbHeight="90" rotate="0">\n'
        "  <curves>\n"
        "    <inclusion-curves>\n%s\n    </inclusion-curves>\n"
        "    <exclusion-curves>\n%s\n    </exclusion-curves>\n"
        "    <mat-curves>\n%s\n    </mat-curves>\n"
        "  </curves>\n"
        "</create-request>\n"
        % (quoteattr(room.name), RASTER_W, RASTER_H, "\n".join(inclusion), "\n".join(exclusion), "\n".join(mats))
    )


def pov_polygon(surface):
    pts = []
    for loop in [surface.points] + surface.holes:
        pts += loop + [loop[0]]
    return "polygon { %d, %s\n  texture { %s }\n}\n" % (len(pts), ", ".join(vec(p) for p in pts), surface.pov)


def scene_pov(room):
    """The whole POV-Ray scene of the room."""
    parts = [
        "// %s: generated by tools/samples/rooms.py, edit that file instead.\n" % room.name,
        room.scene_pov,
        room.camera.pov(),
    ]
    for s in room.surfaces:
        parts.append("// surface %s\n" % s.name)
        parts.append(pov_polygon(s))
    for p in room.pieces:
        parts.append("// %s\n" % p.name)
        parts.append(p.pov)
    return "".join(parts)


KEPT = "pigment { rgb 1 } finish { emission 1 diffuse 0 ambient 0 }"
SURFACE = "pigment { rgb 0 } finish { emission 0 diffuse 0 ambient 0 }"


def _blocks(text, keyword):
    """(start, end) of every `keyword { ... }` block of POV-Ray text, braces balanced."""
    out, i = [], 0
    while True:
        start = text.find(keyword, i)
        if start < 0:
            return out
        brace = text.index("{", start)
        depth, j = 0, brace
        while True:
            depth += {"{": 1, "}": -1}.get(text[j], 0)
            j += 1
            if depth == 0:
                break
        out.append((start, j))
        i = j


def _replace_blocks(text, keyword, replacement):
    out, last = [], 0
    for start, end in _blocks(text, keyword):
        out.append(text[last:start] + replacement)
        last = end
    return "".join(out) + text[last:]


def mask_pov(room):
    """The scene of the room's object mask: the camera of the photo, every
    surface black, everything else (furniture, and what is seen through an
    opening) white, unlit, so that the render is the coverage of each pixel
    by what stays as photographed."""
    parts = [
        "// %s, object mask: generated by tools/samples/rooms.py, edit that file instead.\n" % room.name,
        "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\nbackground { rgb 1 }\n",
        room.camera.pov(),
    ]
    for s in room.surfaces:
        parts.append("// surface %s\n" % s.name)
        parts.append(_replace_blocks(pov_polygon(s), "texture", "texture { %s }" % SURFACE))
    for p in room.pieces:
        parts.append("// %s\n" % p.name)
        text = _replace_blocks(p.pov, "light_source", "")
        parts.append(_replace_blocks(text, "texture", "texture { %s }" % KEPT))
    return "".join(parts)
