// The drag image's text drawer, compared as images with text drawn plainly.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <functional>

#include "dragdrop/UBasisDragDropIntf.h"
#include "dragdrop/UMarkupText.h"
#include "tests/ui/QtTestApp.h"

namespace kv {
namespace {

// Background colour of every test image; the pixel checks and RightmostNonBackground treat any
// other colour as drawn.
const QColor Background(146, 163, 203);
// Width of every test image; the drawing rectangle leaves 10 pixels on each side, so text may only
// reach x 10 to 189.
constexpr int Width = 200;

// Markup and Plain both start from this 200x20 image, so EXPECT_EQ between them compares only the
// pixels that were drawn.
QImage Blank() {
  QImage image(Width, 20, QImage::Format_RGB32);
  image.fill(Background);
  return image;
}

// The drawer in the drag image's set-up.
QImage Markup(std::string_view text, unsigned flags = DT_END_ELLIPSIS) {
  QImage image = Blank();
  QPainter painter(&image);
  painter.setFont(DragImageFont());
  painter.setPen(Qt::white);
  painter.setBrush(Background);
  // The rectangle is 180 pixels wide (Width - 20) from x 10, so its last column is 189;
  // DT_END_ELLIPSIS is the default unless a test passes other flags.
  DrawMarkupText(painter, text, QRect(10, 0, Width - 20, 20), flags);
  return image;
}

// The same text drawn plainly; change adjusts font, colour or position.
QImage Plain(const QString& text,
             const std::function<void(QFont&, QColor&, QPoint&)>& change = {}) {
  QImage image = Blank();
  QPainter painter(&image);
  QFont font = DragImageFont();
  QColor colour = Qt::white;
  QPoint at(10, 0);
  // change runs before the font, pen and origin are applied, so a case's lambda can switch on
  // bold, set a pixel size, pick a colour or shift the origin.
  if (change) change(font, colour, at);
  // Same clip as the rectangle given to DrawMarkupText, so plain text running past x 189 is cut
  // where the drawer is expected to cut it.
  painter.setClipRect(QRect(10, 0, Width - 20, 20));
  painter.setFont(font);
  painter.setPen(colour);
  // drawText takes a baseline point, so adding the ascent puts the top of the first line at y 0
  // plus any offset from change.
  painter.drawText(at + QPoint(0, QFontMetrics(font).ascent()), text);
  return image;
}

// Checks every pixel and keeps the largest x whose colour is not Background; the result is -1 when
// nothing was drawn.
int RightmostNonBackground(const QImage& image) {
  int right = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != Background) right = std::max(right, x);
  return right;
}

// Each case pairs markup with the plain text and the font, colour or offset changes it must equal
// pixel for pixel. "/b/b0Fett" expects unchanged text, so a later /b0 undoes /b. "/s{+4}X" and
// "/s{14}X/s{0}" must both give pixel size 19. "/c{keine}" leaves the pen white. "/c{clRed}a/cb"
// must draw all of "ab" in red. "/ow" and "/oh" move the origin right and down by the given
// number.
TEST(DrawMarkupText, DrawsLikePlainText) {
  const auto bold = [](QFont& f, QColor&, QPoint&) { f.setBold(true); };
  const auto red = [](QFont&, QColor& c, QPoint&) { c = Qt::red; };
  const struct {
    const char* Markup;
    QString Text;
    std::function<void(QFont&, QColor&, QPoint&)> Change;
  } cases[] = {
      {"Kunde", QStringLiteral("Kunde"), {}},
      {"/{a/b/}", QStringLiteral("a/b"), {}},
      {"Menge/b", QStringLiteral("Menge"), {}},
      {"Preis/Stk", QStringLiteral("Preis/Stk"), {}},
      {"Menge/", QStringLiteral("Menge/"), {}},
      {"a/xb", QStringLiteral("a/xb"), {}},
      {"/oqr", QStringLiteral("/oqr"), {}},
      {"/bFett", QStringLiteral("Fett"), bold},
      {"/b/b0Fett", QStringLiteral("Fett"), {}},
      {"/iKursiv", QStringLiteral("Kursiv"), [](QFont& f, QColor&, QPoint&) { f.setItalic(true); }},
      {"/uUnter", QStringLiteral("Unter"),
       [](QFont& f, QColor&, QPoint&) { f.setUnderline(true); }},
      {"/sX", QStringLiteral("X"), [](QFont& f, QColor&, QPoint&) { f.setStrikeOut(true); }},
      {"/s{+4}X", QStringLiteral("X"), [](QFont& f, QColor&, QPoint&) { f.setPixelSize(19); }},
      {"/s{14}X/s{0}", QStringLiteral("X"), [](QFont& f, QColor&, QPoint&) { f.setPixelSize(19); }},
      {"/c{clRed}Rot", QStringLiteral("Rot"), red},
      {"/c{$0000FF}Rot", QStringLiteral("Rot"), red},
      {"/c{ecDarkBlue}Blau", QStringLiteral("Blau"),
       [](QFont&, QColor& c, QPoint&) { c = QColor(0x33, 0x66, 0x99); }},
      {"/c{keine}Weiss", QStringLiteral("Weiss"), {}},
      {"/c{clRed}a/cb", QStringLiteral("ab"), red},
      {"/ow{5}X", QStringLiteral("X"), [](QFont&, QColor&, QPoint& p) { p.rx() += 5; }},
      {"/oh{3}X", QStringLiteral("X"), [](QFont&, QColor&, QPoint& p) { p.ry() += 3; }},
      {"/ow{MM}X", QStringLiteral("X"),
       [](QFont& f, QColor&, QPoint& p) {
         // The offset in "/ow{MM}" is given as text and is measured with the current font, so X
         // moves right by the advance of "MM".
         p.rx() += QFontMetrics(f).horizontalAdvance(QStringLiteral("MM"));
       }},
      {"/f{DejaVu Sans Mono}X/f0", QStringLiteral("X"),
       [](QFont& f, QColor&, QPoint&) { f.setFamily(QStringLiteral("DejaVu Sans Mono")); }},
      {"/im{}X", QStringLiteral("X"), [](QFont& f, QColor&, QPoint&) { f.setItalic(true); }},
      {"/im{FEHLT}X", QStringLiteral("X"), {}},
  };
  // All cases share one EXPECT_EQ, so SCOPED_TRACE adds the markup to any failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Markup);
    EXPECT_EQ(Markup(c.Markup), Plain(c.Text, c.Change));
  }
}

