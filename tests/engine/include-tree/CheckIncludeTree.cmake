# cmake -DPREPROCESSED=<file> -DOUR_TREE=<dir> [-DNOT_OURS=<dir;dir>] -P CheckIncludeTree.cmake
#
# Reads the line markers of a preprocessed translation unit (GCC's and clang's
# `# line "file" flags`, flag 1 entering a file, 2 returning to one), rebuilds the
# include tree and fails if an intrinsics header (the compilers' *intrin.h, arm_neon.h,
# arm_sve.h, or SLEEF's sleef.h, which includes them) is included by a file of ours, or
# if any of our per-processor kernel headers is reached at all. A header included a
# second time leaves no marker (its guard skips it), so the #include lines of every file
# of ours in the tree are read as well. Files under OUR_TREE
# count as ours, except those under NOT_OURS (JUCE's tree, the build folder). What
# JUCE's own headers pull in is listed, not judged.
cmake_minimum_required(VERSION 3.22)

foreach(var PREPROCESSED OUR_TREE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "CheckIncludeTree.cmake needs -D${var}=...")
    endif()
endforeach()

file(STRINGS "${PREPROCESSED}" markers REGEX "^# [0-9]+ \"[^\"]*\"( [0-9])*$")
if(NOT markers)
    message(FATAL_ERROR "${PREPROCESSED} has no line markers: not a preprocessed file?")
endif()

set(intrinsics_pattern "(^|/)([a-z0-9]*intrin\\.h|arm_neon\\.h|arm_sve\\.h|sleef\\.h)$")
set(kernels_pattern "^${OUR_TREE}/source/engine/kernels/")

function(is_ours file result)
    set(ours FALSE)
    string(FIND "${file}" "${OUR_TREE}/" at)
    if(at EQUAL 0)
        set(ours TRUE)
        foreach(other IN LISTS NOT_OURS)
            string(FIND "${file}" "${other}/" at)
            if(at EQUAL 0)
                set(ours FALSE)
            endif()
        endforeach()
    endif()
    set(${result} ${ours} PARENT_SCOPE)
endfunction()

set(stack "")
set(ours_reached "")
set(faults "")
set(juce_pulls "")

foreach(marker IN LISTS markers)
    string(REGEX MATCH "^# [0-9]+ \"([^\"]*)\"(.*)$" _ "${marker}")
    set(file "${CMAKE_MATCH_1}")
    set(flags "${CMAKE_MATCH_2}")
    file(TO_CMAKE_PATH "${file}" file)
    cmake_path(NORMAL_PATH file)

    if(flags MATCHES "^ 1( |$)")
        list(LENGTH stack depth)
        if(depth GREATER 0)
            list(GET stack -1 parent)
        else()
            set(parent "")
        endif()
        list(APPEND stack "${file}")
        is_ours("${file}" file_ours)
        if(file_ours)
            list(APPEND ours_reached "${file}")
        endif()

        if(file MATCHES "${kernels_pattern}")
            list(APPEND faults "${file} (a per-processor kernel header) is included by ${parent}")
        endif()

        if(file MATCHES "${intrinsics_pattern}" AND parent)
            is_ours("${parent}" parent_ours)
            if(parent_ours)
                list(APPEND faults "${parent} includes the intrinsics header ${file}")
            elseif(NOT parent MATCHES "${intrinsics_pattern}")
                list(APPEND juce_pulls "${file} from ${parent}")
            endif()
        endif()
    elseif(flags MATCHES "^ 2( |$)")
        # Back in `file`: drop everything above it.
        list(FIND stack "${file}" at)
        if(at GREATER_EQUAL 0)
            math(EXPR keep "${at} + 1")
            list(SUBLIST stack 0 ${keep} stack)
        endif()
    elseif(NOT stack)
        list(APPEND stack "${file}")
    endif()
endforeach()

list(REMOVE_DUPLICATES ours_reached)
foreach(file IN LISTS ours_reached)
    if(EXISTS "${file}")
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
        foreach(line IN LISTS includes)
            string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" _ "${line}")
            set(included "${CMAKE_MATCH_1}")
            if(included MATCHES "${intrinsics_pattern}" OR included MATCHES "(^|/)kernels/")
                list(APPEND faults "${file} includes ${included}")
            endif()
        endforeach()
    endif()
endforeach()

list(REMOVE_DUPLICATES juce_pulls)
foreach(pull IN LISTS juce_pulls)
    message(STATUS "not ours: ${pull}")
endforeach()

if(faults)
    list(REMOVE_DUPLICATES faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Intrinsics reach what includes the processor:\n  ${text}")
endif()

message(STATUS "No intrinsics header of ours in the include tree of ${PREPROCESSED}")
