#pragma once

// Zip archives as numpy.savez writes them, for NAME.npz files.
//
// The writer stores its entries (no compression): an entry's bytes go to the
// file as they come, in order, so a picture's rows can be written band by
// band, and a reader takes them back straight into memory. Every size and
// offset is written in zip64 records, so entries and archives past 4 GB are
// no special case. An entry's size is given before its bytes; its CRC-32 is
// written into its header when it ends, so the file must be seekable.
//
// The reader takes what other zip writers make of the same entries too:
// stored or deflated, with or without zip64 records.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

struct ZipWriter {
  struct Entry {
    std::string name;
    std::uint64_t header = 0;  // where its local header starts
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };
  std::FILE* file = nullptr;
  std::uint64_t at = 0;        // the file's offset of the next byte
  std::vector<Entry> entries;  // the last one open between beginZipEntry and endZipEntry
  std::uint64_t left = 0;      // bytes the open entry still takes
  bool open = false;
};

// Starts an archive at the file's present offset. Each function returns why
// it could not write ("cannot write: REASON"); after a failure the archive
// is to be thrown away.
std::optional<std::string> startZip(ZipWriter& zip, std::FILE* file);

// Starts an entry of exactly `size` bytes.
std::optional<std::string> beginZipEntry(ZipWriter& zip, const std::string& name, std::uint64_t size);

// The entry's next bytes; no more than its size in all.
std::optional<std::string> writeZipEntry(ZipWriter& zip, const void* data, std::size_t bytes);

// Ends the entry once all its bytes are written, and writes its CRC-32.
std::optional<std::string> endZipEntry(ZipWriter& zip);

// The central directory and its zip64 end records, after the last entry.
std::optional<std::string> finishZip(ZipWriter& zip);

// One entry as the central directory gives it.
struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;  // 0: stored, 8: deflated
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed = 0;  // bytes in the archive
  std::uint64_t size = 0;    // bytes once unpacked
  std::uint64_t header = 0;  // where its local header starts
};

// The entries of the archive in `file`, from its end records and central
// directory; the reason when it is not a zip archive this reader takes.
std::optional<std::string> readZipDirectory(std::vector<ZipEntry>& entries, std::FILE* file);

// The entry named `name`, or nothing.
const ZipEntry* findZipEntry(const std::vector<ZipEntry>& entries, const std::string& name);

// An entry's bytes, read in order. Holds the inflater of a deflated entry.
class ZipEntryReader {
 public:
  ZipEntryReader() = default;
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Starts reading `entry` of the archive in `file`; returns why not.
  std::optional<std::string> open(std::FILE* file, const ZipEntry& entry);

  // Exactly `bytes` more of the entry into `out`; the reason when the entry
  // has fewer, or they cannot be read. The CRC-32 is checked with its last byte.
  std::optional<std::string> read(void* out, std::size_t bytes);

  // Bytes of the entry not read yet.
  std::uint64_t left() const { return left_; }

 private:
  std::optional<std::string> inflateInto(std::uint8_t* out, std::size_t bytes);
  void end();

  std::FILE* file_ = nullptr;
  ZipEntry entry_;
  std::uint64_t left_ = 0;    // unpacked bytes still to come
  std::uint64_t packed_ = 0;  // packed bytes still in the file
  std::uint32_t crc_ = 0;
  z_stream z_{};
  bool inflating_ = false;
  std::vector<std::uint8_t> in_;  // packed bytes read ahead
};
