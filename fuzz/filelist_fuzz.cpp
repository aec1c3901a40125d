// Feeds arbitrary text to the file list reader: every entry is one line
// without its line end, numbered in order (comments are skipped), blank
// entries come only before a name, and its path is the line itself when
// absolute, else the folder, one "/" and the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keyframes/filelist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FileList list = fileListOf("dir", std::string(reinterpret_cast<const char*>(data), size));
  ListEntry entry;
  std::size_t lineChars = 0;
  long lines = 0;
  bool blank = false;
  while (nextListEntry(list, entry)) {
    const std::string& name = entry.name;
    const bool absolute = !name.empty() && name[0] == '/';
    if (entry.path != (absolute ? name : "dir/" + name)) std::abort();
    if (name.find('\n') != std::string::npos || entry.line <= lines) std::abort();
    lines = entry.line;
    blank = name.empty();
    lineChars += name.size();
  }
  if (blank) std::abort();
  if (lineChars > size) std::abort();
  return 0;
}
