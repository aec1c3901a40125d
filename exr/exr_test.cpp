/*
 * Checks that EXR files keep their pixels and string attributes, and that failed reads and writes
 * say why and leave nothing behind. Pictures come from a formula, valueAt, so the pixel test can
 * compute again what each sample should be after reading the file back with OpenEXR itself,
 * independently of the code under test. Tests that change the state of the process, its file size
 * limit or its signal handling, run in a child and hand their verdict back as its exit code.
 */
#include "exr/exr.h"

#include <gtest/gtest.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "output/interrupt.h"
#include "testsupport/temp_files.h"

namespace fs = std::filesystem;

namespace {

// A value for every pixel and channel that walks through half's exponents
// (2^-24, below its smallest normal, up to 2^5) and mantissas; alpha in [0, 1].
float valueAt(int x, int y, int c) {
  // The remainder runs from 0 to 100, hence alpha from 0 to 1 in hundredths: x 1, y 2 gives 27, so
  // 0.27.
  if (c == 3) return static_cast<float>((x * 13 + y * 7) % 101) / 100;
  // The mantissa moves in steps of 1/1024, half's own step, so values from 2^-14 up are exact in
  // half and only smaller ones get rounded. At x 1, y 0, c 2 this is (1 + 13/1024) * 2^-21.
  return std::ldexp(1.0f + static_cast<float>((x * 7 + y * 131 + c * 3) % 1024) / 1024, (x + y + c) % 30 - 24);
}

ExrImage pattern(int w, int h, ExrType type) {
  ExrImage image;
  image.width = w;
  image.height = h;
  image.type = type;
  // Captures the width by value, since the function is called after pattern has returned. Each
  // call fills 4 * w floats.
  image.row = [w](int y, float* out) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) *out++ = valueAt(x, y, c);
    }
  };
  return image;
}

struct Read {
  Imf::Header header;
  int w = 0, h = 0;
  std::vector<float> rgba;  // top row first
};

// Through OpenEXR's own reader, every channel as float.
Read readBack(const std::string& path) {
  Imf::InputFile file(path.c_str());
  Read read;
  read.header = file.header();
  const Imath::Box2i window = file.header().dataWindow();
  read.w = window.max.x - window.min.x + 1;
  read.h = window.max.y - window.min.y + 1;
  // No sample of the pattern is negative, so a place that readPixels leaves unwritten cannot pass
  // for a right one.
  read.rgba.assign(4 * static_cast<std::size_t>(read.w) * read.h, -1);
  Imf::FrameBuffer buffer;
  const char* names[4] = {"R", "G", "B", "A"};
  for (int c = 0; c < 4; ++c) {
    // The channels are interleaved: each slice starts c floats in and steps four floats a pixel.
    // Asking for FLOAT makes the library widen half samples as it reads.
    buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, read.rgba.data() + c, window, 4 * sizeof(float),
                                             4 * sizeof(float) * read.w));
  }
  file.setFrameBuffer(buffer);
  file.readPixels(window.min.y, window.max.y);
  return read;
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(WriteExr, KeepsEachValueToItsTypesPrecisionInALinearRgbaFile) {
  const auto dir = freshTempDir();
  struct Case {
    ExrType type;
    Imf::PixelType stored;
    double relative;  // half rounds to 11 significant bits: half an ulp is 2^-11 of the value
    double absolute;  // below 2^-14 half steps by 2^-24
  };
  // Half's absolute bound is half of its 2^-24 step, and meets the relative one at 2^-14. Float
  // must come back exactly, so both of its bounds are 0.
  const Case cases[] = {{ExrType::half, Imf::HALF, std::ldexp(1.0, -11), std::ldexp(1.0, -25)},
                        {ExrType::float32, Imf::FLOAT, 0, 0}};
  // Taller than one pass of rows on any number of threads, and not a whole number of ZIP's blocks.
  const int w = 37, h = 203;
  for (const Case& c : cases) {
    // One thread writes 32 rows a pass, so 203 rows take six full passes and one of 11; four
    // threads write 128 rows and then 75. Both ways must give the same picture.
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(c.type == ExrType::half ? "half" : "float") + " on " + std::to_string(jobs));
      const std::string path = (dir / "picture.exr").string();
      ASSERT_EQ(writeExr(path, pattern(w, h, c.type), jobs), std::nullopt);
      // The second run replaces the first one's file, and no temporary may be left beside it.
      EXPECT_EQ(listing(dir), std::set<std::string>{"picture.exr"});
      const Read read = readBack(path);
      ASSERT_EQ(read.w, w);
      ASSERT_EQ(read.h, h);
      EXPECT_EQ(read.header.compression(), Imf::ZIP_COMPRESSION);
      EXPECT_EQ(read.header.lineOrder(), Imf::INCREASING_Y);
      ASSERT_TRUE(Imf::hasChromaticities(read.header));
      EXPECT_EQ(Imf::chromaticities(read.header), Imf::Chromaticities());  // sRGB's primaries and white
      int channels = 0;
      for (auto it = read.header.channels().begin(); it != read.header.channels().end(); ++it, ++channels) {
        EXPECT_EQ(it.channel().type, c.stored) << it.name();
      }
      EXPECT_EQ(channels, 4);
      int worst = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          for (int k = 0; k < 4; ++k) {
            const double want = valueAt(x, y, k);
            const double got = read.rgba[4 * (static_cast<std::size_t>(y) * w + x) + k];
            // `worst` counts the samples out of bounds. It goes up only when the first condition
            // holds, so five are printed at most while the check after the loops still sees them
            // all.
            if (std::abs(got - want) > std::max(want * c.relative, c.absolute) && worst++ < 5) {
              ADD_FAILURE() << "at " << x << ", " << y << " channel " << k << ": " << got << " for " << want;
            }
          }
        }
      }
      EXPECT_EQ(worst, 0);
    }
  }
}

