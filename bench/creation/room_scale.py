#!/usr/bin/python3
"""Accuracy of rooms in metres on the sample rooms, whose true geometry is
their scene description (tools/samples/rooms.py).

Builds the samples into a temporary root with the given program, then for
each room and surface compares:
- face_area_m2 of `roomtint quantities ROOM --height H --json` (H the room's
  true height) with the true area of the same mask: every mask pixel's
  footprint on the surface's true plane, seen through the true camera;
- the real-size repeat: the length on the true plane of one metre as the
  room's geometry.json measures it along the texture's axis (a texture of
  size S lies with a true repeat of S times this);
- with the default height of 2.5 m instead of H, the areas' error.

Usage: bench/creation/room_scale.py PATH/TO/roomtint
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "samples"))
import rooms as sample_rooms  # noqa: E402
import scene  # noqa: E402

HEIGHTS = {"Living room": 2.7, "Kitchen": 2.6, "Bedroom": 2.55}
BUILDERS = {"Living room": sample_rooms.living_room, "Kitchen": sample_rooms.kitchen,
            "Bedroom": sample_rooms.bedroom}


def quantities(program, root, room, height=None):
    cmd = [program, "-C", root, "quantities", room, "--json"]
    if height is not None:
        cmd += ["--height", str(height)]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def true_points(camera, normal, origin, xs, ys):
    """World points of raster positions on the plane (origin, normal)."""
    f = np.array(camera.forward) * camera.depth
    r = np.array(camera.right)
    u = np.array(camera.up)
    a = ((xs + 0.5) / scene.RASTER_W - 0.5) * scene.ASPECT
    b = 0.5 - (ys + 0.5) / scene.RASTER_H
    rays = f[None, :] + a[:, None] * r[None, :] + b[:, None] * u[None, :]
    loc = np.array(camera.location)
    t = np.dot(np.array(origin) - loc, normal) / (rays @ normal)
    return loc[None, :] + t[:, None] * rays


def true_area(camera, surface, mask):
    pts = [np.array(p, dtype=float) for p in surface.points]
    normal = np.cross(pts[1] - pts[0], pts[2] - pts[0])
    normal /= np.linalg.norm(normal)
    ys, xs = np.nonzero(mask)
    w = mask[ys, xs] / 255.0
    xs = xs.astype(float)
    ys = ys.astype(float)
    h = 0.5
    dx = true_points(camera, normal, pts[0], xs + h, ys) - true_points(camera, normal, pts[0], xs - h, ys)
    dy = true_points(camera, normal, pts[0], xs, ys + h) - true_points(camera, normal, pts[0], xs, ys - h)
    cell = np.linalg.norm(np.cross(dx, dy), axis=1)
    return float(np.sum(w * cell)), normal, pts[0]


def our_points(geometry, plane, xs, ys):
    rays = np.stack([xs - geometry["centre"][0], ys - geometry["centre"][1],
                     np.full_like(xs, geometry["focal"])], axis=1)
    n = np.array(plane["normal"])
    return rays * (plane["distance"] / (rays @ n))[:, None]


def repeat_ratio(camera, geometry, plane, scale, normal, origin, mask):
    """True length of one metre of ours along the texture's u axis, median
    over the surface, and its extremes over the surface's pixels."""
    ys, xs = np.nonzero(mask > 128)
    if len(xs) < 10:
        return None
    pick = np.random.default_rng(1).choice(len(xs), size=min(400, len(xs)), replace=False)
    xs = xs[pick].astype(float)
    ys = ys[pick].astype(float)
    ours = our_points(geometry, plane, xs, ys)
    axis = np.array(plane["axis_u"])
    ahead = ours + (0.1 / scale) * axis[None, :]  # 10 cm along u, in the room's unit
    # back to raster positions through our camera, then onto the true plane
    px = geometry["centre"][0] + geometry["focal"] * ahead[:, 0] / ahead[:, 2]
    py = geometry["centre"][1] + geometry["focal"] * ahead[:, 1] / ahead[:, 2]
    a = true_points(camera, normal, origin, xs, ys)
    b = true_points(camera, normal, origin, px, py)
    ratio = np.linalg.norm(b - a, axis=1) / 0.1
    return float(np.median(ratio)), float(np.percentile(ratio, 5)), float(np.percentile(ratio, 95))


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/roomtint")
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "root")
        subprocess.run([program, "-C", root, "--seed", "rooms"], check=True,
                       capture_output=True)
        print("| room | surface | kind | true m² | face_area_m2 (true height) | error | "
              "with 2.5 m | error | one metre of texture, true length (median, 5-95 %) |")
        print("|---|---|---|---|---|---|---|---|---|")
        for room, height in HEIGHTS.items():
            described = BUILDERS[room]()
            answer = quantities(program, root, room, height)
            default = quantities(program, root, room)
            with open(os.path.join(root, "data", room, "geometry.json")) as f:
                geometry = json.load(f)
            floor = [s["distance"] for s in geometry["surfaces"]
                     if s["kind"] == "floor" and s.get("normal")][0]
            ceiling = [s["distance"] for s in geometry["surfaces"]
                       if s["kind"] == "ceiling" and s.get("normal")][0]
            scale = height / (floor + ceiling)
            for entry, plain in zip(answer["surfaces"], default["surfaces"]):
                i = entry["index"]
                mask = np.asarray(Image.open(os.path.join(root, "data", room, "mask",
                                                          "mask%d.png" % i)), dtype=float)
                truth, normal, origin = true_area(described.camera, described.surfaces[i], mask)
                ours = entry["face_area_m2"]
                plane = geometry["surfaces"][i]
                ratio = None
                if plane.get("normal") and plane.get("axis_u"):
                    ratio = repeat_ratio(described.camera, geometry, plane, scale, normal, origin,
                                         mask)
                err = "—" if ours is None else "%+.1f %%" % (100 * (ours / truth - 1))
                derr = "—" if plain["face_area_m2"] is None else \
                    "%+.1f %%" % (100 * (plain["face_area_m2"] / truth - 1))
                rtext = "—" if ratio is None else "%.3f m (%.3f–%.3f)" % ratio
                print("| %s | %d | %s | %.2f | %s | %s | %s | %s | %s |" % (
                    room, i, entry["kind"], truth, "—" if ours is None else "%.2f" % ours, err,
                    "—" if plain["face_area_m2"] is None else "%.2f" % plain["face_area_m2"],
                    derr, rtext))


if __name__ == "__main__":
    main()
