// Arbitrary bytes as an animated cursor file: the reader either refuses them
// with EAniFormat or gives frames and steps that agree with each other.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/UAniCursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const kv::TAniCursor cursor =
        kv::ReadAniCursor(std::string_view(reinterpret_cast<const char*>(data), size));
    if (cursor.Frames.empty() || cursor.Steps.empty()) __builtin_trap();
    for (const kv::TAniFrame& frame : cursor.Frames) {
      if (frame.Pixels.size() != static_cast<size_t>(frame.Width) * frame.Height) __builtin_trap();
    }
    for (const kv::TAniStep& step : cursor.Steps) {
      if (step.Frame < 0 || static_cast<size_t>(step.Frame) >= cursor.Frames.size() ||
          step.Jiffies < 1)
        __builtin_trap();
    }
  } catch (const kv::EAniFormat&) {
  }
  return 0;
}
