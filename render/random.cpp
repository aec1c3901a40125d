#include "render/random.h"

namespace {
std::uint32_t processState = freshRandomState;
}  // namespace

int nextRandom() {
  processState = advanceRandom(processState);
  return randomValue(processState);
}

std::uint32_t randomState() { return processState; }

void setRandomState(std::uint32_t state) { processState = state; }

void resetRandom() { processState = freshRandomState; }

std::uint32_t skipRandom(std::uint32_t state, std::uint64_t steps) {
  // (mul, add) is the step of the current bit's length; (allMul, allAdd)
  // what has been composed so far. All of it wraps modulo 2^32.
  std::uint32_t mul = advanceRandom(1) - advanceRandom(0), add = advanceRandom(0);
  std::uint32_t allMul = 1, allAdd = 0;
  for (; steps != 0; steps >>= 1) {
    if (steps & 1) {
      allMul *= mul;
      allAdd = allAdd * mul + add;
    }
    add = add * mul + add;
    mul *= mul;
  }
  return allMul * state + allAdd;
}
