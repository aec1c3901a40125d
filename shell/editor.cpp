/*
 * Applies keys and pointer drags to one parameter set, and draws its maps as parallelograms over a
 * picture. The Editor that startEditing fills carries all state between calls: editKey changes
 * editor.now, while pressAt, dragTo and release make up one drag in that order. Changes to the set
 * first save editor.now through remember, so u and U can swap states between the two stacks.
 * Pointer positions go to the plane through planePoint, and corners come back to pixels through
 * pixelOf, which both grabbing and drawing use. The last two functions work on the keyframe list
 * on disk instead.
 */
#include "shell/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "blend/paramfile.h"
#include "keyframes/filelist.h"
#include "keyframes/keyframes.h"
#include "output/partfile.h"
#include "ifs/params.h"
#include "randomset/randomset.h"
#include "render/pixels.h"

namespace {

// Half the side of a corner's square, and how near the pointer must come to take it, in pixels.
constexpr int squareHalf = 3;
constexpr int grabReach = 6;

// Holds plane coordinates or buffer pixels, depending on the function; pixelOf turns the first
// into the second.
struct Point {
  double x, y;
};

// The rectangle's corners: bottom-left, bottom-right, top-right, top-left.
Point rectangleCorner(const ParamList& set, int i) {
  // Corner i and i ^ 1 share their y, corner i and 3 - i their x; dragTo relies on this numbering.
  return {set.xbnd[i == 1 || i == 2 ? 1 : 0], set.ybnd[i >= 2 ? 1 : 0]};
}

Point apply(const Param& m, Point q) { return {m.a * q.x + m.c * q.y + m.e, m.b * q.x + m.d * q.y + m.f}; }

// Where a plane point falls in buffer pixels, before truncation, as the renderer scales it.
Point pixelOf(const ParamList& set, int w, int h, Point q) {
  return {(q.x - set.xbnd[0]) / (set.xbnd[1] - set.xbnd[0]) * w, (q.y - set.ybnd[0]) / (set.ybnd[1] - set.ybnd[0]) * h};
}

// Must run before the set is touched, since it stores editor.now as it stands. Clearing redo drops
// the states undone earlier, which no longer follow from the new one.
void remember(Editor& editor) {
  editor.undo.push_back(editor.now);
  editor.redo.clear();
}

// A change by hand: the set is no longer the random one its comment names.
void changeBy(Editor& editor) {
  // Saving comes first, so that undoing brings the comment back along with its set.
  remember(editor);
  editor.now.comment.clear();
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
int threads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The first R takes its seed from the current set just as r does; each later one counts on from
// the last seed, so after 41 comes 42, even if sets were undone in between. The selection returns
// to map 0, as the new set may have fewer maps.
EditResult randomKey(Editor& editor, bool next) {
  editor.seed = next && editor.seeded ? editor.seed + 1 : seedOf(editor.now.set);
  editor.seeded = true;
  remember(editor);
  editor.now.set = randomSet(editor.seed, threads()).set;
  editor.now.comment = randomSetComment(editor.seed);
  editor.selected = 0;
  return {true, true, "Random set " + std::to_string(editor.seed)};
}

// The selected map shrunk to half about the centre of its image of the rectangle.
Param halved(const ParamList& set, const Param& m) {
  const Point centre = apply(m, {(set.xbnd[0] + set.xbnd[1]) / 2, (set.ybnd[0] + set.ybnd[1]) / 2});
  Param half = m;
  half.a = m.a / 2;
  half.b = m.b / 2;
  half.c = m.c / 2;
  half.d = m.d / 2;
  // Averaging the offset with the centre's image keeps that image in place. In one dimension, with
  // a = 1, e = 0 and centre 2, the half has a = 0.5, e = 1, and 0.5 * 2 + 1 is 2 again.
  half.e = (m.e + centre.x) / 2;
  half.f = (m.f + centre.y) / 2;
  return half;
}

bool inside(const ParamList& set, const Param& m, Point q) {
  // The same side of all four edges, whichever way round the map turns them.
  int left = 0, right = 0;
  for (int i = 0; i < 4; ++i) {
    const Point a = apply(m, rectangleCorner(set, i)), b = apply(m, rectangleCorner(set, (i + 1) % 4));
    // The cross product's sign tells the side of edge a-b that q is on. Zero adds to both counts,
    // so a point on an edge still counts as inside.
    const double side = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    left += side >= 0;
    right += side <= 0;
  }
  return left == 4 || right == 4;
}

// One word a pixel, RGBA 8-8-8-8 as the buffer holds it.
std::uint32_t word(const std::uint8_t (&rgb)[3], bool bright) {
  const auto level = [bright](std::uint8_t c) { return static_cast<std::uint32_t>(bright ? c : c / 2); };
  return level(rgb[0]) << 24 | level(rgb[1]) << 16 | level(rgb[2]) << 8 | 0xFFu;
}

void plot(PixelBuffer& b, int x, int y, std::uint32_t colour) {
  if (x >= 0 && x < b.dataw && y >= 0 && y < b.datah) {
    b.data[static_cast<std::size_t>(y) * static_cast<std::size_t>(b.dataw) + static_cast<std::size_t>(x)] = colour;
  }
}

// The segment p-q in buffer pixels, cut to the buffer first (Liang and
// Barsky), so that a corner far off the picture costs no more than one on it.
void line(PixelBuffer& b, Point p, Point q, std::uint32_t colour) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) return;
  double t0 = 0, t1 = 1;
  const double dx = q.x - p.x, dy = q.y - p.y;
  // Each pair is one border: the point at t is within it while t * along <= room. For a buffer 100
  // wide and x running from -50 to 150, the left border gives t = 0.25 and the right one t = 0.75.
  const double edges[4][2] = {{-dx, p.x}, {dx, b.dataw - p.x}, {-dy, p.y}, {dy, b.datah - p.y}};
  for (const auto& [along, room] : edges) {
    if (along == 0) {
      // The segment runs parallel to this border, so it lies wholly beyond it or is not cut by it.
      if (room < 0) return;
    } else {
      const double t = room / along;
      if (along < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
  }
  if (!(t0 <= t1)) return;
  const Point from{p.x + t0 * dx, p.y + t0 * dy}, to{p.x + t1 * dx, p.y + t1 * dy};
  // One step per pixel of the longer axis leaves no gaps. A cut end may fall exactly on the width
  // or height, one past the last pixel, and plot drops it.
  const int steps = static_cast<int>(std::ceil(std::max(std::fabs(to.x - from.x), std::fabs(to.y - from.y))));
  for (int i = 0; i <= steps; ++i) {
    const double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
    plot(b, static_cast<int>(std::floor(from.x + t * (to.x - from.x))),
         static_cast<int>(std::floor(from.y + t * (to.y - from.y))), colour);
  }
}

void square(PixelBuffer& b, Point centre, std::uint32_t colour) {
  // Written so that NaN fails too; the bound keeps the casts and the offsets below within int.
  if (!(std::fabs(centre.x) < 1e9 && std::fabs(centre.y) < 1e9)) return;
  const int x = static_cast<int>(std::floor(centre.x)), y = static_cast<int>(std::floor(centre.y));
  for (int i = -squareHalf; i <= squareHalf; ++i) {
    plot(b, x + i, y - squareHalf, colour);
    plot(b, x + i, y + squareHalf, colour);
    plot(b, x - squareHalf, y + i, colour);
    plot(b, x + squareHalf, y + i, colour);
  }
}

// Ten colours apart from each other and from the picture's greens and blues.
constexpr std::uint8_t colours[maxMaps][3] = {
    {255, 64, 64}, {255, 200, 0}, {255, 0, 255}, {255, 255, 255}, {255, 128, 0},
    {160, 255, 64}, {255, 128, 192}, {192, 128, 255}, {255, 255, 128}, {128, 255, 255}};

}  // namespace

// The seed and seeded are left alone, so R goes on counting from one keyframe to the next.
void startEditing(Editor& editor, const ParamList& set, int key, const std::string& path) {
  editor.on = true;
  editor.key = key;
  editor.path = path;
  editor.now = {set, ""};
  editor.undo.clear();
  editor.redo.clear();
  editor.selected = 0;
  editor.drag = Editor::Drag::none;
}

EditResult editKey(Editor& editor, unsigned char key) {
  ParamList& set = editor.now.set;
  // Refers into the live set, not a copy: changeBy copies editor.now to the history, and writes
  // through this reference then change only the current state.
  Param& selected = set.params[editor.selected];
  switch (key) {
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': case '0': {
      // Key 1 is index 0 and key 0 is the tenth map, index 9. A digit beyond the set's maps is
      // taken but changes nothing.
      const int which = key == '0' ? 9 : key - '1';
      if (which >= set.count) return {true, false, ""};
      editor.selected = which;
      return {true, true, ""};
    }
    case '\t':
      editor.selected = (editor.selected + 1) % set.count;
      return {true, true, ""};
    case '[':
    case ']': {
      changeBy(editor);
      // The weight stops at 0 going down: 0.05 less 0.1 gives 0.
      selected.p = key == ']' ? selected.p + 0.1 : std::max(0.0, selected.p - 0.1);
      return {true, true, ""};
    }
    case 'n': {
      if (set.count >= maxMaps) return {true, false, ""};
      changeBy(editor);
      double total = 0;
      for (int i = 0; i < set.count; ++i) total += set.params[i].p;
      Param added = halved(set, selected);
      // The new map gets the mean weight of those present: 0.5, 0.3 and 0.4 give it 0.4. The
      // others keep theirs, so the sum grows.
      added.p = total / set.count;
      set.params[set.count] = added;
      editor.selected = set.count++;
      return {true, true, ""};
    }
    case 'x': {
      // The last map stays, because the selection and the modulo by set.count need at least one.
      if (set.count <= 1) return {true, false, ""};
      changeBy(editor);
      std::move(set.params.begin() + editor.selected + 1, set.params.begin() + set.count,
                set.params.begin() + editor.selected);
      set.params[--set.count] = Param{};
      // Removing the last of three maps leaves index 2 past the end, so the selection drops to 1.
      editor.selected = std::min(editor.selected, set.count - 1);
      return {true, true, ""};
    }
    case 'u':
    case 'U': {
      std::vector<EditorState>& from = key == 'u' ? editor.undo : editor.redo;
      std::vector<EditorState>& to = key == 'u' ? editor.redo : editor.undo;
      if (from.empty()) return {true, false, ""};
      // The current state goes onto the opposite stack before being replaced, so u and U undo each
      // other.
      to.push_back(std::move(editor.now));
      editor.now = std::move(from.back());
      from.pop_back();
      // The restored state may hold fewer maps than the one left.
      editor.selected = std::min(editor.selected, editor.now.set.count - 1);
      return {true, true, ""};
    }
    case 'w': {
      if (auto why = writeParamFile(editor.path, set, editor.now.comment)) {
        return {true, false, "Error: " + editor.path + ": " + *why};
      }
      return {true, false, "Wrote " + editor.path};
    }
    case 'r':
    case 'R':
      return randomKey(editor, key == 'R');
    case 'm': {
      // Taken before the mutation alters the set it is derived from.
      const std::uint64_t seed = seedOf(set);
      changeBy(editor);
      selected = mutatedMap(set, editor.selected, seed);
      return {true, true, "Mutated map " + std::to_string(editor.selected + 1) + " with seed " + std::to_string(seed)};
    }
    default:
      return {};
  }
}

