#!/usr/bin/python3
"""The sample catalogue: paints and generated texture pictures.

Over 450 lines: the catalogue's data tables (paints, families, textures) live here.

    /usr/bin/python3 tools/samples/textures.py [--catalogue-only] [OUT_DIR]   (default samples/textures)

Writes textures.xml, one pack_*.xml that start-up merges into it, and per
texture a picture and a descriptor in the folder that the engine looks in
(the first four characters of the name followed by its last two). Every
picture is computed from fixed seeds, so the output is the same on each run;
pictures that repeat are seamless (all patterns are periodic over the
picture).

Texture size: the perspective quadrilaterals of the sample rooms are one
metre square, and one repeat of a picture covers 4 x dimX by 4 x dimY of
those units, so dimX = width of one repeat in metres / 4.
"""

import math
import os
import re
import sys
from xml.sax.saxutils import quoteattr

try:
    import numpy as np
    from PIL import Image
except ImportError:  # --catalogue-only needs neither
    np = Image = None

SIZE = 512
JPEG_QUALITY = 88

# ---------------------------------------------------------------- helpers


def grid(w=SIZE, h=SIZE):
    """Pixel centres as fractions of the picture, u across, v down."""
    v, u = np.mgrid[0:h, 0:w].astype(np.float64)
    return (u + 0.5) / w, (v + 0.5) / h


def noise(seed, w=SIZE, h=SIZE, scale=8.0, aniso=(1.0, 1.0)):
    """Periodic smooth noise in about [-1, 1]: white noise low-passed in
    the Fourier domain (so it wraps round the picture's edges)."""
    rng = np.random.RandomState(seed)
    white = rng.standard_normal((h, w))
    fy = np.fft.fftfreq(h)[:, None] * h / aniso[1]
    fx = np.fft.fftfreq(w)[None, :] * w / aniso[0]
    f = np.sqrt(fx * fx + fy * fy)
    spectrum = np.fft.fft2(white) * np.exp(-(f / scale) ** 2)
    n = np.real(np.fft.ifft2(spectrum))
    return n / (np.abs(n).max() + 1e-9)


def rgb(c):
    return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255], dtype=np.float64)


def mix(a, b, t):
    """Colour a where t = 0, b where t = 1 (t an array)."""
    t = np.clip(t, 0.0, 1.0)[..., None]
    return a * (1 - t) + b * t


def shade(img, amount):
    """Multiplies an image by (1 + amount), amount an array."""
    return img * (1.0 + amount)[..., None]


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def hash01(*keys):
    """A fixed pseudo-random number in [0, 1) per integer key (arrays allowed)."""
    h = np.zeros(np.broadcast(*keys).shape, dtype=np.uint64)
    for k in keys:
        h = (h ^ (np.asarray(k).astype(np.int64).astype(np.uint64) + np.uint64(0x9E3779B9))) * np.uint64(0x85EBCA6B)
        h ^= h >> np.uint64(13)
        h *= np.uint64(0xC2B2AE35)
        h ^= h >> np.uint64(16)
    return (h % np.uint64(1 << 24)).astype(np.float64) / float(1 << 24)


def finish(img):
    return Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")


# ---------------------------------------------------------------- patterns


def stripes(bands, seed, paper=0.03):
    """Vertical stripes: bands = [(width fraction, colour)], summing to one repeat;
    the picture holds `repeats` of them."""
    u, v = grid()
    total = sum(b[0] for b in bands)
    pos = (u * 2.0) % 1.0 * total  # two repeats across the picture
    img = np.zeros(u.shape + (3,))
    edge = 0.0
    for width, colour in bands:
        inside = (pos >= edge) & (pos < edge + width)
        img[inside] = rgb(colour)
        edge += width
    return finish(shade(img, paper * noise(seed, scale=60)))


def damask(ground, motif, seed):
    """A mirrored ornament in half-drop repeat, two motifs per picture."""
    u, v = grid()
    total = np.zeros(u.shape)
    for du, dv in ((0.0, 0.0), (0.5, 0.5)):
        x = ((u * 2 + du) % 1.0) - 0.5
        y = ((v * 2 + dv) % 1.0) - 0.5
        ax = np.abs(x)
        r = np.sqrt(ax * ax * 1.6 + y * y)
        petals = np.cos(7 * math.pi * ax) * np.cos(5 * math.pi * y + 1.2) + 0.8 * np.cos(14 * math.pi * r)
        body = smoothstep(0.42, 0.30, r) * smoothstep(0.15, 0.45, petals + 0.4)
        stem = smoothstep(0.03, 0.015, ax) * smoothstep(0.45, 0.3, np.abs(y))
        leaf = smoothstep(0.1, 0.06, np.abs(np.sqrt((ax - 0.18) ** 2 + (y + 0.22) ** 2 * 3) - 0.08))
        total = np.maximum(total, np.maximum(np.maximum(body, stem), leaf * (r < 0.5)))
    img = mix(rgb(ground), rgb(motif), total)
    return finish(shade(img, 0.025 * noise(seed, scale=80)))


def diamonds(a, b, line, seed):
    u, v = grid()
    x = (u * 4) % 1.0 - 0.5
    y = (v * 4) % 1.0 - 0.5
    d = np.abs(x) + np.abs(y)
    img = mix(rgb(a), rgb(b), smoothstep(0.34, 0.36, d))
    img = mix(img, rgb(line), smoothstep(0.03, 0.0, np.abs(d - 0.5)) + smoothstep(0.015, 0.0, np.abs(d - 0.35)))
    return finish(shade(img, 0.02 * noise(seed, scale=60)))


def chevron(colours, seed):
    u, v = grid()
    x = (u * 4) % 1.0
    t = (v * 4 + np.abs(x - 0.5)) % 1.0
    idx = np.minimum((t * len(colours)).astype(int), len(colours) - 1)
    img = np.array([rgb(c) for c in colours])[idx]
    return finish(shade(img, 0.02 * noise(seed, scale=60)))


