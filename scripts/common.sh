# Shared by build.sh and test.sh: installs what is missing, then configures a build
# folder once (later runs only rebuild what changed). The folders, their settings,
# targets and test filters are the presets in CMakePresets.json, which cmake, ctest and
# these scripts all read from the repository's root.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${PLUMORA_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
cd "$repo"

bash "$repo/scripts/install-deps.sh"

# configure PRESET BUILD_DIR: the preset's configure, unless BUILD_DIR (the preset's
# binaryDir) is configured already.
configure() {
    local preset=$1 dir=$2
    if [ ! -f "$dir/build.ninja" ]; then
        cmake --preset "$preset"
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
