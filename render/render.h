#pragma once

#include <cstddef>
#include <cstdint>

#include "ifs/params.h"
#include "render/pixels.h"

// Makes `list` the set renderIFS draws; the list must outlive its use, so a
// temporary is refused.
void setCurrent(const ParamList& list);
void setCurrent(const ParamList&& list) = delete;

// Runs the chaos game on `list` from the random source's `state`, adding one
// step of colour to the word under every point that lands inside the shown
// rectangle, and returns the state after its draws. `buf` holds w x h words
// laid out like the pixel buffer; it is added to, never cleared. With `hits`
// (room for notesPerRender more indices after its count, and w x h under
// 2^32 words) the index of every word added to is appended to it. It touches
// nothing but its arguments, so any number of threads may run it at once.
std::uint32_t renderChaosGame(const ParamList& list, std::uint32_t state, std::uint32_t* buf,
                              int w, int h, HitList* hits = nullptr);

// renderChaosGame on the current set with the process's random source, which
// it moves on: the window's renderer.
void renderIFS(std::uint32_t* buf, int w, int h);

// The same into `buffer`, noting its hits there for clearHits.
void renderIFS(PixelBuffer& buffer);

constexpr int iterations = 65535;
constexpr int drawsPerRender = 2 + iterations;  // the start point's x and y, then one a step
constexpr std::uint32_t hitStep = 0x000FFFFF;
// Plots trail their points by this many iterations.
constexpr int plotDelay = 8;
// What a render appends to a hit list: an index an iteration (word 0 for a
// point not plotted) and plotDelay more 0s.
constexpr std::size_t notesPerRender = iterations + plotDelay;

// The map (0 or 1) a step takes after the draw that left `state`: with equal
// odds, the first when u = value / 32768 is under 0.5. That is the value's
// bit 14, the state's bit 30, so the choice needs no branch.
constexpr int chosenMap(std::uint32_t state) { return static_cast<int>((state >> 30) & 1); }

// A point of the plane.
struct Point {
  double x, y;
};

// The chaos game's start: x from a draw across the rectangle (u = value /
// 32768), then y from the next; `state` moves on by the two draws.
Point startPoint(const ParamList& list, std::uint32_t& state);

// The state frame `frame` of a fresh viewer renders from: its first render
// starts from freshRandomState and each render takes drawsPerRender draws.
std::uint32_t frameRandomState(std::uint64_t frame);
