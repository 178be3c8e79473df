# Builds small JUCE trees holding only the files our patches touch, with every patch, with
# none and with some, and runs the configure's check against each: it must stop the
# configure exactly when a crash fix is missing (unless allowed), and warn exactly when a
# speed patch is missing.

cmake_minimum_required(VERSION 3.22)

foreach(var GIT_EXECUTABLE JUCE_DIR PATCH_DIR CHECK_SCRIPT WORK_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(GLOB patches "${PATCH_DIR}/*.patch")
list(SORT patches)

function(git_apply tree)
    execute_process(COMMAND "${GIT_EXECUTABLE}" apply ${ARGN}
                    WORKING_DIRECTORY "${tree}" RESULT_VARIABLE result ERROR_VARIABLE error)
    set(git_result ${result} PARENT_SCOPE)
    set(git_error "${error}" PARENT_SCOPE)
endfunction()

# patches_named(OUT NUMBER...): the patch files whose names start with the numbers.
function(patches_named out)
    set(found "")
    foreach(patch IN LISTS patches)
        get_filename_component(name "${patch}" NAME)
        string(SUBSTRING "${name}" 0 4 number)
        if(number IN_LIST ARGN)
            list(APPEND found "${patch}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# A fully patched tree of the touched files, whether the build's tree is patched or not.
file(REMOVE_RECURSE "${WORK_DIR}")
set(patched "${WORK_DIR}/patched")
foreach(patch IN LISTS patches)
    file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
    foreach(target IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ b/([^\r\t]*).*$" "\\1" path "${target}")
        get_filename_component(dir "${patched}/${path}" DIRECTORY)
        file(COPY "${JUCE_DIR}/${path}" DESTINATION "${dir}")
    endforeach()
endforeach()
foreach(patch IN LISTS patches)
    git_apply("${patched}" --check --reverse "${patch}")
    if(NOT git_result EQUAL 0)
        git_apply("${patched}" "${patch}")
        if(NOT git_result EQUAL 0)
            message(FATAL_ERROR "${patch} neither is in nor applies to ${JUCE_DIR}: ${git_error}")
        endif()
    endif()
endforeach()

# tree_without(NAME PARENT NUMBER...): a copy of the patched tree under PARENT with the
# numbered patches taken out again.
function(tree_without name parent)
    set(tree "${parent}/${name}")
    file(MAKE_DIRECTORY "${parent}")
    file(COPY "${patched}/" DESTINATION "${tree}")
    patches_named(removed ${ARGN})
    foreach(patch IN LISTS removed)
        git_apply("${tree}" --reverse "${patch}")
        if(NOT git_result EQUAL 0)
            message(FATAL_ERROR "could not take ${patch} out of ${tree}: ${git_error}")
        endif()
    endforeach()
endfunction()

tree_without(all "${WORK_DIR}")
tree_without(none "${WORK_DIR}" 0001 0002 0005 0007 0009 0010)
tree_without(no-0002 "${WORK_DIR}" 0002)
tree_without(no-speed "${WORK_DIR}" 0005)
# Inside another repository, as a tree under a checkout's .deps/ would be.
file(COPY "${WORK_DIR}/none/" DESTINATION "${WORK_DIR}/checkout/juce")
execute_process(COMMAND "${GIT_EXECUTABLE}" init -q WORKING_DIRECTORY "${WORK_DIR}/checkout" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "git init failed in ${WORK_DIR}/checkout")
endif()

set(failures 0)
# expect(TREE ALLOW STOPS WARNS MENTIONED NOT_MENTIONED): STOPS and WARNS are YES/NO;
# MENTIONED and NOT_MENTIONED are ';'-lists of texts the output must or must not hold.
function(expect tree allow stops warns mentioned not_mentioned)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DGIT_EXECUTABLE=${GIT_EXECUTABLE}"
                "-DJUCE_DIR=${WORK_DIR}/${tree}" "-DPATCH_DIR=${check_patches}"
                "-DPLUMORA_ALLOW_UNPATCHED_JUCE=${allow}" -P "${CHECK_SCRIPT}"
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(text "${out}${err}")
    set(problems "")
    if(stops AND result EQUAL 0)
        list(APPEND problems "the configure went on")
    elseif(NOT stops AND NOT result EQUAL 0)
        list(APPEND problems "the configure stopped")
    endif()
    string(FIND "${text}" "CMake Warning" warning_at)
    if(warns AND warning_at EQUAL -1)
        list(APPEND problems "no warning")
    elseif(NOT warns AND NOT warning_at EQUAL -1)
        list(APPEND problems "a warning")
    endif()
    foreach(word IN LISTS mentioned)
        string(FIND "${text}" "${word}" at)
        if(at EQUAL -1)
            list(APPEND problems "no mention of '${word}'")
        endif()
    endforeach()
    foreach(word IN LISTS not_mentioned)
        string(FIND "${text}" "${word}" at)
        if(NOT at EQUAL -1)
            list(APPEND problems "a mention of '${word}'")
        endif()
    endforeach()
    if(problems)
        list(JOIN problems ", " problems)
        message(SEND_ERROR "tree '${tree}' (allow unpatched: ${allow}): ${problems}. The check said:\n${text}")
    else()
        message(STATUS "tree '${tree}' (allow unpatched: ${allow}): as expected")
    endif()
endfunction()

set(check_patches "${PATCH_DIR}")
#      tree            allow stops warns mentioned                                                        not mentioned
expect(all             OFF   NO    NO    "carries every patch"                                  "0001;0002;0005;0007;0009;0010")
expect(none            OFF   YES   YES   "0001;0002;0005;0007;0009;0010;PLUMORA_ALLOW_UNPATCHED_JUCE" "")
expect(none            ON    NO    YES   "0001;0002;0005;0007;0009;0010"                        "")
expect(no-0002         OFF   YES   NO    "0002-vst3-wrapper-damaged-state-trailer"              "0001;0005;0007;0009;0010")
expect(no-speed        OFF   NO    YES   "0005-unicode-table-latin1-first;slower"               "0001;0002;0007;0009;0010")
expect(checkout/juce   OFF   YES   YES   "0001;0002"                                            "")

# A patch whose CRLF line ends an edit lost no longer matches JUCE's files, which keep
# theirs, so scripts/fetch-juce.sh cannot apply it: against the patched tree it must
# count as missing, not as present.
set(check_patches "${WORK_DIR}/lf-patches")
file(COPY ${patches} DESTINATION "${check_patches}")
patches_named(lost 0005)
get_filename_component(lost_name "${lost}" NAME)
file(READ "${check_patches}/${lost_name}" body)
string(REPLACE "\r\n" "\n" body "${body}")
file(WRITE "${check_patches}/${lost_name}" "${body}")
expect(all             OFF   NO    YES   "0005"                                                 "0001;0002;0007;0009;0010")