def circles(ground, ring, seed):
    u, v = grid()
    img = np.zeros(u.shape + (3,)) + rgb(ground)
    for du, dv in ((0, 0), (0.5, 0.5)):
        x = ((u * 3 + du) % 1.0) - 0.5
        y = ((v * 3 + dv) % 1.0) - 0.5
        r = np.sqrt(x * x + y * y)
        img = mix(img, rgb(ring), smoothstep(0.035, 0.02, np.abs(r - 0.32)))
    return finish(shade(img, 0.02 * noise(seed, scale=60)))


def grout_tiles(cols, rows, colour, grout, seed, stagger=False, bevel=0.0, vary=0.06, gap=0.035):
    """Rectangular tiles, cols x rows per picture; with stagger every other row
    is shifted by half a tile (metro)."""
    u, v = grid()
    y = v * rows
    row = np.floor(y)
    x = u * cols + (0.5 * (row % 2) if stagger else 0.0)
    col = np.floor(x) % cols
    fx = x % 1.0
    fy = y % 1.0
    gx = gap * rows / cols if cols > rows else gap
    edge = np.minimum(np.minimum(fx, 1 - fx) / (gx * (cols / max(cols, rows))), np.minimum(fy, 1 - fy) / gap)
    tone = (hash01(col, row, seed) - 0.5) * 2 * vary
    img = shade(np.zeros(u.shape + (3,)) + rgb(colour), tone + 0.03 * noise(seed, scale=90))
    if bevel:
        light = np.where(fy < 0.5, 1.0, -1.0) * smoothstep(0.25 / 0.035 * gap, 0.0, np.minimum(fy, 1 - fy)) * bevel
        img = shade(img, light)
    return finish(mix(rgb(grout), img, smoothstep(0.7, 1.3, edge)))


def checker(a, b, grout, seed, n=8):
    u, v = grid()
    c = (np.floor(u * n) + np.floor(v * n)) % 2
    img = mix(rgb(a), rgb(b), c)
    fx = (u * n) % 1.0
    fy = (v * n) % 1.0
    edge = np.minimum(np.minimum(fx, 1 - fx), np.minimum(fy, 1 - fy))
    img = shade(img, 0.03 * noise(seed, scale=100))
    return finish(mix(rgb(grout), img, smoothstep(0.015, 0.035, edge)))


def hexagons(colour, grout, seed, vary=0.08, cols=6, pairs=4):
    """Pointy-top hexagons, cols across and 2 x pairs rows down: the picture
    holds whole repeats, so its height follows from its width."""
    s = SIZE / (cols * math.sqrt(3))  # hexagon radius in pixels
    h = int(round(3 * s * pairs))
    rows = 2 * pairs
    v, u = np.mgrid[0:h, 0:SIZE].astype(np.float64)
    x = (u + 0.5) / SIZE * cols  # in units of sqrt(3) * s
    y = (v + 0.5) / h * rows  # rows, 1.5 s each
    best = np.full(u.shape, 1e9)
    ident = np.zeros(u.shape)
    for r in range(-1, rows + 2):
        for c in range(-1, cols + 2):
            cx = c + 0.5 * (r % 2)
            dx = (x - cx) * math.sqrt(3)
            dy = (y - r) * 1.5
            # distance in units of the inradius: 1 on the hexagon's sides
            d = np.maximum(np.abs(dx), 0.5 * np.abs(dx) + math.sqrt(3) / 2 * np.abs(dy)) / (math.sqrt(3) / 2)
            closer = d < best
            best = np.where(closer, d, best)
            ident = np.where(closer, hash01(np.array(c % cols), np.array(r % rows), np.array(seed)), ident)
    img = shade(np.zeros(u.shape + (3,)) + rgb(colour), (ident - 0.5) * 2 * vary + 0.03 * noise(seed, SIZE, h, 90))
    img = mix(img, rgb(grout), smoothstep(0.90, 0.95, best))
    return finish(img)


def wood_grain(seed, w, h, along_v=True):
    """Fine periodic grain stretched along one axis."""
    aniso = (1.0, 12.0) if along_v else (12.0, 1.0)
    return noise(seed, w, h, scale=60, aniso=aniso)


def planks(light, dark, seed, count=4, ends=2, tall=3):
    """Floor planks running along v, count across, each with `ends` joints per
    repeat at its own positions; the picture is `tall` times as high as wide
    (one repeat is as long as `tall` times its width)."""
    h = SIZE * tall
    u, v = grid(SIZE, h)
    col = np.floor(u * count)
    fx = (u * count) % 1.0
    offset = hash01(col, np.array(seed))
    pv = (v * ends + offset) % 1.0
    piece = np.floor(v * ends + offset)
    tone = hash01(col, piece, np.array(seed + 1))
    grain = noise(seed, SIZE, h, scale=90, aniso=(1.0, 10.0))
    rings = np.sin(2 * math.pi * (fx * 3 + 0.6 * grain + 0.25 * np.sin(2 * math.pi * (v * 3 + tone))))
    base = mix(rgb(light), rgb(dark), 0.3 + 0.35 * tone + 0.15 * grain + 0.12 * rings)
    seam = np.maximum(smoothstep(0.012, 0.0, np.minimum(fx, 1 - fx)),
                      smoothstep(0.0015, 0.0, np.minimum(pv, 1 - pv)))
    return finish(shade(base, -0.45 * seam + 0.03 * noise(seed + 2, SIZE, h, scale=200)))


def herringbone(light, dark, seed, n=3):
    """Herringbone parquet (blocks twice as long as wide) at 45 degrees; the
    picture holds n x n repeats of the pattern's square cell."""
    u, v = grid()
    scale = 2 * math.sqrt(2) * n  # picture size in block widths
    x = u * scale
    y = v * scale
    p = (x - y) / math.sqrt(2)
    q = (x + y) / math.sqrt(2)
    i = np.floor(q)
    qq = q - i
    pp = p - i
    j = np.floor(pp / 4)
    pm = pp - 4 * j
    horizontal = pm < 2
    lower = pm >= 3
    along = np.where(horizontal, pm / 2, np.where(lower, qq / 2, (qq + 1) / 2))
    across = np.where(horizontal, qq, np.where(lower, pm - 3, pm - 2))
    key_i = np.where(horizontal | lower, i, i - 1)
    tone = hash01(key_i, j, horizontal.astype(int), np.array(seed))
    grain = wood_grain(seed, SIZE, SIZE) * 0.5 + 0.5 * np.sin(2 * math.pi * (across * 3 + 0.3 * np.sin(7 * along + tone * 6)))
    img = mix(rgb(light), rgb(dark), 0.3 + 0.45 * tone + 0.2 * grain)
    edge = np.minimum(np.minimum(across, 1 - across), np.minimum(along, 1 - along) * 2)
    return finish(shade(img, -0.4 * smoothstep(0.05, 0.0, edge)))


