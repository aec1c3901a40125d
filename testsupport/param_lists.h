#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ifs/params.h"

// A parameter set with these maps and the rectangle x0..x1 by y0..y1.
inline ParamList listOf(const std::vector<Param>& maps, double x0, double x1, double y0,
                        double y1) {
  ParamList list = newParamList();
  for (const Param& m : maps) list.params[list.count++] = m;
  list.xbnd[0] = x0;
  list.xbnd[1] = x1;
  list.ybnd[0] = y0;
  list.ybnd[1] = y1;
  return list;
}

// The count and every number of the maps it counts and of the bounds, as
// bits, so that -0 and 0 differ and a last bit shows.
inline std::vector<std::uint64_t> bitsOf(const ParamList& list) {
  std::vector<double> values{static_cast<double>(list.count)};
  for (int i = 0; i < list.count; ++i) {
    const Param& m = list.params[i];
    values.insert(values.end(), {m.a, m.b, m.c, m.d, m.e, m.f, m.p});
  }
  values.insert(values.end(), {list.xbnd[0], list.xbnd[1], list.ybnd[0], list.ybnd[1]});
  std::vector<std::uint64_t> bits(values.size());
  std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
  return bits;
}
