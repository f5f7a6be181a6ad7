#!/usr/bin/python3
"""The three sample rooms: writes each room's POV-Ray scene and object-mask
scene under tools/samples/scenes/, and its create request (keep-areas from
the object mask tools/samples/masks/<slug>.png that render.sh makes) and, for
a new room, data.xml under samples/rooms/<Room>/.

    /usr/bin/python3 tools/samples/rooms.py [REPO_ROOT]
"""

import os
import sys

from scene import (Camera, Piece, Room, Surface, cylinder_points, mask_pov, request_xml, rounded_box_points,
                   scene_pov, sphere_points, vec)

# ---------------------------------------------------------------- materials

WARM_WHITE = "pigment { rgb <0.84, 0.82, 0.78> } finish { diffuse 0.8 ambient 0 }"
COOL_WHITE = "pigment { rgb <0.80, 0.81, 0.82> } finish { diffuse 0.8 ambient 0 }"
CEILING = "pigment { rgb <0.90, 0.90, 0.89> } finish { diffuse 0.8 ambient 0 }"
OAK_FLOOR = (
    "pigment { wood turbulence 0.04 octaves 3 color_map { [0 rgb <0.50, 0.33, 0.19>] "
    "[0.6 rgb <0.58, 0.40, 0.24>] [1 rgb <0.44, 0.28, 0.15>] } scale <0.06, 0.06, 2> rotate <0, 0, 90> } "
    "finish { diffuse 0.75 specular 0.15 roughness 0.05 ambient 0 }"
)
TILE_FLOOR = (
    "pigment { checker rgb <0.62, 0.60, 0.57>, rgb <0.58, 0.56, 0.53> scale 0.4 } "
    "finish { diffuse 0.75 specular 0.2 roughness 0.03 ambient 0 }"
)
CARPET = (
    "pigment { granite color_map { [0 rgb <0.55, 0.50, 0.45>] [1 rgb <0.60, 0.56, 0.50>] } scale 0.02 } "
    "finish { diffuse 0.8 ambient 0 }"
)


def plain(r, g, b, diffuse=0.8, specular=0.0):
    return "pigment { rgb <%.3f, %.3f, %.3f> } finish { diffuse %.2f specular %.2f roughness 0.05 ambient 0 }" % (
        r, g, b, diffuse, specular)


WOOD_DARK = (
    "pigment { wood turbulence 0.08 color_map { [0 rgb <0.30, 0.18, 0.10>] [1 rgb <0.40, 0.25, 0.14>] } "
    "scale 0.05 rotate <90, 0, 0> } finish { diffuse 0.75 specular 0.2 roughness 0.04 ambient 0 }"
)
WOOD_LIGHT = (
    "pigment { wood turbulence 0.06 color_map { [0 rgb <0.66, 0.50, 0.32>] [1 rgb <0.74, 0.58, 0.38>] } "
    "scale 0.05 rotate <0, 90, 0> } finish { diffuse 0.75 specular 0.15 roughness 0.05 ambient 0 }"
)
METAL = "pigment { rgb <0.55, 0.56, 0.58> } finish { diffuse 0.5 specular 0.6 roughness 0.02 metallic ambient 0 }"
GLASS_SKY = "pigment { rgb <0.92, 0.96, 1.0> } finish { emission 1.6 diffuse 0 }"


# ---------------------------------------------------------------- solids

def box(lo, hi, tex):
    return "box { %s, %s texture { %s } }\n" % (vec(lo), vec(hi), tex)


def rbox(lo, hi, tex, round_=0.25):
    """A box with rounded edges (a superellipsoid fitted to lo..hi)."""
    centre = tuple((a + b) / 2 for a, b in zip(lo, hi))
    half = tuple((b - a) / 2 for a, b in zip(lo, hi))
    return "superellipsoid { <%.2f, %.2f> scale %s translate %s texture { %s } }\n" % (
        round_, round_, vec(half), vec(centre), tex)


def cyl(a, b, r, tex):
    return "cylinder { %s, %s, %.4f texture { %s } }\n" % (vec(a), vec(b), r, tex)