void planePoint(const ParamList& set, int w, int h, int x, int y, double& px, double& py) {
  // Window rows count down from the top, plane y goes up: in a window 100 high, y = 0 is row 99,
  // and its middle lies 99.5 hundredths up the rectangle.
  const int row = h - 1 - y;
  px = set.xbnd[0] + (x + 0.5) / w * (set.xbnd[1] - set.xbnd[0]);
  py = set.ybnd[0] + (row + 0.5) / h * (set.ybnd[1] - set.ybnd[0]);
}

// Corners are tried before the inside, so a press near one reshapes the map even when it is within
// the parallelogram. If several are in reach, the lowest index wins. Nothing enters the history
// yet: a click without movement leaves no undo step.
bool pressAt(Editor& editor, int w, int h, int x, int y) {
  const ParamList& set = editor.now.set;
  const Param& m = set.params[editor.selected];
  Point q{};
  planePoint(set, w, h, x, y, q.x, q.y);
  const Point at = pixelOf(set, w, h, q);
  editor.drag = Editor::Drag::none;
  for (int i = 0; i < 4; ++i) {
    const Point c = pixelOf(set, w, h, apply(m, rectangleCorner(set, i)));
    if (std::fabs(c.x - at.x) <= grabReach && std::fabs(c.y - at.y) <= grabReach) {
      editor.drag = Editor::Drag::corner;
      editor.corner = i;
      break;
    }
  }
  if (editor.drag == Editor::Drag::none && inside(set, m, q)) editor.drag = Editor::Drag::move;
  if (editor.drag == Editor::Drag::none) return false;
  editor.grabbed = m;
  editor.fromX = q.x;
  editor.fromY = q.y;
  editor.moved = false;
  return true;
}

