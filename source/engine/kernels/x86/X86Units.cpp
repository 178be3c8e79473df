// Which x86-64 units the processor has, asked once.
#include "X86Kernels.h"

namespace plumora::vector
{
namespace
{
// Asks the processor once which vector units it has and turns the answer into a unit and its
// kernel table. runnableUnit steps a requested unit down until the processor can run it. tableFor
// does no such check, so a unit should go through runnableUnit first.
struct Support
{
    bool avx2 = false;
    bool avx512 = false;
};

const Support& support() noexcept
{
    static const Support s = [] {
        // This may run during static initialisation, before the compiler's own CPU
        // probe has: make sure it has.
        __builtin_cpu_init();
        Support found;
        found.avx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        // Building on avx2 keeps the fallback order simple: a processor without fma gets neither
        // wide unit.
        found.avx512 = found.avx2 && __builtin_cpu_supports ("avx512f");
        return found;
    }();

    return s;
}
} // namespace

Unit widestUnit() noexcept { return kernels::runnableUnit (Unit::avx512); }

Unit kernels::runnableUnit (Unit widest) noexcept
{
    switch (widest)
    {
        case Unit::avx512:
            if (support().avx512)
                return Unit::avx512;
            [[fallthrough]];
        case Unit::avx2:
            if (support().avx2)
                return Unit::avx2;
            [[fallthrough]];
        case Unit::sse:
            return Unit::sse;
        // Neither can step down to an x86 unit, so both end at plain.
        case Unit::plain:
        case Unit::neon:
            break;
    }

    return Unit::plain;
}

const kernels::Table& kernels::tableFor (Unit unit) noexcept
{
    switch (unit)
    {
        case Unit::sse:
            return sseTable;
        case Unit::avx2:
            return avx2Table;
        case Unit::avx512:
            return avx512Table;
        case Unit::plain:
        case Unit::neon:
            break;
    }

    return plainTable;
}
} // namespace plumora::vector
