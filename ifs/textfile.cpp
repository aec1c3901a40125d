#include "ifs/textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

std::optional<std::string> readRegularFile(const std::string& path, std::string& text) {
  // Look before opening: opening a FIFO would block, and a directory opens
  // but cannot be read.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return "cannot open: " + ec.message();
  if (std::filesystem::is_directory(status)) return std::string("is a directory");
  if (!std::filesystem::is_regular_file(status)) return std::string("not a regular file");

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return std::string("cannot open: ") + std::strerror(errno);
  text.clear();
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, got);
  if (std::ferror(file.get())) return std::string("cannot read: ") + std::strerror(errno);
  return std::nullopt;
}
