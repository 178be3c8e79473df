// Every aarch64 processor has NEON (AdvSIMD): nothing to ask at run time.
#include "NeonKernels.h"

namespace plumora::vector
{
Unit widestUnit() noexcept { return Unit::neon; }

Unit kernels::runnableUnit (Unit widest) noexcept { return widest == Unit::neon ? Unit::neon : Unit::plain; }

const kernels::Table& kernels::tableFor (Unit unit) noexcept { return unit == Unit::neon ? neonTable : plainTable; }
} // namespace plumora::vector
