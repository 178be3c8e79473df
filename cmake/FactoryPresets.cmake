# Reads the factory preset table (resources/presets/factory-presets.tsv) and writes it out
# as a C++ header, FactoryPresets.h, for the preset writer, the renderer and the tests.
# A table that breaks a rule below stops the configure, so no format ever ships a preset
# that another lacks or that a host would reject. CMake configures again by itself when
# the table changes.
#
# Defines the interface target plumora_factory_presets (its include path holds the header),
# and for each preset the list plumora_preset_<slug>_values (detune, warmth, mix, output).

#
# Run alone (as tests/cmake does), it only checks a table:
#   cmake -DTABLE=<table.tsv> -P cmake/FactoryPresets.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.22)
    set(plumora_preset_table "${TABLE}")
else()
    set(plumora_preset_table "${PROJECT_SOURCE_DIR}/resources/presets/factory-presets.tsv")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${plumora_preset_table}")
endif()

# The four controls' ranges, as the processor declares them.
set(plumora_preset_ids detune warmth mix output)
set(plumora_preset_lows 1 0 0 -24)
set(plumora_preset_highs 5 100 100 12)
set(plumora_preset_min_count 8)
set(plumora_preset_max_count 12)

function(plumora_preset_fail line_number message)
    message(FATAL_ERROR "${plumora_preset_table}:${line_number}: ${message}")
endfunction()

file(STRINGS "${plumora_preset_table}" plumora_preset_lines ENCODING UTF-8)
set(rows "")
set(names_seen "")
set(line_number 0)
foreach(line IN LISTS plumora_preset_lines)
    math(EXPR line_number "${line_number} + 1")
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    if(line MATCHES "[\";\\\\/]")
        plumora_preset_fail(${line_number} "quotes, semicolons, / and \\ are not allowed")
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 6)
        plumora_preset_fail(${line_number} "expected 6 tab-separated fields, found ${field_count}")
    endif()
    list(GET fields 0 name)
    list(GET fields 5 description)
    if(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9 -]*[A-Za-z0-9]$")
        plumora_preset_fail(${line_number} "'${name}' is not a plain name (letters, digits, spaces, hyphens)")
    endif()
    string(TOLOWER "${name}" folded)
    if(folded IN_LIST names_seen)
        plumora_preset_fail(${line_number} "'${name}' is already a preset (names differ in more than case)")
    endif()
    list(APPEND names_seen "${folded}")
    if(description STREQUAL "")
        plumora_preset_fail(${line_number} "'${name}' has no description")
    endif()

    set(values "")
    set(value_list "")
    foreach(index RANGE 3)
        math(EXPR field "${index} + 1")
        list(GET fields ${field} value)
        list(GET plumora_preset_ids ${index} id)
        list(GET plumora_preset_lows ${index} low)
        list(GET plumora_preset_highs ${index} high)
        if(NOT value MATCHES "^-?[0-9]+(\\.[0-9]+)?$")
            plumora_preset_fail(${line_number} "'${name}': ${id} '${value}' is not a number")
        endif()
        if(id STREQUAL "detune" AND NOT value MATCHES "^[1-5]$")
            plumora_preset_fail(${line_number} "'${name}': detune is a whole step from 1 to 5, not '${value}'")
        endif()
        # if() compares decimals as numbers.
        if(value LESS low OR value GREATER high)
            plumora_preset_fail(${line_number} "'${name}': ${id} ${value} is outside ${low} ... ${high}")
        endif()
        string(APPEND values "${value}, ")
        list(APPEND value_list "${value}")
    endforeach()
    string(MAKE_C_IDENTIFIER "${folded}" slug)
    string(REPLACE "_" "-" slug "${slug}")
    # For tests that need one preset's values outside C++: plumora_preset_<slug>_values.
    set(plumora_preset_${slug}_values "${value_list}")
    string(APPEND rows "    { \"${name}\", \"${slug}\", { ${values}}, \"${description}\" },\n")
endforeach()

list(LENGTH names_seen plumora_preset_count)
if(plumora_preset_count LESS plumora_preset_min_count OR plumora_preset_count GREATER plumora_preset_max_count)
    message(FATAL_ERROR "${plumora_preset_table}: ${plumora_preset_count} presets; the factory set keeps "
                        "${plumora_preset_min_count} to ${plumora_preset_max_count}")
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    message(STATUS "${plumora_preset_table}: ${plumora_preset_count} presets, all well-formed")
    return()
endif()

set(plumora_presets_include "${CMAKE_BINARY_DIR}/generated/presets")
file(CONFIGURE OUTPUT "${plumora_presets_include}/FactoryPresets.h" CONTENT
"#pragma once

// Written by cmake/FactoryPresets.cmake from resources/presets/factory-presets.tsv; edit
// the table, not this file.
#include <array>

namespace plumora::presets
{
struct FactoryPreset
{
    const char* name;        // shown by hosts; also the .vstpreset's file name
    const char* slug;        // lower case with hyphens: LV2 subject and fixture names
    std::array<float, 4> values; // plain values in host order: detune step, warmth %, mix %, output dB
    const char* description; // one line
};

inline constexpr FactoryPreset factoryPresets[] = {
@rows@};
} // namespace plumora::presets
" @ONLY)

add_library(plumora_factory_presets INTERFACE)
target_include_directories(plumora_factory_presets INTERFACE "${plumora_presets_include}")
