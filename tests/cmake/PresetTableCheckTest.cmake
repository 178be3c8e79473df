# The configure's check of the factory preset table (cmake/FactoryPresets.cmake), run as a
# script: the shipped table passes, and each kind of damage, made from it, stops the check
# with a message that names the fault.
#   cmake -DTABLE=<factory-presets.tsv> -DCHECK_SCRIPT=<FactoryPresets.cmake> -DWORK_DIR=<dir> -P PresetTableCheckTest.cmake
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(READ "${TABLE}" shipped)
set(failures 0)

# check(NAME TEXT PASSES MENTIONED): the table TEXT passes the check or not; the output
# must hold MENTIONED.
function(check name text passes mentioned)
    file(WRITE "${WORK_DIR}/${name}.tsv" "${text}")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DTABLE=${WORK_DIR}/${name}.tsv" -P "${CHECK_SCRIPT}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(problems "")
    if(passes AND NOT result EQUAL 0)
        list(APPEND problems "it was refused")
    elseif(NOT passes AND result EQUAL 0)
        list(APPEND problems "it passed")
    endif()
    # CMake wraps and spaces its messages; the words count, not the layout.
    string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
    string(FIND "${said}" "${mentioned}" at)
    if(at EQUAL -1)
        list(APPEND problems "no mention of '${mentioned}'")
    endif()
    if(problems)
        list(JOIN problems ", " problems)
        message(SEND_ERROR "table '${name}': ${problems}. The check said:\n${out}${err}")
    else()
        message(STATUS "table '${name}': as expected")
    endif()
endfunction()

# The shipped table's first preset row, to damage one field at a time.
string(REGEX MATCH "\nLead Vocal Double\t[^\n]*\n" first_row "${shipped}")
if(first_row STREQUAL "")
    message(FATAL_ERROR "the shipped table has no 'Lead Vocal Double' row to damage")
endif()
function(with_row name replacement passes mentioned)
    string(REPLACE "${first_row}" "\n${replacement}\n" text "${shipped}")
    check(${name} "${text}" ${passes} "${mentioned}")
endfunction()

check(shipped "${shipped}" YES "all well-formed")
with_row(detune-not-a-step "Lead Vocal Double\t2.5\t15\t35\t0\tA double." NO "detune is a whole step")
with_row(detune-out-of-range "Lead Vocal Double\t6\t15\t35\t0\tA double." NO "detune is a whole step")
with_row(output-out-of-range "Lead Vocal Double\t2\t15\t35\t12.5\tA double." NO "outside -24 ... 12")
with_row(mix-not-a-number "Lead Vocal Double\t2\t15\tlots\t0\tA double." NO "is not a number")
with_row(missing-field "Lead Vocal Double\t2\t15\t35\tA double." NO "expected 6 tab-separated fields")
with_row(semicolon "Lead Vocal Double\t2\t15\t35\t0\tA double; thick." NO "semicolons")
with_row(slash-in-name "Lead/Vocal Double\t2\t15\t35\t0\tA double." NO "not allowed")
with_row(empty-description "Lead Vocal Double\t2\t15\t35\t0\t" NO "has no description")
with_row(name-only-differs-in-case "WARM BUS\t2\t15\t35\t0\tA double." NO "already a preset")
# Three presets fewer than the eight the set keeps at least.
string(REGEX REPLACE "\n(Warm Bus|Lo-Fi Warmth|Extreme Detune)\t[^\n]*" "" seven "${shipped}")
check(too-few "${seven}" NO "7 presets")
