# What the fuzz/*/run.sh scripts share; each sources it with
#   . "$(dirname "$0")/../fuzz-run.sh"
# It names the calling script's folder (HERE), the checkout (REPO) and the
# build folder (BUILD: build-<folder>-fuzz in the checkout, with dashes for
# underscores). JOBS, the build's parallel jobs, defaults to 2.

HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"
BUILD="$REPO/build-$(basename "$HERE" | tr _ -)-fuzz"
JOBS="${JOBS:-2}"

# fuzz_build TARGET...: configures the folder's project with clang and
# builds the targets; their crash reproducers go to $BUILD/artifacts.
fuzz_build() {
    cmake -S "$HERE" -B "$BUILD" -G Ninja -DQUELT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    ninja -C "$BUILD" -j"$JOBS" "$@"
    mkdir -p "$BUILD/artifacts"
}

# fuzz_run TARGET CORPUS SECONDS MAX_LEN: runs one target on its corpus for a
# bounded time. A crash, leak, time-out or sanitizer report leaves the
# reproducer in $BUILD/artifacts; then (or when one is there from before)
# it fails.
fuzz_run() {
    echo "== $1 for ${3}s"
    "$BUILD/$1" "$2" -max_total_time="$3" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$4" -artifact_prefix="$BUILD/artifacts/$1-" -print_final_stats=1 2>&1 \
        | grep -E '^(INFO: A corpus|#[0-9]+ *DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|Done)' || true
    # libFuzzer's exit status is lost in the pipe: re-check for artifacts.
    if ls "$BUILD/artifacts/$1-"* >/dev/null 2>&1; then
        echo "$1 found a failing input:" "$BUILD/artifacts/$1-"*
        return 1
    fi
}
