#include "DetuneVoices.h"

#include "VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using History = std::array<float, DetuneVoices::historyLength>;

float readDelayedAt (const History& h, std::uint64_t newestSlot, float delaySamples) noexcept
{
    const auto d = std::clamp (delaySamples, DetuneVoices::minReadDelay, DetuneVoices::maxReadDelay);
    auto pos = static_cast<float> (newestSlot) - d;

    while (pos < 0.0f)
        pos += DetuneVoices::historyLengthFloat;
    while (pos >= DetuneVoices::historyLengthFloat)
        pos -= DetuneVoices::historyLengthFloat;

    const auto whole = std::floor (pos);
    const auto i = static_cast<std::uint64_t> (whole);
    const auto f = pos - whole;

    const auto yPrev = h[(i + DetuneVoices::historyLength - 1) & DetuneVoices::historyMask];
    const auto y0 = h[i & DetuneVoices::historyMask];
    const auto yNext = h[(i + 1) & DetuneVoices::historyMask];

    const auto halfF = 0.5f * f;
    return (1.0f - f * f) * y0 + (f - 1.0f) * halfF * yPrev + (f + 1.0f) * halfF * yNext;
}

// Reads of a run from `h`, whose newest sample of the run's first is at `writeIndex`.
plumora::vector::HistoryReads readsOf (const History& h, std::uint64_t writeIndex) noexcept
{
    return { h.data(), static_cast<std::uint32_t> (DetuneVoices::historyMask), static_cast<std::uint32_t> (writeIndex),
             DetuneVoices::minReadDelay, DetuneVoices::maxReadDelay };
}

// Whether every value is a normal float: finite, and neither zero nor subnormal. On the
// magnitudes' bits, which a vector compares on any CPU.
bool allNormal (const float* values, std::size_t count) noexcept
{
    constexpr std::uint32_t magnitudeBits = 0x7fffffffU;
    constexpr std::uint32_t smallestNormal = 0x00800000U;
    constexpr std::uint32_t infinity = 0x7f800000U;
    std::uint32_t outside = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, values + i, sizeof (bits));
        outside |= ((bits & magnitudeBits) - smallestNormal) >= infinity - smallestNormal ? 1U : 0U;
    }
    return outside == 0;
}

constexpr plumora::vector::TapSweep tapSweep { DetuneVoices::unityTolerance,
                                               DetuneVoices::twoPi,
                                               DetuneVoices::sweepSpan,
                                               DetuneVoices::minTapDelay,
                                               DetuneVoices::centreDelay,
                                               DetuneVoices::minWeightSum };
} // namespace

void DetuneVoices::reset() noexcept
{
    writeIndex = 0;
    phase = {};
    for (auto& h : history)
        h.fill (0.0f);
}

float DetuneVoices::readDelayed (int voiceIndex, float delaySamples) const noexcept
{
    return readDelayedAt (history[static_cast<std::size_t> (voiceIndex)], writeIndex, delaySamples);
}

float DetuneVoices::processVoice (int voiceIndex, float ratio) noexcept
{
    const auto deviation = 1.0f - ratio;
    const auto amount = std::abs (deviation);

    if (amount < unityTolerance)
        return readDelayed (voiceIndex, centreDelay);

    auto& voicePhase = phase[static_cast<std::size_t> (voiceIndex)];
    auto p = voicePhase + amount * phasePerDeviation;
    p = p - std::floor (p);
    voicePhase = p;

    const auto q = (p + 0.5f) - std::floor (p + 0.5f);

    const auto weightP = 0.5f - 0.5f * std::cos (twoPi * p);
    const auto weightQ = 0.5f - 0.5f * std::cos (twoPi * q);
    const auto weightSum = std::max (weightQ + weightP, minWeightSum);

    // Pitch down lets the delays grow, pitch up lets them shrink.
    const auto pitchDown = deviation > 0.0f;
    const auto tapP = pitchDown ? p : 1.0f - p;
    const auto tapQ = pitchDown ? q : 1.0f - q;

    const auto sampleQ = readDelayed (voiceIndex, tapQ * sweepSpan + minTapDelay);
    const auto sampleP = readDelayed (voiceIndex, tapP * sweepSpan + minTapDelay);

    return (sampleQ * weightQ + sampleP * weightP) / weightSum;
}

void DetuneVoices::processBlock (const float* left, const float* right,
                                 const float* ratiosDown, const float* ratiosUp,
                                 float* outLeft, float* outRight, std::size_t numSamples) noexcept
{
    for (std::size_t done = 0; done < numSamples; done += chunkLength)
    {
        const auto length = std::min (chunkLength, numSamples - done);

        // A tap never reads fewer than 63 samples back, so the whole run's inputs can
        // be stored first; the run is far too short to overwrite anything still read.
        const auto first = std::min (length, static_cast<std::size_t> (historyLength - writeIndex));
        const auto store = [this, first, length] (std::size_t voice, const float* in) {
            auto& h = history[voice];
            std::copy_n (in, first, h.begin() + static_cast<std::ptrdiff_t> (writeIndex));
            std::copy_n (in + first, length - first, h.begin());
        };

        store (0, left + done);
        store (1, right + done);

        advancePhases (ratiosDown + done, ratiosUp + done, length);
        processRun (0, outLeft + done, length);
        processRun (1, outRight + done, length);
        writeIndex = (writeIndex + length) & historyMask;
    }
}