def bricks(colour, mortar, seed, cols=4, rows=8, vary=0.12):
    """Running bond: the stagger is drawn in the picture (rows across v)."""
    u, v = grid()
    y = v * rows
    row = np.floor(y)
    x = u * cols + 0.5 * (row % 2)
    col = np.floor(x) % cols
    fx = x % 1.0
    fy = y % 1.0
    tone = (hash01(col, row, seed) - 0.5) * 2 * vary
    rough = 0.08 * noise(seed, scale=120) + 0.05 * noise(seed + 7, scale=30)
    img = shade(np.zeros(u.shape + (3,)) + rgb(colour), tone + rough)
    edge = np.minimum(np.minimum(fx, 1 - fx) * cols / rows * 2, np.minimum(fy, 1 - fy))
    m = shade(np.zeros(u.shape + (3,)) + rgb(mortar), 0.06 * noise(seed + 3, scale=150))
    return finish(mix(m, img, smoothstep(0.07, 0.12, edge + 0.02 * noise(seed + 5, scale=100))))


def stone_blocks(colour, joint, seed, rows=4):
    """Ashlar courses of random lengths."""
    u, v = grid()
    y = v * rows
    row = np.floor(y)
    fy = y % 1.0
    # three joints per course at fixed pseudo-random places
    # three joints per course, evenly spread and jittered, the course shifted as a whole
    shift = hash01(row, np.array(seed + 9))
    cuts = np.stack([((k + 0.5) / 3 + (hash01(row, np.array(k), np.array(seed)) - 0.5) * 0.16 + shift) % 1.0
                     for k in range(3)])
    dist = np.full(u.shape, 1.0)
    block = np.zeros(u.shape)
    for k in range(3):
        d = np.abs(((u - cuts[k]) + 0.5) % 1.0 - 0.5) * SIZE
        dist = np.minimum(dist, d / 60.0)
        block += (u > cuts[k])
    block %= 3  # the block that runs over the picture's edge is one block
    tone = (hash01(row, block, np.array(seed + 2)) - 0.5) * 0.2
    img = shade(np.zeros(u.shape + (3,)) + rgb(colour), tone + 0.07 * noise(seed, scale=100) + 0.04 * noise(seed + 1, scale=25))
    edge = np.minimum(dist, np.minimum(fy, 1 - fy) * SIZE / rows / 60.0)
    return finish(mix(rgb(joint), img, smoothstep(0.05, 0.12, edge)))


def slate(colour, seed):
    n = noise(seed, scale=12) * 0.6 + noise(seed + 1, scale=50) * 0.3 + noise(seed + 2, scale=140) * 0.1
    img = shade(np.zeros((SIZE, SIZE, 3)) + rgb(colour), 0.25 * n)
    return finish(img)


def weave(warp, weft, seed, threads=64):
    u, v = grid()
    x = u * threads
    y = v * threads
    over = (np.floor(x) + np.floor(y)) % 2
    fx = x % 1.0
    fy = y % 1.0
    bump = np.where(over > 0, np.sin(math.pi * fx), np.sin(math.pi * fy))
    img = mix(rgb(warp), rgb(weft), over)
    img = shade(img, 0.25 * (bump - 0.6) + 0.06 * noise(seed, scale=150) + 0.05 * noise(seed + 1, scale=20))
    return finish(img)


def tweed(a, b, seed, threads=96):
    """Twill herringbone cloth: diagonal ribs turning every few threads."""
    u, v = grid()
    x = u * threads
    y = v * threads
    band = np.floor(x / 8) % 2
    t = np.where(band > 0, x + y, x - y)
    rib = 0.5 + 0.5 * np.sin(2 * math.pi * t / 2)
    speck = noise(seed, scale=200)
    img = mix(rgb(a), rgb(b), rib * 0.7 + 0.3 * (speck > 0.3))
    return finish(shade(img, 0.05 * noise(seed + 1, scale=40)))


def tartan(ground, bands, seed):
    """A symmetric sett: bands = [(centre, half width, colour)] in [0, 0.5]."""
    u, v = grid()

    def sett(t):
        t = np.abs(((t * 2) % 1.0) - 0.5)
        colour = np.zeros(t.shape + (3,)) + rgb(ground)
        for centre, half, c in bands:
            colour = mix(colour, rgb(c), (np.abs(t - centre) < half).astype(float))
        return colour

    twill = ((np.floor(u * SIZE / 2) + np.floor(v * SIZE / 2)) % 4 < 2).astype(float)
    img = mix(sett(u), sett(v), twill)
    img = (img + 0.5 * (sett(u) + sett(v)) / 2) / 1.5
    return finish(shade(img, 0.04 * noise(seed, scale=150)))


def carpet(colour, seed, loops=0.0):
    n = noise(seed, scale=220) * 0.5 + noise(seed + 1, scale=60) * 0.3
    img = shade(np.zeros((SIZE, SIZE, 3)) + rgb(colour), 0.18 * n)
    if loops:
        u, v = grid()
        img = shade(img, loops * np.sin(2 * math.pi * u * 48) * np.sin(2 * math.pi * v * 48))
    return finish(img)


def sisal(light, dark, seed):
    u, v = grid()
    x = u * 32
    y = v * 32
    basket = (np.floor(x / 2) + np.floor(y / 2)) % 2
    cord = np.where(basket > 0, np.sin(math.pi * (x % 1.0)), np.sin(math.pi * (y % 1.0)))
    fib = noise(seed, scale=180, aniso=(1, 4))
    img = mix(rgb(dark), rgb(light), 0.4 + 0.5 * cord + 0.3 * fib)
    return finish(img)


