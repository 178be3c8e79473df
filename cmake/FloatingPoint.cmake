# Floating-point code generation for everything built here, JUCE's modules included, so
# it comes before JUCE is added: no contraction of a * b + c into fused multiply-adds.
# GCC contracts by default wherever the processor has FMA, as every aarch64 one does;
# a fused result rounds differently, so the same project would sound, and save its
# controls, differently on each processor, and the nulls the tests rely on would fail.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-ffp-contract=off)
endif()
