// Draws one density still of a parameter file into a 16-bit PNG and prints
// how long the samples and the tone map took: for looking at the renderer's
// pictures and timing a whole still, not part of the programs.
// usage: density_still FILE.ifs OUT.png WIDTH HEIGHT QUALITY [JOBS [K [PALETTE [BRIGHTNESS [GAMMA]]]]]
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "density/accumulate.h"
#include "density/palette.h"
#include "density/tone.h"

namespace {

// False means the file could not be opened, libpng reported an error or the close failed; after
// either of the last two, a partial file can remain at the path.
bool writeImage(const char* path, const DensityImage& image) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so the calls below go unchecked and this branch
  // frees both structs and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
               16, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Tags the samples as sRGB-encoded; it has to precede png_write_info, which writes this chunk
  // out.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  png_set_swap(png);  // the rows hold native (little-endian) 16-bit words
  // Each pixel is four 16-bit words, so at width 500 row 2 starts at word 4 * 2 * 500 = 4000; the
  // cast makes the product size_t rather than int.
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.rgba.data() +
                                                         4 * static_cast<std::size_t>(y) * image.width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers, so a full disk may only show up here.
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s FILE.ifs OUT.png WIDTH HEIGHT QUALITY [JOBS [K [PALETTE [BRIGHTNESS [GAMMA]]]]]\n",
                 argv[0]);
    return 1;
  }
  ParamList set;
  if (auto error = readParamList(set, argv[1])) {
    std::fprintf(stderr, "Error: %s: %s\n", error->path.c_str(), error->reason.c_str());
    return 1;
  }
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  DensitySettings settings;
  settings.quality = std::atof(argv[5]);
  const int jobs = argc > 6 ? std::atoi(argv[6]) : static_cast<int>(std::thread::hardware_concurrency());
  // Optional arguments go by position: giving GAMMA means giving all those before it, and any left
  // out keep the DensitySettings defaults.
  if (argc > 7) settings.supersample = std::atoi(argv[7]);
  if (argc > 8) settings.palette = argv[8];
  if (argc > 9) settings.brightness = std::atof(argv[9]);
  if (argc > 10) settings.gamma = std::atof(argv[10]);
  // Looked up before any sampling, so a name with no palette ends the run early, with status 1 and
  // no message.
  const auto palette = builtinPalette(settings.palette);
  if (!palette) return 1;

  const auto start = std::chrono::steady_clock::now();
  Accumulator acc;
  sampleDensity(acc, set, 0, width, height, settings, jobs);
  const auto sampled = std::chrono::steady_clock::now();
  const DensityImage image = toneDensity(acc, settings, paletteTable(*palette), jobs);
  const auto toned = std::chrono::steady_clock::now();
  // The PNG time covers opening, encoding and closing the file; a failed write prints no timings.
  if (!writeImage(argv[2], image)) return 1;
  const auto written = std::chrono::steady_clock::now();
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("samples %.3f s, tone map %.3f s, PNG %.3f s, total %.3f s\n", seconds(start, sampled),
              seconds(sampled, toned), seconds(toned, written), seconds(start, written));
  return 0;
}
