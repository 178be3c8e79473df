#pragma once

// The four parameters' IDs: the keys by which the engine reads them, the editor binds
// to them and saved projects store them. They never change.
namespace plumora::ParameterIds
{
inline constexpr const char* detune = "detune"; // step 1 ... 5
inline constexpr const char* warmth = "warmth"; // percent 0 ... 100
inline constexpr const char* mix = "mix";       // percent 0 ... 100 (share of wet)
inline constexpr const char* output = "output"; // decibels -24 ... +12
} // namespace plumora::ParameterIds
