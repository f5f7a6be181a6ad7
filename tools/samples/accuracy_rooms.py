#!/usr/bin/python3
"""Rooms for the surface finder's accuracy harness only (never shipped as
samples): a cluttered room and a room with patterned walls, described like
the sample rooms (rooms.py). Writes each room's POV-Ray scene and object-mask
scene under tools/samples/scenes/ and its create request (the truth the
harness reads: faces, keep-areas from the object mask, one-metre squares)
under bench/creation/rooms/<slug>/.

    /usr/bin/python3 tools/samples/accuracy_rooms.py [REPO_ROOT]

render-accuracy.sh renders the masks and photos, and makes the noisy photo.
"""

import os
import sys

from rooms import (CARPET, CEILING, METAL, OAK_FLOOR, WARM_WHITE, WOOD_DARK, WOOD_LIGHT, box, ceiling_light,
                   cyl, lamp_light, legs, object_mask, plain, rbox, settings, sphere)
from scene import (Camera, Piece, Room, Surface, cylinder_points, mask_pov, request_xml, rounded_box_points,
                   scene_pov, sphere_points)

STRIPES = (
    "pigment { gradient x color_map { [0 rgb <0.78, 0.74, 0.66>] [0.5 rgb <0.78, 0.74, 0.66>] "
    "[0.5 rgb <0.58, 0.66, 0.62>] [1 rgb <0.58, 0.66, 0.62>] } scale 0.16 } finish { diffuse 0.8 ambient 0 }"
)
BRICK = (
    "pigment { brick rgb <0.86, 0.84, 0.80>, rgb <0.62, 0.34, 0.26> brick_size <0.25, 0.075, 0.25> "
    "mortar 0.012 } finish { diffuse 0.8 ambient 0 }"
)
DAMASK = (
    "pigment { bozo turbulence 0.3 color_map { [0 rgb <0.72, 0.76, 0.82>] [0.5 rgb <0.64, 0.68, 0.78>] "
    "[1 rgb <0.80, 0.82, 0.86>] } scale <0.08, 0.12, 0.08> } finish { diffuse 0.8 ambient 0 }"
)
CHECKER_FLOOR = (
    "pigment { checker rgb <0.82, 0.80, 0.76>, rgb <0.22, 0.22, 0.24> scale 0.3 } "
    "finish { diffuse 0.75 specular 0.2 roughness 0.03 ambient 0 }"
)


def walls(W, D, H, back, left, right, floor, holes=()):
    return [
        Surface("back wall", [(0, 0, D), (W, 0, D), (W, H, D), (0, H, D)], (-1, 0, 0), (0, 1, 0), back,
                holes=list(holes)),
        Surface("left wall", [(0, 0, 0), (0, 0, D), (0, H, D), (0, H, 0)], (0, 0, -1), (0, 1, 0), left),
        Surface("right wall", [(W, 0, D), (W, 0, 0), (W, H, 0), (W, H, D)], (0, 0, 1), (0, 1, 0), right),
        Surface("floor", [(0, 0, 0), (W, 0, 0), (W, 0, D), (0, 0, D)], (-1, 0, 0), (0, 0, 1), floor),
        Surface("ceiling", [(0, H, 0), (0, H, D), (W, H, D), (W, H, 0)], (-1, 0, 0), (0, 0, -1), CEILING,
                paint=True),
    ]


def picture(x0, x1, y0, y1, z, colours):
    """A framed picture hung on the back wall (at depth z)."""
    return box((x0, y0, z - 0.03), (x1, y1, z), plain(0.12, 0.12, 0.12)) + box(
        (x0 + 0.04, y0 + 0.04, z - 0.035), (x1 - 0.04, y1 - 0.04, z - 0.03), plain(*colours))


