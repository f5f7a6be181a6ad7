#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR (default build-fuzz) for FUZZ_SECONDS
# (default 30) each, one after the other: `fuzz/run.sh [BUILD_DIR] [TARGET...]`.
# Each keeps its corpus in BUILD_DIR/corpus/TARGET, seeded from the tests'
# fixtures and samples of the checkout, ../shared/testdata (read where it lies)
# and fuzz/corpus/TARGET; findings go to BUILD_DIR/findings/. The status is 1
# when a target found something.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-30}
testdata=../shared/testdata

# The seed directories of a target, those that exist.
seeds() {
    local dirs=("fuzz/corpus/$1")
    case "$1" in
        xml) dirs+=("$build/seeds/samples-xml") ;;
        texture) dirs+=("$build/seeds/samples-xml") ;;
        create) dirs+=("$build/seeds/requests") ;;
        jpeg) dirs+=("$testdata/jpeg") ;;
        png) dirs+=("$testdata/png/pngsuite" "$testdata/png/crashers") ;;
        upload) dirs+=("$testdata/png/pngsuite" "$testdata/jpeg") ;;
    esac
    for d in "${dirs[@]}"; do
        [ -d "$d" ] && echo "$d"
    done
}

# The samples' XML files and create requests, gathered under the build
# directory (libFuzzer reads directories, and the samples mix in pictures).
mkdir -p "$build/seeds/samples-xml" "$build/seeds/requests" "$build/findings"
find samples -name '*.xml' -print0 | while IFS= read -r -d '' f; do
    cp "$f" "$build/seeds/samples-xml/$(echo "$f" | tr '/ ' '__')"
done
for f in samples/rooms/*/request.xml; do
    cp "$f" "$build/seeds/requests/$(basename "$(dirname "$f")" | tr ' ' '_').xml"
done

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(xml json_line uv_map texture create material jpeg png upload suggest batch_manifest)
status=0
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t"
    mapfile -t dirs < <(seeds "$t")
    echo "fuzz: $t for ${seconds}s" >&2
    if ! "$build/${t}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
        "$build/corpus/$t" "${dirs[@]}" >"$build/findings/$t.log" 2>&1; then
        echo "fuzz: $t found something; see $build/findings/$t.log" >&2
        tail -n 40 "$build/findings/$t.log" >&2
        status=1
    fi
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/findings/$t.log" >&2 || true
done
exit $status
