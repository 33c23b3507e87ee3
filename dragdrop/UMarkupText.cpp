/*
 * Draws 8-bit text with inline slash commands onto a Qt painter. DrawMarkupText saves the painter,
 * then one TMarkupDrawer walks the text character by character: plain characters grow the current
 * segment, and each command, line break or mark-up switch first flushes that segment, drawing it
 * at SegLeft/SegTop and moving SegLeft by its width. Commands change the drawer's own font,
 * colours and position, read an argument in braces, or draw a line or a resource picture; the work
 * picture is shared by every call in the process. Vertical layout comes from LineHeight, which a
 * line gains at its first character, by vertical shifts and by 'p' pictures.
 */
#include "dragdrop/UMarkupText.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "ui/UColorNames.h"
#include "ui/UQtText.h"

namespace kv {
namespace {

// Font sizes are points at the platform's 96 pixels per inch.
int MulDiv(int number, int numerator, int denominator) {
  // Rounds the quotient half away from zero in 64 bits: 13 px × 72 / 96 is 9.75 and gives 10.
  const long long product = static_cast<long long>(number) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

// A font set in pixels reports a point size of -1, so its size is converted back from pixels: 16
// px give 12 points.
int PointSizeOf(const QFont& font) {
  if (font.pointSize() > 0) return font.pointSize();
  return MulDiv(font.pixelSize(), 72, 96);
}

// Converts points to pixels and sets a pixel size: 10 points give 960 / 72, rounded to 13 px;
// negative sizes count by their magnitude, and the result is never below 1 px.
void SetPointSize(QFont& font, int points) {
  // Size 0 leaves the choice to the font mapper, which takes 12 points.
  font.setPixelSize(std::max(1, MulDiv(points == 0 ? 12 : std::abs(points), 96, 72)));
}

// The class library's StrToIntDef for the argument texts.
int StrToIntDef(std::string_view text, int fallback) {
  // Accepts only an optional sign followed by decimal digits; blanks, a lone sign or any other
  // character give the fallback.
  if (text.empty()) return fallback;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return fallback;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    value = value * 10 + (text[i] - '0');
    // Stops once the magnitude passes 2^31, so the 64-bit value cannot overflow; 2^31 itself is
    // let through for the negative case, and the check below refuses it as a positive value, so
    // -2147483648 parses and 2147483648 does not.
    if (value > 0x80000000ll) return fallback;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFll) return fallback;
  return static_cast<int>(value);
}

// Bad text returns whichever fallback is given, so text is an integer when either call leaves its
// fallback: "0" gives 0 and then 0 != 1, while "x" gives 0 and 1 and is no integer.
bool IsInteger(std::string_view text) {
  return StrToIntDef(text, 0) != 0 || StrToIntDef(text, 1) != 1;
}

// The one work picture of the process, as the drawer has always kept it.
QImage& WorkPicture() {
  // Starts empty; every picture command fills and reuses this one image, so a picture whose
  // resource does not load is drawn in the size of the last one that did, filled with the brush
  // colour.
  static QImage picture(0, 0, QImage::Format_RGB888);
  return picture;
}

// Changes each pixel in place against the key colour of the top-left pixel; second is the
// percentage for 'd', 50 when missing or not an integer. Letters without a case here ('m', 'p')
// leave the picture as it is, and every result is clamped to 0..255.
void ApplyPictureEffect(QImage& picture, char effect, std::string_view second) {
  if (picture.isNull()) return;
  const QRgb key = picture.pixel(0, 0);
  const int kr = qRed(key), kg = qGreen(key), kb = qBlue(key);
  const int percent = StrToIntDef(second, 50);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb old = picture.pixel(x, y);
      int r = qRed(old), g = qGreen(old), b = qBlue(old);
      switch (effect) {
        case 'd':
          // Blends towards the key colour: at 50 percent a red of 200 over a key red of 0 becomes
          // 100; percentages outside 0..100 overshoot and are clamped below.
          r = (kr * percent + r * (100 - percent)) / 100;
          g = (kg * percent + g * (100 - percent)) / 100;
          b = (kb * percent + b * (100 - percent)) / 100;
          break;
        case 'h':
          // Marks every other pixel, in a checkerboard of x + y, that differs from the key in all
          // three channels with one fixed colour.
          if (r != kr && g != kg && b != kb && (x + y) % 2 == 0) {
            r = 8;
            g = 36;
            b = 107;
          }
          break;
        case 'n':
          r = 255 - r;
          g = 255 - g;
          b = 255 - b;
          break;
        case 's':
          // Halves red and green; blue keeps its value except 0 and 255, which map to two fixed
          // values.
          r /= 2;
          g /= 2;
          if (b == 0) {
            b = 66;
          } else if (b == 255) {
            b = 189;
          }
          break;
        default:
          break;
      }
      picture.setPixel(x, y,
                       qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
    }
  }
}

// The picture with the colour of its bottom-left pixel left out.
QImage Transparent(const QImage& picture) {
  // Pixels whose RGB equals the key become fully transparent; the mask ignores alpha, which the
  // conversion sets to opaque for every pixel.
  QImage result = picture.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = picture.pixel(0, picture.height() - 1);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
  }
  return result;
}

