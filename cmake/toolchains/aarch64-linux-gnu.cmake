# Cross-builds Plumora for 64-bit ARM Linux on a Debian x86-64 machine, with Debian's
# cross compilers and the arm64 -dev packages installed side by side (multiarch):
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# JUCE builds its juceaide helper in a nested CMake run, which must stay native;
# cmake/Juce.cmake sees to that, also when this file is given through the environment.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(plumora_cross_prefix aarch64-linux-gnu-)
set(CMAKE_C_COMPILER ${plumora_cross_prefix}gcc)
set(CMAKE_CXX_COMPILER ${plumora_cross_prefix}g++)
set(CMAKE_AR ${plumora_cross_prefix}ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${plumora_cross_prefix}ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${plumora_cross_prefix}strip CACHE FILEPATH "")
set(CMAKE_NM ${plumora_cross_prefix}nm CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${plumora_cross_prefix}objcopy CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${plumora_cross_prefix}objdump CACHE FILEPATH "")
set(CMAKE_READELF ${plumora_cross_prefix}readelf CACHE FILEPATH "")
set(CMAKE_LINKER ${plumora_cross_prefix}ld CACHE FILEPATH "")

# The arm64 libraries live beside the native ones in /usr/lib/aarch64-linux-gnu; the
# programs the build runs (ninja, pkg-config's wrapper, the emulator) are the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# JUCE's juceaide step clears PKG_CONFIG_LIBDIR for the rest of the configure; the
# triplet's own pkg-config searches only the arm64 .pc files whatever the environment.
set(PKG_CONFIG_EXECUTABLE /usr/bin/aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# This machine cannot start aarch64 programs by itself: CTest, gtest's test discovery
# and JUCE's VST3 and LV2 description helpers run them through user-mode QEMU.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64)
