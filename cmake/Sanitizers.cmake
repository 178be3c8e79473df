# PLUMORA_SANITIZE=address;undefined or thread instruments everything in this build
# folder, JUCE's module code included (its drawing modules in part, see below), so
# reports come with full stacks. Line tables are
# all a report's stack needs, and compile faster than full debug information.
if(PLUMORA_SANITIZE)
    list(JOIN PLUMORA_SANITIZE "," plumora_sanitizers)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(plumora_line_tables -gline-tables-only)
    else()
        set(plumora_line_tables -g1)
    endif()
    add_compile_options(-fsanitize=${plumora_sanitizers} -fno-omit-frame-pointer ${plumora_line_tables})
    add_link_options(-fsanitize=${plumora_sanitizers})
    if("undefined" IN_LIST PLUMORA_SANITIZE)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# JUCE's drawing and window modules (HarfBuzz's shaper among them) keep AddressSanitizer
# but leave out UndefinedBehaviorSanitizer and the fuzzer's coverage, and compile
# unoptimised: the tests reach them by painting the window, from our editor code, which
# stays fully instrumented and optimised; the saved-state fuzzer never reaches them; and
# instrumented optimisation more than triples the compile time of the build's longest
# files, the most of a two-core test run. The audio device, file format and utility
# modules, which no in-process test runs, compile unoptimised too.
if(PLUMORA_SANITIZE)
    set(plumora_gui_exemptions -O0)
    foreach(plumora_kind IN ITEMS undefined fuzzer-no-link)
        if(plumora_kind IN_LIST PLUMORA_SANITIZE)
            list(APPEND plumora_gui_exemptions "-fno-sanitize=${plumora_kind}")
        endif()
    endforeach()
    set(plumora_juce_modules "${plumora_juce_source}/modules")
    set_source_files_properties(
        "${plumora_juce_modules}/juce_gui_basics/juce_gui_basics.cpp"
        "${plumora_juce_modules}/juce_gui_extra/juce_gui_extra.cpp"
        "${plumora_juce_modules}/juce_graphics/juce_graphics.cpp"
        "${plumora_juce_modules}/juce_graphics/juce_graphics_Harfbuzz.cpp"
        "${plumora_juce_modules}/juce_graphics/juce_graphics_Sheenbidi.c"
        PROPERTIES COMPILE_OPTIONS "${plumora_gui_exemptions}")
    set_source_files_properties(
        "${plumora_juce_modules}/juce_audio_devices/juce_audio_devices.cpp"
        "${plumora_juce_modules}/juce_audio_formats/juce_audio_formats.cpp"
        "${plumora_juce_modules}/juce_audio_utils/juce_audio_utils.cpp"
        PROPERTIES COMPILE_OPTIONS -O0)
endif()

# The fast fuzzing build (libFuzzer without AddressSanitizer) drops comparison tracing
# from JUCE's modules, which keep their edge coverage: half of each input's time went
# to tracing the comparisons in JUCE's string and XML code, whose tokens the state
# dictionary supplies. Plumora's own code, the loader's screening included, keeps it.
if("fuzzer-no-link" IN_LIST PLUMORA_SANITIZE AND NOT "address" IN_LIST PLUMORA_SANITIZE)
    file(GLOB plumora_juce_module_units "${plumora_juce_source}/modules/juce_*/juce_*.cpp")
    set_property(SOURCE ${plumora_juce_module_units} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
endif()