def medallion(seed):
    """A round ornament with a transparent surround, laid once (not repeated)."""
    size = 768
    v, u = np.mgrid[0:size, 0:size].astype(np.float64)
    x = (u + 0.5) / size - 0.5
    y = (v + 0.5) / size - 0.5
    r = np.sqrt(x * x + y * y)
    a = np.arctan2(y, x)
    gold = rgb(0xC8A24A)
    deep = rgb(0x1F3B5C)
    cream = rgb(0xF1E8D2)
    img = np.zeros((size, size, 3)) + deep
    img = mix(img, cream, smoothstep(0.02, 0.0, np.abs(r - 0.30 - 0.03 * np.cos(12 * a))))
    img = mix(img, gold, (r < 0.1 + 0.04 * np.cos(8 * a)).astype(float))
    rays = (np.cos(16 * a) > 0.6) & (r > 0.14) & (r < 0.27)
    img = mix(img, gold, rays.astype(float) * 0.9)
    img = mix(img, gold, smoothstep(0.012, 0.0, np.abs(r - 0.44)))
    img = shade(img, 0.05 * noise(seed, size, size, scale=120))
    alpha = smoothstep(0.48, 0.47, r) * 255
    out = np.dstack([np.clip(img, 0, 255), alpha]).astype(np.uint8)
    return Image.fromarray(out, "RGBA")


# ---------------------------------------------------------------- catalogue

FAMILY_LABELS = {
    "paints": ("Paints", "Peintures", "Farben"),
    "whites": ("Whites and creams", "Blancs et crèmes", "Weiß- und Cremetöne"),
    "greys": ("Greys", "Gris", "Grautöne"),
    "browns": ("Beiges and browns", "Beiges et bruns", "Beige- und Brauntöne"),
    "reds": ("Reds and pinks", "Rouges et roses", "Rot- und Rosatöne"),
    "oranges": ("Oranges and terracottas", "Oranges et terres cuites", "Orange- und Terrakottatöne"),
    "yellows": ("Yellows", "Jaunes", "Gelbtöne"),
    "greens": ("Greens", "Verts", "Grüntöne"),
    "blues": ("Blues", "Bleus", "Blautöne"),
    "purples": ("Purples", "Violets", "Violetttöne"),
    "wallpapers": ("Wallpapers", "Papiers peints", "Tapeten"),
    "stripes": ("Stripes", "Rayures", "Streifen"),
    "damask": ("Damask", "Damassés", "Damast"),
    "geometric": ("Geometric", "Géométriques", "Geometrisch"),
    "tiles": ("Tiles", "Carrelages", "Fliesen"),
    "square-tiles": ("Square tiles", "Carreaux carrés", "Quadratische Fliesen"),
    "metro-tiles": ("Metro tiles", "Carreaux métro", "Metrofliesen"),
    "hexagon-tiles": ("Hexagon tiles", "Tomettes hexagonales", "Sechseckfliesen"),
    "wood": ("Wood floors", "Parquets", "Holzböden"),
    "planks": ("Planks", "Lames", "Dielen"),
    "herringbone": ("Herringbone", "Point de Hongrie", "Fischgrät"),
    "brick-stone": ("Brick and stone", "Brique et pierre", "Ziegel und Stein"),
    "fabric-carpet": ("Fabric and carpet", "Tissus et moquettes", "Stoffe und Teppiche"),
    "decor": ("Decor", "Décors", "Dekore"),
}

PAINTS = {
    "whites": [("Chalk white", 0xF4F2EC), ("Linen white", 0xEFE8DA), ("Porcelain", 0xE9ECEA),
               ("Cotton cream", 0xF2E6C9), ("Buttermilk", 0xF1DFB2), ("Ivory lace", 0xECE3CF),
               ("Frost", 0xE3EBF0)],
    "greys": [("Pebble grey", 0xC7C3BB), ("Dove grey", 0xB5B2AD), ("Harbour mist", 0xA7AFB3),
              ("Slate grey", 0x6F767B), ("Graphite", 0x45484B), ("Warm concrete", 0x9C968C),
              ("Silver birch", 0xD3D4D0)],
    "browns": [("Oatmeal", 0xD9C8A9), ("Sandstone", 0xCDB48E), ("Mushroom", 0xA89583),
               ("Cocoa", 0x6E5141), ("Hazelnut", 0x9A7453), ("Toffee", 0xB38456), ("Driftwood", 0xB9A996)],
    "reds": [("Brick red", 0x9E3B2F), ("Cranberry", 0x8A2233), ("Poppy", 0xC8402E), ("Dusty rose", 0xC99A96),
             ("Blush", 0xE8C4BE), ("Raspberry", 0xB0385A), ("Pale petal", 0xF1D9D6), ("Mulberry", 0x6E2C3E)],
    "oranges": [("Terracotta", 0xB5603F), ("Apricot", 0xF0B47E), ("Burnt amber", 0xC06A22),
                ("Peach sorbet", 0xF5C9A6), ("Rust", 0x8C4426), ("Clementine", 0xE8843A)],
    "yellows": [("Mustard", 0xC99A2E), ("Lemon zest", 0xF1DF6C), ("Straw", 0xE8D49A), ("Saffron", 0xE3A928),
                ("Primrose", 0xF4EAB0), ("Ochre", 0xB8862F)],
    "greens": [("Sage", 0x9DAA8D), ("Olive grove", 0x6F7445), ("Mint", 0xBFDCC6), ("Fern", 0x4F7A4A),
               ("Forest", 0x2E4A36), ("Eucalyptus", 0x7F9C93), ("Pistachio", 0xC5D3A0), ("Bottle green", 0x1F4B3A)],
    "blues": [("Sky", 0xAFCBE0), ("Powder blue", 0xC9D9E6), ("Cornflower", 0x6C8EC4), ("Denim", 0x4A6485),
              ("Navy", 0x23324F), ("Teal", 0x2F6E73), ("Duck egg", 0xB9D5D0), ("Ocean", 0x2C5F8A)],
    "purples": [("Lavender", 0xB9AACB), ("Heather", 0x9B8299), ("Plum", 0x5E3A57), ("Lilac mist", 0xD8CDE0),
                ("Aubergine", 0x3F2A3C)],
}

