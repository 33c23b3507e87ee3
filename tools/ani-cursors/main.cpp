// ani-cursors: draws the four animated busy cursors of the tool and writes
// them as RIFF "ACON" files into the given folder, named as the resources
// are stored ("CRCURSOR_AJAX01.ani" ...). Run by the build; the files are
// compiled into the program as resources.
//
// Each is a spinner of dots on a 32 x 32 picture, 32 bits per pixel: the
// lead dot moves one place per frame and the dots behind it fade.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "ui/UAniCursor.h"

namespace {

struct TSpinner {
  const char* Name;
  int Frames;
  int Jiffies;      // frame time in 1/60 s
  uint32_t Colour;  // 0xRRGGBB of the lead dot
};

constexpr TSpinner Spinners[] = {
    {"CRCURSOR_AJAX01", 12, 4, 0x2060C0},
    {"CRCURSOR_AJAX02", 12, 4, 0x208040},
    {"CRCURSOR_AJAX03", 8, 6, 0x303030},
    {"CRCURSOR_AJAX04", 12, 4, 0x803080},
};

constexpr double Pi = 3.14159265358979323846;

// Coverage of a disc at (cx, cy) with radius r over pixel (x, y), 4 x 4 samples.
double Coverage(int x, int y, double cx, double cy, double r) {
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double px = x + (sx + 0.5) / 4 - cx;
      const double py = y + (sy + 0.5) / 4 - cy;
      if (px * px + py * py <= r * r) ++inside;
    }
  }
  return inside / 16.0;
}

kv::TAniFrame DrawFrame(const TSpinner& spinner, int frame) {
  kv::TAniFrame picture;
  picture.Width = picture.Height = 32;
  picture.HotX = picture.HotY = 16;
  picture.Pixels.assign(32 * 32, 0);
  const int dots = spinner.Frames;
  for (int dot = 0; dot < dots; ++dot) {
    const double angle = 2 * Pi * dot / dots - Pi / 2;
    const double cx = 16 + 11 * std::cos(angle), cy = 16 + 11 * std::sin(angle);
    // 0 for the lead dot, growing behind it.
    const int behind = (frame - dot + dots) % dots;
    const double strength = 1.0 - 0.8 * behind / dots;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // A white rim keeps the dots visible on dark backgrounds.
        const double rim = Coverage(x, y, cx, cy, 3.6);
        const double core = Coverage(x, y, cx, cy, 2.6);
        if (rim <= 0) continue;
        const uint32_t a = static_cast<uint32_t>(std::lround(255 * rim * strength));
        uint32_t& pixel = picture.Pixels[static_cast<size_t>(y) * 32 + x];
        if (a <= (pixel >> 24)) continue;
        const auto channel = [&](int shift) {
          const double c = (spinner.Colour >> shift & 0xFF) * core + 255 * (1 - core);
          return static_cast<uint32_t>(std::lround(c));
        };
        pixel = a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
      }
    }
  }
  return picture;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ani-cursors OUTPUT_FOLDER\n");
    return 2;
  }
  for (const TSpinner& spinner : Spinners) {
    kv::TAniCursor cursor;
    for (int frame = 0; frame < spinner.Frames; ++frame) {
      cursor.Frames.push_back(DrawFrame(spinner, frame));
      cursor.Steps.push_back({frame, spinner.Jiffies});
    }
    const std::string path = std::string(argv[1]) + "/" + spinner.Name + ".ani";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = kv::WriteAniCursor(cursor);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "ani-cursors: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
