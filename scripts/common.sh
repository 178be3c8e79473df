# Shared by build.sh and test.sh: installs what is missing, then configures a build
# folder once (later runs only rebuild what changed).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${PLUMORA_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

bash "$repo/scripts/install-deps.sh"

# configure BUILD_DIR [cmake args...]
configure() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$repo" -B "$dir" -G Ninja "$@"
    fi
}

# counted_ctest ARGS...: ctest, with its summary kept in $PLUMORA_CTEST_LOG (when set)
# so that scripts/test.sh can total the tests of every part.
counted_ctest() {
    if [ -n "${PLUMORA_CTEST_LOG:-}" ]; then
        ctest "$@" 2>&1 | tee -a "$PLUMORA_CTEST_LOG"
    else
        ctest "$@"
    fi
}
