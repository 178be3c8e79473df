#pragma once

// Setting a control in tests the way host automation does it.
#include "processor/PlumoraAudioProcessor.h"

namespace plumora::test
{
// Sets the parameter `id` to the plain value `value` (steps, percent or dB), normalised
// and through the host's entry, so listeners and the audio thread see it as automation.
inline void setParameter (PlumoraAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace plumora::test