TEST(WriteExr, CarriesAnyStringAttributeAsGiven) {
  const auto dir = freshTempDir();
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"plain", "ifsmorph-export fern.ifs -o fern.exr"},
      {"lines", "one\ntwo\r\nthree\n"},
      {"bytes", std::string("\xff\xfe caf\xc3\xa9 \x01\x7f", 12) + std::string(1, '\0') + "after a NUL"},
      {"long", std::string(1 << 20, 'x')},
      {"empty", ""},
  };
  ExrImage image = pattern(3, 2, ExrType::half);
  image.strings = strings;
  const std::string path = (dir / "texts.exr").string();
  ASSERT_EQ(writeExr(path, image, 1), std::nullopt);
  for (const auto& [name, text] : strings) {
    SCOPED_TRACE(name);
    // Starts as text that no attribute holds, so that the empty one passes only if it is really
    // stored as empty.
    std::string read = "not read";
    EXPECT_EQ(readExrString(path, name, read), std::nullopt);
    EXPECT_EQ(read, text);
  }
  std::string read;
  EXPECT_EQ(readExrString(path, "other", read), "has no 'other' attribute");
  const std::optional<ExrSize> size = readExrSize(path);
  ASSERT_TRUE(size);
  EXPECT_EQ(std::make_pair(size->width, size->height), std::make_pair(3, 2));

  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[4] = {};
  in.read(reinterpret_cast<char*>(head), 4);
  EXPECT_TRUE(isExrStart(head));
  const std::uint8_t png[4] = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(isExrStart(png));
}

TEST(ReadExr, SaysWhyAFileIsNoPictureOfIts) {
  const auto dir = freshTempDir();
  // Shares the first three bytes of the magic number, 'v', '/' and '1', and differs in the fourth,
  // a space instead of 0x01.
  const std::string text = writeFile(dir, "notes.exr", "v/1 but not an EXR at all\n");
  ExrImage image = pattern(8, 8, ExrType::half);
  const std::string whole = (dir / "whole.exr").string();
  ASSERT_EQ(writeExr(whole, image, 1), std::nullopt);
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Keeps the magic number and the version, 8 bytes, and ends 12 bytes into the attributes.
  const std::string cut = writeFile(dir, "cut.exr", bytes.substr(0, 20));
  for (const std::string& path : {text, cut, (dir / "missing.exr").string()}) {
    SCOPED_TRACE(path);
    std::string read = "left alone";
    const std::optional<std::string> why = readExrString(path, "plain", read);
    ASSERT_TRUE(why);
    EXPECT_EQ(why->rfind("not a readable OpenEXR file: ", 0), 0u) << *why;
    EXPECT_EQ(why->find('\n'), std::string::npos) << *why;
    EXPECT_EQ(read, "left alone");
    EXPECT_FALSE(readExrSize(path));
  }
}