class TMarkupDrawer {
 public:
  // Text is cut at its first NUL and stays a view into the caller's characters, which must outlive
  // the drawer. Right and Bottom are exclusive edges; SavedFont keeps the painter's font for /f0
  // and /s{0}.
  TMarkupDrawer(QPainter& canvas, std::string_view text, const QRect& rect, unsigned flags)
      : Canvas(canvas),
        Text(text.substr(0, text.find('\0'))),
        Flags(flags),
        Left(rect.left()),
        Top(rect.top()),
        Right(rect.left() + rect.width()),
        Bottom(rect.top() + rect.height()),
        SavedFont(canvas.font()),
        Font(canvas.font()),
        FontColor(canvas.pen().color()) {
    SegLeft = Left;
    SegTop = Top;
  }

  // Each branch advances Pos, so the loop ends at the end of the text, where the last segment is
  // flushed.
  void Run() {
    Canvas.setBackgroundMode(Qt::TransparentMode);
    Canvas.setClipRect(QRect(Left, Top, Right - Left, Bottom - Top), Qt::IntersectClip);
    Canvas.setFont(Font);
    while (true) {
      const char c = At(Pos);
      if (c == '\0') {
        Flush();
        return;
      }
      if (c == '\n') {
        NewLine();
      } else if (c == '\r') {
        // A CR at the start of a line is skipped, so LF CR ends one line; CR LF ends two, but the
        // second adds no height because LineHeight stays 0 until a character comes.
        if (FirstChar) {
          ++Pos;
        } else {
          NewLine();
        }
        BeginSegment();
      } else if (c == '/' && At(Pos + 1) == '\0') {
        AddChar();
      } else if (c == '/' && (At(Pos + 1) == '{' || At(Pos + 1) == '}')) {
        // /{ switches commands off and /} on again; while off, every slash is drawn as text.
        Flush();
        Markup = At(Pos + 1) == '}';
        Pos += 2;
        BeginSegment();
      } else if (c == '/' && Markup) {
        Flush();
        Command();
      } else {
        AddChar();
      }
    }
  }

 private:
  // Reads past the end as NUL, so look-ahead at Pos + 1 and Pos + 2 needs no bounds checks.
  char At(std::size_t index) const { return index < Text.size() ? Text[index] : '\0'; }

  void BeginSegment() {
    SegStart = Pos;
    SegLength = 0;
  }

  // Only the first character of a line adds the font's height; later characters of that line add
  // nothing, even in a larger font.
  void AddChar() {
    if (SegLength == 0) SegStart = Pos;
    if (FirstChar) {
      LineHeight += QFontMetrics(Font).height();
      FirstChar = false;
    }
    ++SegLength;
    ++Pos;
  }

  // The segment started by a command's slash as plain text.
  void PlainSlash(std::size_t slash) {
    // Restarts the segment at the slash so the slash is drawn, leaving Pos just after it; the loop
    // then reads the command letter as ordinary text.
    Pos = slash;
    BeginSegment();
    AddChar();
  }

  // Tries ever shorter prefixes followed by "..." until one fits in available pixels; when none
  // does, "..." alone is returned even if it is wider.
  QString Elided(const QString& text, int available) const {
    const QFontMetrics metrics(Font);
    if (metrics.horizontalAdvance(text) <= available) return text;
    const QString dots = QStringLiteral("...");
    for (qsizetype n = text.size() - 1; n > 0; --n) {
      const QString candidate = text.left(n) + dots;
      if (metrics.horizontalAdvance(candidate) <= available) return candidate;
    }
    return dots;
  }

