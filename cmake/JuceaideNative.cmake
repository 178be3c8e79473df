# Read only by the nested CMake run in which JUCE builds its juceaide helper for the
# build machine while Plumora is cross-compiled (see cmake/Juce.cmake). It names no
# compilers, so juceaide stays native; it only links the system's image libraries,
# which JUCE's JUCE_INCLUDE_*_CODE=0 settings call for and whose LDFLAGS JUCE cleared.
set(CMAKE_EXE_LINKER_FLAGS_INIT "$ENV{PLUMORA_JUCEAIDE_LDFLAGS}")
