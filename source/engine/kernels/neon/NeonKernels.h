#pragma once

#include "../KernelTable.h"

namespace plumora::vector::kernels
{
// The aarch64 kernels: NEON, which every aarch64 processor has.
extern const Table neonTable;
} // namespace plumora::vector::kernels