bool dragTo(Editor& editor, int w, int h, int x, int y) {
  if (editor.drag == Editor::Drag::none) return false;
  if (!editor.moved) changeBy(editor);  // one step of the history a drag
  editor.moved = true;
  ParamList& set = editor.now.set;
  Param& m = set.params[editor.selected];
  Point q{};
  planePoint(set, w, h, x, y, q.x, q.y);
  const Param& g = editor.grabbed;
  if (editor.drag == Editor::Drag::move) {
    // Measured from the map as grabbed, not from the last position, so rounding does not build up
    // over a long drag.
    m.e = g.e + (q.x - editor.fromX);
    m.f = g.f + (q.y - editor.fromY);
    return true;
  }
  // The corner goes to q; the one beside it along x and the one along y stay.
  // Three corners fix the map: its columns are the images of the
  // rectangle's edges from the corner over their lengths.
  const int i = editor.corner, alongX = i ^ 1, alongY = 3 - i;
  // The ^ 1 swaps 0 with 1 and 2 with 3, and 3 - i swaps 0 with 3 and 1 with 2. So rx differs from
  // r only in x and ry only in y, which makes each division below a single edge length.
  const Point r = rectangleCorner(set, i), rx = rectangleCorner(set, alongX), ry = rectangleCorner(set, alongY);
  const Point qx = apply(g, rx), qy = apply(g, ry);
  // On the unit square, dragging corner 2 of the identity map from (1, 1) to (2, 2) keeps (0, 1)
  // and (1, 0), and gives a = 2, b = 1, c = 1, d = 2, e = f = -1. The opposite corner thus moves
  // from (0, 0) to (-1, -1).
  m.a = (qx.x - q.x) / (rx.x - r.x);
  m.b = (qx.y - q.y) / (rx.x - r.x);
  m.c = (qy.x - q.x) / (ry.y - r.y);
  m.d = (qy.y - q.y) / (ry.y - r.y);
  // The offsets come last, as they need the new columns to put the corner exactly under the
  // pointer.
  m.e = q.x - m.a * r.x - m.c * r.y;
  m.f = q.y - m.b * r.x - m.d * r.y;
  return true;
}

