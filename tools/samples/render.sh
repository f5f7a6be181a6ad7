#!/usr/bin/env bash
# Re-renders the sample rooms from their POV-Ray scenes:
#     tools/samples/render.sh [--masks-only] [ROOM_SLUG...]   (default: all three)
# Writes the scenes first (rooms.py), then each room's object mask as
# tools/samples/masks/<slug>.png (800 x 600, the coverage of each pixel by
# what stays as photographed, from a 3200 x 2400 render without light), then
# the requests and data.xml again with keep-areas from the masks, and each
# photo as samples/rooms/<Room>/photo.jpg (1600 x 1200, JPEG quality 90).
# --masks-only leaves the photos as they are (a mask takes seconds, a photo
# minutes). Set POV_THREADS (default 2) and POV_SIZE (default 1600x1200) to taste.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
py=/usr/bin/python3
threads="${POV_THREADS:-2}"
size="${POV_SIZE:-1600x1200}"
photos=1
if [ "${1:-}" = "--masks-only" ]; then
    photos=0
    shift
fi

"$repo/tools/install-deps.sh" samples
"$py" "$here/rooms.py" "$repo" >/dev/null 2>&1

declare -A names=([living_room]="Living room" [kitchen]="Kitchen" [bedroom]="Bedroom")
slugs=("$@")
[ ${#slugs[@]} -eq 0 ] && slugs=(living_room kitchen bedroom)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/masks"
for slug in "${slugs[@]}"; do
    : "${names[$slug]:?unknown room $slug}"
    # 16 rays a raster pixel, no anti-aliasing: the mean is the coverage.
    nice -n 10 povray +I"$here/scenes/${slug}_mask.pov" +O"$work/${slug}_mask.png" \
        +W3200 +H2400 -D +FN -A +WT"$threads" -GA +GF >"$work/${slug}_mask.log" 2>&1 ||
        { cat "$work/${slug}_mask.log" >&2; exit 1; }
    "$py" - "$work/${slug}_mask.png" "$here/masks/$slug.png" <<'PY'
import sys
import numpy
from PIL import Image
a = numpy.asarray(Image.open(sys.argv[1]).convert("L"), dtype=numpy.float64) / 255.0
h, w = a.shape[0] // 4, a.shape[1] // 4
coverage = a.reshape(h, 4, w, 4).mean(axis=(1, 3))
Image.fromarray(numpy.floor(coverage * 255 + 0.5).astype(numpy.uint8), "L").save(sys.argv[2], optimize=True)
PY
    echo "${names[$slug]}: object mask" >&2
done
"$py" "$here/rooms.py" "$repo" >/dev/null

[ "$photos" -eq 1 ] || exit 0
for slug in "${slugs[@]}"; do
    name="${names[$slug]}"
    start=$(date +%s)
    # No jitter (with several threads the bounced light may still differ
    # slightly from one run to the next).
    nice -n 10 povray +I"$here/scenes/$slug.pov" +O"$work/$slug.png" \
        +W"${size%x*}" +H"${size#*x}" -D +FN +A0.3 +AM2 +R2 -J +WT"$threads" \
        -GA +GF >"$work/$slug.log" 2>&1 || { cat "$work/$slug.log" >&2; exit 1; }
    "$py" - "$work/$slug.png" "$repo/samples/rooms/$name/photo.jpg" <<'PY'
import sys
from PIL import Image
Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], quality=90, optimize=True)
PY
    echo "$name: $(( $(date +%s) - start )) s" >&2
done
