#!/usr/bin/env bash
# Re-renders the sample rooms' photos from their POV-Ray scenes:
#     tools/samples/render.sh [ROOM_SLUG...]   (default: all three)
# Writes the scenes, requests and data.xml first (rooms.py), then each photo
# as samples/rooms/<Room>/photo.jpg (1600 x 1200, JPEG quality 90). Set
# POV_THREADS (default 2) and POV_SIZE (default 1600x1200) to taste.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
py=/usr/bin/python3
threads="${POV_THREADS:-2}"
size="${POV_SIZE:-1600x1200}"

"$repo/tools/install-deps.sh" samples
"$py" "$here/rooms.py" "$repo" >/dev/null

declare -A names=([living_room]="Living room" [kitchen]="Kitchen" [bedroom]="Bedroom")
slugs=("$@")
[ ${#slugs[@]} -eq 0 ] && slugs=(living_room kitchen bedroom)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for slug in "${slugs[@]}"; do
    name="${names[$slug]:?unknown room $slug}"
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
