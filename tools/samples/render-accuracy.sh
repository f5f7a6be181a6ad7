#!/usr/bin/env bash
# Renders the surface finder's accuracy rooms (never shipped as samples):
#     tools/samples/render-accuracy.sh [--masks-only]
# Writes the scenes (accuracy_rooms.py), renders each room's object mask as
# bench/creation/rooms/<slug>/mask.png (800 x 600 coverage, from 3200 x 2400
# without light), writes its create request again with keep-areas from the
# mask, renders its photo as bench/creation/rooms/<slug>/photo.jpg (800 x 600,
# quality 90), and makes bench/creation/rooms/noisy/photo.jpg: the sample
# bedroom's photo at 800 x 600 with grey and colour noise (sigma 10 levels, a
# fixed seed) at JPEG quality 70, whose truth is the bedroom's own request.
# Set POV_THREADS (default 2) to taste.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
py=/usr/bin/python3
threads="${POV_THREADS:-2}"
photos=1
[ "${1:-}" = "--masks-only" ] && photos=0

"$repo/tools/install-deps.sh" samples
"$py" "$here/accuracy_rooms.py" "$repo" >/dev/null 2>&1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for slug in cluttered patterned; do
    out="$repo/bench/creation/rooms/$slug"
    nice -n 10 povray +I"$here/scenes/${slug}_mask.pov" +O"$work/${slug}_mask.png" \
        +W3200 +H2400 -D +FN -A +WT"$threads" -GA +GF >"$work/${slug}_mask.log" 2>&1 ||
        { cat "$work/${slug}_mask.log" >&2; exit 1; }
    "$py" - "$work/${slug}_mask.png" "$out/mask.png" <<'PY'
import sys
import numpy
from PIL import Image
a = numpy.asarray(Image.open(sys.argv[1]).convert("L"), dtype=numpy.float64) / 255.0
h, w = a.shape[0] // 4, a.shape[1] // 4
coverage = a.reshape(h, 4, w, 4).mean(axis=(1, 3))
Image.fromarray(numpy.floor(coverage * 255 + 0.5).astype(numpy.uint8), "L").save(sys.argv[2], optimize=True)
PY
    echo "$slug: object mask" >&2
done
"$py" "$here/accuracy_rooms.py" "$repo" >/dev/null

[ "$photos" -eq 1 ] || exit 0
for slug in cluttered patterned; do
    start=$(date +%s)
    nice -n 10 povray +I"$here/scenes/$slug.pov" +O"$work/$slug.png" \
        +W800 +H600 -D +FN +A0.3 +AM2 +R2 -J +WT"$threads" \
        -GA +GF >"$work/$slug.log" 2>&1 || { cat "$work/$slug.log" >&2; exit 1; }
    "$py" - "$work/$slug.png" "$repo/bench/creation/rooms/$slug/photo.jpg" <<'PY'
import sys
from PIL import Image
Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], quality=90, optimize=True)
PY
    echo "$slug: $(( $(date +%s) - start )) s" >&2
done
mkdir -p "$repo/bench/creation/rooms/noisy"
"$py" - "$repo/samples/rooms/Bedroom/photo.jpg" "$repo/bench/creation/rooms/noisy/photo.jpg" <<'PY'
import sys
import numpy
from PIL import Image
photo = Image.open(sys.argv[1]).convert("RGB").resize((800, 600), Image.BOX)
a = numpy.asarray(photo, dtype=numpy.float64)
random = numpy.random.default_rng(20261215)
noise = random.normal(0.0, 10.0, a.shape[:2])[:, :, None] + random.normal(0.0, 5.0, a.shape)
out = numpy.clip(numpy.floor(a + noise + 0.5), 0, 255).astype(numpy.uint8)
Image.fromarray(out, "RGB").save(sys.argv[2], quality=70)
PY
echo "noisy: photo" >&2
