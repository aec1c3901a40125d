#pragma once

#include <cstdint>

// The process's one random source: the C standard's example generator, which
// gives integers 0 ... 32767. The program never seeds it, so one build draws
// the same pictures on every run.
// The state of a fresh process.
constexpr std::uint32_t freshRandomState = 1;

constexpr std::uint32_t advanceRandom(std::uint32_t state) {
  return state * 1103515245u + 12345u;
}
constexpr int randomValue(std::uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFF); }

// The state `steps` draws after `state`, in O(log steps). A draw is the
// affine step s -> a*s + c mod 2^32; composing the step with itself gives
// the step of twice the length, so steps is walked bit by bit. The period
// is 2^32: only steps mod 2^32 matters.
std::uint32_t skipRandom(std::uint32_t state, std::uint64_t steps);

int nextRandom();

// The renderer keeps the state in a register for the length of its loop.
std::uint32_t randomState();
void setRandomState(std::uint32_t state);

// Back to the state of a fresh process; for tests, never called by the program.
void resetRandom();
