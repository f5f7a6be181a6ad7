#!/usr/bin/python3
"""Builds the sample rooms with roomtint and checks them against the catalogue.

    /usr/bin/python3 tools/samples/check.py [--roomtint build/roomtint]
        [--keep DIR] [--preset] [--quick]

In a fresh root directory: copies samples/textures (start-up merges its pack),
builds every room of samples/rooms through "crea create", clicks a paint and a
texture onto every surface of each room, clicks every material of the
catalogue onto one textured surface of the living room, checks that the
paint-only surfaces refuse a texture, checks each room's built keep-areas
against its rendered object mask (tools/samples/masks/), and loads each
room's preset simulation (every room must have one). With --preset it first
makes each room's preset (a few clicks, "simu save") and writes it as
samples/rooms/<Room>/history.xml and history.jpg. With --keep, the root and the renders stay in DIR.
--quick renders only the clicks on the rooms' surfaces and proves that each
texture loads by clicking it onto a paint-only surface (a refusal that comes
after the texture was loaded). Exit status 0 when everything was accepted.
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
SAMPLES = os.path.join(REPO, "samples")
# Each room's preset: (surface number, material reference, angle) clicks.
PRESETS = {
    "Living room": [
        (0, "10332813", 0.0),  # back and left walls (one group): Sage
        (3, "WDHB01", 0.0),  # floor: Oak herringbone
        (2, "WPST02", 0.0),  # right wall: Regency stripe
    ],
    "Kitchen": [
        (1, "12178896", 0.0),  # left and right walls (one group): Duck egg
        (0, "TLMT01", 0.0),  # back wall and splashback (one group): White metro tiles
        (3, "TLHX01", 0.0),  # floor: Grey hexagon tiles
    ],
    "Bedroom": [
        (0, "WPST01", 0.0),  # back and right walls (one group): Sage pinstripe
        (1, "10332813", 0.0),  # left wall: Sage
        (3, "WDPL01", 0.0),  # floor: Natural oak planks
    ],
}


def inside(poly, x, y):
    """Even-odd test of the point against a closed polygon."""
    c = False
    n = len(poly)
    for i in range(n):
        (xi, yi), (xj, yj) = poly[i], poly[(i + 1) % n]
        if (yi < y) != (yj < y) and x < xi + (y - yi) * (xj - xi) / (yj - yi):
            c = not c
    return c


def curves(request, name):
    node = request.find("curves").find(name)
    return [[(float(p.get("x")), float(p.get("y"))) for p in c.findall("point")] for c in node]


def surface_info(request_path):
    """Per surface: (paint-only, a pixel that clicks it)."""
    request = ET.parse(request_path).getroot()
    surfaces = curves(request, "inclusion-curves")
    keeps = curves(request, "exclusion-curves")
    paint = [c.get("paint") == "true" for c in request.find("curves").find("inclusion-curves")]
    out = []
    for i, outline in enumerate(surfaces):
        good = []
        for y in range(8, 600 - 8, 6):
            for x in range(8, 800 - 8, 6):
                probe = [(x, y), (x - 8, y), (x + 8, y), (x, y - 8), (x, y + 8)]
                if not all(inside(outline, px, py) for px, py in probe):
                    continue
                if any(inside(s, px, py) for s in surfaces[i + 1:] for px, py in probe):
                    continue
                if any(inside(k, px, py) for k in keeps for px, py in probe if k):
                    continue
                good.append((x, y))
        if not good:
            raise SystemExit("%s: no pixel clicks surface %d" % (request_path, i))
        mx = sum(p[0] for p in good) / len(good)
        my = sum(p[1] for p in good) / len(good)
        out.append((paint[i], min(good, key=lambda p: (p[0] - mx) ** 2 + (p[1] - my) ** 2)))
    return out


def read_png(path):
    """(width, height, first channel as bytes) of an 8-bit PNG picture."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG picture" % path)
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, bits, colour = struct.unpack(">IIBB", body[:10])
            if bits != 8 or colour not in (0, 2, 4, 6):
                raise SystemExit("%s: not an 8-bit grey or colour picture" % path)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    step = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row[0::step]))
        previous = row
    return width, height, b"".join(rows)


def mask_mismatches(built, rendered, width, height, reach=2):
    """Pixels where the built exclusion mask and the rendered object mask
    disagree (their coverages more than half a pixel apart) farther than
    `reach` pixels from the rendered silhouette's edge; and how many disagree
    at all."""
    far, near = [], 0
    for i in range(width * height):
        kept = rendered[i] >= 128
        if abs(built[i] - rendered[i]) < 128:
            continue
        near += 1
        x, y = i % width, i // width
        edge = any(0 <= x + dx < width and 0 <= y + dy < height and (rendered[(y + dy) * width + x + dx] >= 128) != kept
                   for dy in range(-reach, reach + 1) for dx in range(-reach, reach + 1))
        if not edge:
            far.append((x, y))
    return far, near


