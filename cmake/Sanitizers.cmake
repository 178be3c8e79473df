# PLUMORA_SANITIZE=address;undefined or thread instruments everything in this build
# folder, JUCE's module code included, so reports come with full stacks.
if(PLUMORA_SANITIZE)
    list(JOIN PLUMORA_SANITIZE "," plumora_sanitizers)
    add_compile_options(-fsanitize=${plumora_sanitizers} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${plumora_sanitizers})
    if("undefined" IN_LIST PLUMORA_SANITIZE)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
