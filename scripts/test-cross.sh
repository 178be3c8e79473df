#!/usr/bin/env bash
# The aarch64 part of scripts/test.sh. Cross-builds Plumora for 64-bit ARM Linux in
# build-aarch64/ with Debian's cross compiler and the arm64 libraries (which
# scripts/install-deps.sh installs with the native ones), then runs the suites labelled engine, processor and host
# under user-mode QEMU through CTest. The host suites load the aarch64 Plumora.vst3
# through the VST3 host rig, itself built for aarch64, so the module is proven whole.
# Left to the native run: the soaks (a hundred times slower under the emulator), and
# the renderer and artwork generator, which are build-machine tools and are not built
# here.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

now() { date +%s; }
t0=$(now)

cross="$repo/build-aarch64"
configure cross "$cross"
cmake --build --preset cross
t1=$(now)

# The bundles as a host on an ARM board finds them: the VST3 module in its
# architecture's folder, and the LV2 binary beside the descriptions the build wrote.
artefacts="$cross/Plumora_artefacts/Release"
for binary in "$artefacts/VST3/Plumora.vst3/Contents/aarch64-linux/Plumora.so" \
              "$artefacts/LV2/Plumora.lv2/libPlumora.so"; do
    if ! aarch64-linux-gnu-readelf -h "$binary" 2>/dev/null | grep -q 'Machine:.*AArch64'; then
        echo "test-cross: $binary is missing or not an aarch64 library" >&2
        exit 1
    fi
done
for description in manifest.ttl dsp.ttl; do
    [ -s "$artefacts/LV2/Plumora.lv2/$description" ] || {
        echo "test-cross: Plumora.lv2 has no $description" >&2
        exit 1
    }
done
[ -s "$artefacts/VST3/Plumora.vst3/Contents/Resources/moduleinfo.json" ] || {
    echo "test-cross: Plumora.vst3 has no moduleinfo.json" >&2
    exit 1
}

# Under the emulator every case costs tens of times its native time, so a few tables
# are trimmed by the cross test preset's exclude filter (CMakePresets.json); the native
# run keeps them whole. Left out: the cases of x86 units, which skip themselves on
# aarch64 anyway; of the held-settings table that holds the
# engine to its plain form, every setting but warmth 0 with detune 1 (the unity paths)
# and warmth 100 with detune 5 (every kernel at full work), for every signal and both
# aarch64 units, while the automation cases still sweep every control through its range;
# and the real-time safety cases in one-sample blocks, the slowest of that table.

# The host suite opens the editor once, which needs an X display.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --preset cross -j "$jobs" 2>&1 | tee -a "${PLUMORA_CTEST_LOG:-/dev/null}"
t2=$(now)
echo "test-cross: aarch64 build $((t1 - t0)) s, emulated suites $((t2 - t1)) s ($jobs jobs)"
