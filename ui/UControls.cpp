/*
 * Implements the form's control kinds as Qt widgets that store class-library colour numbers as
 * given and show them as palette colours through ColorToQColor. Each control parents a TFont
 * object that maps font name, size and text colour onto the widget's font and one palette role.
 * The flat buttons paint their own face, while the list box hands display text, row height and
 * tooltips to a private delegate. The memo marks lines through its LineInfo callback, the label
 * rewrites colour names in its mark-up, and the document view does its own word selection and file
 * drops. The form's callbacks run after the base class has handled each event.
 */
#include "ui/UControls.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <QUrl>
#include <utility>

#include "ui/UColorNames.h"
#include "ui/UQtText.h"

namespace {

// Reads the role from the widget's palette in its current colour group.
QColor PaletteColour(const QWidget* widget, QPalette::ColorRole role) {
  return widget->palette().color(role);
}

// palette() returns a copy to edit; setColor without a group sets the role for every group, and
// setPalette makes the change take effect.
void SetPaletteColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(role, colour);
  widget->setPalette(palette);
}

// Entries of a fixed height, shown whole with their line breaks made visible,
// each with a tooltip of the whole entry.
class TListBoxDelegate : public QStyledItemDelegate {
 public:
  // Parented to the list box, so the delegate is destroyed with it; const_cast is needed only
  // because QObject parenting takes a non-const pointer.
  TListBoxDelegate(const TListBox* owner)
      : QStyledItemDelegate(const_cast<TListBox*>(owner)), Owner(owner) {}
  // Width comes from the base class's measurement, and height from the list box's ItemHeight, so
  // every row has the same height whatever its font.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(Owner->ItemHeight());
    return size;
  }
  // The locale is ignored; the entry's text is shown with its line breaks turned into marks.
  QString displayText(const QVariant& value, const QLocale& /*locale*/) const override {
    return TListBox::DisplayText(value.toString());
  }
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    // Events other than tooltips, and points over no entry, keep the base behaviour.
    if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    // Built from the entry's raw display-role text, not from the marked display text, so the
    // tooltip shows the real lines.
    const QString tip = TListBox::ToolTipText(index.data(Qt::DisplayRole).toString());
    // Kept as written: no mark-up is read from a field's value.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNoWrap),
                       view, option.rect);
    // Returning true marks the tooltip as handled, so the view does not show one of its own.
    return true;
  }

 private:
  // Not owned; the list box owns this delegate.
  const TListBox* Owner;
};

}  // namespace

// ---------------------------------------------------------------- font

TFont::TFont(QWidget* control, QPalette::ColorRole role)
    : QObject(control), Control(control), Role(role), ColorValue(kv::clDefault) {}

// Returns the family that was requested, not necessarily the font that was matched.
QString TFont::Name() const {
  return Control->font().family();
}

void TFont::SetName(const QString& name) {
  QFont font = Control->font();
  font.setFamily(name);
  Control->setFont(font);
}

// QFontInfo reports the point size of the font actually resolved, so a font set in pixels still
// yields a point value.
int TFont::Size() const {
  return QFontInfo(Control->font()).pointSize();
}

void TFont::SetSize(int points) {
  // Zero and negative sizes are ignored and leave the font as it was.
  if (points <= 0) return;
  QFont font = Control->font();
  font.setPointSize(points);
  Control->setFont(font);
}

void TFont::SetColor(int color) {
  // The raw class-library number is kept, so Color() returns clNone or a system-colour value
  // unchanged while the palette gets the converted colour.
  ColorValue = color;
  SetPaletteColour(Control, Role, kv::ColorToQColor(color));
}

// ---------------------------------------------------------------- panels

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  // The TFont is a child of the panel and is deleted with it; the text colour goes to WindowText.
  LookFont = new TFont(this, QPalette::WindowText);
  setFrameShape(QFrame::NoFrame);
  // Without auto-fill the Window colour set by SetColor would never be painted.
  setAutoFillBackground(true);
}

void TPanel::SetColorValue(int color) {
  LookColor = color;
  SetColor(kv::ColorToQColor(color));
}

