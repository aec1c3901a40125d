#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ifs/params.h"
#include "render/pixels.h"

// Edit mode: the keyframe being shaped, its history and the drag in
// progress, and the outlines of its maps over the picture. Nothing here
// calls the window: shell/main.cpp hands it the keys and the pointer, in
// window pixels with (0, 0) at the top-left as the toolkit gives them.

struct EditorState {
  ParamList set;
  std::string comment;  // written with the set: a random set's seed, until the set changes
};

struct Editor {
  bool on = false;
  int key = 0;       // the keyframe edited, from 0
  std::string path;  // its file
  EditorState now;
  std::vector<EditorState> undo, redo;
  int selected = 0;
  enum class Drag { none, move, corner } drag = Drag::none;
  int corner = 0;       // of the rectangle, 0 ... 3 counter-clockwise from its bottom-left
  Param grabbed;        // the selected map as the drag found it
  double fromX = 0, fromY = 0;  // the plane point the drag started at
  bool moved = false;           // since the button went down
  std::uint64_t seed = 0;  // the last random set's, for the next
  bool seeded = false;
  bool wasPaused = false;  // the morph's state before edit mode
  PixelBuffer shown;       // the picture with the outlines over it
};

// Starts editing keyframe `key` (from 0), read from `path`.
void startEditing(Editor& editor, const ParamList& set, int key, const std::string& path);

// What a key does in edit mode: `taken` when it is one of the editor's,
// `line` what the console says, if anything, and `changed` whether the
// set or the selection is another now.
struct EditResult {
  bool taken = false;
  bool changed = false;
  std::string line;
};
EditResult editKey(Editor& editor, unsigned char key);

// The left button pressed at pointer (x, y) of a w x h window: a corner
// square of the selected map starts moving that corner, a point inside its
// parallelogram the whole map. Returns whether a drag started.
bool pressAt(Editor& editor, int w, int h, int x, int y);

// The pointer moved to (x, y) with the button down; returns whether the set changed.
bool dragTo(Editor& editor, int w, int h, int x, int y);

void release(Editor& editor);

// The plane point under pixel (x, y) of a w x h window showing `set`: the
// middle of the pixel the renderer lights for it (row 0 of its buffer is
// the window's bottom row).
void planePoint(const ParamList& set, int w, int h, int x, int y, double& px, double& py);

// editor.shown becomes `picture` with each map's parallelogram (the images
// of the rectangle's corners, joined) in its own colour over it, the
// selected one brighter, a small square at each corner.
void drawEdited(Editor& editor, const PixelBuffer& picture);

// The file of keyframe `key` (from 0) of `input`, a list or one parameter
// file, as the viewer read it.
std::string keyframePath(const std::string& input, int key);

// a: `set` written as key-NNN.ifs (the first free number from 001) beside
// the list `input`, and its name put on the line after keyframe `key`'s
// (from 0), both whole or not at all. `written` is the new file's path.
// Returns why not: the input is one file, or a file cannot be written.
std::optional<std::string> addKeyframeFile(const std::string& input, int key, const ParamList& set,
                                           const std::string& comment, std::string& written);