def cluttered_room():
    """A small study packed with furniture: much of every wall's foot and
    the floor is hidden, and the furniture brings lines of its own."""
    W, D, H = 4.4, 5.0, 2.6
    camera = Camera((3.5, 1.5, 0.3), (1.5, 1.0, 5.0), 70)
    surfaces = walls(W, D, H, WARM_WHITE, plain(0.78, 0.80, 0.74), WARM_WHITE, OAK_FLOOR)
    pieces = []
    # Shelves along the back wall, full of books and boxes.
    books = ""
    colours = [(0.6, 0.15, 0.12), (0.15, 0.25, 0.45), (0.75, 0.65, 0.35), (0.2, 0.4, 0.25), (0.5, 0.45, 0.4),
               (0.85, 0.82, 0.75)]
    for shelf in range(5):
        y = 0.06 + shelf * 0.42
        x = 0.55
        k = shelf * 3
        while x < 2.3:
            w = 0.03 + 0.012 * ((k * 7) % 4)
            h = 0.24 + 0.03 * ((k * 5) % 3)
            if k % 9 == 4:
                w, h = 0.3, 0.2
            books += box((x, y + 0.02, D - 0.33), (x + w, y + 0.02 + h, D - 0.05), plain(*colours[k % 6]))
            x += w + 0.004
            k += 1
    shelves = (
        box((0.5, 0.0, D - 0.35), (0.54, 2.15, D), WOOD_DARK)
        + box((2.32, 0.0, D - 0.35), (2.36, 2.15, D), WOOD_DARK)
        + "".join(box((0.5, 0.04 + i * 0.42, D - 0.35), (2.36, 0.07 + i * 0.42, D), WOOD_DARK) for i in range(6))
        + books
    )
    pieces.append(Piece("shelves", shelves, [((0.5, 0.0, D - 0.35), (2.36, 2.15, D))]))
    # A desk with a screen and a chair, against the right wall.
    desk = (
        box((W - 0.7, 0.72, 2.2), (W, 0.76, 3.6), WOOD_LIGHT)
        + legs(W - 0.7, W, 2.2, 3.6, 0.72, 0.025, METAL)
        + box((W - 0.25, 0.80, 2.6), (W - 0.22, 1.15, 3.2), plain(0.05, 0.05, 0.06, 0.5, 0.5))
        + cyl((W - 0.2, 0.76, 2.9), (W - 0.2, 0.82, 2.9), 0.05, METAL)
        + box((W - 0.6, 0.76, 2.35), (W - 0.4, 0.79, 2.5), plain(0.9, 0.9, 0.88))
    )
    chair = (
        rbox((W - 1.25, 0.42, 2.65), (W - 0.8, 0.52, 3.1), plain(0.15, 0.15, 0.18), 0.4)
        + rbox((W - 1.3, 0.5, 2.65), (W - 1.22, 1.05, 3.1), plain(0.15, 0.15, 0.18), 0.4)
        + cyl((W - 1.02, 0.0, 2.87), (W - 1.02, 0.42, 2.87), 0.03, METAL)
        + cyl((W - 1.02, 0.0, 2.87), (W - 1.02, 0.03, 2.87), 0.28, METAL)
    )
    pieces.append(Piece("desk", desk, [((W - 0.7, 0.0, 2.2), (W, 1.16, 3.6))]))
    pieces.append(Piece("chair", chair, [((W - 1.31, 0.0, 2.58), (W - 0.74, 1.06, 3.16))]))
    # A sofa along the left wall with cushions and a throw.
    fabric = plain(0.55, 0.22, 0.20)
    x0, x1, z0, z1 = 0.04, 0.9, 1.6, 3.6
    sofa = (
        rbox((x0, 0.08, z0), (x1, 0.45, z1), fabric, 0.3)
        + rbox((x0, 0.35, z0), (0.28, 0.88, z1), fabric, 0.3)
        + rbox((x0, 0.08, z0 - 0.16), (x1, 0.66, z0 + 0.02), fabric, 0.3)
        + rbox((x0, 0.08, z1 - 0.02), (x1, 0.66, z1 + 0.16), fabric, 0.3)
        + rbox((0.22, 0.42, 2.0), (0.42, 0.78, 2.5), plain(0.85, 0.78, 0.40), 0.5)
        + rbox((0.22, 0.42, 2.9), (0.42, 0.78, 3.4), plain(0.30, 0.45, 0.60), 0.5)
    )
    pieces.append(Piece("sofa", sofa, [rounded_box_points((x0, 0.08, z0 - 0.16), (x1, 0.88, z1 + 0.16), 0.3)]))
    # Boxes stacked on the floor, a basket, a pouf, a plant, a floor lamp.
    stack = (
        box((1.2, 0.0, 4.1), (1.75, 0.4, 4.55), plain(0.70, 0.55, 0.35))
        + box((1.25, 0.4, 4.15), (1.65, 0.7, 4.5), plain(0.76, 0.62, 0.42))
        + box((2.6, 0.0, 4.3), (3.2, 0.35, 4.8), plain(0.30, 0.35, 0.45))
    )
    pieces.append(Piece("boxes", stack, [((1.2, 0.0, 4.1), (1.75, 0.7, 4.55)), ((2.6, 0.0, 4.3), (3.2, 0.35, 4.8))]))
    basket = cyl((2.2, 0.0, 2.2), (2.2, 0.45, 2.2), 0.22, plain(0.75, 0.68, 0.50))
    pouf = "sphere { <0, 0, 0>, 1 scale <0.3, 0.22, 0.3> translate <1.6, 0.22, 3.3> texture { %s } }\n" % plain(
        0.25, 0.50, 0.45)
    pieces.append(Piece("basket", basket, [cylinder_points((2.2, 0.0, 2.2), (2.2, 0.46, 2.2), 0.23)]))
    pieces.append(Piece("pouf", pouf, [sphere_points((1.6, 0.22, 3.3), 0.3)]))
    foliage = [(3.6 + 0.1 * ((i * 37) % 5 - 2) / 2, 0.7 + 0.12 * (i % 5), 4.5 + 0.1 * ((i * 13) % 5 - 2) / 2)
               for i in range(12)]
    plant = cyl((3.6, 0.0, 4.5), (3.6, 0.5, 4.5), 0.2, plain(0.8, 0.5, 0.35)) + "".join(
        sphere(c, 0.14, plain(0.16, 0.38, 0.14)) for c in foliage)
    pieces.append(Piece("plant", plant, [cylinder_points((3.6, 0.0, 4.5), (3.6, 0.51, 4.5), 0.21)]
                        + [sphere_points(c, 0.15) for c in foliage]))
    lamp = (
        cyl((0.6, 0.0, 4.3), (0.6, 0.03, 4.3), 0.16, METAL)
        + cyl((0.6, 0.0, 4.3), (0.6, 1.6, 4.3), 0.013, METAL)
        + "cone { <0.6, 1.5, 4.3>, 0.22, <0.6, 1.8, 4.3>, 0.14 open texture { pigment { rgb <0.95, 0.92, 0.85> } "
        "finish { diffuse 0.9 emission 0.25 ambient 0 } } }\n"
    )
    pieces.append(Piece("lamp", lamp, [cylinder_points((0.6, 0.0, 4.3), (0.6, 0.035, 4.3), 0.17),
                                       ((0.58, 0, 4.28), (0.62, 1.5, 4.32)),
                                       cylinder_points((0.6, 1.49, 4.3), (0.6, 1.81, 4.3), 0.23, 0.15)]))
    rug = box((1.1, 0.0, 1.8), (3.0, 0.012, 3.9),
              "pigment { gradient z color_map { [0 rgb <0.35, 0.38, 0.50>] [0.5 rgb <0.35, 0.38, 0.50>] "
              "[0.5 rgb <0.62, 0.58, 0.50>] [1 rgb <0.62, 0.58, 0.50>] } scale 0.25 } "
              "finish { diffuse 0.8 ambient 0 }")
    pieces.append(Piece("rug", rug, [((1.1, 0.0, 1.8), (3.0, 0.012, 3.9))]))
    pictures = (picture(2.6, 3.3, 1.3, 1.8, D, (0.70, 0.45, 0.30))
                + picture(3.5, 4.1, 1.2, 2.0, D, (0.30, 0.50, 0.65)))
    pieces.append(Piece("pictures", pictures, [((2.6, 1.3, D - 0.035), (3.3, 1.8, D)),
                                               ((3.5, 1.2, D - 0.035), (4.1, 2.0, D))]))
    side_picture = box((0.0, 1.2, 1.9), (0.03, 1.8, 2.9), plain(0.12, 0.12, 0.12)) + box(
        (0.03, 1.24, 1.94), (0.035, 1.76, 2.86), plain(0.80, 0.70, 0.40))
    pieces.append(Piece("side picture", side_picture, [((0.0, 1.2, 1.9), (0.035, 1.8, 2.9))]))
    pieces.append(ceiling_light(2.2, 2.5, H, 0.9, 0.9))
    scene = settings() + lamp_light(0.6, 1.6, 4.3, 0.2, 0.3)
    return Room("Cluttered study", "cluttered", camera, surfaces, pieces, scene)