TEST(DrawMarkupText, NewLinesGoBelow) {
  // The second line starts at the left edge, one line height down.
  const QFont font = DragImageFont();
  // The expected image is "W" on the first line plus an "X" drawn below it at the left edge of the
  // rectangle.
  QImage expected = Plain(QStringLiteral("W"));
  {
    QPainter painter(&expected);
    painter.setClipRect(QRect(10, 0, Width - 20, 20));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QFontMetrics metrics(font);
    // The second baseline is one font height below the first, so its y is height() + ascent().
    painter.drawText(QPoint(10, metrics.height() + metrics.ascent()), QStringLiteral("X"));
  }
  // Four ways to break a line: "/#", LF, CRLF, and a CR before the text. All must match one image,
  // so CR adds no line of its own.
  for (const char* text : {"W/#X", "W\nX", "W\r\nX", "\rW\nX"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Markup(text), expected);
  }
}

TEST(DrawMarkupText, LongTextEndsInAnEllipsisWithinTheImage) {
  const std::string title(60, 'M');
  // The drag image built from the same title must be 200 pixels wide, the Width the helper images
  // use.
  const QImage image = MakeDragImage(title);
  ASSERT_EQ(image.width(), 200);
  const QImage text = Markup(title);
  // The ellipsis must keep every drawn pixel left of x 190, the first column outside the
  // rectangle.
  EXPECT_LT(RightmostNonBackground(text), 190);
  // It is a cut of the title followed by three dots.
  bool found = false;
  // Tries each prefix of 1 to 59 'M's followed by "..." drawn plainly; found ends the loop at the
  // first identical image.
  for (int n = 1; n < 60 && !found; ++n)
    found = text == Plain(QString(n, QLatin1Char('M')) + QStringLiteral("..."));
  EXPECT_TRUE(found);
  // Without the flag the text is only clipped.
  EXPECT_EQ(Markup(title, 0), Plain(QString::fromStdString(title)));
}

