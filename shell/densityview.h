#pragma once

// The window's density view: the frame drawn as the exporter's density
// picture of it (its default palette and tone, the window's size), on
// threads of its own so that the keys never wait for it. Playing, each frame
// gets the samples a frame's time allows; paused, the frame sharpens batch
// by batch up to --preset print's quality. No GL here: main.cpp shows
// densityBuffer() and calls these from GLUT's callbacks, on its thread.

#include <cstdint>
#include <string>

#include "ifs/params.h"
#include "ifs/sequence.h"
#include "render/pixels.h"

// Whether the window shows the density view.
bool densityViewOn();

// d: the view on or off, said on the console. Off, nothing is drawn.
void toggleDensityView();

// Asks for frame `frame` (its set `set`) at width x height, in place of what
// was asked before: sharpened while `paused`, else drawn once.
void askDensityFrame(const ParamList& set, std::uint64_t frame, int width, int height, bool paused);

// Takes the newest picture of what was asked last, if one came (then true),
// and says on the console what a sharpening reached, every few seconds and
// at its end.
bool takeDensityPicture();

// Waits a few milliseconds at most for a picture, so that an idle loop does
// not spin.
void waitForDensityPicture();

// The picture taken last (no pixels before the first).
const PixelBuffer& densityBuffer();

// c: the next built-in palette; + and -: the exposure up or down. Each says
// its new value; the cells drawn so far are toned again.
void nextDensityPalette();
void changeDensityExposure(int steps);

// s: what the view shows as ifsmorph-NNNNNN.png in the working folder, with
// the texts the window's pictures carry, and the exporter's command that
// draws its pixels from `input`, the keyframes of `seq` as the viewer was given them.
void saveDensityPicture(const ParamSequence& seq, const std::string& input);
