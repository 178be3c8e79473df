#pragma once

// Test fixtures that run a case on every kernel unit in turn: the units this build or
// processor lacks are skipped, and the widest is put back after each test.
#include "engine/VectorKernels.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace plumora::test
{
using plumora::vector::Unit;

// Every unit of every processor family.
inline const auto allUnits = ::testing::Values (Unit::plain, Unit::sse, Unit::avx2, Unit::avx512, Unit::neon);

inline std::string unitName (Unit u)
{
    switch (u)
    {
        case Unit::plain:
            return "Plain";
        case Unit::sse:
            return "Sse";
        case Unit::avx2:
            return "Avx2";
        case Unit::avx512:
            return "Avx512";
        case Unit::neon:
            return "Neon";
    }

    return "Unknown";
}

// Runs a test with the kernels held to one unit, and puts the widest back after.
template <typename Case>
class OnEachUnit : public ::testing::TestWithParam<std::tuple<Unit, Case>>
{
protected:
    void SetUp() override
    {
        const auto unit = std::get<0> (this->GetParam());
        plumora::vector::limitUnit (unit);

        if (plumora::vector::activeUnit() != unit)
            GTEST_SKIP() << "this build or processor has no " << unitName (unit);
    }

    void TearDown() override { plumora::vector::limitUnit (plumora::vector::widestUnit()); }

    const Case& testCase() const { return std::get<1> (this->GetParam()); }
};
} // namespace plumora::test