  void Flush() {
    // A segment starting at or past the right edge is not drawn but still reset. SegLeft moves by
    // the full width even when the text was elided; the segment clip keeps the text inside its
    // part of the rectangle, and save/restore keeps that clip from narrowing later drawing.
    if (SegLength > 0 && SegLeft < Right) {
      const QString segment = AnsiToQString(Text.substr(SegStart, SegLength));
      const QFontMetrics metrics(Font);
      const int width = metrics.horizontalAdvance(segment);
      const QString shown =
          (Flags & DT_END_ELLIPSIS) != 0 ? Elided(segment, Right - SegLeft) : segment;
      Canvas.save();
      Canvas.setClipRect(QRect(SegLeft, SegTop, Right - SegLeft, Bottom - SegTop),
                         Qt::IntersectClip);
      Canvas.setFont(Font);
      Canvas.setPen(FontColor);
      Canvas.drawText(QPoint(SegLeft, SegTop + metrics.ascent()), shown);
      Canvas.restore();
      SegLeft += width;
      LineWidth += width;
    }
    BeginSegment();
  }

  // Consumes the line-break character first, so the flushed segment does not include it; the next
  // line starts LineHeight below this one.
  void NewLine() {
    ++Pos;
    Flush();
    FirstChar = true;
    LinesAbove += LineHeight;
    SegLeft = Left;
    SegTop = Top + LinesAbove;
    LineHeight = 0;
    LineWidth = 0;
    BeginSegment();
  }

  void FontChanged() { Canvas.setFont(Font); }

  // Reads "{first[,second]}" at Pos when there; otherwise the last
  // command's argument stays and nothing is consumed.
  void ReadArgument() {
    if (At(Pos) != '{') return;
    ++Pos;
    auto readPart = [this] {
      const std::size_t start = Pos;
      while (At(Pos) != '\0' && At(Pos) != ',' && At(Pos) != '}') ++Pos;
      return std::string(Text.substr(start, Pos - start));
    };
    // Second is cleared for every braced argument, so a picture without ",percent" gets the
    // default 50 rather than the last percentage.
    Argument = readPart();
    Second.clear();
    if (At(Pos) == ',') {
      ++Pos;
      Second = readPart();
    }
    // An argument without a closing brace runs to the end of the text.
    if (At(Pos) == '}') ++Pos;
  }

  // Called with Pos at a slash in mark-up mode, after the pending segment was flushed; letter and
  // next read as NUL past the end. Pos first skips slash and letter, and each case consumes what
  // follows.
  void Command() {
    const std::size_t slash = Pos;
    const char letter = At(Pos + 1);
    const char next = At(Pos + 2);
    Pos += 2;
    switch (letter) {
      case 'b':
      case 'u':
        // /b0 and /u0 switch off; /b or /u followed by anything else switch on and leave that
        // character as text.
        if (next == '0') ++Pos;
        if (letter == 'b') {
          Font.setBold(next != '0');
        } else {
          Font.setUnderline(next != '0');
        }
        FontChanged();
        break;
      case 'i':
        if (next == '0') {
          ++Pos;
          Font.setItalic(false);
          FontChanged();
        } else if (std::string_view("dhmnps").find(next) != std::string_view::npos &&
                   next != '\0') {
          ++Pos;
          ReadArgument();
          Picture(next);
        } else {
          Font.setItalic(true);
          FontChanged();
        }
        break;
      case 's':
        if (next == '0') {
          ++Pos;
          Font.setStrikeOut(false);
        } else if (next == '{') {
          ReadArgument();
          SetSize(Argument);
        } else {
          Font.setStrikeOut(true);
        }
        FontChanged();
        break;
      case 'c': {
        // Without a braced argument the previous command's argument is used again; a text that is
        // no colour leaves the colour as it was.
        ReadArgument();
        int32_t color = 0;
        if (StringToColor(Argument, color)) FontColor = ColorToQColor(color);
        break;
      }
      case 'f':
        if (next == '0') {
          ++Pos;
          Font.setFamily(SavedFont.family());
        } else {
          ReadArgument();
          Font.setFamily(AnsiToQString(Argument));
        }
        FontChanged();
        break;
      case 'l': {
        ReadArgument();
        int32_t color = 0;
        // Draws at the segment's top from SegLeft to the right edge in PenColor, which persists
        // between /l commands; SegLeft does not move.
        if (StringToColor(Argument, color)) PenColor = ColorToQColor(color);
        Canvas.save();
        Canvas.setPen(QPen(PenColor, 1));
        if (SegLeft < Right) Canvas.drawLine(SegLeft, SegTop, Right - 1, SegTop);
        Canvas.restore();
        break;
      }
      case '#':
        // NewLine increments Pos itself, so starting at slash + 1 consumes both characters of /#.
        Pos = slash + 1;
        NewLine();
        return;
      case 'o':
        // Only /ow, /oW, /oh and /oH shift; any other letter after /o leaves the slash as text.
        if (std::string_view("wWhH").find(next) == std::string_view::npos || next == '\0') {
          PlainSlash(slash);
          return;
        }
        ++Pos;
        ReadArgument();
        Shift(next);
        break;
      default:
        PlainSlash(slash);
        return;
    }
    // Every command that did not end in NewLine or PlainSlash starts a fresh, empty segment at
    // Pos.
    BeginSegment();
  }

