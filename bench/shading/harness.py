#!/usr/bin/python3
"""Natural light against rendered truth.

    /usr/bin/python3 bench/shading/harness.py [--roomtint build/roomtint]
        [--work DIR] [--threads N] [--keep-pictures DIR]

Renders the test room of scenes.py with POV-Ray, once per old back wall
(plain, stripes, plaster, planks) and once per new material (a paint, a
texture), in linear light (16-bit PPM, kept in DIR/renders and reused while
the scene text is the same). One exposure and white balance for every render
makes the plain wall's light at its colour sample point white and of unit
strength, so that a material's catalogue colour is what the camera sees
there. From each old render a photo is made, clean (JPEG quality 95, no
chroma subsampling) or as a phone takes it (shot and read noise in linear
light, softened by the demosaic, JPEG quality 85 with 4:2:0 chroma), and a
room is built from it with `roomtint play` ("crea create", the outlines from
the scene's camera). Each new material is then clicked onto the back wall
and rendered by `roomtint render` in standard and in natural shading, and
compared with the truth render over the wall's pixels that show it whole
(two pixels in from its edges and from the pillar's keep-area): PSNR of the
RGB bytes and the mean CIEDE2000 difference.

A third column multiplies the unshaded material (the same click on a room
built from a flat grey photo, whose shading is neutral) by the photo's
linear luminance relative to its value at the colour sample point.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

import scenes  # noqa: E402
from colour import ciede2000, srgb_to_lab  # noqa: E402

# Old wall, photo kind: the cases of the table.
CASES = [("plain", "clean"), ("plain", "phone"), ("stripes", "clean"), ("stripes", "phone"),
         ("plaster", "phone"), ("planks", "phone")]
MATERIALS = [("paint", scenes.PAINT_REF), ("texture", scenes.TEXTURE_REF)]
MODES = ["standard", "natural"]


def decode(s):
    return np.where(s <= 0.04045, s / 12.92, ((s + 0.055) / 1.055) ** 2.4)


def encode(v):
    v = np.clip(v, 0.0, 1.0)
    s = np.where(v <= 0.0031308, v * 12.92, 1.055 * v ** (1 / 2.4) - 0.055)
    return np.floor(s * 255 + 0.5).astype(np.uint8)


def read_ppm(path):
    raw = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while raw[at:at + 1].isspace():
            at += 1
        if raw[at:at + 1] == b"#":
            at = raw.index(b"\n", at) + 1
            continue
        end = at
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[at:end])
        at = end
    at += 1
    w, h, top = int(fields[1]), int(fields[2]), int(fields[3])
    kind = ">u2" if top > 255 else "u1"
    return np.frombuffer(raw[at:], dtype=kind, count=w * h * 3).reshape(h, w, 3).astype(np.float64) / top


def render_scenes(work, threads):
    """Linear renders, name -> array; a scene is rendered again only when its text changed."""
    directory = os.path.join(work, "renders")
    os.makedirs(directory, exist_ok=True)
    out = {}
    for name in scenes.write_scenes(directory):
        pov = os.path.join(directory, name + ".pov")
        digest = hashlib.sha1(open(pov, "rb").read()).hexdigest()[:12]
        ppm = os.path.join(directory, "%s-%s.ppm" % (name, digest))
        if not os.path.exists(ppm):
            print("rendering %s" % name, file=sys.stderr)
            log = open(os.path.join(directory, name + ".log"), "w")
            partial = os.path.join(directory, name + "-partial.ppm")
            subprocess.run(["nice", "-n", "10", "povray", "+I" + pov, "+O" + partial, "+W800", "+H600",
                            "-D", "+FP16", "File_Gamma=1.0", "+A0.1", "+AM2", "+R3", "-J", "+WT%d" % threads,
                            "-GA", "+GF"], check=True, stdout=log, stderr=log)
            os.rename(partial, ppm)
        out[name] = read_ppm(ppm)
    return out


def white_balance(renders):
    """Per channel factor that makes the plain wall's light at the sample point 1."""
    x, y = scenes.SAMPLE
    seen = renders["scene-plain"][y - 2:y + 3, x - 2:x + 3].reshape(-1, 3).mean(axis=0)
    albedo = np.array([0.78, 0.76, 0.72])
    return albedo / seen


