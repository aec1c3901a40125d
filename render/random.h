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

int nextRandom();

// The renderer keeps the state in a register for the length of its loop.
std::uint32_t randomState();
void setRandomState(std::uint32_t state);

// Back to the state of a fresh process; for tests, never called by the program.
void resetRandom();
