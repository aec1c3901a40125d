#include "npz/npy.h"

#include <cstring>

namespace {

constexpr char magic[] = "\x93NUMPY";
constexpr std::size_t magicBytes = sizeof magic - 1;
constexpr std::size_t alignment = 64;  // numpy's, so that the elements can be mapped in place

}  // namespace

std::string npyDict(const std::string& descr, const std::vector<std::uint64_t>& shape) {
  std::string dims;
  for (std::size_t i = 0; i < shape.size(); ++i) dims += (i > 0 ? ", " : "") + std::to_string(shape[i]);
  if (shape.size() == 1) dims += ",";  // a Python tuple of one
  return "{'descr': " + descr + ", 'fortran_order': False, 'shape': (" + dims + "), }";
}

std::string npyHeader(const std::string& dict) {
  // Version 1.0 and a 16-bit length, then the dict, spaces and a line break.
  const std::size_t fixed = magicBytes + 4;
  const std::size_t length = (fixed + dict.size() + 1 + alignment - 1) / alignment * alignment - fixed;
  std::string header(magic, magicBytes);
  header += '\x01';
  header += '\x00';
  header += static_cast<char>(length & 0xFF);
  header += static_cast<char>(length >> 8);
  header += dict;
  header.append(length - dict.size() - 1, ' ');
  header += '\n';
  return header;
}

std::optional<std::string> readNpyDict(ZipEntryReader& in, std::string& dict) {
  unsigned char start[magicBytes + 2];
  if (auto why = in.read(start, sizeof start)) return why;
  if (std::memcmp(start, magic, magicBytes) != 0 || start[magicBytes] < 1 || start[magicBytes] > 3) {
    return std::string("not a .npy array");
  }
  // Version 1 counts the dict's bytes in 16 bits, versions 2 and 3 in 32.
  const std::size_t lengthBytes = start[magicBytes] == 1 ? 2 : 4;
  unsigned char count[4] = {};
  if (auto why = in.read(count, lengthBytes)) return why;
  const std::size_t length = count[0] | count[1] << 8 | static_cast<std::size_t>(count[2]) << 16 |
                             static_cast<std::size_t>(count[3]) << 24;
  if (length > in.left()) return std::string("a .npy header longer than its file");
  dict.assign(length, '\0');
  if (auto why = in.read(&dict[0], length)) return why;
  const std::size_t end = dict.find_last_not_of(" \n");
  dict.erase(end == std::string::npos ? 0 : end + 1);
  return std::nullopt;
}
