#pragma once
// Animated cursor files (RIFF "ACON"): the reader that turns one into frames
// and steps, and the writer the project's cursor generator uses. Plain C++;
// the reader trusts nothing in the file and refuses it whole with
// EAniFormat when a chunk, a frame or a count does not fit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/Errors.h"

namespace kv {

class EAniFormat : public EKVError {
 public:
  using EKVError::EKVError;
};

// One picture, top row first, each pixel 0xAARRGGBB.
struct TAniFrame {
  int Width = 0;
  int Height = 0;
  int HotX = 0;
  int HotY = 0;
  std::vector<uint32_t> Pixels;
};

// What is shown when: a frame and for how long, in 1/60 s.
struct TAniStep {
  int Frame = 0;
  int Jiffies = 0;
};

struct TAniCursor {
  std::vector<TAniFrame> Frames;
  std::vector<TAniStep> Steps;
};

// Bounds of what the reader accepts.
inline constexpr int MaxAniFrames = 256;
inline constexpr int MaxAniSteps = 1024;
inline constexpr int MaxAniSide = 256;

TAniCursor ReadAniCursor(std::string_view bytes);
// 32 bits per pixel frames of equal size, one step per frame in frame order
// when the steps are; the frame times go to the header when they are all
// equal, else into a "rate" chunk.
std::string WriteAniCursor(const TAniCursor& cursor);

}  // namespace kv
