# Warnings for Plumora's own code: JUCE's recommended set plus -Wall -Wextra, kept at zero.
add_library(plumora_warnings INTERFACE)
target_link_libraries(plumora_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(plumora_warnings INTERFACE -Wall -Wextra
    $<$<BOOL:${PLUMORA_WARNINGS_AS_ERRORS}>:-Werror>)