// The phases of both voices over a run. Each phase depends on the one before, so the two
// voices' chains run side by side, and only the additions and wraps are left on them: the
// deviations and steps are worked out first, a vector at a time, with a step of 0 at
// unity, which leaves a phase (never -0) as it is. A phase stays below 2, so p - floor (p)
// only differs from p once it reaches 1; testing for that keeps the floor off the chains.
void DetuneVoices::advancePhases (const float* ratiosDown, const float* ratiosUp, std::size_t length) noexcept
{
    const std::array<const float*, numVoices> ratios { ratiosDown, ratiosUp };

    // A voice at unity throughout needs no deviations, and its steps are all 0. Its first
    // ratio settles most runs.
    const auto atUnity = [] (float ratio) { return std::isless (std::abs (1.0f - ratio), unityTolerance); };
    for (std::size_t v = 0; v < numVoices; ++v)
    {
        std::uint32_t moving = atUnity (ratios[v][0]) ? 0U : 1U;
        if (moving == 0)
            for (std::size_t i = 1; i < length; ++i)
                moving |= atUnity (ratios[v][i]) ? 0U : 1U;
        runIsUnity[v] = moving == 0;
    }

    // With every step 0 the phases stay as they are.
    if (runIsUnity[0] && runIsUnity[1])
        return;

    for (std::size_t v = 0; v < numVoices; ++v)
    {
        const auto* ratio = ratios[v];
        auto* deviation = runDeviation[v].data();
        auto* step = runPhaseP[v].data(); // the steps, replaced by the phases below

        if (runIsUnity[v])
        {
            std::fill_n (step, length, 0.0f);
            continue;
        }

        for (std::size_t i = 0; i < length; ++i)
        {
            const auto d = 1.0f - ratio[i];
            const auto amount = std::abs (d);
            // Times 1 or 0 rather than a choice, so that no branch is needed: exact either
            // way, and a NaN stays NaN.
            const auto moves = std::isless (amount, unityTolerance) ? 0.0f : 1.0f;
            deviation[i] = d;
            step[i] = amount * phasePerDeviation * moves;
        }
    }

    auto p0 = phase[0];
    auto p1 = phase[1];
    auto* phases0 = runPhaseP[0].data();
    auto* phases1 = runPhaseP[1].data();

    for (std::size_t i = 0; i < length; ++i)
    {
        p0 = p0 + phases0[i];
        p1 = p1 + phases1[i];

        if (p0 >= 1.0f)
            p0 = p0 - std::floor (p0);
        if (p1 >= 1.0f)
            p1 = p1 - std::floor (p1);

        phases0[i] = p0;
        phases1[i] = p1;
    }

    phase[0] = p0;
    phase[1] = p1;
}

// One voice over a run whose inputs are stored and whose phases are worked out; the
// slot of sample i is writeIndex + i. In a run that is only partly at unity, the shifted
// mix is worked out for its unity samples too, and then not used.
void DetuneVoices::processRun (int voiceIndex, float* out, std::size_t length) noexcept
{
    const auto v = static_cast<std::size_t> (voiceIndex);
    if (runIsUnity[v])
    {
        readUnity (v, out, length);
        return;
    }

    const auto* deviations = runDeviation[v].data();
    auto* cosinesP = cosines.data();
    auto* cosinesQ = cosines.data() + chunkLength;

    plumora::vector::sweepTaps (tapSweep, deviations, runPhaseP[v].data(), cosinesP, cosinesQ,
                                tapDelays.data(), tapDelays.data() + chunkLength, length);
    plumora::vector::cosInPlace (cosinesP, length);
    plumora::vector::cosInPlace (cosinesQ, length);
    readTaps (v, length);
    plumora::vector::mixTaps (tapSweep, deviations, cosinesP, cosinesQ,
                              tapSamples.data(), tapSamples.data() + chunkLength, out, length);
}

// A run at unity throughout is the history read at the centre delay, so it skips the
// sweep, the cosines and the other tap. At a whole delay the interpolating read gives
// the stored sample itself, (1 - 0) * y0 + (-0) * yPrev + 0 * yNext, and so a copy does,
// unless a neighbour is not finite or a sample is zero or subnormal (its sign, or its
// flushing to zero): then, and where the stretch wraps, the read itself runs.
void DetuneVoices::readUnity (std::size_t voice, float* out, std::size_t length) noexcept
{
    const auto& h = history[voice];
    const auto first = (writeIndex + historyLength - static_cast<std::uint64_t> (centreDelaySamples)) & historyMask;

    if (first >= 1 && first + length + 1 <= historyLength && allNormal (h.data() + first - 1, length + 2))
    {
        std::copy_n (h.data() + first, length, out);
        return;
    }

    std::fill_n (tapDelays.begin(), length, centreDelay);
    plumora::vector::readHistory (readsOf (h, writeIndex), tapDelays.data(), out, length);
}

// Reads both taps of every sample of the run: the q taps into the first half of
// tapSamples, the p taps into the second (from chunkLength on).
void DetuneVoices::readTaps (std::size_t voice, std::size_t length) noexcept
{
    const auto where = readsOf (history[voice], writeIndex);

    for (std::size_t half = 0; half < 2; ++half)
        plumora::vector::readHistory (where, tapDelays.data() + half * chunkLength, tapSamples.data() + half * chunkLength, length);
}
