#include "Oversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
using Filters = plumora::vector::FourTimesFilters;
using Oversampling = juce::dsp::Oversampling<float>;

// JUCE's settings for the maximum-quality stages (juce::dsp::Oversampling's constructor):
// stage n of the two has these transition widths halved at n = 0, these stop bands
// raised by 10 dB per stage.
constexpr std::size_t numStages = 2;
constexpr float transitionUp = 0.10f;
constexpr float transitionDown = 0.12f;
constexpr float firstStageTransition = 0.5f;
constexpr float stopbandUpDb = -90.0f;
constexpr float stopbandDownDb = -75.0f;
constexpr float stopbandDbPerStage = 10.0f;
// Its compensation delay: below this fraction of a sample it adds one (DelayLine's
// Thiran allpass is only stable and flat enough above it).
constexpr float minCompensation = 0.618f;

// A stage's allpass coefficients as JUCE orders them: the direct path's, then the
// delayed path's after its unit delay.
std::vector<float> coefficientsFor (float transition, float stopbandDb)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopbandDb);
    std::vector<float> coefficients;
    coefficients.reserve (static_cast<std::size_t> (structure.directPath.size()) + static_cast<std::size_t> (structure.delayedPath.size()));

    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    return coefficients;
}

// One cascade into its sections' lanes from `first` on: direct section m beside delayed
// section m, and the direct path's extra one, if it has one, last.
void placeCascade (Filters& filters, std::size_t first, std::size_t numSections, const std::vector<float>& coefficients)
{
    const auto directStages = coefficients.size() - coefficients.size() / 2;
    const auto pairedStages = coefficients.size() / 2;
    jassert (numSections == directStages);

    for (std::size_t m = 0; m < numSections; ++m)
    {
        auto* alphas = filters.alphas + Filters::lanes * (first + m);
        alphas[0] = alphas[1] = coefficients[m];
        alphas[2] = alphas[3] = m < pairedStages ? coefficients[directStages + m] : 0.0f;
    }
}
} // namespace

Oversampler::Oversampler()
{
    std::array<std::vector<float>, numStages> up, down;

    for (std::size_t n = 0; n < numStages; ++n)
    {
        const auto narrowing = n == 0 ? firstStageTransition : 1.0f;
        const auto raise = stopbandDbPerStage * static_cast<float> (n);
        up[n] = coefficientsFor (transitionUp * narrowing, stopbandUpDb + raise);
        down[n] = coefficientsFor (transitionDown * narrowing, stopbandDownDb + raise);
    }

    placeCascade (filters, 0, Filters::upFirst, up[0]);
    placeCascade (filters, Filters::upFirst, Filters::upSecond, up[1]);
    placeCascade (filters, Filters::upFirst + Filters::upSecond, Filters::downSecond, down[1]);
    placeCascade (filters, Filters::upFirst + Filters::upSecond + Filters::downSecond, Filters::downFirst, down[0]);

    // The compensation as juce::dsp::Oversampling and DelayLine<Thiran> work it out.
    const Oversampling design (Filters::lanes / 2, numStages, Oversampling::filterHalfBandPolyphaseIIR, true, false);
    const auto latency = design.getLatencyInSamples();
    auto delay = 1.0f - (latency - std::floor (latency));

    if (juce::approximatelyEqual (delay, 1.0f))
        delay = 0.0f;
    else if (delay < minCompensation)
        delay += 1.0f;

    auto fraction = delay - std::floor (delay);
    if (fraction < minCompensation && delay >= 1.0f)
        fraction += 1.0f;

    // The allpass reads the newest input and the one before it: it delays by under two samples.
    jassert (delay > 0.0f && delay - fraction < 0.5f);
    std::fill_n (filters.compensationAlpha, Filters::lanes, (1.0f - fraction) / (1.0f + fraction));
    latencySamples = static_cast<int> (std::lround (latency + delay));

    reset();
}

void Oversampler::reset() noexcept
{
    std::fill (std::begin (filters.states), std::end (filters.states), 0.0f);

    for (auto* lanes : { filters.secondDownDelay, filters.firstDownDelay, filters.compensationInput, filters.compensationState })
        std::fill_n (lanes, Filters::lanes, 0.0f);
}