# (family, base name, label, picture maker, repeat width m, repeat height m, descriptor form)
# Descriptor form "attr" writes the attribute form, "elem" the element form.
TEXTURES = [
    ("stripes", "WPST01", "Sage pinstripe",
     lambda: stripes([(0.46, 0xDCE3D3), (0.04, 0x8FA184)], 101), 0.28, 0.28, "attr"),
    ("stripes", "WPST02", "Regency stripe",
     lambda: stripes([(0.3, 0xEDE3CC), (0.05, 0xC8A86A), (0.3, 0x5E7F8C), (0.05, 0xC8A86A)], 102), 0.53, 0.53, "attr"),
    ("stripes", "WPST03", "Candy stripe",
     lambda: stripes([(0.5, 0xF4F0EA), (0.5, 0xE6B9B8)], 103), 0.4, 0.4, "attr"),
    ("damask", "WPDM01", "Ivory damask", lambda: damask(0xE9E0CC, 0xD1C29E, 111), 0.53, 0.53, "attr"),
    ("damask", "WPDM02", "Teal damask", lambda: damask(0x2F5E63, 0x6E9A98, 112), 0.53, 0.53, "attr"),
    ("damask", "WPDM03", "Silver damask", lambda: damask(0xF2F2F2, 0xC4C4C4, 113), 0.53, 0.53, "attr"),
    ("geometric", "WPGE01", "Harlequin diamonds", lambda: diamonds(0xE4DCC8, 0xCBB893, 0x8C7A55, 121), 0.6, 0.6, "attr"),
    ("geometric", "WPGE02", "Chevron", lambda: chevron([0xF0EBE2, 0x3B4F63, 0xF0EBE2, 0xC9B27E], 122), 0.6, 0.6, "attr"),
    ("geometric", "WPGE03", "Linked rings", lambda: circles(0xDDE6E2, 0x7E978F, 123), 0.5, 0.5, "attr"),
    ("square-tiles", "TLSQ01", "White square tiles",
     lambda: grout_tiles(4, 4, 0xF1F1EE, 0xBDB9B1, 131), 0.6, 0.6, "elem"),
    ("square-tiles", "TLSQ02", "Black and white checker", lambda: checker(0xEDEBE6, 0x242426, 0x8A8781, 132), 1.2, 1.2, "elem"),
    ("square-tiles", "TLSQ03", "Terracotta quarry tiles",
     lambda: grout_tiles(2, 2, 0xA65A3A, 0xC9BBA6, 133, vary=0.12), 0.6, 0.6, "elem"),
    ("metro-tiles", "TLMT01", "White metro tiles",
     lambda: grout_tiles(4, 8, 0xF3F3F0, 0xC4C2BC, 141, stagger=True, bevel=0.08, vary=0.03), 0.8, 0.6, "elem"),
    ("metro-tiles", "TLMT02", "Sage metro tiles",
     lambda: grout_tiles(4, 8, 0x9DB39E, 0xE4E2DA, 142, stagger=True, bevel=0.1, vary=0.06), 0.8, 0.6, "elem"),
    ("hexagon-tiles", "TLHX01", "Grey hexagon tiles", lambda: hexagons(0xA9A9A4, 0xE3E1DC, 151), 0.6, None, "elem"),
    ("hexagon-tiles", "TLHX02", "Terracotta hexagons", lambda: hexagons(0xB4663F, 0xD8CDBB, 152, vary=0.15), 0.6, None, "elem"),
    ("planks", "WDPL01", "Natural oak planks", lambda: planks(0xC8A06A, 0x8E6538, 161), 0.8, 2.4, "attr"),
    ("planks", "WDPL02", "Walnut planks", lambda: planks(0x7A5136, 0x3F2718, 162), 0.8, 2.4, "attr"),
    ("planks", "WDPL03", "Whitewashed planks", lambda: planks(0xE3DACB, 0xB4A58E, 163), 0.8, 2.4, "attr"),
    ("herringbone", "WDHB01", "Oak herringbone", lambda: herringbone(0xC79B62, 0x8C6233, 171), 0.85, 0.85, "attr"),
    ("herringbone", "WDHB02", "Smoked herringbone", lambda: herringbone(0x7E6249, 0x45331F, 172), 0.85, 0.85, "attr"),
    ("brick-stone", "BRRD01", "Red brick", lambda: bricks(0x9A4B35, 0xCFC7B8, 181), 0.92, 0.6, "elem"),
    ("brick-stone", "BRWH01", "Painted white brick", lambda: bricks(0xEBE8E1, 0xDCD8CF, 182, vary=0.04), 0.92, 0.6, "elem"),
    ("brick-stone", "STLM01", "Limestone blocks", lambda: stone_blocks(0xD9CFBA, 0xBCB19A, 183), 1.6, 1.2, "elem"),
    ("fabric-carpet", "FBLN01", "Natural linen", lambda: weave(0xD8CCB4, 0xC9BB9F, 191), 0.15, 0.15, "elem"),
    ("fabric-carpet", "FBTW01", "Grey tweed", lambda: tweed(0x8D8A85, 0x5B5955, 192), 0.2, 0.2, "elem"),
    ("fabric-carpet", "FBTA01", "Highland tartan",
     lambda: tartan(0x2B4A3A, [(0.0, 0.06, 0x8C2430), (0.25, 0.05, 0x1F2C4A), (0.42, 0.01, 0xE8D27A)], 193), 0.4, 0.4, "elem"),
    ("fabric-carpet", "CPBB01", "Oat berber carpet", lambda: carpet(0xC8B99C, 194, loops=0.06), 0.5, 0.5, "elem"),
    ("fabric-carpet", "CPGR01", "Charcoal carpet", lambda: carpet(0x55555A, 195), 0.5, 0.5, "elem"),
    ("fabric-carpet", "CPSS01", "Sisal", lambda: sisal(0xD6C29A, 0x9C8459, 196), 0.5, 0.5, "elem"),
]

