// Feeds arbitrary text to the parameter file reader and draws whatever it
// takes: nothing it accepts may crash, overrun or hit undefined behaviour in
// the reader, the blend or the renderer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ifs/params.h"
#include "render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParamList list;
  ReadNotes notes;  // what the checker is told, past the bounds too
  if (parseParamList(list, text, "fuzz.ifs", &notes)) return 0;
  if (notes.maps.size() != static_cast<std::size_t>(list.count)) std::abort();

  // What the reader takes is always drawable: 2 to 10 maps, finite numbers.
  if (list.count < 2 || list.count > maxMaps) std::abort();
  for (int i = 0; i < list.count; ++i) {
    const Param& m = list.params[i];
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f, m.p}) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  ParamList blend = list;
  lerpParamList(blend, list, ParamList{}, 0.37);
  std::vector<std::uint32_t> buf(31 * 17);
  setCurrent(blend);
  renderIFS(buf.data(), 31, 17);
  return 0;
}
