#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Does nothing when
# everything is present; runs `apt-get update` once before the first install.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    libjpeg62-turbo-dev libpng-dev zlib1g-dev libfftw3-dev
    nlohmann-json3-dev libcpp-httplib-dev libheif-dev
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
    libopencv-imgproc-dev
    python3
    parallel
)
# Extra groups, asked for by name: `install-deps.sh ui` adds the browser test's
# needs, `install-deps.sh package` those of `make package`, `install-deps.sh
# samples` those of re-making the sample rooms and pictures (tools/samples/),
# `install-deps.sh fuzz` clang and libFuzzer for `make fuzz`, `install-deps.sh
# bench` the profiler of bench/README.md.
for group in "$@"; do
    case "$group" in
        ui)
            packages+=(chromium)
            # Node.js may come from elsewhere with its own npm (Debian's npm
            # conflicts with such a nodejs): only a missing one is installed.
            if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
                packages+=(nodejs npm)
            fi
            ;;
        # `make package`: dpkg-shlibdeps works out the package's dependencies.
        package) packages+=(dpkg-dev file) ;;
        # POV-Ray for the room photos; Debian's Python with NumPy and Pillow
        # for the scripts (the outputs are committed: no build or test needs them).
        samples) packages+=(povray python3-numpy python3-pil) ;;
        # `make fuzz`: clang with its libFuzzer and sanitizer runtimes.
        fuzz) packages+=(clang libclang-rt-14-dev) ;;
        # perf, to see where a benchmark's time goes (bench/README.md).
        bench) packages+=(linux-perf) ;;
        *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
    esac
done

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