  // +n and -n change the current size in points (/s{-2} from 10 gives 8); a leading 0 restores the
  // painter's original size, so "05" restores too; anything else is an absolute point size, where
  // text that is no integer gives 0 and so 12 points.
  void SetSize(const std::string& n) {
    if (!n.empty() && (n[0] == '+' || n[0] == '-')) {
      SetPointSize(Font, PointSizeOf(Font) + StrToIntDef(n, 0));
    } else if (!n.empty() && n[0] == '0') {
      if (SavedFont.pointSize() > 0) {
        Font.setPointSize(SavedFont.pointSize());
      } else {
        Font.setPixelSize(SavedFont.pixelSize());
      }
    } else {
      SetPointSize(Font, StrToIntDef(n, 0));
    }
  }

  // The amount is the argument in pixels when it is an integer; otherwise the argument's text
  // width for w/W or the font's line height for h/H, so /ow{MMM} moves right by the width of
  // "MMM". Vertical shifts also change LineHeight and so move every later line.
  void Shift(char direction) {
    const QFontMetrics metrics(Font);
    const bool horizontal = direction == 'w' || direction == 'W';
    const QString argument = AnsiToQString(Argument);
    const int amount = IsInteger(Argument) ? StrToIntDef(Argument, 0)
                       : horizontal        ? metrics.horizontalAdvance(argument)
                                           : metrics.height();
    switch (direction) {
      case 'w':
        SegLeft += amount;
        LineWidth += amount;
        break;
      case 'W':
        SegLeft -= amount;
        LineWidth -= amount;
        break;
      case 'h':
        SegTop += amount;
        LineHeight += amount;
        break;
      default:
        SegTop -= amount;
        LineHeight -= amount;
        break;
    }
  }

  // With no argument read so far the command falls back to switching italic on. Otherwise the
  // picture is drawn at the segment's origin with its bottom-left colour transparent and moves
  // SegLeft by its width; only effect 'p' raises the line's height to the picture's.
  void Picture(char effect) {
    if (Argument.empty()) {
      Font.setItalic(true);
      FontChanged();
      return;
    }
    QImage& picture = WorkPicture();
    picture.fill(Canvas.brush().color());
    std::string name = Argument;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const QImage loaded(QStringLiteral(":/bitmaps/") + AnsiToQString(name) +
                        QStringLiteral(".bmp"));
    if (!loaded.isNull()) picture = loaded.convertToFormat(QImage::Format_RGB888);
    ApplyPictureEffect(picture, effect, Second);
    if (effect == 'p') LineHeight = std::max(LineHeight, picture.height());
    if (!picture.isNull() && SegLeft < Right)
      Canvas.drawImage(QPoint(SegLeft, SegTop), Transparent(picture));
    SegLeft += picture.width();
    LineWidth += picture.width();
  }

  QPainter& Canvas;
  const std::string_view Text;
  const unsigned Flags;
  const int Left, Top, Right, Bottom;
  const QFont SavedFont;
  QFont Font;
  QColor FontColor;
  QColor PenColor = Qt::black;

  // Pos is the next character to read; SegStart and SegLength mark the pending run of plain
  // characters that Flush draws at SegLeft/SegTop.
  std::size_t Pos = 0;
  std::size_t SegStart = 0;
  std::size_t SegLength = 0;
  int SegLeft = 0;
  int SegTop = 0;
  // Sum of the heights of the finished lines; each new line starts at Top + LinesAbove.
  int LinesAbove = 0;
  int LineHeight = 0;
  int LineWidth = 0;
  bool FirstChar = true;
  bool Markup = true;
  std::string Argument;
  std::string Second;
};

// Puts the painter back as the caller had it, also after an exception.
class TPainterState {
 public:
  explicit TPainterState(QPainter& painter) : Painter(painter) { Painter.save(); }
  ~TPainterState() { Painter.restore(); }
  TPainterState(const TPainterState&) = delete;
  TPainterState& operator=(const TPainterState&) = delete;

 private:
  QPainter& Painter;
};

}  // namespace

// Empty text draws nothing and leaves the painter untouched; otherwise the painter is saved before
// the drawer sets clip, font and pen, and restored when state leaves scope.
void DrawMarkupText(QPainter& canvas, std::string_view text, const QRect& rect,
                    unsigned formatFlags) {
  if (text.empty()) return;
  const TPainterState state(canvas);
  TMarkupDrawer(canvas, text, rect, formatFlags).Run();
}

}  // namespace kv
