/*
 * Forwards each kernel call to the implementation for the vector unit in use. One atomic holds
 * that unit; a call loads it, looks up the matching function table and passes its arguments on
 * unchanged. Apart from the atomic, the functions here keep no state: filter states and histories
 * belong to the caller.
 */
#include "VectorKernels.h"
#include "kernels/KernelTable.h"

#include <atomic>

namespace plumora::vector
{
namespace
{
// Read on the audio thread for every call; only tests ever change it. Before static
// initialisation reaches it, it is zero: the plain kernels, which every processor runs.
std::atomic<Unit> unitInUse { widestUnit() };

const kernels::Table& active() noexcept
{
    // Relaxed order is enough because the atomic carries just the unit's value; no other data is
    // published through it.
    return kernels::tableFor (unitInUse.load (std::memory_order_relaxed));
}
} // namespace

Unit activeUnit() noexcept { return unitInUse.load(); }

// The request goes through runnableUnit before it is stored, so active() looks up its result and
// not the raw argument. The current unit plays no part, so a later call with a wider unit can
// widen the choice again.
void limitUnit (Unit widest) noexcept { unitInUse.store (kernels::runnableUnit (widest)); }

void tanhInPlace (float* samples, std::size_t numSamples) noexcept { active().tanhInPlace (samples, numSamples); }

void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept
{
    active().saturateInPlace (samples, numSamples, shape);
}

void cosInPlace (float* values, std::size_t numValues) noexcept { active().cosInPlace (values, numValues); }

void tanInPlace (float* values, std::size_t numValues) noexcept { active().tanInPlace (values, numValues); }

void powInPlace (float base, float* exponents, std::size_t numValues) noexcept
{
    active().powInPlace (base, exponents, numValues);
}

void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept
{
    active().powOfBasesInPlace (bases, exponent, numValues);
}

void readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept
{
    active().readHistory (where, delays, out, numReads);
}

// The arguments come p before q but the delays q before p. All four outputs are float pointers, so
// a swapped pair would still compile.
void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept
{
    active().sweepTaps (sweep, deviations, phases, argumentsP, argumentsQ, delaysQ, delaysP, numSamples);
}

// Here too the orders differ: cosines p first, samples q first, matching the outputs of sweepTaps.
void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept
{
    active().mixTaps (sweep, deviations, cosinesP, cosinesQ, samplesQ, samplesP, out, numSamples);
}

void shapeToneStereo (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                      std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                      ToneStates& states) noexcept
{
    active().shapeToneStereo (left, right, alignedLeft, alignedRight, numSamples, gains, controls, states);
}

void oversampleFourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                          ShapeFrames shape, void* context) noexcept
{
    // The table is looked up once for the whole call, so a unit change during it would not switch
    // this kernel midway.
    active().oversampleFourTimes (filters, left, right, numSamples, shape, context);
}
} // namespace plumora::vector
