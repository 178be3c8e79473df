#pragma once

#include "engine/DetuneVoices.h"

#include <utility>

namespace plumora::test
{
// One sample of both voices, one voice at a time: the inputs stored at `writeIndex`,
// voice 0 shifted by `ratioLeft`, voice 1 by `ratioRight`, then the index moved on. The
// per-sample definition that DetuneVoices::processBlock is held to.
inline std::pair<float, float> stepVoices (DetuneVoices& voices, float left, float right, float ratioLeft, float ratioRight) noexcept
{
    voices.history[0][voices.writeIndex] = left;
    voices.history[1][voices.writeIndex] = right;
    const auto outLeft = voices.processVoice (0, ratioLeft);
    const auto outRight = voices.processVoice (1, ratioRight);
    voices.writeIndex = (voices.writeIndex + 1) & DetuneVoices::historyMask;
    return { outLeft, outRight };
}
} // namespace plumora::test