def sphere(c, r, tex):
    return "sphere { %s, %.4f texture { %s } }\n" % (vec(c), r, tex)


def legs(x0, x1, z0, z1, h, r, tex, inset=0.04):
    out = ""
    for x in (x0 + inset, x1 - inset):
        for z in (z0 + inset, z1 - inset):
            out += cyl((x, 0, z), (x, h, z), r, tex)
    return out


def settings():
    """Global settings: light bounced between the surfaces (radiosity)."""
    return (
        "#version 3.7;\n"
        "global_settings {\n  assumed_gamma 1.0\n  max_trace_level 6\n"
        "  radiosity {\n    pretrace_start 0.08 pretrace_end 0.01\n    count 80\n    nearest_count 6\n"
        "    error_bound 1.2\n    recursion_limit 2\n    low_error_factor 0.6\n    gray_threshold 0.0\n"
        "    minimum_reuse 0.015\n    brightness 1.0\n    adc_bailout 0.01\n  }\n}\n"
        "background { rgb 0 }\n"
    )


def lamp_light(x, y, z, power=1.0, size=0.8):
    """A soft light (an area light without jitter), not seen itself."""
    return (
        "light_source { %s color rgb <1.0, 0.93, 0.82> * %.2f\n"
        "  area_light <%.2f, 0, 0>, <0, 0, %.2f>, 5, 5 adaptive 1 circular\n"
        "  fade_distance 2.2 fade_power 2\n}\n"
        % (vec((x, y, z)), power, size, size)
    )


def ceiling_light(x, z, ceiling, power=1.0, size=0.8):
    """A flush ceiling fitting with its light: the scene text and the piece
    that keeps it as photographed."""
    pov = lamp_light(x, ceiling - 0.12, z, power, size) + (
        "cylinder { <%.3f, %.3f, %.3f>, <%.3f, %.3f, %.3f>, 0.2 no_shadow texture { pigment { rgb 1 } "
        "finish { emission 1.1 diffuse 0 } } }\n" % (x, ceiling - 0.06, z, x, ceiling, z))
    return Piece("ceiling light", pov, [((x - 0.2, ceiling - 0.06, z - 0.2), (x + 0.2, ceiling, z + 0.2))])


# ---------------------------------------------------------------- rooms