def phone(linear, seed):
    """Sensor noise in linear light (shot and read), softened as a demosaic does."""
    rng = np.random.default_rng(seed)
    sigma = np.sqrt(0.0015 * np.clip(linear, 0, None) + 0.00002)
    noise = rng.standard_normal(linear.shape) * sigma * 1.6
    kernel = np.array([0.25, 0.5, 0.25])
    for axis in (0, 1):
        noise = sum(k * np.roll(noise, s, axis=axis) for k, s in zip(kernel, (-1, 0, 1)))
    return linear + noise


def write_photo(linear, kind, path, seed):
    if kind == "clean":
        Image.fromarray(encode(linear), "RGB").save(path, quality=95, subsampling=0)
    else:
        Image.fromarray(encode(phone(linear, seed)), "RGB").save(path, quality=85, subsampling=2)


def command(name, arg=""):
    return json.dumps({"name": name, "arg": arg}) + "\n"


def play(roomtint, root, script):
    tmp = os.path.join(root, "..", "tmp")
    os.makedirs(tmp, exist_ok=True)
    done = subprocess.run([roomtint, "-C", root, "play"], input=script.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=dict(os.environ, TMPDIR=tmp))
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        raise SystemExit("roomtint play failed with status %d" % done.returncode)
    return [json.loads(line)["value"] for line in done.stdout.decode().splitlines()
            if json.loads(line)["var"] == "MFCobjetSimu.msg"]


def write_texture(root):
    """The new texture's picture and descriptor in the catalogue's folder."""
    folder = os.path.join(root, "textures", scenes.TEXTURE_REF)
    os.makedirs(folder, exist_ok=True)
    n = scenes.PICTURE
    pos = np.arange(n) / (n - 1)
    s, t = np.meshgrid(pos, pos)
    a = 0.5 + 0.5 * np.cos(2 * np.pi * s)
    b = 0.5 + 0.5 * np.cos(2 * np.pi * (s + t)) * np.cos(2 * np.pi * (s - t))
    albedo = np.stack([0.50 - 0.25 * a + 0.12 * b, 0.42 - 0.10 * a + 0.16 * b, 0.30 + 0.05 * a + 0.22 * b], axis=2)
    Image.fromarray(encode(albedo), "RGB").save(os.path.join(folder, scenes.TEXTURE_REF + ".jpg"), quality=100,
                                                subsampling=0)
    with open(os.path.join(folder, scenes.TEXTURE_REF + ".xml"), "w") as f:
        f.write('<texture version="1.1" dimX="%g" dimY="%g" />\n' % (scenes.DIM, scenes.DIM))


def room_name(old, kind):
    return "Shading %s %s" % (old, kind)


def build_rooms(roomtint, root, photos):
    """photos: room name -> photo path."""
    script = ""
    for name, path in photos.items():
        script += command("crea create", scenes.request(name, path))
    replies = play(roomtint, root, script)
    for name in photos:
        if not os.path.exists(os.path.join(root, "data", name, "mask", "mask0.png")):
            raise SystemExit("room %s was not built: %s" % (name, replies))


