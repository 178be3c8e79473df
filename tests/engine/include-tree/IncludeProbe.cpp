// Preprocessed only (never compiled): its include tree is what every file that includes
// the processor sees. CheckIncludeTree.cmake inspects it.
#include "processor/PlumoraAudioProcessor.h"
