#pragma once

#include "../VectorKernels.h"

// What each processor family's files give the interface in VectorKernels.h: one table of
// kernels per unit, and which units this build and processor can run. The plain kernels
// are built everywhere; of the families only one: x86/ on x86-64, neon/ on aarch64, and
// plain/PlainUnits.cpp elsewhere (or when asked for).
namespace plumora::vector::kernels
{
struct Table
{
    void (*tanhInPlace) (float*, std::size_t) noexcept;
    void (*saturateInPlace) (float*, std::size_t, const SaturatorShape&) noexcept;
    void (*cosInPlace) (float*, std::size_t) noexcept;
    void (*tanInPlace) (float*, std::size_t) noexcept;
    void (*powInPlace) (float, float*, std::size_t) noexcept;
    void (*powOfBasesInPlace) (float*, float, std::size_t) noexcept;
    void (*readHistory) (const HistoryReads&, const float*, float*, std::size_t) noexcept;
    void (*sweepTaps) (const TapSweep&, const float*, const float*, float*, float*, float*, float*, std::size_t) noexcept;
    void (*mixTaps) (const TapSweep&, const float*, const float*, const float*, const float*, const float*, float*, std::size_t) noexcept;
    void (*shapeToneStereo) (float*, float*, const float*, const float*, std::size_t, const ToneGains&, const ToneControls&, ToneStates&) noexcept;
    void (*oversampleFourTimes) (FourTimesFilters&, float*, float*, std::size_t, ShapeFrames, void*) noexcept;
};

// The plain C++ kernels, built for every processor.
extern const Table plainTable;

// The table of `unit`, which runnableUnit has returned.
const Table& tableFor (Unit unit) noexcept;

// The unit that limitUnit (widest) settles on. The family's file also defines
// plumora::vector::widestUnit.
Unit runnableUnit (Unit widest) noexcept;
} // namespace plumora::vector::kernels
