#pragma once

#include <cstdint>

#include "ifs/params.h"

// Makes `list` the set renderIFS draws; the list must outlive its use, so a
// temporary is refused.
void setCurrent(const ParamList& list);
void setCurrent(const ParamList&& list) = delete;

// Runs the chaos game on the current set, adding one step of colour to the
// word under every point that lands inside the shown rectangle. `buf` holds
// w x h words laid out like the pixel buffer; it is added to, never cleared.
void renderIFS(std::uint32_t* buf, int w, int h);

constexpr int iterations = 65535;
constexpr std::uint32_t hitStep = 0x000FFFFF;