# Arrive through the pack, merged into the catalogue at start-up.
PACK_TEXTURES = [
    ("brick-stone", "STSL01", "Blue slate", lambda: slate(0x4E5A63, 201), 0.8, 0.8, "attr"),
    ("brick-stone", "BRYL01", "Yellow stock brick", lambda: bricks(0xC9A66B, 0xD8D0C0, 202), 0.92, 0.6, "attr"),
]

TINTED = ("WPDM03", 0x7FA0C8, "Blue damask (tinted)")

# How each texture is sold, for the shopping list (ordinary trade sizes, see
# samples/textures/README.md): ("roll", pattern repeat m) for wallpaper on
# rolls of ROLL, ("piece", width m, height m) for tiles, planks and brick
# slips (width x height is the area one piece covers, joint included), "m2"
# for what is sold by area. Every texture also gets its repeat's real size.
ROLL = (0.53, 10.05)
SOLD = {
    "WPST01": ("roll", 0.0), "WPST02": ("roll", 0.0), "WPST03": ("roll", 0.0),
    "WPDM01": ("roll", 0.53), "WPDM02": ("roll", 0.53), "WPDM03": ("roll", 0.53),
    "WPGE01": ("roll", 0.6), "WPGE02": ("roll", 0.6), "WPGE03": ("roll", 0.5),
    "TLSQ01": ("piece", 0.15, 0.15), "TLSQ02": ("piece", 0.15, 0.15), "TLSQ03": ("piece", 0.3, 0.3),
    "TLMT01": ("piece", 0.2, 0.075), "TLMT02": ("piece", 0.2, 0.075),
    # a hexagon 0.1 m across its flats covers 0.1 x 0.0866 m2
    "TLHX01": ("piece", 0.1, 0.0866), "TLHX02": ("piece", 0.1, 0.0866),
    "WDPL01": ("piece", 0.2, 1.2), "WDPL02": ("piece", 0.2, 1.2), "WDPL03": ("piece", 0.2, 1.2),
    "WDHB01": "m2", "WDHB02": "m2",
    "BRRD01": ("piece", 0.23, 0.075), "BRWH01": ("piece", 0.23, 0.075), "BRYL01": ("piece", 0.23, 0.075),
    "STLM01": "m2", "STSL01": "m2",
    "FBLN01": "m2", "FBTW01": "m2", "FBTA01": "m2",
    "CPBB01": "m2", "CPGR01": "m2", "CPSS01": "m2",
}
# A paint's coverage (m2 per litre, one coat) and its can sizes (litres).
PAINT_COVERAGE = 12
PAINT_CANS = "1 2.5 5 10"
DECAL = ("DCMD01", "Round medallion", 0.8)

