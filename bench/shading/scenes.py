"""The test room of the shading harness: one room lit by a soft lamp and a
spot, whose back wall is rendered with an old surface (plain paint, striped
wallpaper, rough plaster, wooden planks) and with each new material (a paint,
a texture) as the truth.

Every surface's outline and the pillar's keep-area come from the same camera
as the scene (tools/samples/scene.py), so the room built from a render lies
exactly on it. The new texture is a smooth periodic function of the wall's
texture coordinates: its catalogue picture is that function sampled the way
the engine reads a picture, and the scene paints the wall with the same
function, so the truth needs no picture of its own.
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "samples"))

from scene import Camera, Piece, Room, Surface, curve_xml, pov_polygon, vec  # noqa: E402

W, D, H = 4.0, 5.0, 2.6
CAMERA = Camera((2.0, 1.35, 0.3), (2.0, 1.25, 5.0), 64)
BACK_CENTRE = (2.0, 1.3, D)  # the middle of the back wall's one-metre square
SAMPLE = (400, 300)  # the back wall's colour sample point, raster pixel
PILLAR = ((2.65, 0.0, 4.25), (2.95, 1.85, 4.55))

# The back wall's finish: albedo = pigment, no ambient, no highlight.
MATTE = "finish { diffuse 1 ambient 0 emission 0 }"

OLD = {
    "plain": "pigment { rgb <0.78, 0.76, 0.72> } " + MATTE,
    "stripes": (
        "pigment { gradient x color_map { [0 rgb <0.80, 0.75, 0.64>] [0.55 rgb <0.80, 0.75, 0.64>] "
        "[0.55 rgb <0.52, 0.60, 0.56>] [0.92 rgb <0.52, 0.60, 0.56>] [0.92 rgb <0.90, 0.88, 0.82>] "
        "[1 rgb <0.90, 0.88, 0.82>] } scale 0.11 } " + MATTE),
    "plaster": (
        "pigment { bozo turbulence 0.7 octaves 6 lambda 2.4 color_map { [0 rgb <0.62, 0.57, 0.50>] "
        "[0.5 rgb <0.78, 0.74, 0.67>] [1 rgb <0.88, 0.85, 0.80>] } scale 0.07 } "
        "normal { bumps 0.25 scale 0.012 } " + MATTE),
    "planks": (
        "pigment { gradient x pigment_map { "
        "[0 wood turbulence 0.12 octaves 4 color_map { [0 rgb <0.46, 0.31, 0.18>] [0.5 rgb <0.60, 0.43, 0.26>] "
        "[1 rgb <0.52, 0.36, 0.21>] } scale <0.25, 0.25, 1> rotate <90, 0, 0> "
        "translate <0.37, 0, 0.21>] "
        "[0.95 wood turbulence 0.12 octaves 4 color_map { [0 rgb <0.46, 0.31, 0.18>] "
        "[0.5 rgb <0.60, 0.43, 0.26>] [1 rgb <0.52, 0.36, 0.21>] } scale <0.25, 0.25, 1> "
        "rotate <90, 0, 0> translate <0.37, 0, 0.21>] "
        "[0.95 rgb <0.16, 0.10, 0.06>] [1 rgb <0.16, 0.10, 0.06>] } scale 0.16 } " + MATTE),
}

# The new paint, as the catalogue gives it (sRGB bytes).
PAINT = (143, 168, 154)
PAINT_REF = str(PAINT[0] * 65536 + PAINT[1] * 256 + PAINT[2])

# The new texture: one repeat spans 4 x DIM metres along each direction.
TEXTURE_REF = "HRNS01"
DIM = 0.125
PICTURE = 256


def decode(c):
    """sRGB byte (0..1 scaled) to linear light."""
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def texture_albedo(s, t):
    """Linear albedo (r, g, b) at picture position (s, t), both of period 1:
    s along the picture's columns, t down its rows."""
    a = 0.5 + 0.5 * math.cos(2 * math.pi * s)
    b = 0.5 + 0.5 * math.cos(2 * math.pi * (s + t)) * math.cos(2 * math.pi * (s - t))
    return (0.50 - 0.25 * a + 0.12 * b, 0.42 - 0.10 * a + 0.16 * b, 0.30 + 0.05 * a + 0.22 * b)


def texture_pov():
    """The same function on the back wall, in world coordinates. The engine
    samples the picture at minus the texture coordinates; the square's point 0
    (texture 0, 0) is BACK_CENTRE - u/2 - v/2 with u = -x and v = +y, so
    s = (x - x0) / (4 DIM) and t = (y0 - y) / (4 DIM)."""
    x0 = BACK_CENTRE[0] + 0.5
    y0 = BACK_CENTRE[1] - 0.5
    period = 4 * DIM
    s = "((x - %.6f) / %.6f)" % (x0, period)
    t = "((%.6f - y) / %.6f)" % (y0, period)
    a = "(0.5 + 0.5 * cos(2 * pi * %s))" % s
    b = "(0.5 + 0.5 * cos(2 * pi * (%s + %s)) * cos(2 * pi * (%s - %s)))" % (s, t, s, t)
    channels = ["0.50 - 0.25 * %s + 0.12 * %s" % (a, b), "0.42 - 0.10 * %s + 0.16 * %s" % (a, b),
                "0.30 + 0.05 * %s + 0.22 * %s" % (a, b)]
    unit = ["<3, 0, 0>", "<0, 3, 0>", "<0, 0, 3>"]
    maps = "".join("[1 function { %s } color_map { [0 rgb 0] [1 rgb %s] }]\n" % (c, u)
                   for c, u in zip(channels, unit))
    return "pigment { average pigment_map {\n%s} } %s" % (maps, MATTE)