TEST(ReadExr, BelievesAnAttributesSizeOnlyAsFarAsTheFileGoes) {
  // A whole header whose first attribute claims 2 GB in a file of a few
  // bytes: refused before the library would allocate it.
  const auto dir = freshTempDir();
  // The 21 bytes are the magic number and version (8), "plain" with its NUL (6) and "string" with
  // its NUL (7); the explicit length keeps the NULs inside.
  const std::string head("v/1\x01\x02\0\0\0plain\0string\0", 21);
  // The size is little-endian, so FF FF FF 7F is 2147483647, while only the 5 bytes of "short"
  // follow it.
  const std::string claims = writeFile(dir, "claims.exr", head + std::string("\xFF\xFF\xFF\x7F", 4) + "short");
  std::string read = "left alone";
  EXPECT_EQ(readExrString(claims, "plain", read),
            "not a readable OpenEXR file: damaged: attribute 'plain' claims 2147483647 bytes, more than the file holds");
  EXPECT_EQ(read, "left alone");
  EXPECT_FALSE(readExrSize(claims));
}

TEST(WriteExr, AFailureSaysWhyAndLeavesNothing) {
  const auto dir = freshTempDir();
  EXPECT_EQ(writeExr((dir / "no" / "such.exr").string(), pattern(4, 4, ExrType::half), 1),
            "cannot write: No such file or directory");
  // Refused before a temporary is opened, as the empty folder below confirms.
  EXPECT_EQ(writeExr((dir / "empty.exr").string(), pattern(0, 4, ExrType::half), 1),
            "an EXR needs at least one pixel");
  EXPECT_TRUE(fs::is_empty(dir));
}

// A picture larger than a file size limit: whichever write meets it, the
// reason is said and the temporary goes.
bool writeOverTheLimit(const fs::path& dir, ExrType type, int jobs) {
  // By default SIGXFSZ would kill the process at the limit; ignored, it lets the write fail with
  // an error that can be reported.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit small{};
  // The limit is in bytes. The pixels take 720000 uncompressed as half and twice that as float.
  // Lowering the hard limit too means an ordinary process cannot raise it again.
  small.rlim_cur = small.rlim_max = 20000;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::optional<std::string> why = writeExr((dir / "big.exr").string(), pattern(300, 300, type), jobs);
  return why == "cannot write: File too large" && fs::is_empty(dir);
}

TEST(WriteExrDeathTest, AWriteThatFailsIsNotCommitted) {
  for (const ExrType type : {ExrType::half, ExrType::float32}) {
    for (const int jobs : {1, 3}) {
      const auto dir = freshTempDir();
      // In a child of its own, which the limit does not outlive.
      EXPECT_EXIT(std::_Exit(writeOverTheLimit(dir, type, jobs) ? 0 : 1), testing::ExitedWithCode(0), "");
    }
  }
}

// A signal that comes while the picture is being written: it is dropped, as
// the run is ending, whatever the jobs.
bool writeThroughASignal(const fs::path& dir, int jobs) {
  // Must come before the signal is raised, as SIGTERM's default action would end the child.
  catchInterrupts();
  ExrImage image = pattern(64, 64, ExrType::half);
  // A copy of the old function, held by the new one: calling image.row from inside its replacement
  // would recurse without end.
  const auto rows = image.row;
  image.row = [rows](int y, float* out) {
    // Row 32 of 64: with one job it opens the second pass, with three it falls inside the only
    // one.
    if (y == 32) std::raise(SIGTERM);
    rows(y, out);
  };
  return writeExr((dir / "late.exr").string(), image, jobs) == "interrupted" && fs::is_empty(dir);
}

TEST(WriteExrDeathTest, APictureWrittenWhenASignalComesIsDropped) {
  for (const int jobs : {1, 3}) {
    const auto dir = freshTempDir();
    // In a child of its own: the noted signal is process state.
    EXPECT_EXIT(std::_Exit(writeThroughASignal(dir, jobs) ? 0 : 1), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