# The materials' names in French and German, by their English name.
MATERIAL_LABELS = {
    "Chalk white": ("Blanc craie", "Kreideweiß"),
    "Linen white": ("Blanc lin", "Leinenweiß"),
    "Porcelain": ("Porcelaine", "Porzellan"),
    "Cotton cream": ("Crème coton", "Baumwollcreme"),
    "Buttermilk": ("Babeurre", "Buttermilch"),
    "Ivory lace": ("Dentelle ivoire", "Elfenbeinspitze"),
    "Frost": ("Givre", "Raureif"),
    "Pebble grey": ("Gris galet", "Kieselgrau"),
    "Dove grey": ("Gris tourterelle", "Taubengrau"),
    "Harbour mist": ("Brume du port", "Hafennebel"),
    "Slate grey": ("Gris ardoise", "Schiefergrau"),
    "Graphite": ("Graphite", "Graphit"),
    "Warm concrete": ("Béton chaud", "Warmer Beton"),
    "Silver birch": ("Bouleau argenté", "Silberbirke"),
    "Oatmeal": ("Flocons d’avoine", "Haferflocken"),
    "Sandstone": ("Grès", "Sandstein"),
    "Mushroom": ("Champignon", "Pilz"),
    "Cocoa": ("Cacao", "Kakao"),
    "Hazelnut": ("Noisette", "Haselnuss"),
    "Toffee": ("Caramel", "Karamell"),
    "Driftwood": ("Bois flotté", "Treibholz"),
    "Brick red": ("Rouge brique", "Ziegelrot"),
    "Cranberry": ("Canneberge", "Cranberry"),
    "Poppy": ("Coquelicot", "Mohnrot"),
    "Dusty rose": ("Vieux rose", "Altrosa"),
    "Blush": ("Rose poudré", "Zartrosa"),
    "Raspberry": ("Framboise", "Himbeere"),
    "Pale petal": ("Pétale pâle", "Blasses Blütenblatt"),
    "Mulberry": ("Mûre", "Maulbeere"),
    "Terracotta": ("Terre cuite", "Terrakotta"),
    "Apricot": ("Abricot", "Aprikose"),
    "Burnt amber": ("Ambre brûlé", "Gebrannter Bernstein"),
    "Peach sorbet": ("Sorbet pêche", "Pfirsichsorbet"),
    "Rust": ("Rouille", "Rost"),
    "Clementine": ("Clémentine", "Clementine"),
    "Mustard": ("Moutarde", "Senf"),
    "Lemon zest": ("Zeste de citron", "Zitronenschale"),
    "Straw": ("Paille", "Stroh"),
    "Saffron": ("Safran", "Safran"),
    "Primrose": ("Primevère", "Primel"),
    "Ochre": ("Ocre", "Ocker"),
    "Sage": ("Sauge", "Salbei"),
    "Olive grove": ("Oliveraie", "Olivenhain"),
    "Mint": ("Menthe", "Minze"),
    "Fern": ("Fougère", "Farn"),
    "Forest": ("Forêt", "Wald"),
    "Eucalyptus": ("Eucalyptus", "Eukalyptus"),
    "Pistachio": ("Pistache", "Pistazie"),
    "Bottle green": ("Vert bouteille", "Flaschengrün"),
    "Sky": ("Ciel", "Himmel"),
    "Powder blue": ("Bleu poudré", "Puderblau"),
    "Cornflower": ("Bleuet", "Kornblume"),
    "Denim": ("Denim", "Jeansblau"),
    "Navy": ("Bleu marine", "Marineblau"),
    "Teal": ("Bleu canard", "Petrol"),
    "Duck egg": ("Œuf de cane", "Entenei"),
    "Ocean": ("Océan", "Ozean"),
    "Lavender": ("Lavande", "Lavendel"),
    "Heather": ("Bruyère", "Heidekraut"),
    "Plum": ("Prune", "Pflaume"),
    "Lilac mist": ("Brume lilas", "Fliederhauch"),
    "Aubergine": ("Aubergine", "Aubergine"),
    "Sage pinstripe": ("Fines rayures sauge", "Salbei-Nadelstreifen"),
    "Regency stripe": ("Rayures Régence", "Regency-Streifen"),
    "Candy stripe": ("Rayures bonbon", "Zuckerstreifen"),
    "Ivory damask": ("Damas ivoire", "Elfenbein-Damast"),
    "Teal damask": ("Damas bleu canard", "Petrol-Damast"),
    "Silver damask": ("Damas argent", "Silber-Damast"),
    "Harlequin diamonds": ("Losanges arlequin", "Harlekin-Rauten"),
    "Chevron": ("Chevrons", "Chevron"),
    "Linked rings": ("Anneaux entrelacés", "Verschlungene Ringe"),
    "White square tiles": ("Carreaux carrés blancs", "Weiße quadratische Fliesen"),
    "Black and white checker": ("Damier noir et blanc", "Schwarz-weißes Schachbrett"),
    "Terracotta quarry tiles": ("Tomettes en terre cuite", "Terrakotta-Bodenfliesen"),
    "White metro tiles": ("Carreaux métro blancs", "Weiße Metrofliesen"),
    "Sage metro tiles": ("Carreaux métro sauge", "Salbeigrüne Metrofliesen"),
    "Grey hexagon tiles": ("Tomettes hexagonales grises", "Graue Sechseckfliesen"),
    "Terracotta hexagons": ("Hexagones en terre cuite", "Terrakotta-Sechsecke"),
    "Natural oak planks": ("Lames de chêne naturel", "Dielen aus Eiche natur"),
    "Walnut planks": ("Lames de noyer", "Nussbaumdielen"),
    "Whitewashed planks": ("Lames blanchies", "Weiß gekalkte Dielen"),
    "Oak herringbone": ("Chêne à bâtons rompus", "Eiche im Fischgrätmuster"),
    "Smoked herringbone": ("Bâtons rompus fumés", "Geräuchertes Fischgrätmuster"),
    "Red brick": ("Brique rouge", "Roter Ziegel"),
    "Painted white brick": ("Brique peinte en blanc", "Weiß gestrichener Ziegel"),
    "Limestone blocks": ("Blocs de calcaire", "Kalksteinquader"),
    "Natural linen": ("Lin naturel", "Naturleinen"),
    "Grey tweed": ("Tweed gris", "Grauer Tweed"),
    "Highland tartan": ("Tartan des Highlands", "Highland-Tartan"),
    "Oat berber carpet": ("Moquette berbère avoine", "Berberteppich Hafer"),
    "Charcoal carpet": ("Moquette anthracite", "Anthrazitfarbener Teppich"),
    "Sisal": ("Sisal", "Sisal"),
    "Blue slate": ("Ardoise bleue", "Blauer Schiefer"),
    "Yellow stock brick": ("Brique jaune", "Gelber Klinker"),
    "Blue damask (tinted)": ("Damas bleu (teinté)", "Blauer Damast (getönt)"),
    "Round medallion": ("Médaillon rond", "Rundes Medaillon"),
}


def folder(base):
    return base[:4] + base[-2:]


def descriptor(form, dim_x, dim_y, offset_v=None, repeat=True):
    if form == "attr":
        extra = "" if offset_v is None else ' offsetV="%g"' % offset_v
        if not repeat:
            extra += ' repeatU="false" repeatV="false"'
        return '<texture version="1.1" dimX="%.6g" dimY="%.6g"%s />\n' % (dim_x, dim_y, extra)
    rep = "1" if repeat else "0"
    return (
        "<texture>\n  <PARAMS>\n    <DIMENSION>\n      <X>%.6g</X>\n      <Y>%.6g</Y>\n    </DIMENSION>\n"
        "    <REPEAT_U>%s</REPEAT_U>\n    <REPEAT_V>%s</REPEAT_V>\n    <REPEAT_VERTICAL_OFFSET>0</REPEAT_VERTICAL_OFFSET>\n"
        "  </PARAMS>\n</texture>\n" % (dim_x, dim_y, rep, rep)
    )


def write_texture(out, base, picture, width_m, height_m, form):
    d = os.path.join(out, folder(base))
    os.makedirs(d, exist_ok=True)
    if picture.mode == "RGBA":
        picture.save(os.path.join(d, base + ".png"), optimize=True)
    else:
        picture.save(os.path.join(d, base + ".jpg"), quality=JPEG_QUALITY, optimize=True)
    if height_m is None:  # keep the picture's aspect
        height_m = width_m * picture.size[1] / picture.size[0]
    with open(os.path.join(d, base + ".xml"), "w") as f:
        f.write(descriptor(form, width_m / 4, height_m / 4))


def family_open(flag, pos, indent):
    en, fr, de = FAMILY_LABELS[flag]
    return "%s<family flag=%s label=%s label-fr=%s label-de=%s pos=\"%d\">\n" % (
        indent, quoteattr(flag), quoteattr(en), quoteattr(fr), quoteattr(de), pos)


def material(flag, label, pos, indent, thumb=None, facts=""):
    """A material of the catalogue, named in English, French and German; a
    texture names its picture as "thumb", so that the page asks for the one
    that exists, and its real size and how it is sold (`facts`)."""
    fr, de = MATERIAL_LABELS[label]
    extra = "" if thumb is None else " thumb=%s" % quoteattr(thumb)
    return "%s<material flag=%s label=%s label-fr=%s label-de=%s pos=\"%d\"%s%s />\n" % (
        indent, quoteattr(flag), quoteattr(label), quoteattr(fr), quoteattr(de), pos, extra, facts)