def living_room():
    W, D, H = 5.0, 6.0, 2.7
    win = (2.5, 4.1, 0.85, 2.25)  # x0, x1, y0, y1 of the window in the back wall
    camera = Camera((3.95, 1.45, 0.35), (1.85, 1.05, 6.0), 68)
    window_hole = [(win[0], win[2], D), (win[1], win[2], D), (win[1], win[3], D), (win[0], win[3], D)]
    surfaces = [
        Surface("back wall", [(0, 0, D), (W, 0, D), (W, H, D), (0, H, D)], (-1, 0, 0), (0, 1, 0),
                WARM_WHITE, group=1, holes=[window_hole]),
        Surface("left wall", [(0, 0, 0), (0, 0, D), (0, H, D), (0, H, 0)], (0, 0, -1), (0, 1, 0),
                WARM_WHITE, group=1),
        Surface("right wall", [(W, 0, D), (W, 0, 0), (W, H, 0), (W, H, D)], (0, 0, 1), (0, 1, 0), WARM_WHITE),
        Surface("floor", [(0, 0, 0), (W, 0, 0), (W, 0, D), (0, 0, D)], (-1, 0, 0), (0, 0, 1), OAK_FLOOR),
        Surface("ceiling", [(0, H, 0), (0, H, D), (W, H, D), (W, H, 0)], (-1, 0, 0), (0, 0, -1), CEILING,
                paint=True),
    ]
    sofa_fabric = plain(0.16, 0.36, 0.38)
    cushion = plain(0.80, 0.62, 0.30)
    x0, x1, z0, z1 = 0.04, 0.95, 2.0, 4.3
    sofa = (
        rbox((x0, 0.08, z0), (x1, 0.45, z1), sofa_fabric, 0.3)
        + rbox((x0, 0.35, z0), (0.28, 0.88, z1), sofa_fabric, 0.3)
        + rbox((x0, 0.08, z0 - 0.16), (x1, 0.66, z0 + 0.02), sofa_fabric, 0.3)
        + rbox((x0, 0.08, z1 - 0.02), (x1, 0.66, z1 + 0.16), sofa_fabric, 0.3)
        + rbox((0.22, 0.42, 2.3), (0.42, 0.78, 2.8), cushion, 0.5)
        + rbox((0.22, 0.42, 3.5), (0.42, 0.78, 4.0), cushion, 0.5)
        + legs(x0, x1, z0 - 0.16, z1 + 0.16, 0.09, 0.02, WOOD_DARK)
    )
    table = (
        box((1.35, 0.38, 2.6), (2.15, 0.42, 3.7), WOOD_LIGHT)
        + legs(1.35, 2.15, 2.6, 3.7, 0.38, 0.022, WOOD_LIGHT)
        + cyl((1.7, 0.42, 3.0), (1.7, 0.58, 3.0), 0.05, plain(0.75, 0.30, 0.22, 0.6, 0.4))
        + box((1.55, 0.42, 3.25), (1.95, 0.46, 3.5), plain(0.2, 0.25, 0.4))
    )
    rug = box((1.05, 0.0, 2.2), (2.65, 0.012, 4.2),
              "pigment { gradient x color_map { [0 rgb <0.62, 0.52, 0.40>] [0.5 rgb <0.62, 0.52, 0.40>] "
              "[0.5 rgb <0.48, 0.36, 0.28>] [1 rgb <0.48, 0.36, 0.28>] } scale 0.2 } finish { diffuse 0.8 ambient 0 }")
    books = ""
    colours = [(0.6, 0.15, 0.12), (0.15, 0.25, 0.45), (0.75, 0.65, 0.35), (0.2, 0.4, 0.25), (0.5, 0.45, 0.4)]
    for shelf in range(4):
        y = 0.06 + shelf * 0.48
        x = 0.36
        k = shelf
        while x < 1.2:
            w = 0.03 + 0.012 * ((k * 7) % 4)
            h = 0.26 + 0.03 * ((k * 5) % 3)
            books += box((x, y + 0.02, 5.7), (x + w, y + 0.02 + h, 5.95), plain(*colours[k % 5]))
            x += w + 0.004
            k += 1
    bookcase = (
        box((0.3, 0.0, 5.62), (0.34, 2.0, 6.0), WOOD_DARK)
        + box((1.26, 0.0, 5.62), (1.3, 2.0, 6.0), WOOD_DARK)
        + "".join(box((0.3, 0.04 + i * 0.48, 5.62), (1.3, 0.07 + i * 0.48, 6.0), WOOD_DARK) for i in range(5))
        + books
    )
    armchair_fabric = plain(0.70, 0.55, 0.40)
    armchair = (
        rbox((2.75, 0.10, 4.15), (3.55, 0.45, 4.85), armchair_fabric, 0.35)
        + rbox((2.75, 0.35, 4.62), (3.55, 0.95, 4.85), armchair_fabric, 0.35)
        + rbox((2.68, 0.10, 4.15), (2.85, 0.62, 4.85), armchair_fabric, 0.35)
        + rbox((3.45, 0.10, 4.15), (3.62, 0.62, 4.85), armchair_fabric, 0.35)
        + legs(2.68, 3.62, 4.15, 4.85, 0.11, 0.018, WOOD_DARK)
    )
    lamp = (
        cyl((4.45, 0.0, 5.4), (4.45, 0.03, 5.4), 0.16, METAL)
        + cyl((4.45, 0.0, 5.4), (4.45, 1.55, 5.4), 0.013, METAL)
        + "cone { <4.45, 1.45, 5.4>, 0.22, <4.45, 1.75, 5.4>, 0.14 open texture { pigment { rgb <0.95, 0.92, 0.85> } "
        "finish { diffuse 0.9 emission 0.25 ambient 0 } } }\n"
    )
    foliage = [(1.75 + 0.12 * ((i * 37) % 5 - 2) / 2, 0.62 + 0.09 * (i % 4), 5.55 + 0.1 * ((i * 13) % 5 - 2) / 2)
               for i in range(10)]
    plant = cyl((1.75, 0.0, 5.55), (1.75, 0.45, 5.55), 0.18, plain(0.75, 0.72, 0.68)) + "".join(
        sphere(c, 0.13, plain(0.16, 0.38, 0.14)) for c in foliage)
    frame = plain(0.93, 0.93, 0.92, 0.8, 0.1)
    window = (
        box((win[0] - 0.06, win[2] - 0.06, D - 0.02), (win[1] + 0.06, win[2], D + 0.12), frame)
        + box((win[0] - 0.06, win[3], D - 0.02), (win[1] + 0.06, win[3] + 0.06, D + 0.12), frame)
        + box((win[0] - 0.06, win[2], D - 0.02), (win[0], win[3], D + 0.12), frame)
        + box((win[1], win[2], D - 0.02), (win[1] + 0.06, win[3], D + 0.12), frame)
        + box(((win[0] + win[1]) / 2 - 0.03, win[2], D + 0.04), ((win[0] + win[1]) / 2 + 0.03, win[3], D + 0.08), frame)
        + box((win[0] - 0.1, win[2] - 0.09, D - 0.14), (win[1] + 0.1, win[2] - 0.05, D), frame)
        # reveals of the opening
        + box((win[0], win[2], D), (win[1], win[2] + 0.001, D + 0.2), WARM_WHITE)
        + box((win[0], win[3] - 0.001, D), (win[1], win[3], D + 0.2), WARM_WHITE)
        + box((win[0], win[2], D), (win[0] + 0.001, win[3], D + 0.2), WARM_WHITE)
        + box((win[1] - 0.001, win[2], D), (win[1], win[3], D + 0.2), WARM_WHITE)
    )
    pieces = [
        Piece("sofa", sofa, [rounded_box_points((x0, 0.08, z0), (x1, 0.45, z1), 0.3),
                             rounded_box_points((x0, 0.35, z0), (0.28, 0.88, z1), 0.3),
                             rounded_box_points((x0, 0.08, z0 - 0.16), (x1, 0.66, z0 + 0.02), 0.3),
                             rounded_box_points((x0, 0.08, z1 - 0.02), (x1, 0.66, z1 + 0.16), 0.3),
                             ((x0, 0, z0 - 0.16), (x1, 0.1, z1 + 0.16))]),
        Piece("rug and table", rug + table, [((1.05, 0, 2.2), (2.65, 0.012, 4.2)), ((1.33, 0, 2.58), (2.17, 0.58, 3.72))]),
        Piece("bookcase", bookcase, [((0.3, 0, 5.62), (1.3, 2.0, 6.0))]),
        Piece("armchair", armchair, [rounded_box_points((2.75, 0.10, 4.15), (3.55, 0.45, 4.85), 0.35),
                                     rounded_box_points((2.75, 0.35, 4.62), (3.55, 0.95, 4.85), 0.35),
                                     rounded_box_points((2.68, 0.10, 4.15), (2.85, 0.62, 4.85), 0.35),
                                     rounded_box_points((3.45, 0.10, 4.15), (3.62, 0.62, 4.85), 0.35),
                                     ((2.68, 0, 4.15), (3.62, 0.12, 4.85))]),
        Piece("lamp", lamp, [cylinder_points((4.45, 0.0, 5.4), (4.45, 0.035, 5.4), 0.17),
                             ((4.43, 0, 5.38), (4.47, 1.5, 5.42)),
                             cylinder_points((4.45, 1.44, 5.4), (4.45, 1.76, 5.4), 0.23, 0.15)]),
        Piece("plant", plant, [cylinder_points((1.75, 0.0, 5.55), (1.75, 0.46, 5.55), 0.19)]
              + [sphere_points(c, 0.14) for c in foliage]),
        Piece("window", window, [((win[0] - 0.1, win[2] - 0.09, D - 0.14), (win[1] + 0.1, win[3] + 0.06, D))]),
    ]
    sun_target = ((win[0] + win[1]) / 2, 0.0, D - 2.2)
    outside = (
        "box { <-20, -5, %.2f>, <25, 20, %.2f> no_shadow texture { %s } }\n" % (D + 3, D + 3.1, GLASS_SKY)
        + "light_source { <%.2f, 9.0, %.2f> color rgb <1.0, 0.94, 0.84> * 2.2 parallel point_at %s\n"
        "  area_light <0.8, 0, 0>, <0, 0.8, 0>, 4, 4 adaptive 1 circular orient }\n" % (2.4, D + 7.0, vec(sun_target))
    )
    pieces.append(ceiling_light(2.5, 3.3, H, 1.0, 0.9))
    scene = settings() + outside
    return Room("Living room", "living", camera, surfaces, pieces, scene)


