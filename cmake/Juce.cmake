# Brings JUCE 8.0.6 into the build with add_subdirectory.
#
# Where JUCE comes from, first match wins:
#   PLUMORA_JUCE_DIR    a JUCE 8.0.6 source tree you already have;
#   PLUMORA_FETCH_JUCE  CMake's FetchContent from JUCE's own repository (non-Debian platforms);
#   otherwise           Debian's verified `juce` source package, fetched once into .deps/.

set(PLUMORA_JUCE_VERSION 8.0.6)
set(PLUMORA_JUCE_DIR "" CACHE PATH "A JUCE ${PLUMORA_JUCE_VERSION} source tree to build against")
option(PLUMORA_FETCH_JUCE "Fetch JUCE ${PLUMORA_JUCE_VERSION} from its official repository with FetchContent" OFF)
option(PLUMORA_ALLOW_UNPATCHED_JUCE "Build against a PLUMORA_JUCE_DIR tree that lacks the VST3 wrapper's crash fixes" OFF)
set(PLUMORA_DEPS_DIR "${PROJECT_SOURCE_DIR}/.deps" CACHE PATH "Where downloaded dependencies are kept between builds")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Debian's JUCE tree has its bundled zlib, libpng, libjpeg, FLAC and Ogg code removed;
    # we use the system's libraries on Linux whichever tree we build against.
    set(plumora_juce_system_libs
        JUCE_INCLUDE_ZLIB_CODE=0 JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)
    # juceaide is configured by a nested CMake run that only sees the environment.
    set(plumora_env_cxxflags "")
    foreach(def IN LISTS plumora_juce_system_libs)
        string(APPEND plumora_env_cxxflags " -D${def}")
    endforeach()
    set(ENV{CXXFLAGS} "$ENV{CXXFLAGS}${plumora_env_cxxflags}")
    set(plumora_juceaide_ldflags "-Wl,--no-as-needed -lpng -ljpeg -lz")
    if(CMAKE_CROSSCOMPILING)
        # JUCE clears LDFLAGS (and every other tool variable) before building juceaide
        # for the build machine, but keeps CXXFLAGS: the defines above would reach it
        # and its libraries would not. A native "toolchain" file, which the nested run
        # reads from the environment, adds them back; it also keeps a cross toolchain
        # given through the environment from reaching juceaide.
        set(ENV{PLUMORA_JUCEAIDE_LDFLAGS} "${plumora_juceaide_ldflags}")
        set(plumora_saved_toolchain_env "$ENV{CMAKE_TOOLCHAIN_FILE}")
        set(ENV{CMAKE_TOOLCHAIN_FILE} "${PROJECT_SOURCE_DIR}/cmake/JuceaideNative.cmake")
    else()
        set(ENV{LDFLAGS} "$ENV{LDFLAGS} ${plumora_juceaide_ldflags}")
    endif()
    if(NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
        cmake_host_system_information(RESULT plumora_cores QUERY NUMBER_OF_LOGICAL_CORES)
        set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} "${plumora_cores}")
    endif()
endif()

