#include "render/random.h"

namespace {
std::uint32_t state = freshRandomState;
}  // namespace

int nextRandom() {
  state = advanceRandom(state);
  return randomValue(state);
}

std::uint32_t randomState() { return state; }

void setRandomState(std::uint32_t newState) { state = newState; }

void resetRandom() { state = freshRandomState; }