void release(Editor& editor) { editor.drag = Editor::Drag::none; }

void drawEdited(Editor& editor, const PixelBuffer& picture) {
  PixelBuffer& b = editor.shown;
  b.data = picture.data;
  b.dataw = picture.dataw;
  b.datah = picture.datah;
  const ParamList& set = editor.now.set;
  // The selected map last, over the others.
  for (int k = 0; k < set.count; ++k) {
    // With three maps and index 1 selected the order is 2, 0, 1. Colours go by index, so selecting
    // another map changes brightness, not hue.
    const int i = (editor.selected + 1 + k) % set.count;
    const bool bright = i == editor.selected;
    const std::uint32_t colour = word(colours[i], bright);
    Point corners[4];
    for (int c = 0; c < 4; ++c) corners[c] = pixelOf(set, b.dataw, b.datah, apply(set.params[i], rectangleCorner(set, c)));
    for (int c = 0; c < 4; ++c) {
      line(b, corners[c], corners[(c + 1) % 4], colour);
      square(b, corners[c], colour);
    }
  }
}

// Falls back to the input itself when the list cannot be opened or has no entry numbered key.
std::string keyframePath(const std::string& input, int key) {
  if (!isFileList(input)) return input;
  FileList list;
  if (openFileListAt(list, input)) return input;
  ListEntry entry;
  for (int i = 0; nextListEntry(list, entry); ++i) {
    if (i == key) return entry.path;
  }
  return input;
}

std::optional<std::string> addKeyframeFile(const std::string& input, int key, const ParamList& set,
                                           const std::string& comment, std::string& written) {
  if (!isFileList(input)) return input + ": one parameter file is shown; a keyframe is added to a list";
  FileList list;
  if (auto why = openFileListAt(list, input)) return input + ": " + *why;
  ListEntry entry;
  long line = 0;
  // Entries and lines can differ in number, so the entry's own line is kept. If the list has fewer
  // entries than key asks for, the last one's line stands.
  for (int i = 0; i <= key && nextListEntry(list, entry); ++i) line = entry.line;
  // Binary mode keeps the list's line ends as they are, since the whole text is written back.
  std::ifstream in(input, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return input + ": cannot read it again";
  std::string name;
  std::error_code error;
  for (int n = 1;; ++n) {
    char numbered[24];
    std::snprintf(numbered, sizeof numbered, "key-%03d.ifs", n);
    name = numbered;
    written = list.dir + "/" + name;
    if (!std::filesystem::exists(written, error)) break;
  }
  // After the line's end, the line end given if the list's last line had none.
  std::size_t at = 0;
  for (long l = 0; l < line && at != std::string::npos; ++l) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    at = text.size();
  }
  text.insert(at, name + "\n");
  // The keyframe file is written before the list, so a failure here leaves the list untouched and
  // naming no absent file.
  if (auto why = writeParamFile(written, set, comment)) return written + ": " + *why;
  if (auto why = writeWholeFile(input, text)) return input + ": " + *why;
  return std::nullopt;
}