def patterned_room():
    """Striped, brick and mottled walls and a chequered floor: the patterns
    bring many lines of the room's own directions that are no edge of it."""
    W, D, H = 4.6, 5.4, 2.6
    camera = Camera((1.0, 1.45, 0.3), (2.9, 1.05, 5.4), 68)
    surfaces = walls(W, D, H, STRIPES, DAMASK, BRICK, CHECKER_FLOOR)
    bx0, bx1, bz0, bz1 = 1.6, 3.0, 3.4, D
    linen = plain(0.92, 0.91, 0.88)
    bed = (
        box((bx0, 0.1, bz0), (bx1, 0.35, bz1 - 0.08), WOOD_DARK)
        + rbox((bx0 + 0.03, 0.33, bz0 + 0.02), (bx1 - 0.03, 0.55, bz1 - 0.1), linen, 0.2)
        + rbox((bx0, 0.45, bz0 - 0.02), (bx1, 0.6, bz0 + 0.7), plain(0.70, 0.25, 0.25), 0.15)
        + box((bx0 - 0.05, 0.0, bz1 - 0.1), (bx1 + 0.05, 1.1, bz1 - 0.02), WOOD_DARK)
        + legs(bx0, bx1, bz0, bz1 - 0.08, 0.1, 0.03, WOOD_DARK)
    )
    pieces = [Piece("bed", bed, [((bx0 - 0.05, 0, bz0 - 0.03), (bx1 + 0.05, 0.61, bz1)),
                                 ((bx0 - 0.05, 0, bz1 - 0.1), (bx1 + 0.05, 1.1, bz1))])]
    wardrobe = box((W - 0.6, 0.0, 1.6), (W, 2.1, 2.8), plain(0.92, 0.90, 0.86, 0.7, 0.2)) + box(
        (W - 0.62, 0.9, 2.15), (W - 0.6, 1.3, 2.2), METAL)
    pieces.append(Piece("wardrobe", wardrobe, [((W - 0.62, 0.0, 1.6), (W, 2.1, 2.8))]))
    chest = box((0.0, 0.0, 2.0), (0.5, 0.8, 3.1), WOOD_LIGHT)
    pieces.append(Piece("chest", chest, [((0.0, 0.0, 2.0), (0.5, 0.8, 3.1))]))
    rug = box((1.2, 0.0, 2.2), (3.2, 0.012, 3.3), CARPET)
    pieces.append(Piece("rug", rug, [((1.2, 0.0, 2.2), (3.2, 0.012, 3.3))]))
    pieces.append(ceiling_light(2.3, 2.7, H, 1.0, 0.9))
    scene = settings()
    return Room("Patterned bedroom", "patterned", camera, surfaces, pieces, scene)


ROOMS = {"cluttered": cluttered_room, "patterned": patterned_room}


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    scenes = os.path.join(repo, "tools", "samples", "scenes")
    for slug, make in ROOMS.items():
        room = make()
        with open(os.path.join(scenes, slug + ".pov"), "w") as f:
            f.write(scene_pov(room))
        with open(os.path.join(scenes, slug + "_mask.pov"), "w") as f:
            f.write(mask_pov(room))
        out = os.path.join(repo, "bench", "creation", "rooms", slug)
        os.makedirs(out, exist_ok=True)
        room.object_mask = object_mask(os.path.join(out, "mask.png"))
        if room.object_mask is None:
            sys.stderr.write("%s: no object mask yet (render-accuracy.sh makes it)\n" % room.name)
        with open(os.path.join(out, "request.xml"), "w") as f:
            f.write(request_xml(room))
        print(slug)


if __name__ == "__main__":
    main()