def engine_render(roomtint, root, room, material, mode, out):
    x, y = scenes.SAMPLE
    done = subprocess.run([roomtint, "-C", root, "render", room, "%s@%d,%d" % (material, x, y),
                           "--shading", mode, "-o", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        raise SystemExit("roomtint render %s failed" % room)
    return np.asarray(Image.open(out).convert("RGB"))


def wall_pixels(root, room):
    """The back wall's pixels that show it whole, two pixels in from every edge."""
    def mask(name):
        return np.asarray(Image.open(os.path.join(root, "data", room, "mask", name)).convert("L")).astype(int)

    shown = mask("mask0.png") == 255
    for name in ["mask%d.png" % i for i in range(1, 5)] + ["exclude.png"]:
        shown &= mask(name) == 0
    for _ in range(2):
        grown = shown.copy()
        grown[1:, :] &= shown[:-1, :]
        grown[:-1, :] &= shown[1:, :]
        grown[:, 1:] &= shown[:, :-1]
        grown[:, :-1] &= shown[:, 1:]
        shown = grown
    return shown


def psnr(a, b, where):
    d = a[where].astype(np.float64) - b[where].astype(np.float64)
    mse = np.mean(d * d)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def delta_e(a, b, where):
    return float(np.mean(ciede2000(srgb_to_lab(a[where]), srgb_to_lab(b[where]))))


def luminance_multiply(layer, photo):
    """The unshaded material times the photo's linear luminance relative to the sample point's."""
    lin = decode(photo / 255.0)
    y = lin @ np.array([0.2126, 0.7152, 0.0722])
    x, s = scenes.SAMPLE
    return encode(decode(layer / 255.0) * (y / y[s, x])[:, :, None])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--roomtint", default=os.path.join(REPO, "build", "roomtint"))
    parser.add_argument("--work", default=os.path.join(REPO, "build-shading"))
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--keep-pictures", help="write the photos, truths and renders as PNG here")
    opts = parser.parse_args()
    roomtint = os.path.abspath(opts.roomtint)
    work = os.path.abspath(opts.work)

    renders = render_scenes(work, opts.threads)
    balance = white_balance(renders)
    truth = {m: encode(renders["truth-" + m] * balance) for m, _ in MATERIALS}

    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "photos"))
    shutil.copytree(os.path.join(REPO, "samples", "textures"), os.path.join(root, "textures"))
    write_texture(root)
    photos = {}
    for k, (old, kind) in enumerate(CASES):
        path = os.path.join(root, "photos", "%s-%s.jpg" % (old, kind))
        write_photo(renders["scene-" + old] * balance, kind, path, 20261215 + k)
        photos[room_name(old, kind)] = path
    flat = os.path.join(root, "photos", "flat.png")
    Image.fromarray(np.full((600, 800, 3), 128, np.uint8), "RGB").save(flat)
    photos["Shading flat"] = flat
    build_rooms(roomtint, root, photos)

    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    layers = {m: engine_render(roomtint, root, "Shading flat", ref, "standard", os.path.join(out, "layer-%s.png" % m))
              for m, ref in MATERIALS}
    rows = []
    for old, kind in CASES:
        room = room_name(old, kind)
        where = wall_pixels(root, room)
        photo = np.asarray(Image.open(photos[room]).convert("RGB"))
        for m, ref in MATERIALS:
            results = {}
            for mode in MODES:
                picture = engine_render(roomtint, root, room, ref, mode,
                                        os.path.join(out, "%s-%s-%s-%s.png" % (old, kind, m, mode)))
                results[mode] = picture
            results["luminance"] = luminance_multiply(layers[m], photo)
            if opts.keep_pictures:
                os.makedirs(opts.keep_pictures, exist_ok=True)
                for mode, picture in results.items():
                    Image.fromarray(picture).save(os.path.join(opts.keep_pictures,
                                                               "%s-%s-%s-%s.png" % (old, kind, m, mode)))
                Image.fromarray(truth[m]).save(os.path.join(opts.keep_pictures, "truth-%s.png" % m))
                Image.fromarray(photo).save(os.path.join(opts.keep_pictures, "photo-%s-%s.png" % (old, kind)))
            rows.append((old, kind, m, {mode: (psnr(p, truth[m], where), delta_e(p, truth[m], where))
                                        for mode, p in results.items()}))
    print("| Old wall | Photo | New | Standard: PSNR, ΔE00 | Natural: PSNR, ΔE00 | Luminance multiply: PSNR, ΔE00 |")
    print("|---|---|---|---|---|---|")
    for old, kind, m, r in rows:
        print("| %s | %s | %s | %s |" % (old, kind, m, " | ".join(
            "%.1f dB, %.2f" % r[mode] for mode in ("standard", "natural", "luminance"))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
