#pragma once
// The window's control kinds as Qt widgets. Each class carries the kind's
// class name (metaObject()->className()), so that look files keyed by class
// name find them; that is why they live outside the kv namespace, whose name
// moc would put in front. Event handlers are plain callbacks set by the form,
// one per event, as the form's handler methods expect them.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <functional>

// A control's font as the look files address it: "Font.Name",
// "Font.Size" (points) and "Font.Color" (a class-library colour).
class TFont : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name WRITE SetName)
  Q_PROPERTY(int Size READ Size WRITE SetSize)
  Q_PROPERTY(int Color READ Color WRITE SetColor)
 public:
  // role: the palette role that shows the text colour.
  TFont(QWidget* control, QPalette::ColorRole role);
  QString Name() const;
  void SetName(const QString& name);
  int Size() const;
  void SetSize(int points);
  int Color() const { return ColorValue; }
  void SetColor(int color);

 private:
  QWidget* Control;
  QPalette::ColorRole Role;
  int ColorValue;
};

// Every control kind publishes "Color", a class-library colour (see
// ui/UColorNames.h) shown in one palette role, and "Font".
#define KV_CONTROL_LOOK                                     \
  Q_PROPERTY(int Color READ ColorValue WRITE SetColorValue) \
  Q_PROPERTY(QObject* Font READ FontObject)                 \
 public:                                                    \
  int ColorValue() const {                                  \
    return LookColor;                                       \
  }                                                         \
  void SetColorValue(int color);                            \
  QObject* FontObject() const {                             \
    return LookFont;                                        \
  }                                                         \
                                                            \
 private:                                                   \
  int LookColor = 0x20000000; /* clDefault */               \
  TFont* LookFont = nullptr;

// A plain panel.
class TPanel : public QFrame {
  Q_OBJECT
  KV_CONTROL_LOOK
 public:
  explicit TPanel(QWidget* parent = nullptr);
  QColor Color() const;
  void SetColor(const QColor& color);
  // Called after every size change.
  std::function<void()> OnResize;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// A panel drawn flat.
class TFlatPanel : public TPanel {
  Q_OBJECT
 public:
  explicit TFlatPanel(QWidget* parent = nullptr);
};

// A flat push button with an optional picture left of its caption. The
// caption keeps the button's font; one too wide for the button wraps onto
// further lines rather than shrinking.
class TFlatButton : public QPushButton {
  Q_OBJECT
  KV_CONTROL_LOOK
  Q_PROPERTY(int Round READ Round WRITE SetRound)
 public:
  explicit TFlatButton(const QString& caption, QWidget* parent = nullptr);
  QColor Color() const;
  void SetColor(const QColor& color);
  int Round() const { return RoundValue; }
  // Corner radius in pixels; 0 draws square corners.
  void SetRound(int round);
  // Where the picture and the caption go.
  QRect CaptionRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int RoundValue = 0;
};

// A flat button showing only a picture.
class TFlatSpeedButton : public QToolButton {
  Q_OBJECT
  KV_CONTROL_LOOK
  Q_PROPERTY(int Round READ Round WRITE SetRound)
 public:
  explicit TFlatSpeedButton(QWidget* parent = nullptr);
  QColor Color() const;
  void SetColor(const QColor& color);
  int Round() const { return RoundValue; }
  void SetRound(int round);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int RoundValue = 0;
};

// A list of text entries, one line each. Entries are shown whole (a
// horizontal scroll bar when one is wider than the list), a line break inside
// an entry as a visible mark; the entries' texts themselves stay unchanged.
class TListBox : public QListWidget {
  Q_OBJECT
  KV_CONTROL_LOOK
  Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)
 public:
  explicit TListBox(QWidget* parent = nullptr);
  int ItemHeight() const { return ItemHeightValue; }
  void SetItemHeight(int height);
  void SetItems(const QStringList& items);
  QStringList Items() const;
  // How an entry is shown: every CR LF, CR or LF becomes " ⏎ ".
  static QString DisplayText(const QString& entry);
  // An entry's tooltip: the entry with its lines one per line (LF).
  static QString ToolTipText(const QString& entry);
  // Mouse pressed, any button, at point in the list box's coordinates; runs
  // after the list's own handling (which selects the entry).
  std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point)>
      OnMouseDown;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int ItemHeightValue = 14;
};