def kitchen():
    W, D, H = 4.0, 4.6, 2.6
    camera = Camera((3.3, 1.5, 0.3), (1.4, 1.0, 4.6), 70)
    top, up0, up1 = 0.92, 1.45, 2.2  # worktop, upper cabinets
    # The back wall and the splashback on it are one group, laid from one
    # square, so that tiles run on across both.
    square = (W / 2, 1.2, D)
    surfaces = [
        Surface("back wall", [(0, 0, D), (W, 0, D), (W, H, D), (0, H, D)], (-1, 0, 0), (0, 1, 0), COOL_WHITE,
                group=2, mat_centre=square),
        Surface("left wall", [(0, 0, 0), (0, 0, D), (0, H, D), (0, H, 0)], (0, 0, -1), (0, 1, 0), COOL_WHITE,
                group=1),
        Surface("right wall", [(W, 0, D), (W, 0, 0), (W, H, 0), (W, H, D)], (0, 0, 1), (0, 1, 0), COOL_WHITE,
                group=1),
        Surface("floor", [(0, 0, 0), (W, 0, 0), (W, 0, D), (0, 0, D)], (-1, 0, 0), (0, 0, 1), TILE_FLOOR),
        Surface("ceiling", [(0, H, 0), (0, H, D), (W, H, D), (W, H, 0)], (-1, 0, 0), (0, 0, -1), CEILING,
                paint=True),
        # The splashback between worktop and wall cabinets, in front of the back wall.
        Surface("splashback", [(0.75, top, D - 0.002), (3.2, top, D - 0.002), (3.2, up0, D - 0.002),
                               (0.75, up0, D - 0.002)], (-1, 0, 0), (0, 1, 0),
                "pigment { rgb <0.78, 0.80, 0.80> } finish { diffuse 0.75 specular 0.3 roughness 0.02 ambient 0 }",
                group=2, mat_centre=square),
    ]
    door = plain(0.36, 0.48, 0.44, 0.75, 0.15)
    worktop = plain(0.82, 0.80, 0.76, 0.7, 0.25)
    counters = box((0.75, 0.1, D - 0.6), (3.2, top - 0.04, D), door) + box((0.75, 0, D - 0.55), (3.2, 0.1, D), plain(0.1, 0.1, 0.1))
    for i in range(5):
        x = 0.75 + i * 0.49
        counters += box((x + 0.005, 0.12, D - 0.605), (x + 0.485, top - 0.06, D - 0.6), door)
        counters += box((x + 0.2, top - 0.12, D - 0.63), (x + 0.29, top - 0.1, D - 0.605), METAL)
    counters += box((0.72, top - 0.04, D - 0.63), (3.2, top, D), worktop)
    # a sink and a hob on the worktop
    counters += box((1.3, top, D - 0.5), (1.8, top + 0.005, D - 0.12), METAL)
    counters += cyl((1.55, top, D - 0.08), (1.55, top + 0.3, D - 0.08), 0.015, METAL)
    counters += box((2.4, top, D - 0.5), (3.0, top + 0.008, D - 0.08), plain(0.05, 0.05, 0.05, 0.6, 0.5))
    uppers = box((0.75, up0, D - 0.35), (3.2, up1, D), door)
    for i in range(5):
        x = 0.75 + i * 0.49
        uppers += box((x + 0.005, up0 + 0.01, D - 0.355), (x + 0.485, up1 - 0.01, D - 0.35), door)
    fridge = box((0.0, 0.0, D - 0.68), (0.72, 2.05, D), plain(0.86, 0.87, 0.88, 0.7, 0.35)) + box(
        (0.6, 0.9, D - 0.71), (0.63, 1.6, D - 0.68), METAL)
    table = (
        box((1.2, 0.72, 1.6), (2.4, 0.76, 2.5), WOOD_LIGHT)
        + legs(1.2, 2.4, 1.6, 2.5, 0.72, 0.025, WOOD_LIGHT)
    )
    chairs = ""
    chair_pos = [(1.5, 1.28, 0), (2.1, 1.28, 0), (1.5, 2.82, 1), (2.1, 2.82, 1)]
    for cx, cz, back in chair_pos:
        seat = plain(0.22, 0.22, 0.24)
        chairs += box((cx - 0.21, 0.44, cz - 0.2), (cx + 0.21, 0.47, cz + 0.2), seat)
        chairs += legs(cx - 0.21, cx + 0.21, cz - 0.2, cz + 0.2, 0.44, 0.015, METAL, 0.02)
        bz = cz - 0.2 if back == 0 else cz + 0.18
        chairs += box((cx - 0.21, 0.47, bz), (cx + 0.21, 0.88, bz + 0.02), seat)
    fruit = "".join(sphere((1.75 + 0.07 * (i % 3), 0.80, 2.0 + 0.07 * (i // 3)), 0.04,
                           plain(0.85, 0.45 + 0.1 * (i % 2), 0.1)) for i in range(6))
    pieces = [
        Piece("worktop and cabinets", counters, [((0.72, 0, D - 0.63), (3.2, top + 0.01, D)),
                                                    ((1.52, top, D - 0.11), (1.58, top + 0.31, D - 0.05))]),
        Piece("wall cabinets", uppers, [((0.75, up0, D - 0.36), (3.2, up1, D))]),
        Piece("fridge", fridge, [((0.0, 0.0, D - 0.71), (0.72, 2.05, D))]),
        Piece("table", table + fruit, [((1.2, 0, 1.6), (2.4, 0.76, 2.5)), ((1.7, 0.76, 1.95), (1.95, 0.85, 2.15))]),
        Piece("chairs", chairs, [((cx - 0.22, 0, cz - 0.21), (cx + 0.22, 0.89, cz + 0.21)) for cx, cz, _ in chair_pos]),
    ]
    pieces.append(ceiling_light(2.0, 2.1, H, 0.85, 1.0))
    scene = settings() + lamp_light(1.9, up0 - 0.06, D - 0.25, 0.25, 0.3)
    return Room("Kitchen", "kitchen", camera, surfaces, pieces, scene)


def bedroom():
    W, D, H = 4.2, 4.8, 2.55
    door = (3.5, 4.4, 2.05)  # z0, z1, height of the door in the right wall
    camera = Camera((0.95, 1.45, 0.3), (2.55, 1.0, 4.8), 70)
    surfaces = [
        Surface("back wall", [(0, 0, D), (W, 0, D), (W, H, D), (0, H, D)], (-1, 0, 0), (0, 1, 0),
                "pigment { rgb <0.80, 0.78, 0.74> } finish { diffuse 0.8 ambient 0 }", group=1),
        Surface("left wall", [(0, 0, 0), (0, 0, D), (0, H, D), (0, H, 0)], (0, 0, -1), (0, 1, 0), WARM_WHITE),
        # The right wall goes round the door.
        Surface("right wall", [(W, 0, D), (W, 0, door[1]), (W, door[2], door[1]), (W, door[2], door[0]),
                               (W, 0, door[0]), (W, 0, 0), (W, H, 0), (W, H, D)], (0, 0, 1), (0, 1, 0),
                "pigment { rgb <0.80, 0.78, 0.74> } finish { diffuse 0.8 ambient 0 }", group=1),
        Surface("floor", [(0, 0, 0), (W, 0, 0), (W, 0, D), (0, 0, D)], (-1, 0, 0), (0, 0, 1), CARPET,
                mat_centre=(3.45, 0, 2.1)),
        Surface("ceiling", [(0, H, 0), (0, H, D), (W, H, D), (W, H, 0)], (-1, 0, 0), (0, 0, -1), CEILING,
                paint=True),
    ]
    linen = plain(0.86, 0.85, 0.82)
    throw = plain(0.45, 0.30, 0.45)
    bx0, bx1, bz0, bz1 = 1.25, 2.95, 2.65, D
    bed = (
        box((bx0, 0.1, bz0), (bx1, 0.35, bz1 - 0.08), WOOD_LIGHT)
        + rbox((bx0 + 0.03, 0.33, bz0 + 0.02), (bx1 - 0.03, 0.55, bz1 - 0.1), linen, 0.2)
        + rbox((bx0 + 0.0, 0.45, bz0 - 0.02), (bx1 + 0.0, 0.6, bz0 + 0.9), throw, 0.15)
        + rbox((bx0 + 0.12, 0.52, bz1 - 0.6), (bx0 + 0.8, 0.72, bz1 - 0.2), linen, 0.5)
        + rbox((bx1 - 0.8, 0.52, bz1 - 0.6), (bx1 - 0.12, 0.72, bz1 - 0.2), linen, 0.5)
        + box((bx0 - 0.05, 0.0, bz1 - 0.1), (bx1 + 0.05, 1.15, bz1 - 0.02), WOOD_LIGHT)
        + legs(bx0, bx1, bz0, bz1 - 0.08, 0.1, 0.03, WOOD_LIGHT)
    )
    stand = plain(0.90, 0.88, 0.84, 0.7, 0.2)

    def nightstand(x):
        return (box((x, 0.0, D - 0.45), (x + 0.45, 0.5, D - 0.02), stand)
                + box((x + 0.18, 0.3, D - 0.46), (x + 0.27, 0.32, D - 0.45), METAL)
                + cyl((x + 0.22, 0.5, D - 0.24), (x + 0.22, 0.78, D - 0.24), 0.015, METAL)
                + "cone { %s, 0.14, %s, 0.09 open texture { pigment { rgb <0.96, 0.93, 0.86> } "
                  "finish { diffuse 0.9 emission 0.35 ambient 0 } } }\n" % (
                      vec((x + 0.22, 0.7, D - 0.24)), vec((x + 0.22, 0.9, D - 0.24))))

    def nightstand_boxes(x):
        return [((x, 0, D - 0.47), (x + 0.45, 0.51, D)), ((x + 0.2, 0.5, D - 0.26), (x + 0.24, 0.72, D - 0.22)),
                cylinder_points((x + 0.22, 0.69, D - 0.24), (x + 0.22, 0.91, D - 0.24), 0.15, 0.1)]

    dresser = box((0.0, 0.0, 1.9), (0.45, 0.82, 3.0), stand)
    for i in range(3):
        y = 0.06 + i * 0.255
        dresser += box((0.45, y, 1.93), (0.455, y + 0.23, 2.97), stand)
        dresser += box((0.455, y + 0.1, 2.35), (0.47, y + 0.13, 2.55), METAL)
    dresser += cyl((0.22, 0.82, 2.7), (0.22, 1.05, 2.7), 0.06, plain(0.30, 0.45, 0.60, 0.6, 0.5))
    dresser += "".join(box((0.1, 0.82 + 0.035 * i, 2.05), (0.34, 0.855 + 0.035 * i, 2.35), plain(*c))
                       for i, c in enumerate([(0.7, 0.2, 0.2), (0.9, 0.85, 0.7), (0.2, 0.3, 0.5)]))
    door_leaf = (
        box((W, 0, door[0]), (W + 0.15, 0.001, door[1]), CARPET)
        + box((W + 0.04, 0, door[0]), (W + 0.08, door[2], door[1]), plain(0.93, 0.93, 0.92, 0.75, 0.15))
        + sphere((W + 0.035, 1.0, door[1] - 0.1), 0.03, METAL)
        + box((W - 0.015, 0, door[0] - 0.07), (W + 0.04, door[2] + 0.07, door[0]), plain(0.93, 0.93, 0.92))
        + box((W - 0.015, 0, door[1]), (W + 0.04, door[2] + 0.07, door[1] + 0.07), plain(0.93, 0.93, 0.92))
        + box((W - 0.015, door[2], door[0]), (W + 0.04, door[2] + 0.07, door[1]), plain(0.93, 0.93, 0.92))
        + box((W, 0, door[0]), (W + 0.04, 0.001, door[1]), CARPET)
    )
    picture = box((1.55, 1.35, D - 0.03), (2.65, 1.95, D), plain(0.15, 0.15, 0.15)) + box(
        (1.6, 1.4, D - 0.035), (2.6, 1.9, D - 0.03),
        "pigment { gradient y color_map { [0 rgb <0.75, 0.55, 0.35>] [0.5 rgb <0.85, 0.75, 0.55>] "
        "[1 rgb <0.45, 0.60, 0.75>] } scale 0.5 translate <0, 1.4, 0> } finish { diffuse 0.8 ambient 0 }")
    pieces = [
        Piece("bed", bed, [((bx0 - 0.05, 0, bz0 - 0.03), (bx1 + 0.05, 0.61, bz1)),
                           ((bx0 + 0.1, 0.5, bz1 - 0.62), (bx1 - 0.1, 0.73, bz1 - 0.18)),
                           ((bx0 - 0.05, 0, bz1 - 0.1), (bx1 + 0.05, 1.15, bz1))]),
        Piece("left nightstand", nightstand(0.72), nightstand_boxes(0.72)),
        Piece("right nightstand", nightstand(3.03), nightstand_boxes(3.03)),
        Piece("dresser", dresser, [((0.0, 0.0, 1.9), (0.47, 1.05, 3.0))]),
        Piece("picture", picture, [((1.55, 1.35, D - 0.035), (2.65, 1.95, D))]),
        Piece("door", door_leaf, [((W - 0.015, 0, door[0] - 0.07), (W, door[2] + 0.07, door[1] + 0.07))]),
    ]
    pieces.append(ceiling_light(2.1, 2.2, H, 0.9, 0.9))
    scene = settings() + lamp_light(0.95, 0.88, D - 0.24, 0.12, 0.1) + lamp_light(3.25, 0.88, D - 0.24, 0.12, 0.1)
    return Room("Bedroom", "bedroom", camera, surfaces, pieces, scene)


ROOMS = [living_room, kitchen, bedroom]
SLUGS = {"Living room": "living_room", "Kitchen": "kitchen", "Bedroom": "bedroom"}
# The rooms' names in French and German (data.xml), shown by the page.
ROOM_LABELS = {"Living room": ("Salon", "Wohnzimmer"), "Kitchen": ("Cuisine", "Küche"),
               "Bedroom": ("Chambre", "Schlafzimmer")}


def object_mask(path):
    """The rendered object mask as rows of coverage from 0 to 1, or None."""
    if not os.path.exists(path):
        return None
    import numpy
    from PIL import Image
    return numpy.asarray(Image.open(path).convert("L"), dtype=numpy.float64) / 255.0


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    scenes = os.path.join(repo, "tools", "samples", "scenes")
    masks = os.path.join(repo, "tools", "samples", "masks")
    os.makedirs(scenes, exist_ok=True)
    for make in ROOMS:
        room = make()
        slug = SLUGS[room.name]
        with open(os.path.join(scenes, slug + ".pov"), "w") as f:
            f.write(scene_pov(room))
        with open(os.path.join(scenes, slug + "_mask.pov"), "w") as f:
            f.write(mask_pov(room))
        room.object_mask = object_mask(os.path.join(masks, slug + ".png"))
        if room.object_mask is None:
            sys.stderr.write("%s: no object mask yet (render.sh makes it): keep-areas from boxes\n" % room.name)
        out = os.path.join(repo, "samples", "rooms", room.name)
        os.makedirs(out, exist_ok=True)
        with open(os.path.join(out, "request.xml"), "w") as f:
            f.write(request_xml(room))
        # data.xml is written for a new room only: it may hold more than these.
        if not os.path.exists(os.path.join(out, "data.xml")):
            with open(os.path.join(out, "data.xml"), "w", encoding="utf-8") as f:
                fr, de = ROOM_LABELS[room.name]
                f.write('<data category="%s" label-fr="%s" label-de="%s" />\n' % (room.category, fr, de))
        print(room.name)


if __name__ == "__main__":
    main()
