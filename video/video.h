#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/partfile.h"
#include "render/pixels.h"

// Video through the ffmpeg program: frames go to a child ffmpeg as raw RGB on
// its standard input, it writes a temporary file beside the target, and that
// file is renamed onto the target only when ffmpeg has exited 0.
//   .mp4   H.264, yuv420p: plays everywhere (an odd width or height gets one
//          more black column or row, which yuv420p needs)
//   .webm  VP9, yuv420p
//   .gif   one palette made for the whole animation, looping for ever
//   .mkv   FFV1 in RGB, lossless: decodes to exactly the frames given
//
// Errors are returned as the text to print after "Error: ": the target's name
// and the reason on the first line; when ffmpeg failed, its own last lines
// follow, one a line, each starting with "ffmpeg: ". After an error the writer
// has already stopped ffmpeg and removed the temporary file.
//
// Every opened writer ends in finishVideo or abandonVideo, on the thread
// that opened it (ffmpeg is killed when that thread ends).

// Whether `path` names a video by its extension.
bool isVideoPath(const std::string& path);

struct VideoWriter {
  std::string path;       // the target
  PartFile file;          // what ffmpeg writes, by name
  pid_t child = -1;       // ffmpeg, in a process group of its own
  int input = -1;         // ffmpeg's standard input
  int messages = -1;      // ffmpeg's standard error
  std::string tail;       // the last few KB ffmpeg wrote there
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // one frame as ffmpeg takes it
  // When given, a write or finish blocked on ffmpeg stops within a tenth of a
  // second of this saying true, whichever thread took the signal behind it.
  bool (*stop)() = nullptr;
};

// Frames a second as a fraction, as ffmpeg takes it exactly: 30000/1001 is NTSC's 29.97.
struct FrameRate {
  int num = 30;
  int den = 1;
};

// Starts ffmpeg for a video of frames of width x height at `rate` frames a second.
std::optional<std::string> openVideo(VideoWriter& writer, const std::string& path, int width,
                                     int height, FrameRate rate, bool (*stop)() = nullptr);

// Hands ffmpeg the next frame, which must have the video's size; the picture is
// the buffer as the window shows it (row 0 at the bottom).
std::optional<std::string> writeVideoFrame(VideoWriter& writer, const PixelBuffer& frame);

// Ends the input, waits for ffmpeg, and renames the file onto the target when
// ffmpeg exited 0.
std::optional<std::string> finishVideo(VideoWriter& writer);

// Kills and reaps ffmpeg and removes the temporary file; does nothing for a
// writer that is not open.
void abandonVideo(VideoWriter& writer);