# Our changes to JUCE: fixes to its VST3 wrapper (hosts that send blocks longer than
# they announced, saved states whose JUCE trailer is damaged, hosts that lock around
# loading a preset), parameters that refuse NaN from a host, and faster forms of the
# oversampler's polyphase IIR stages and of its Thiran compensation delay, with the same
# output to the last bit.
# Listed at every build, so a new or changed patch configures again and re-unpacks JUCE.
file(GLOB plumora_juce_patches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/juce-patches/*.patch")
list(SORT plumora_juce_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${plumora_juce_patches})

if(PLUMORA_JUCE_DIR)
    get_filename_component(plumora_juce_source "${PLUMORA_JUCE_DIR}" ABSOLUTE)
    # A tree of the user's own: it may lack our patches, so it is checked for them.
    include(cmake/JucePatches.cmake)
    plumora_check_juce_patches("${plumora_juce_source}" "${PROJECT_SOURCE_DIR}/scripts/juce-patches")
elseif(PLUMORA_FETCH_JUCE)
    include(FetchContent)
    FetchContent_Declare(juce
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG ${PLUMORA_JUCE_VERSION}
        GIT_SHALLOW TRUE
        PATCH_COMMAND git apply ${plumora_juce_patches})
    FetchContent_GetProperties(juce)
    if(NOT juce_POPULATED)
        FetchContent_Populate(juce)
    endif()
    set(plumora_juce_source "${juce_SOURCE_DIR}")
else()
    if(NOT CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux" OR NOT EXISTS /usr/bin/apt-get)
        message(FATAL_ERROR
            "JUCE ${PLUMORA_JUCE_VERSION} is obtained from Debian's source package, which needs "
            "Debian's apt; this machine has none.\n"
            "Point the build at a JUCE ${PLUMORA_JUCE_VERSION} tree with -DPLUMORA_JUCE_DIR=/path/to/JUCE, "
            "or let CMake fetch it from JUCE's repository with -DPLUMORA_FETCH_JUCE=ON.")
    endif()
    execute_process(
        COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-juce.sh" "${PLUMORA_DEPS_DIR}/juce"
        OUTPUT_VARIABLE plumora_juce_source
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE plumora_fetch_result)
    if(NOT plumora_fetch_result EQUAL 0)
        message(FATAL_ERROR
            "Could not obtain JUCE ${PLUMORA_JUCE_VERSION} from Debian (see the messages above).\n"
            "Point the build at a JUCE ${PLUMORA_JUCE_VERSION} tree with -DPLUMORA_JUCE_DIR=/path/to/JUCE.")
    endif()
endif()

if(NOT EXISTS "${plumora_juce_source}/CMakeLists.txt")
    message(FATAL_ERROR "No JUCE tree at '${plumora_juce_source}'. Set PLUMORA_JUCE_DIR to a JUCE ${PLUMORA_JUCE_VERSION} source tree.")
endif()
file(STRINGS "${plumora_juce_source}/CMakeLists.txt" plumora_juce_project REGEX "project\\(JUCE VERSION")
if(NOT plumora_juce_project MATCHES "VERSION ${PLUMORA_JUCE_VERSION}[ )]")
    message(FATAL_ERROR "The JUCE tree at '${plumora_juce_source}' is not JUCE ${PLUMORA_JUCE_VERSION}: ${plumora_juce_project}")
endif()

# juceaide, the helper JUCE builds for this machine while configuring, is the same program
# in every build folder, but each folder compiles it again. Where ccache is installed,
# its compiles go through a cache kept with the downloads, so only the first folder
# pays for them: every folder builds it with the system's default compilers, paths are
# hashed relative to the checkout, and each folder's JUCE/tools lies as deep as the
# others, so the folders' commands match.
find_program(PLUMORA_CCACHE ccache)
if(PLUMORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
    set(CMAKE_C_COMPILER_LAUNCHER "${PLUMORA_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${PLUMORA_CCACHE}")
    set(plumora_saved_cc "$ENV{CC}")
    set(plumora_saved_cxx "$ENV{CXX}")
    set(ENV{CC} cc)
    set(ENV{CXX} c++)
    set(ENV{CCACHE_DIR} "${PLUMORA_DEPS_DIR}/ccache")
    set(ENV{CCACHE_BASEDIR} "${PROJECT_SOURCE_DIR}")
    set(ENV{CCACHE_NOHASHDIR} 1)
    set(plumora_juceaide_cached TRUE)
endif()
add_subdirectory("${plumora_juce_source}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
# JUCE compiles a module's sources into every target that uses the module. The plug-in
# and the host rig compile all but juce_audio_processors (which hosts there) to the same
# code, so with ccache those sources, and only those, go through the same cache.
# The sanitizer builds compile JUCE for the plug-in alone, so they would only pay for
# the cache's extra preprocessing.
if(plumora_juceaide_cached)
    # Back to what the user's environment said (empty clears it).
    set(ENV{CC} "${plumora_saved_cc}")
    set(ENV{CXX} "${plumora_saved_cxx}")
    if(PLUMORA_SANITIZE)
        unset(CMAKE_C_COMPILER_LAUNCHER)
        unset(CMAKE_CXX_COMPILER_LAUNCHER)
    else()
        set(CMAKE_C_COMPILER_LAUNCHER
            bash "${PROJECT_SOURCE_DIR}/scripts/ccache-juce-modules.sh" "${PLUMORA_CCACHE}"
            "${plumora_juce_source}/modules" "${PLUMORA_DEPS_DIR}/ccache" "${PROJECT_SOURCE_DIR}")
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
    endif()
endif()
if(DEFINED plumora_saved_toolchain_env)
    set(ENV{CMAKE_TOOLCHAIN_FILE} "${plumora_saved_toolchain_env}")
endif()

# Settings every JUCE-based target of ours shares.
add_library(plumora_juce_options INTERFACE)
target_compile_definitions(plumora_juce_options INTERFACE
    ${plumora_juce_system_libs}
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(plumora_image_libs REQUIRED IMPORTED_TARGET zlib libpng libjpeg)
    target_link_libraries(plumora_juce_options INTERFACE PkgConfig::plumora_image_libs)
endif()

# A static library of JUCE modules that several executables share, so each module is
# compiled once. JUCE's modules are interface libraries carrying their sources, so they
# are linked privately and their include paths and definitions re-exported by hand,
# the way JUCE's own plug-in wrappers see their shared code.
function(plumora_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS;SOURCES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    # The plug-in's code-shaping options, in the plug-in's order, so that a module that
    # both compile to the same code is compiled only once (see the launcher above).
    target_link_libraries(${name}
        PRIVATE plumora_warnings ${ARG_MODULES}
        PUBLIC plumora_juce_options juce::juce_recommended_config_flags)
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINITIONS})
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