NEW = {
    "paint": "pigment { rgb <%.6f, %.6f, %.6f> } %s" % (tuple(decode(c / 255.0) for c in PAINT) + (MATTE,)),
    "texture": texture_pov(),
}

# The back wall's own colour bounces onto the other surfaces and back onto
# it: a darker or bluer new material darkens or tints its light, which no
# photo of the old wall holds. Off, the light the wall receives is the same
# for every material on it, so that what the harness measures is how well a
# mode carries that light (scenes rendered with it on are kept apart).
BOUNCE_FROM_BACK_WALL = os.environ.get("SHADING_BOUNCE", "") == "1"

SETTINGS = (
    "#version 3.7;\n"
    "global_settings {\n  assumed_gamma 1.0\n  max_trace_level 6\n"
    "  radiosity {\n    pretrace_start 0.08 pretrace_end 0.01\n    count 120\n    nearest_count 8\n"
    "    error_bound 0.8\n    recursion_limit 2\n    low_error_factor 0.5\n    gray_threshold 0.0\n"
    "    minimum_reuse 0.015\n    brightness 1.0\n    adc_bailout 0.01\n  }\n}\n"
    "background { rgb 0 }\n"
)

LIGHTS = (
    # A soft lamp to the left: a gradient across the wall and the pillar's soft shadow.
    "light_source { <1.0, 2.3, 2.6> color rgb <1.0, 0.92, 0.80> * 0.35\n"
    "  area_light <0.5, 0, 0>, <0, 0, 0.5>, 5, 5 adaptive 1 circular\n"
    "  fade_distance 2.5 fade_power 2\n}\n"
    # A spot from the right: a pool of light with a soft rim and a sharp shadow.
    "light_source { <3.6, 2.4, 1.0> color rgb <0.92, 0.96, 1.0> * 0.16\n"
    "  spotlight point_at <1.3, 1.0, 5.0> radius 9 falloff 15 tightness 0\n}\n"
)

OTHERS = "pigment { rgb <0.70, 0.70, 0.68> } finish { diffuse 0.8 ambient 0 }"
FLOOR = "pigment { rgb <0.42, 0.36, 0.30> } finish { diffuse 0.8 ambient 0 }"


def room(back):
    surfaces = [
        Surface("back wall", [(0, 0, D), (W, 0, D), (W, H, D), (0, H, D)], (-1, 0, 0), (0, 1, 0), back,
                mat_centre=BACK_CENTRE),
        Surface("left wall", [(0, 0, 0), (0, 0, D), (0, H, D), (0, H, 0)], (0, 0, -1), (0, 1, 0), OTHERS),
        Surface("right wall", [(W, 0, D), (W, 0, 0), (W, H, 0), (W, H, D)], (0, 0, 1), (0, 1, 0), OTHERS),
        Surface("floor", [(0, 0, 0), (W, 0, 0), (W, 0, D), (0, 0, D)], (-1, 0, 0), (0, 0, 1), FLOOR),
        Surface("ceiling", [(0, H, 0), (0, H, D), (W, H, D), (W, H, 0)], (-1, 0, 0), (0, 0, -1), OTHERS),
    ]
    pillar = Piece("pillar", "box { %s, %s texture { pigment { rgb <0.55, 0.5, 0.45> } "
                   "finish { diffuse 0.8 ambient 0 } } }\n" % (vec(PILLAR[0]), vec(PILLAR[1])), [PILLAR])
    return Room("Shading bench", "living", CAMERA, surfaces, [pillar], SETTINGS + LIGHTS)


def scene(back):
    r = room(back)
    parts = [r.scene_pov, r.camera.pov()]
    for i, s in enumerate(r.surfaces):
        text = pov_polygon(s)
        if i == 0 and not BOUNCE_FROM_BACK_WALL:
            # Seen by the camera, lit by the lamps and by the light the other
            # surfaces bounce, but bouncing none itself: its light is then the
            # same whatever its colour.
            text = text.rstrip()[:-1] + "  no_radiosity\n}\n"
        parts.append(text)
    for p in r.pieces:
        parts.append(p.pov)
    return "".join(parts)


def request(name, image):
    """The create request of the room from the render at image."""
    r = room(OLD["plain"])
    inclusion, mats = [], []
    for i, s in enumerate(r.surfaces):
        outline = r.outline(s)
        attributes = ' color-x="%d" color-y="%d"' % SAMPLE if i == 0 else ""
        inclusion.append(curve_xml(outline, attributes))
        mats.append(curve_xml(r.quadrilateral(s, outline)))
    exclusion = [curve_xml(k) for p in r.pieces for k in r.keep_areas(p)]
    return (
        '<create-request name="%s" image="%s" width="800" height="600" '
        'thumbWidth="120" thumbHeight="90" rotate="0">\n'
        "  <curves>\n"
        "    <inclusion-curves>\n%s\n    </inclusion-curves>\n"
        "    <exclusion-curves>\n%s\n    </exclusion-curves>\n"
        "    <mat-curves>\n%s\n    </mat-curves>\n"
        "  </curves>\n"
        "</create-request>\n"
        % (name, image, "\n".join(inclusion), "\n".join(exclusion), "\n".join(mats))
    )


def write_scenes(directory):
    """scene-<old>.pov and truth-<new>.pov; returns their base names."""
    names = []
    for kind, table in (("scene", OLD), ("truth", NEW)):
        for key, texture in table.items():
            name = "%s-%s" % (kind, key)
            with open(os.path.join(directory, name + ".pov"), "w") as f:
                f.write(scene(texture))
            names.append(name)
    return names


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    print("\n".join(write_scenes(sys.argv[1])))
