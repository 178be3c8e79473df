#!/usr/bin/env bash
# Compiler launcher (cmake/Juce.cmake sets it where ccache is installed). JUCE's module
# sources go through ccache, so that the second target of a build that compiles a module
# to the same code (the plug-in and the host rig share several) takes the first one's
# object; ccache compares the preprocessed source and the options that shape the code,
# so a module the targets' settings change is compiled for each. Everything else is
# compiled directly.
#
# Usage: ccache-juce-modules.sh CCACHE JUCE_MODULES_DIR CACHE_DIR BASE_DIR COMPILER ARGS...
set -euo pipefail

ccache=$1 modules=$2 cache=$3 base=$4
shift 4

for arg in "$@"; do
    case "$arg" in
        "$modules"/*.cpp | "$modules"/*.c)
            # Paths are hashed relative to the checkout, so every build folder shares them.
            CCACHE_DIR=$cache CCACHE_BASEDIR=$base CCACHE_NOHASHDIR=1 exec "$ccache" "$@"
            ;;
    esac
done
exec "$@"
