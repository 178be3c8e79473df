// A build with the plain kernels alone: for processors without kernels of their own, and
// on request (PLUMORA_PLAIN_KERNELS) on those with.
#include "../KernelTable.h"

namespace plumora::vector
{
Unit widestUnit() noexcept { return Unit::plain; }

const kernels::Table& kernels::tableFor (Unit) noexcept { return plainTable; }

Unit kernels::runnableUnit (Unit) noexcept { return Unit::plain; }
} // namespace plumora::vector
