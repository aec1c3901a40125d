#include "render/random.h"

namespace {
constexpr std::uint32_t freshState = 1;
std::uint32_t state = freshState;
}  // namespace

int nextRandom() {
  state = advanceRandom(state);
  return randomValue(state);
}

std::uint32_t randomState() { return state; }

void setRandomState(std::uint32_t newState) { state = newState; }

void resetRandom() { state = freshState; }