QColor TPanel::Color() const {
  return PaletteColour(this, QPalette::Window);
}

void TPanel::SetColor(const QColor& color) {
  SetPaletteColour(this, QPalette::Window, color);
}

void TPanel::resizeEvent(QResizeEvent* event) {
  // The base class runs first, so OnResize already sees the new geometry.
  QFrame::resizeEvent(event);
  if (OnResize) OnResize();
}

TFlatPanel::TFlatPanel(QWidget* parent) : TPanel(parent) {
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Plain);
  setLineWidth(1);
}

// ---------------------------------------------------------------- buttons

TFlatButton::TFlatButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  // The caption colour is set through ButtonText, the role paintEvent draws the caption with.
  LookFont = new TFont(this, QPalette::ButtonText);
  setFlat(true);
  // Reached with Tab; Space and Enter press it once it has the focus.
  setFocusPolicy(Qt::StrongFocus);
  // Lets the button act as the dialog default while it has the focus.
  setAutoDefault(true);
  // Outside rounded corners the parent's colour shows, not the face.
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
}

void TFlatButton::SetColorValue(int color) {
  LookColor = color;
  SetColor(kv::ColorToQColor(color));
}

void TFlatButton::SetRound(int round) {
  // Negative radii become 0, which PaintFace draws as square corners.
  RoundValue = std::max(0, round);
  update();
}

namespace {

// The face of a flat button: its colour, a thin border, corners rounded by
// radius (the parent's background shows outside them).
void PaintFace(QPainter& painter, const QWidget& button, QColor face, int radius) {
  const QPalette& colours = button.palette();
  // The border is drawn in Mid, or in the lighter Midlight when the button is disabled.
  const QColor border = colours.color(button.isEnabled() ? QPalette::Mid : QPalette::Midlight);
  if (radius <= 0) {
    painter.fillRect(button.rect(), face);
    painter.setPen(border);
    // Shrinking the rectangle by one pixel keeps the right and bottom edges of a one-pixel pen
    // inside the widget.
    painter.drawRect(button.rect().adjusted(0, 0, -1, -1));
    return;
  }
  // save and restore keep antialiasing and the face brush from leaking into the caption and
  // focus-ring drawing that follows.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(border);
  painter.setBrush(face);
  // The half-pixel inset centres the one-pixel border on pixel centres, so antialiasing does not
  // blur it across two pixels.
  painter.drawRoundedRect(QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.restore();
}

}  // namespace

void TFlatButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QPalette& colours = palette();
  QColor face = colours.color(QPalette::Button);
  // Pressed takes precedence over hover: darker(115) divides the brightness by 1.15, while
  // lighter(108) multiplies it by 1.08.
  if (isDown())
    face = face.darker(115);
  else if (underMouse())
    face = face.lighter(108);
  PaintFace(painter, *this, face, RoundValue);

