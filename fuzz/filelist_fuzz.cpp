// Feeds arbitrary text to the file list parser: every entry is the folder,
// one "/", and a line without its line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keyframes/filelist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const FileList list = parseFileList("dir", text);
  std::size_t lineChars = 0;
  for (const std::string& name : list.names) {
    if (name.compare(0, 4, "dir/") != 0 || name.find('\n') != std::string::npos) std::abort();
    lineChars += name.size() - 4;
  }
  if (lineChars > text.size()) std::abort();
  return 0;
}
