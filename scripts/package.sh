#!/usr/bin/env bash
# Makes Plumora's packages into dist/ with CPack (cmake/Packaging.cmake):
#   plumora_VERSION_amd64.deb and Plumora-VERSION-linux-x86_64.tar.gz from build/,
#   plumora_VERSION_arm64.deb and Plumora-VERSION-linux-aarch64.tar.gz from the cross
#   build in build-aarch64/,
# each with a .sha256 beside it. Builds only the targets the packages hold, reusing
# what the build folders already have. PLUMORA_PACKAGE_CPUS="x86_64" (or "aarch64")
# makes one CPU's only.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dist="$repo/dist"
cpus=${PLUMORA_PACKAGE_CPUS:-x86_64 aarch64}
mkdir -p "$dist"

package() {
    local preset=$1 dir=$2
    shift 2
    configure "$preset" "$dir"
    cmake --build "$dir" --target "$@"
    (cd "$dir" && cpack -B "$dist")
}

for cpu in $cpus; do
    case "$cpu" in
        x86_64) package release "$repo/build" Plumora_VST3 Plumora_LV2 Plumora_Standalone plumora_presets plumora-render plumora-render-manual ;;
        aarch64) package cross "$repo/build-aarch64" Plumora_VST3 Plumora_LV2 Plumora_Standalone plumora_presets ;;
        *) echo "package: unknown CPU '$cpu' (x86_64 or aarch64)" >&2; exit 2 ;;
    esac
done
rm -rf "$dist/_CPack_Packages"
echo "package: made in $dist:"
ls -l "$dist"