  QRect area = CaptionRect();
  if (!icon().isNull()) {
    const QSize size = iconSize();
    // The icon sits at the caption area's left, centred vertically; in a 24-pixel-high area a
    // 16-pixel icon starts 4 pixels down.
    const QRect place(area.left(), area.top() + (area.height() - size.height()) / 2, size.width(),
                      size.height());
    icon().paint(&painter, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    // The caption then starts 4 pixels right of the icon and is centred in the space that remains.
    area.setLeft(place.right() + 4);
  }
  painter.setFont(font());
  painter.setPen(
      colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
  if (hasFocus()) {
    // A flat face shows no focus of its own: a ring in the highlight colour.
    QPen ring(colours.color(QPalette::Highlight), 2);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // Inset by 2 pixels with the same radius as the face, so the ring follows the corners; a
    // radius of 0 gives a square ring.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), RoundValue, RoundValue);
  }
}

QRect TFlatButton::CaptionRect() const {
  // Room between the caption and the border.
  return rect().adjusted(6, 3, -6, -3);
}

QColor TFlatButton::Color() const {
  return PaletteColour(this, QPalette::Button);
}

void TFlatButton::SetColor(const QColor& color) {
  SetPaletteColour(this, QPalette::Button, color);
}

TFlatSpeedButton::TFlatSpeedButton(QWidget* parent) : QToolButton(parent) {
  LookFont = new TFont(this, QPalette::ButtonText);
  // Auto-raise is set, but paintEvent below draws the face itself in every state.
  setAutoRaise(true);
}

QColor TFlatSpeedButton::Color() const {
  return PaletteColour(this, QPalette::Button);
}

void TFlatSpeedButton::SetColor(const QColor& color) {
  SetPaletteColour(this, QPalette::Button, color);
}

void TFlatSpeedButton::SetColorValue(int color) {
  LookColor = color;
  SetColor(kv::ColorToQColor(color));
}

void TFlatSpeedButton::SetRound(int round) {
  RoundValue = std::max(0, round);
  update();
}

void TFlatSpeedButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QColor face = palette().color(QPalette::Button);
  if (isDown())
    face = face.darker(115);
  else if (underMouse())
    face = face.lighter(108);
  PaintFace(painter, *this, face, RoundValue);
  // The icon is limited to the button less 2 pixels on each side; a 24x24 icon in a 20x20 button
  // is drawn at 16x16 from (2,2).
  const QSize size = iconSize().boundedTo(rect().size() - QSize(4, 4));
  const QRect place(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  icon().paint(&painter, place, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

// ---------------------------------------------------------------- list box

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  LookFont = new TFont(this, QPalette::Text);
  // The delegate supplies the row height, the displayed text and the tooltips.
  setItemDelegate(new TListBoxDelegate(this));
  // Entries differ in width: each is measured, so the widest one sets the
  // horizontal scroll range and none is cut.
  setUniformItemSizes(false);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

QString TListBox::DisplayText(const QString& entry) {
  // CR LF is tried first, so a pair gives one mark rather than two: "a\r\nb" shows as "a ⏎ b".
  static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
  QString shown = entry;
  return shown.replace(lineBreak, QStringLiteral(" \u23CE "));
}

QString TListBox::ToolTipText(const QString& entry) {
  // LF is already a tooltip line break; only CR LF and a lone CR are turned into LF.
  static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r"));
  QString tip = entry;
  return tip.replace(lineBreak, QStringLiteral("\n"));
}

void TListBox::SetColorValue(int color) {
  LookColor = color;
  // Base is the role the list's background is painted in.
  SetPaletteColour(this, QPalette::Base, kv::ColorToQColor(color));
}

void TListBox::SetItemHeight(int height) {
  ItemHeightValue = height;
  // Re-lays out the items so existing rows pick up the new height from the delegate's sizeHint.
  doItemsLayout();
}

void TListBox::SetItems(const QStringList& items) {
  // Clearing first also drops the selection and the current item.
  clear();
  addItems(items);
}

QStringList TListBox::Items() const {
  QStringList items;
  // Returns the raw texts, with their line breaks, not the displayed form.
  for (int i = 0; i < count(); ++i) items.append(item(i)->text());
  return items;
}

void TListBox::mousePressEvent(QMouseEvent* event) {
  // The base class runs first, so the entry is already selected when OnMouseDown runs.
  QListWidget::mousePressEvent(event);
  if (OnMouseDown) {
    OnMouseDown(event->button(), event->modifiers(),
                viewport()->mapTo(this, event->position().toPoint()));
  }
}

// ---------------------------------------------------------------- memo

TRichEdit::TRichEdit(QWidget* parent) : QPlainTextEdit(parent) {
  LookFont = new TFont(this, QPalette::Text);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Every edit re-runs LineInfo over the whole document, so the cost grows with the line count.
  connect(this, &QPlainTextEdit::textChanged, this, [this] { MarkLines(); });
}

// With no LineInfo, the empty list still replaces any earlier marks and so clears them.
void TRichEdit::MarkLines() {
  QList<QTextEdit::ExtraSelection> marks;
  if (LineInfo) {
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      // known starts true, so a LineInfo that never sets it leaves the line unmarked.
      bool known = true;
      LineInfo(block.text(), known);
      if (known) continue;
      QTextEdit::ExtraSelection mark;
      mark.cursor = QTextCursor(block);
      // The selection spans the whole block; an empty line gives an empty selection, which shows
      // no underline.
      mark.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
      mark.format.setUnderlineColor(Qt::red);
      marks.append(mark);
    }
  }
  setExtraSelections(marks);
}

QList<int> TRichEdit::MarkedLines() const {
  QList<int> lines;
  // Only wavy-underlined selections count; blockNumber is zero-based.
  for (const QTextEdit::ExtraSelection& mark : extraSelections())
    if (mark.format.underlineStyle() == QTextCharFormat::WaveUnderline)
      lines.append(mark.cursor.block().blockNumber());
  return lines;
}

bool TRichEdit::viewportEvent(QEvent* event) {
  // Without a LineInfo, tooltips take the base path.
  if (event->type() == QEvent::ToolTip && LineInfo) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QTextBlock block = cursorForPosition(help->pos()).block();
    // cursorForPosition snaps to the nearest block even below the text, so the pointer must also
    // lie inside that block's on-screen rectangle.
    const bool onLine =
        block.isValid() &&
        blockBoundingGeometry(block).translated(contentOffset()).contains(help->pos());
    bool known = true;
    // The known flag is ignored here; an empty tip, or no line under the pointer, hides any
    // tooltip already showing.
    const QString tip = onLine ? LineInfo(block.text(), known) : QString();
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
  }
  return QPlainTextEdit::viewportEvent(event);
}

void TRichEdit::SetColorValue(int color) {
  LookColor = color;
  SetPaletteColour(this, QPalette::Base, kv::ColorToQColor(color));
}

QStringList TRichEdit::Lines() const {
  // Raw, so that a no-break space stays one; only the paragraph and line
  // separators (Shift+Enter inserts the latter) end lines.
  QString text = document()->toRawText();
  text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'))
      .replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
  // An empty document has no lines rather than one empty line.
  if (text.isEmpty()) return {};
  QStringList lines = text.split(QLatin1Char('\n'));
  // A final line break opens no further line.
  if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void TRichEdit::SetLines(const QStringList& lines) {
  // setPlainText clears the undo history and moves the caret to the start; ReplaceUndoably keeps
  // the history.
  setPlainText(lines.join(QLatin1Char('\n')));
}

void TRichEdit::AddLine(const QString& line) {
  // The document's last empty line is where a typed line would go next.
  QStringList lines = Lines();
  lines.append(line);
  SetLines(lines);
}

void TRichEdit::ReplaceUndoably(const QString& text) {
  QTextCursor cursor(document());
  // The edit block makes the select-and-insert one undo step instead of two.
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(text);
  cursor.endEditBlock();
}

void TRichEdit::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // A selection moved inside the memo, or no text: as the edit does it.
  if (event->source() == this || data == nullptr || !data->hasText()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  QString text = data->text();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  if (text.isEmpty()) {
    event->ignore();
    return;
  }
  // The edit's own drop caret goes, as after any drag that leaves.
  QDragLeaveEvent leave;
  // Called on the base class directly to remove the drop caret it drew during the drag.
  QPlainTextEdit::dragLeaveEvent(&leave);
  const QPoint at = event->position().toPoint();
  const QTextBlock last = document()->lastBlock();
  // The bottom of the last line in viewport coordinates, the same space as the drop point.
  const qreal lastBottom = blockBoundingGeometry(last).translated(contentOffset()).bottom();
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  // A drop below the text, or onto an empty last line, appends; any other drop goes before the
  // pointed-at line. Example: lines "x" and "y", with "t" dropped on "y", give "x", "t", "y".
  if (at.y() >= lastBottom || (last.text().isEmpty() && cursorForPosition(at).block() == last)) {
    // Below the text: a line of its own at the end.
    cursor.movePosition(QTextCursor::End);
    // A line break is added first only when the last line has text, so an empty last line is
    // reused.
    if (!cursor.block().text().isEmpty()) cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(text);
  } else {
    cursor.setPosition(cursorForPosition(at).block().position());
    cursor.insertText(text + QLatin1Char('\n'));
  }
  cursor.endEditBlock();
  // The caret ends after the inserted text.
  setTextCursor(cursor);
  // Reporting a copy keeps the drag source from deleting what was dropped.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  setFocus();
}

std::string TRichEdit::Text() const {
  std::string text;
  // Every line gets CR LF, the last one included; an empty memo gives an empty string.
  for (const QString& line : Lines()) text += kv::QStringToAnsi(line) + "\r\n";
  return text;
}

// ---------------------------------------------------------------- HTML label

THTMLabel::THTMLabel(QWidget* parent) : QLabel(parent) {
  LookFont = new TFont(this, QPalette::WindowText);
  setTextFormat(Qt::RichText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setWordWrap(true);
  // Links are not opened by Qt; linkActivated is forwarded to OnAnchorClick instead.
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // Anchors are drawn in the palette's Link colour.
  SetPaletteColour(this, QPalette::Link, QColor(Qt::blue));
  connect(this, &QLabel::linkActivated, this, [this](const QString& href) {
    if (OnAnchorClick) OnAnchorClick(href);
  });
}

void THTMLabel::SetColorValue(int color) {
  LookColor = color;
  // clNone and clDefault leave the parent's background showing.
  setAutoFillBackground(color != kv::clNone && color != kv::clDefault);
  // The palette is set even when auto-fill is off, so turning fill on again later shows the
  // colour.
  SetPaletteColour(this, QPalette::Window, kv::ColorToQColor(color));
}

void THTMLabel::SetHTMLText(const QString& markup) {
  // The unmapped mark-up is kept, so HTMLText returns exactly what was set.
  Markup = markup;
  setText(MapColourNames(markup));
}

int THTMLabel::MeasuredHeight() const {
  // When wrapping, with a width known, gives the height for that width; otherwise falls back to
  // the unwrapped size hint.
  if (wordWrap() && width() > 0) return heightForWidth(width());
  return sizeHint().height();
}

QString THTMLabel::MapColourNames(const QString& markup) {
  // Matches "color", optional spaces, "=" and an optional quote, then a name starting with cl or
  // ec, in any case. Only group 2, the name, is replaced.
  static const QRegularExpression colourAttribute(
      QStringLiteral("(color\\s*=\\s*\"?)((?:cl|ec)[a-z0-9]+)"),
      QRegularExpression::CaseInsensitiveOption);
  QString result;
  qsizetype last = 0;
  auto it = colourAttribute.globalMatch(markup);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    QString replacement = match.captured(2);
    int32_t colour = 0;
    // Unknown names stay as written. Example: color="clred" becomes color="#ff0000"; a system
    // colour name takes the palette colour current at this call.
    if (kv::IdentToColor(kv::QStringToAnsi(replacement), colour))
      replacement = kv::ColorToQColor(colour).name();
    result += markup.mid(last, match.capturedStart(2) - last) + replacement;
    // The text between matches, and after the last one, is copied unchanged.
    last = match.capturedEnd(2);
  }
  result += markup.mid(last);
  return result;
}

// ---------------------------------------------------------------- document view

TRichView::TRichView(QWidget* parent) : QTextEdit(parent), Delimiters(DefaultWordDelimiters()) {
  LookFont = new TFont(this, QPalette::Text);
  // Pasted rich text is taken as plain text only.
  setAcceptRichText(false);
  setLineWrapMode(QTextEdit::NoWrap);
  setAcceptDrops(true);
}

void TRichView::SetColorValue(int color) {
  LookColor = color;
  SetPaletteColour(this, QPalette::Base, kv::ColorToQColor(color));
}

QString TRichView::DefaultWordDelimiters() {
  // Space and tab are included, so words also end at whitespace.
  return QStringLiteral(" .;,:(){}\"/\\<>!?[]-+*='\t");
}

void TRichView::SetTextStyleFont(const QFont& font) {
  setFont(font);
  // Setting the document's default font as well makes existing and appended text use it.
  document()->setDefaultFont(font);
}

void TRichView::Clear() {
  clear();
  // Empty tells AddLines that the document's only block is still unused.
  Empty = true;
}

void TRichView::AddNL(const QString& line, int /*textStyle*/, int /*paraStyle*/) {
  // The style arguments are ignored.
  AddLines(QStringList{line});
}

void TRichView::AddLines(const QStringList& lines) {
  if (lines.isEmpty()) return;
  // The text always goes at the document's end, whatever the caret position.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  // QTextCursor::insertText turns each U+2029 into a block break, one paragraph per line.
  QString text = lines.join(QChar::ParagraphSeparator);
  // A separator is prepended unless nothing has been added since Clear. Example: after Clear,
  // AddLines of "a" and "b" gives two blocks; a later AddNL of "c" gives a third. After AddNL(""),
  // Empty is false, so the next line still starts a new block.
  if (!Empty || !document()->isEmpty()) text.prepend(QChar::ParagraphSeparator);
  cursor.insertText(text);
  Empty = false;
}

void TRichView::Format() {
  // A freshly laid-out document shows its start.
  QTextCursor cursor(document());
  // The caret goes to the start, and both scroll bars are reset to 0.
  cursor.movePosition(QTextCursor::Start);
  setTextCursor(cursor);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

void TRichView::Deselect() {
  QTextCursor cursor = textCursor();
  // Only the anchor is dropped; the caret stays where it was.
  cursor.clearSelection();
  setTextCursor(cursor);
}

int TRichView::ParagraphCount() const {
  // An empty, untouched view has 0 paragraphs, although QTextDocument always has at least one
  // block.
  if (Empty && document()->isEmpty()) return 0;
  return document()->blockCount();
}

QString TRichView::ParagraphText(int index) const {
  // An index out of range finds an invalid block, whose text is empty.
  return document()->findBlockByNumber(index).text();
}

QString TRichView::SelectedText() const {
  QString text = textCursor().selectedText();
  // selectedText separates paragraphs with U+2029, which is replaced by CR LF here.
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return text;
}

void TRichView::SelectWordAtCaret() {
  QTextCursor cursor = textCursor();
  const QTextBlock block = cursor.block();
  const QString text = block.text();
  const int caret = cursor.position() - block.position();
  int first = caret;
  while (first > 0 && !Delimiters.contains(text[first - 1])) --first;
  int last = caret;
  while (last < text.size() && !Delimiters.contains(text[last])) ++last;
  cursor.setPosition(block.position() + first);
  // The anchor is at the word's start, so the caret ends after the word.
  cursor.setPosition(block.position() + last, QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void TRichView::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  // The base class runs first, so OnMouseUp sees the final selection.
  if (OnMouseUp) OnMouseUp();
}

void TRichView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTextEdit::mouseDoubleClickEvent(event);
  // The view's own word selection stops at its delimiter set, not at Qt's
  // word boundaries.
  setTextCursor(cursorForPosition(event->position().toPoint()));
  SelectWordAtCaret();
}

void TRichView::dragEnterEvent(QDragEnterEvent* event) {
  // Drags that carry local files are accepted here, so a drop on the view is allowed; other drags
  // keep Qt's handling.
  if (!kv::DroppedLocalFiles(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
    return;
  }
  QTextEdit::dragEnterEvent(event);
}

void TRichView::dragMoveEvent(QDragMoveEvent* event) {
  // Acceptance must be repeated on every move, or the drop would be refused once the pointer
  // moves.
  if (!kv::DroppedLocalFiles(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
    return;
  }
  QTextEdit::dragMoveEvent(event);
}

void TRichView::dropEvent(QDropEvent* event) {
  const QStringList files = kv::DroppedLocalFiles(event->mimeData());
  bool doDefault = true;
  // doDefault starts true and OnDropFiles runs only for drops naming local files, so without files
  // or a handler the base class always inserts the drop.
  if (!files.isEmpty() && OnDropFiles) OnDropFiles(files, doDefault);
  if (!doDefault) {
    event->acceptProposedAction();
    return;
  }
  QTextEdit::dropEvent(event);
}

namespace kv {

QStringList DroppedLocalFiles(const QMimeData* data) {
  QStringList files;
  // A null pointer or data without URLs gives an empty list.
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    // Non-local URLs are skipped; local ones become file paths in drop order.
    if (url.isLocalFile()) files.append(url.toLocalFile());
  }
  return files;
}

}  // namespace kv