def command(name, arg=""):
    return json.dumps({"name": name, "arg": arg}) + "\n"


def send(room, material, x, y, angle=0.0, clear=False):
    packet = ET.Element("render-packet", {"room": room, "material": material, "x": str(x), "y": str(y)})
    if angle:
        packet.set("angle", "%g" % angle)
    if clear:
        packet.set("clear", "true")
    return command("simu send", ET.tostring(packet, encoding="unicode"))


def play(roomtint, root, script, keep=None):
    """Runs the commands; the values of the simulation engine's replies."""
    args = [roomtint, "-C", root, "play"]
    if keep:
        args += ["--keep-renders", keep]
    # a work directory of its own, apart from any other roomtint running
    tmp = os.path.join(os.path.dirname(root), "tmp")
    os.makedirs(tmp, exist_ok=True)
    env = dict(os.environ, TMPDIR=tmp)
    done = subprocess.run(args, input=script.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        raise SystemExit("roomtint play failed with status %d" % done.returncode)
    replies = []
    for line in done.stdout.decode().splitlines():
        var = json.loads(line)
        if var["var"] == "MFCobjetSimu.msg":
            replies.append(var["value"])
    play.messages = done.stderr.decode(errors="replace")
    return replies


def rooms():
    base = os.path.join(SAMPLES, "rooms")
    return sorted(d for d in os.listdir(base) if os.path.isfile(os.path.join(base, d, "request.xml")))


def create_script(root, names):
    os.makedirs(os.path.join(root, "photos"), exist_ok=True)
    script = ""
    for name in names:
        photo = os.path.join(root, "photos", name + ".jpg")
        shutil.copyfile(os.path.join(SAMPLES, "rooms", name, "photo.jpg"), photo)
        request = ET.parse(os.path.join(SAMPLES, "rooms", name, "request.xml")).getroot()
        request.set("image", photo)
        script += command("crea create", ET.tostring(request, encoding="unicode"))
    return script


def materials(catalogue):
    return [(m.get("flag"), m.get("label")) for m in ET.parse(catalogue).getroot().iter("material")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--roomtint", default=os.path.join(REPO, "build", "roomtint"))
    parser.add_argument("--keep")
    parser.add_argument("--preset", action="store_true")
    parser.add_argument("--quick", action="store_true", help="render once per surface, not per material")
    opts = parser.parse_args()
    roomtint = os.path.abspath(opts.roomtint)

    work = opts.keep or tempfile.mkdtemp(prefix="roomtint-samples-")
    root = os.path.join(work, "root")
    renders = os.path.join(work, "renders") if opts.keep else None
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    if renders:
        os.makedirs(renders, exist_ok=True)
    shutil.copytree(os.path.join(SAMPLES, "textures"), os.path.join(root, "textures"))
    names = rooms()
    info = {n: surface_info(os.path.join(SAMPLES, "rooms", n, "request.xml")) for n in names}
    failures = []

    def expect(label, reply, ok):
        """ok: a render (or a loaded simulation) is expected; otherwise the paint-only refusal."""
        good = reply.startswith(("<render ", "<load ")) if ok else reply == "<only-paint />"
        if not good:
            failures.append("%s: %s" % (label, reply[:120]))

    # 1. Build the rooms (start-up merges the pack into the catalogue).
    script = create_script(root, names)
    presets = [room for room in names if room in PRESETS] if opts.preset else []
    for n, room in enumerate(presets):
        for k, (surface, material, angle) in enumerate(PRESETS[room]):
            x, y = info[room][surface][1]
            script += send(room, material, x, y, angle, clear=(k == 0))
        script += command("simu save", '<save name="preset-%d" init="false" thumbWidth="120" thumbHeight="90" />'
                          % n)
    replies = play(roomtint, root, script, renders)
    # A surface without a colour sample point takes its most frequent grey as
    # its own colour, and the build says so once for it; nothing else does.
    unsampled = sum(1 for name in names for c in ET.parse(os.path.join(SAMPLES, "rooms", name, "request.xml"))
                    .getroot().find("curves").find("inclusion-curves") if c.get("color-x") is None)
    said = play.messages.count("Image::pointColors - Error - Negative coord.\n")
    if said != unsampled:
        failures.append("the builds said %d times that a surface has no colour sample point, for %d surfaces"
                        % (said, unsampled))
    for n, room in enumerate(presets):
        clicks, replies = replies[:len(PRESETS[room])], replies[len(PRESETS[room]):]
        saved, replies = replies[0], replies[1:]
        for k, reply in enumerate(clicks):
            expect("%s preset click %d" % (room, k), reply, True)
        if saved != "<save value=true/>":
            failures.append("%s preset save: %s" % (room, saved))
            continue
        out = os.path.join(SAMPLES, "rooms", room)
        for ext in ("xml", "jpg"):
            shutil.copyfile(os.path.join(root, "simulations", "preset-%d.%s" % (n, ext)),
                            os.path.join(out, "history." + ext))
        print("preset written to %s" % out)
    # The keep-areas follow the rendered silhouettes within two pixels.
    for name in names:
        rendered_path = os.path.join(HERE, "masks", name.lower().replace(" ", "_") + ".png")
        if not os.path.exists(rendered_path):
            failures.append("%s: no object mask %s" % (name, rendered_path))
            continue
        width, height, rendered = read_png(rendered_path)
        built_size = read_png(os.path.join(root, "data", name, "mask", "exclude.png"))
        if built_size[:2] != (width, height):
            failures.append("%s: the exclusion mask is %dx%d" % (name, built_size[0], built_size[1]))
            continue
        far, near = mask_mismatches(built_size[2], rendered, width, height)
        print("%s: keep-areas differ from the object mask at %d pixels, %d of them beyond 2 pixels"
              % (name, near, len(far)))
        if far:
            failures.append("%s: keep-areas off the object mask at %d pixels, e.g. %s" % (name, len(far), far[:5]))
    if os.path.exists(os.path.join(root, "textures", "pack_stone_and_decor.xml")):
        failures.append("the pack was not merged at start-up")
    catalogue = materials(os.path.join(root, "textures", "textures.xml"))
    print("%d rooms, %d materials in the merged catalogue" % (len(names), len(catalogue)))

    # 2. Every surface of every room takes a paint, and a texture unless it is paint-only.
    script, expected = "", []
    for name in names:
        shutil.copyfile(os.path.join(SAMPLES, "rooms", name, "data.xml"), os.path.join(root, "data", name, "data.xml"))
        for i, (paint_only, (x, y)) in enumerate(info[name]):
            script += send(name, "13421772", x, y, clear=(i == 0))
            expected.append(("%s surface %d paint at %d,%d" % (name, i, x, y), True))
            script += send(name, "WPDM01", x, y, 0.3)
            expected.append(("%s surface %d texture at %d,%d" % (name, i, x, y), not paint_only))
    # 3. Every material of the catalogue on the living room's left wall; with
    #    --quick, paints are only read and each texture is clicked onto a
    #    paint-only surface, whose refusal comes after the texture has loaded.
    room = "Living room" if "Living room" in names else names[0]
    x, y = info[room][1][1] if len(info[room]) > 1 else info[room][0][1]
    paint_only = [p for paint, p in info[room] if paint]
    for k, (flag, label) in enumerate(catalogue):
        if opts.quick and paint_only:
            if flag.isdigit():
                if int(flag) > 0xFFFFFF:
                    failures.append("material %s (%s): not a colour" % (flag, label))
                continue
            script += send(room, flag, paint_only[0][0], paint_only[0][1], clear=(k == 0))
            expected.append(("material %s (%s)" % (flag, label), False))
        else:
            script += send(room, flag, x, y, clear=(k == 0))
            expected.append(("material %s (%s)" % (flag, label), True))
    # 4. Presets load.
    for name in names:
        for f in ("history.xml", "history.jpg"):
            src = os.path.join(SAMPLES, "rooms", name, f)
            if os.path.exists(src):
                shutil.copyfile(src, os.path.join(root, "data", name, f))
        if os.path.exists(os.path.join(SAMPLES, "rooms", name, "history.xml")):
            script += command("simu load init", name)
            expected.append(("%s preset" % name, True))
        else:
            failures.append("%s has no preset (history.xml)" % name)
    script += command("simu roomList", "living") + command("simu roomList", "kitchen") + command("simu roomList", "bedroom")
    replies = play(roomtint, root, script, renders)
    for (label, ok), reply in zip(expected, replies):
        expect(label, reply, ok)
    listed = replies[len(expected):]
    for category, reply in zip(("living", "kitchen", "bedroom"), listed):
        print("roomList %s: %s" % (category, reply))
    if len(replies) != len(expected) + 3:
        failures.append("expected %d replies, got %d" % (len(expected) + 3, len(replies)))

    if not opts.keep:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED " + f)
    print("%d checks, %d failed" % (len(expected), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