def repeat_size(out, base):
    """One repeat of the texture's picture in metres, from its descriptor
    (4 x dimX by 4 x dimY: the rooms' quadrilaterals are one metre square)."""
    with open(os.path.join(out, folder(base), base + ".xml")) as f:
        text = f.read()
    m = re.search(r'dimX="([^"]+)" dimY="([^"]+)"', text) or \
        re.search(r"<X>([^<]+)</X>\s*<Y>([^<]+)</Y>", text)
    return 4 * float(m.group(1)), 4 * float(m.group(2))


def texture_facts(out, base):
    """The catalogue attributes of a texture's real size and sale."""
    w, h = repeat_size(out, base)
    facts = ' width-m="%.4g" height-m="%.4g"' % (w, h)
    sold = SOLD.get(base)
    if sold == "m2":
        facts += ' sold="m2"'
    elif sold and sold[0] == "roll":
        facts += ' sold="roll" roll-width="%g" roll-length="%g" pattern-repeat="%g"' % (ROLL + (sold[1],))
    elif sold and sold[0] == "piece":
        facts += ' sold="piece" piece-width="%g" piece-height="%g"' % sold[1:]
    return facts


def picture_of(base, transparent=False):
    """The texture picture of `base`, relative to the textures directory."""
    return "%s/%s.%s" % (folder(base), base, "png" if transparent else "jpg")


GROUPS = [
    ("wallpapers", ["stripes", "damask", "geometric"]),
    ("tiles", ["square-tiles", "metro-tiles", "hexagon-tiles"]),
    ("wood", ["planks", "herringbone"]),
    ("brick-stone", None),
    ("fabric-carpet", None),
]


def by_family(textures):
    families = {}
    for fam, base, label, *_ in textures:
        families.setdefault(fam, []).append((base, label))
    return families


def main():
    args = sys.argv[1:]
    catalogue_only = "--catalogue-only" in args
    args = [a for a in args if a != "--catalogue-only"]
    out = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "..", "samples", "textures")
    os.makedirs(out, exist_ok=True)
    base, tint, label = TINTED
    thumb_tinted = "%s/%s_%d.jpg" % (folder(base), base, tint)
    if catalogue_only:  # textures.xml and the pack, the pictures as they are
        write_catalogue(out, thumb_tinted)
        return
    for fam, base, label, make, w, h, form in TEXTURES + PACK_TEXTURES:
        write_texture(out, base, make(), w, h, form)
        print(base, file=sys.stderr)

    # the tinted material's swatch shows the tint
    src = Image.open(os.path.join(out, folder(base), base + ".jpg"))
    tinted = (np.asarray(src, dtype=np.float64) * rgb(tint) / 255.0).astype(np.uint8)
    Image.fromarray(tinted).resize((128, 128), Image.LANCZOS).save(os.path.join(out, thumb_tinted), quality=JPEG_QUALITY)

    # the decal: one picture with transparency, placed once
    dbase, dlabel, dsize = DECAL
    d = os.path.join(out, folder(dbase))
    os.makedirs(d, exist_ok=True)
    medallion(211).save(os.path.join(d, dbase + ".png"), optimize=True)
    with open(os.path.join(d, dbase + ".xml"), "w") as f:
        f.write(descriptor("attr", dsize / 4, dsize / 4, repeat=False))

    write_catalogue(out, thumb_tinted)


def write_catalogue(out, thumb_tinted):
    """Writes textures.xml and the pack (the pictures written already)."""
    base, tint, label = TINTED
    dbase, dlabel, dsize = DECAL
    # textures.xml
    lines = ['<?xml version="1.0" encoding="UTF-8"?>\n', "<textures>\n"]
    lines.append(family_open("paints", 10, "  ").replace(
        ">\n", ' coverage="%g" cans="%s">\n' % (PAINT_COVERAGE, PAINT_CANS)))
    for k, (fam, paints) in enumerate(PAINTS.items()):
        lines.append(family_open(fam, 10 * (k + 1), "    "))
        for i, (label, colour) in enumerate(paints):
            lines.append(material(str(colour), label, i + 1, "      "))
        lines.append("    </family>\n")
    lines.append("  </family>\n")
    families = by_family(TEXTURES)
    for g, (top, subs) in enumerate(GROUPS):
        lines.append(family_open(top, 20 + 10 * g, "  "))
        if subs is None:
            for i, (base, label) in enumerate(families[top]):
                lines.append(material(base, label, 10 * (i + 1), "    ", picture_of(base),
                                      texture_facts(out, base)))
        else:
            for s, sub in enumerate(subs):
                lines.append(family_open(sub, 10 * (s + 1), "    "))
                for i, (base, label) in enumerate(families[sub]):
                    lines.append(material(base, label, 10 * (i + 1), "      ", picture_of(base),
                                          texture_facts(out, base)))
                    if base == TINTED[0]:
                        lines.append(material("%s-%d" % (base, tint), TINTED[2], 10 * (i + 1) + 5,
                                              "      ", thumb_tinted, texture_facts(out, base)))
                lines.append("    </family>\n")
        lines.append("  </family>\n")
    lines.append("</textures>\n")
    with open(os.path.join(out, "textures.xml"), "w", encoding="utf-8") as f:
        f.write("".join(lines))

    # the pack: two more stones in an existing family, and a new family
    pack = ['<?xml version="1.0" encoding="UTF-8"?>\n', "<textures>\n", family_open("brick-stone", 50, "  ")]
    for i, (fam, base, label, *_r) in enumerate(PACK_TEXTURES):
        pack.append(material(base, label, 100 + 10 * i, "    ", picture_of(base),
                             texture_facts(out, base)))
    pack.append("  </family>\n")
    pack.append(family_open("decor", 80, "  "))
    pack.append(material(dbase, dlabel, 10, "    ", picture_of(dbase, transparent=True),
                         texture_facts(out, dbase)))
    pack.append("  </family>\n</textures>\n")
    with open(os.path.join(out, "pack_stone_and_decor.xml"), "w", encoding="utf-8") as f:
        f.write("".join(pack))


if __name__ == "__main__":
    main()
