# Checks that a JUCE tree carries our patches in scripts/juce-patches, each detected by
# whether it would apply in reverse: only a tree that already holds the change passes.
#  0001, 0002, 0007, 0009, 0010
#              the fixes: the VST3 wrapper's two crashes, text layout switching the
#              host's locale, a host that locks around loading a preset hanging, and
#              parameters storing NaN (the one Plumora's code needs to compile);
#              missing ones stop the configure unless
#              PLUMORA_ALLOW_UNPATCHED_JUCE is ON;
#  0005
#              the faster first text layout: missing, it gives a warning (same looks,
#              slower).
#
# Included by cmake/Juce.cmake, or run alone (as tests/cmake does) with
#   cmake -DJUCE_DIR=<tree> -DPATCH_DIR=<patches> [-DPLUMORA_ALLOW_UNPATCHED_JUCE=ON]
#         -P cmake/JucePatches.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.22)
endif()

set(plumora_juce_fixes 0001 0002 0007 0009 0010)

# plumora_juce_patch_present(TREE PATCH OUT): OUT is TRUE when TREE holds PATCH.
function(plumora_juce_patch_present tree patch out)
    find_package(Git QUIET)
    find_program(plumora_patch_program patch)
    if(GIT_EXECUTABLE)
        # Inside another repository (a checkout's .deps/) git takes the patch's paths
        # relative to the working directory, as it does outside one.
        execute_process(
            COMMAND "${GIT_EXECUTABLE}" apply --check --reverse "${patch}"
            WORKING_DIRECTORY "${tree}"
            RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    elseif(plumora_patch_program)
        execute_process(
            COMMAND "${plumora_patch_program}" -p1 --reverse --dry-run --force --fuzz=0 --silent
                    --input "${patch}"
            WORKING_DIRECTORY "${tree}"
            RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    else()
        message(FATAL_ERROR "Neither git nor patch was found, so the JUCE tree at '${tree}' "
                            "cannot be checked for the patches in scripts/juce-patches.")
    endif()
    if(result EQUAL 0)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# plumora_check_juce_patches(TREE PATCH_DIR): stops or warns as described above.
function(plumora_check_juce_patches tree patch_dir)
    file(GLOB patches "${patch_dir}/*.patch")
    list(SORT patches)
    if(NOT patches)
        message(FATAL_ERROR "No patches found in '${patch_dir}'.")
    endif()
    set(missing_fixes "")
    set(missing_speed "")
    foreach(patch IN LISTS patches)
        get_filename_component(name "${patch}" NAME)
        string(SUBSTRING "${name}" 0 4 number)
        plumora_juce_patch_present("${tree}" "${patch}" present)
        if(present)
            continue()
        endif()
        if(number IN_LIST plumora_juce_fixes)
            list(APPEND missing_fixes "${name}")
        else()
            list(APPEND missing_speed "${name}")
        endif()
    endforeach()

    if(missing_speed)
        list(JOIN missing_speed "\n  " speed_text)
        message(WARNING "The JUCE tree at '${tree}' lacks Plumora's faster paths in JUCE:\n"
                        "  ${speed_text}\n"
                        "The plug-in sounds and looks the same but runs slower. Apply them from the root of the "
                        "JUCE tree: git apply ${patch_dir}/*.patch")
    endif()
    if(missing_fixes)
        list(JOIN missing_fixes "\n  " fixes_text)
        string(CONCAT text "The JUCE tree at '${tree}' lacks Plumora's fixes to JUCE:\n"
                 "  ${fixes_text}\n"
                 "Without them a host that sends a block longer than it announced, or a saved "
                 "state with a damaged trailer, crashes the plug-in, the plug-in's window "
                 "switches its host to the environment's locale, and a host that holds a lock "
                 "while it loads a preset (Ardour 7.3) hangs, and Plumora's parameters, which refuse NaN "
                 "from a host, do not compile. Apply them from the root of "
                 "the JUCE tree (git apply ${patch_dir}/*.patch), or configure with "
                 "-DPLUMORA_ALLOW_UNPATCHED_JUCE=ON to build without them anyway.")
        if(PLUMORA_ALLOW_UNPATCHED_JUCE)
            message(WARNING "${text}")
        else()
            message(FATAL_ERROR "${text}")
        endif()
    endif()
    if(NOT missing_fixes AND NOT missing_speed)
        message(STATUS "The JUCE tree at '${tree}' carries every patch in ${patch_dir}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT JUCE_DIR OR NOT PATCH_DIR)
        message(FATAL_ERROR "usage: cmake -DJUCE_DIR=<tree> -DPATCH_DIR=<patches> -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    plumora_check_juce_patches("${JUCE_DIR}" "${PATCH_DIR}")
endif()
