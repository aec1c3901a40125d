#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/partfile.h"
#include "render/pixels.h"

// Video through the ffmpeg program: frames go to a child ffmpeg as raw RGB on
// its standard input, it writes a temporary file beside the target, and that
// file is renamed onto the target only when ffmpeg has exited 0.
//   .mp4   H.264, yuv420p: plays everywhere (an odd width or height gets one
//          more black column or row, which yuv420p needs)
//   .webm  VP9, yuv420p
//   .gif   one palette for the whole animation, looping for ever; made in a
//          first pass over the frames, so the frames are handed over twice
//   .webp  animated WebP, lossy, full colour, looping for ever
//   .mkv   FFV1 in RGB, lossless: decodes to exactly the frames given, 8 or
//          16 bits a channel
//   .nut   the same FFV1 in NUT, the container ffmpeg streams best
//   .y4m   raw YUV 4:4:4 (bt709), what any video tool reads from a pipe
//
// The path "-" is standard output, the format then VideoSettings::format:
// ffmpeg writes it as it goes, with no going back, so only the formats that
// stream (mkv, webm, nut, y4m) are taken.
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

// Frames a second as a fraction, as ffmpeg takes it exactly: 30000/1001 is NTSC's 29.97.
struct FrameRate {
  int num = 30;
  int den = 1;
};

// What a video is made of.
struct VideoSettings {
  int width = 0;
  int height = 0;
  FrameRate fps;
  int crf = -1;   // .mp4 and .webm: the quality, lower is better; -1 for the format's own
  int depth = 8;  // bits a channel of the frames handed over: 8, or 16 (writeVideoFrame16)
  std::string format;  // ".mkv" ...: for the path "-", standard output
  // Container metadata, as ffprobe shows it (mkv, webm and nut tags, mp4's
  // own atoms or user data); GIF, WebP and y4m keep none.
  std::vector<std::pair<std::string, std::string>> tags;
};

// Why `path` cannot be a video of these settings: a size, rate or quality its
// format does not take (with the limit), or a folder in its place. Cheap and
// starts nothing, so that it can be asked before any frame is drawn;
// openVideo asks it first.
std::optional<std::string> videoFault(const std::string& path, const VideoSettings& settings);

struct VideoWriter {
  std::string path;       // the target
  PartFile file;          // what ffmpeg writes, by name
  pid_t child = -1;       // ffmpeg, in a process group of its own
  int input = -1;         // ffmpeg's standard input
  int messages = -1;      // ffmpeg's standard error
  std::string tail;       // the last few KB ffmpeg wrote there
  PartFile palette;       // a GIF's palette, made by the first pass
  VideoSettings settings;
  int pass = 0;           // of videoPasses(writer), from 0
  std::vector<std::uint8_t> rgb;  // one frame as ffmpeg takes it
  // When given, a write or finish blocked on ffmpeg stops within a tenth of a
  // second of this saying true, whichever thread took the signal behind it.
  bool (*stop)() = nullptr;
};

// Starts ffmpeg for the first pass of a video.
std::optional<std::string> openVideo(VideoWriter& writer, const std::string& path,
                                     const VideoSettings& settings, bool (*stop)() = nullptr);

// How many times every frame is handed over, in the same order each time: 2
// for a GIF (its palette, then the picture), so that ffmpeg never holds more
// than a frame or two, whatever the number of frames; 1 otherwise.
int videoPasses(const VideoWriter& writer);

// After the last frame of a pass that is not the last one: ends that pass and
// starts the next.
std::optional<std::string> nextVideoPass(VideoWriter& writer);

// Hands ffmpeg the next frame, which must have the video's size; the picture is
// the buffer as the window shows it (row 0 at the bottom). For a video of depth 8.
std::optional<std::string> writeVideoFrame(VideoWriter& writer, const PixelBuffer& frame);

// The same for a video of depth 16: `rgb` holds width x height pixels of red,
// green and blue, 0 to 65535, the top row first.
std::optional<std::string> writeVideoFrame16(VideoWriter& writer, const std::uint16_t* rgb);

// After the last frame of the last pass: ends the input, waits for ffmpeg,
// and renames the file onto the target when ffmpeg exited 0.
std::optional<std::string> finishVideo(VideoWriter& writer);

// Kills and reaps ffmpeg and removes the temporary file; does nothing for a
// writer that is not open.
void abandonVideo(VideoWriter& writer);