TEST(DrawMarkupText, LineAcrossTheRestOfTheLine) {
  // "/l{clRed}" after "ab" must paint red along row 0 from the end of "ab" to the right edge of
  // the rectangle.
  const QImage image = Markup("ab/l{clRed}");
  // x where the line must start: the rectangle's left edge plus the advance of "ab" in the drag
  // font.
  const int left = 10 + QFontMetrics(DragImageFont()).horizontalAdvance(QStringLiteral("ab"));
  EXPECT_EQ(image.pixelColor(left, 0), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(189, 0), QColor(Qt::red));
  // The pixels just before the start and at x 190 stay Background, so the line covers exactly the
  // columns left through 189.
  EXPECT_EQ(image.pixelColor(left - 1, 0), Background);
  EXPECT_EQ(image.pixelColor(190, 0), Background);
}

TEST(DrawMarkupText, PicturesWithTheirEffects) {
  // KVFIELD: a frame of (8, 36, 107) with a white inside and a black bar,
  // on fuchsia, which is left out. Its bar is at (3..8, 7..8).
  const QColor frame(8, 36, 107);
  // Each effect is judged at two points of the picture, one inside the frame and one on the bar.
  // "/in" swaps the two colours, and "/id{KVFIELD,100}" must leave both points at Background.
  const struct {
    const char* Markup;
    QColor Inside;
    QColor Bar;
  } cases[] = {
      {"/im{KVFIELD}", Qt::white, Qt::black},
      {"/ip{kvfield}", Qt::white, Qt::black},
      {"/in{KVFIELD}", Qt::black, Qt::white},
      {"/is{KVFIELD}", QColor(127, 127, 189), QColor(0, 0, 66)},
      {"/id{KVFIELD}", QColor(255, 127, 255), QColor(127, 0, 127)},
      {"/id{KVFIELD,100}", Background, Background},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Markup);
    const QImage image = Markup(c.Markup);
    // (20, 6) is the picture's (10, 6) shifted by the rectangle's left edge of 10, a point inside
    // the frame.
    EXPECT_EQ(image.pixelColor(10 + 10, 6), c.Inside);
    // (14, 7) is the bar point (4, 7) shifted by 10, within the bar's range of x 3 to 8 and y 7 to
    // 8.
    EXPECT_EQ(image.pixelColor(10 + 4, 7), c.Bar);
    // The picture's top-left pixel is fuchsia, so the image must show Background there.
    EXPECT_EQ(image.pixelColor(10, 0), Background);  // the transparent corner
  }
  // (11, 4) lies on the frame, which /im draws in the frame's own colour.
  EXPECT_EQ(Markup("/im{KVFIELD}").pixelColor(11, 4), frame);
  // Text after the picture starts 16 pixels on.
  EXPECT_EQ(Markup("/im{KVFIELD}X"), [&] {
    QImage expected = Markup("/im{KVFIELD}");
    QPainter painter(&expected);
    painter.setFont(DragImageFont());
    painter.setPen(Qt::white);
    painter.drawText(QPoint(26, QFontMetrics(DragImageFont()).ascent()), QStringLiteral("X"));
    return expected;
  }());
}

// Markup that changes bold, italic, size, family and colour must leave the painter's font, pen
// colour and clipping as they were before the call.
TEST(DrawMarkupText, PainterIsRestored) {
  QImage image = Blank();
  QPainter painter(&image);
  const QFont font = DragImageFont();
  painter.setFont(font);
  painter.setPen(Qt::white);
  DrawMarkupText(painter, "/b/i/s{30}/f{Courier}/c{clRed}x", QRect(0, 0, 200, 20), 0);
  EXPECT_EQ(painter.font(), font);
  EXPECT_EQ(painter.pen().color(), QColor(Qt::white));
  EXPECT_FALSE(painter.hasClipping());
}

TEST(DrawMarkupText, EmptyTextDrawsNothing) {
  EXPECT_EQ(Markup(""), Blank());
  // The view holds 7 bytes beginning with a NUL. The blank result shows that drawing stops at the
  // first NUL, not at the view's end.
  EXPECT_EQ(Markup(std::string_view("\0Hidden", 7)), Blank());
}

}  // namespace
}  // namespace kv