// A plain-text memo (a rich edit kept in plain-text mode), both scroll bars.
// Text dropped from elsewhere (a field title) becomes lines of their own,
// before the line under the pointer, never part of a line.
class TRichEdit : public QPlainTextEdit {
  Q_OBJECT
  KV_CONTROL_LOOK
 public:
  explicit TRichEdit(QWidget* parent = nullptr);
  QStringList Lines() const;
  void SetLines(const QStringList& lines);
  void AddLine(const QString& line);
  // Every line followed by CR LF, as an 8-bit text of the process code page.
  std::string Text() const;
  // Replaces the whole text as one step that undo() takes back.
  void ReplaceUndoably(const QString& text);

  // What a line stands for: its tooltip, and whether it is known. Unknown
  // lines get a red wavy underline, as a spell checker marks a word; the
  // text itself is not changed. Set by the owner; MarkLines applies it.
  std::function<QString(const QString& line, bool& known)> LineInfo;
  void MarkLines();
  // The numbers (from 0) of the lines marked unknown.
  QList<int> MarkedLines() const;

 protected:
  void dropEvent(QDropEvent* event) override;
  bool viewportEvent(QEvent* event) override;
};

// A label showing simple HTML mark-up; colour names of the class library
// (clred, clBlue, ...) are understood, anchors are drawn blue and reported to
// OnAnchorClick with their href. Sizes itself to its text.
class THTMLabel : public QLabel {
  Q_OBJECT
  KV_CONTROL_LOOK
  Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
 public:
  explicit THTMLabel(QWidget* parent = nullptr);
  void SetHTMLText(const QString& markup);
  QString HTMLText() const { return Markup; }
  int BorderWidth() const { return margin(); }
  void SetBorderWidth(int width) { setMargin(width); }
  // Height the label takes for its text at its current width.
  int MeasuredHeight() const;
  std::function<void(const QString& href)> OnAnchorClick;

  // The mark-up with class-library colour names (ui/UColorNames.h) in colour
  // attributes replaced by #rrggbb.
  static QString MapColourNames(const QString& markup);

 private:
  QString Markup;
};

// The document view: one paragraph per line, word selection by a settable
// delimiter set, and the events the form needs.
class TRichView : public QTextEdit {
  Q_OBJECT
  KV_CONTROL_LOOK
 public:
  explicit TRichView(QWidget* parent = nullptr);

  // The font of text style 0.
  void SetTextStyleFont(const QFont& font);
  void Clear();
  // Appends the line as a new paragraph (the first one fills the empty
  // document's only paragraph). Styles other than 0 are not defined.
  void AddNL(const QString& line, int textStyle, int paraStyle);
  void AddLines(const QStringList& lines);
  void Format();
  void Deselect();
  int ParagraphCount() const;
  QString ParagraphText(int index) const;

  QString WordDelimiters() const { return Delimiters; }
  void SetWordDelimiters(const QString& delimiters) { Delimiters = delimiters; }
  // The selection as plain text, paragraphs joined by CR LF.
  QString SelectedText() const;
  // Selects the run of non-delimiters around the caret within the caret's
  // paragraph, ending with the caret after it.
  void SelectWordAtCaret();

  // Mouse released, any button; runs after the view's own handling.
  std::function<void()> OnMouseUp;
  // Files dropped on the view; clearing doDefault keeps the view from
  // inserting the drop itself.
  std::function<void(const QStringList& files, bool& doDefault)> OnDropFiles;

  static QString DefaultWordDelimiters();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString Delimiters;
  bool Empty = true;
};

namespace kv {
// Local files named by a drop, in drop order.
QStringList DroppedLocalFiles(const class QMimeData* data);
}  // namespace kv
