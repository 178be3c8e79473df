# PLUMORA_SANITIZE=address;undefined or thread instruments everything in this build
# folder, JUCE's module code included, so reports come with full stacks. Line tables are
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
