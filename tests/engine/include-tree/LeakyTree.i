# 1 "/plumora/tests/engine/include-tree/IncludeProbe.cpp"
# 1 "<built-in>"
# 1 "<command-line>"
# 1 "/plumora/tests/engine/include-tree/IncludeProbe.cpp"
# 1 "/plumora/source/processor/PlumoraAudioProcessor.h" 1
# 1 "/plumora/.deps/juce/modules/juce_dsp/juce_dsp.h" 1
# 1 "/usr/lib/gcc/x86_64-linux-gnu/12/include/immintrin.h" 1 3 4
# 1 "/usr/lib/gcc/x86_64-linux-gnu/12/include/xmmintrin.h" 1 3 4
# 2 "/usr/lib/gcc/x86_64-linux-gnu/12/include/immintrin.h" 2 3 4
# 2 "/plumora/.deps/juce/modules/juce_dsp/juce_dsp.h" 2
# 2 "/plumora/source/processor/PlumoraAudioProcessor.h" 2
# 1 "/plumora/source/engine/WarmthStage.h" 1
# 1 "/usr/lib/gcc/x86_64-linux-gnu/12/include/immintrin.h" 1 3 4
# 2 "/plumora/source/engine/WarmthStage.h" 2
# 3 "/plumora/source/processor/PlumoraAudioProcessor.h" 2
# 2 "/plumora/tests/engine/include-tree/IncludeProbe.cpp" 2
