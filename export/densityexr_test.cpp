#include "export/densityexr.h"

#include <gtest/gtest.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "export/densityframes.h"
#include "picture/frame.h"
#include "picture/request.h"
#include "png/density.h"
#include "ifs/sequence.h"
#include "testsupport/param_lists.h"
#include "testsupport/temp_files.h"

namespace {

// sRGB's decoding as its standard gives it, for the test's own reckoning.
double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

TEST(LinearLight, IsTheSrgbCurveDecodedAtEvery16BitValue) {
  // Values of the curve (straight line near black included), at channels
  // that are exact fractions of 65535.
  struct Case {
    std::uint16_t channel;
    double linear;
  };
  const Case cases[] = {{0, 0},           {1285, 0.0015176476},  // 1/51, on the straight line
                        {13107, 0.0331047666}, {26214, 0.1328683216}, {39321, 0.3185467781},
                        {52428, 0.6038273389}, {65535, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_NEAR(linearLight(c.channel), c.linear, 1e-7 + c.linear * 1e-6);
  }
  for (int v = 0; v < 65536; ++v) {
    const double want = srgbToLinear(v / 65535.0);
    ASSERT_NEAR(linearLight(static_cast<std::uint16_t>(v)), want, want * 1e-7) << v;
  }
}

// A small fern as the exporter draws it: partly transparent where hits are few.
DensityImage fern(const DensitySettings& settings) {
  ParamSequence seq;
  addKeyframe(seq, listOf({{0, 0, 0, 0.16, 0, 0, 0.01},
                           {0.85, -0.04, 0.04, 0.85, 0, 1.6, 0.85},
                           {0.2, 0.23, -0.26, 0.22, 0, 1.6, 0.07},
                           {-0.15, 0.26, 0.28, 0.24, 0, 0.44, 0.07}},
                          -2.7, 2.7, 0, 10));
  PictureRequest request;
  request.width = 61;
  request.height = 47;
  request.settings = settings;
  request.sets = shareSets(seq, 0, request);
  EXPECT_EQ(loadDensityPalette(request.palette, settings.palette), std::nullopt);
  DensityImage image;
  EXPECT_EQ(drawStrips(
                request, PictureBudget{2}, request.height,
                [&image](int, DensityImage& strip) {
                  std::swap(image, strip);
                  return std::optional<std::string>();
                },
                {}, nullptr),
            std::nullopt);
  return image;
}

// A 16-bit PNG's samples, as the file holds them, top row first.
std::vector<std::uint16_t> pngSamples(const std::string& path, int& channels) {
  std::vector<std::uint16_t> samples;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    EXPECT_EQ(png_get_bit_depth(png, info), 16);
    channels = png_get_channels(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (std::size_t i = 0; i < static_cast<std::size_t>(w) * channels; ++i) {
        samples.push_back(static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]));
      }
    }
  } else {
    ADD_FAILURE() << "libpng refused " << path;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return samples;
}

std::vector<float> exrValues(const std::string& path, Imf::PixelType& type) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i window = file.header().dataWindow();
  const int w = window.max.x - window.min.x + 1, h = window.max.y - window.min.y + 1;
  std::vector<float> values(4 * static_cast<std::size_t>(w) * h, -1);
  Imf::FrameBuffer buffer;
  const char* names[4] = {"R", "G", "B", "A"};
  for (int c = 0; c < 4; ++c) {
    type = file.header().channels().findChannel(names[c])->type;
    buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, values.data() + c, window, 4 * sizeof(float),
                                             4 * sizeof(float) * w));
  }
  file.setFrameBuffer(buffer);
  file.readPixels(window.min.y, window.max.y);
  return values;
}

// The EXR of a render against the 16-bit PNG of the same render, both read
// back from their files: each colour the PNG's decoded to linear light and
// times its alpha, each alpha the PNG's, to within the EXR type's precision.
TEST(DensityExr, IsThePngOfTheSameRenderInLinearLightPremultiplied) {
  const auto dir = freshTempDir();
  struct Case {
    const char* name;
    bool transparent;
    ExrType type;
    Imf::PixelType stored;
    double relative;  // half keeps 11 significant bits: half an ulp is 2^-11 of the value
  };
  const Case cases[] = {{"transparent half", true, ExrType::half, Imf::HALF, std::ldexp(1.0, -11)},
                        {"transparent float", true, ExrType::float32, Imf::FLOAT, std::ldexp(1.0, -22)},
                        {"opaque half", false, ExrType::half, Imf::HALF, std::ldexp(1.0, -11)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DensitySettings settings;
    settings.quality = 30;
    settings.transparent = c.transparent;
    settings.background[0] = 0x10;
    settings.background[2] = 0x40;
    const DensityImage image = fern(settings);
    const std::string png = (dir / "fern.png").string(), exr = (dir / "fern.exr").string();
    ASSERT_EQ(writeDensityPng(png, pngImage(image, settings.depth, settings.transparent), 1), std::nullopt);
    ASSERT_EQ(writeDensityExr(exr, image, c.type, {}, 3), std::nullopt);
    int channels = 0;
    const std::vector<std::uint16_t> samples = pngSamples(png, channels);
    ASSERT_EQ(channels, c.transparent ? 4 : 3);
    Imf::PixelType stored = Imf::UINT;
    const std::vector<float> values = exrValues(exr, stored);
    EXPECT_EQ(stored, c.stored);
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    ASSERT_EQ(samples.size(), pixels * channels);
    ASSERT_EQ(values.size(), pixels * 4);
    int wrong = 0, partly = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
      const double alpha = c.transparent ? samples[i * 4 + 3] / 65535.0 : 1;
      partly += alpha > 0.01 && alpha < 0.99;
      for (int k = 0; k < 4; ++k) {
        const double want = k == 3 ? alpha : srgbToLinear(samples[i * channels + k] / 65535.0) * alpha;
        // Below half's smallest normal, 2^-14, it steps by 2^-24.
        const double tolerance = want * (c.relative + std::ldexp(1.0, -22)) + std::ldexp(1.0, -25);
        if (std::abs(values[i * 4 + k] - want) > tolerance && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << i << " channel " << k << ": " << values[i * 4 + k] << " for " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    if (c.transparent) {
      EXPECT_GT(partly, 20);  // so that the alpha's part in the colour shows
    }
  }
}

}  // namespace
