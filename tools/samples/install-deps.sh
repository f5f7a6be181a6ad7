#!/usr/bin/env bash
# Installs the Debian packages that re-making the samples needs: POV-Ray for
# the room photos and Debian's Python with NumPy and Pillow for the scripts.
# Neither the build nor the tests need them (the outputs are committed).
set -euo pipefail

packages=(povray python3 python3-numpy python3-pil)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
