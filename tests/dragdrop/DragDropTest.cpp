// The drag source, its data and image, the drag detection, the drop side on
// the main window, and the field list's drag in the window.

#include <gtest/gtest.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/UMain.h"
#include "dragdrop/UBasisDragDropIntf.h"
#include "tests/ui/QtTestApp.h"
#include "ui/UControls.h"
#include "ui/UQtText.h"

namespace kv {
namespace {

// A control of the window, found by its name as the look files find it.
template <class T>
T* Control(QObject& window, const char* name) {
  // Looks the control up by its object name. The check is non-fatal, so a missing control is
  // reported by name and the null pointer is still returned.
  T* control = window.findChild<T*>(QLatin1String(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

using test::RunPostedEvents;

// This is the fill colour expected inside every drag image. Only the one-pixel edge differs from
// it.
const QColor Background(146, 163, 203);

// Builds a record of DragDataRecordSize NUL bytes. It is what a drag carries when its record was
// only cleared, as with no dataset or the field list's drag.
std::string ZeroRecordBytes() {
  return std::string(DragDataRecordSize, '\0');
}

// Copies the format's bytes with their length, so embedded NULs survive. Comparisons such as
// std::string("Kunde\0", 6) then see the terminator.
std::string Bytes(const QMimeData& data, const QString& format) {
  const QByteArray bytes = data.data(format);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// What one drag run saw.
struct TSeenDrag {
  QStringList Formats;
  std::string Text, RichText, Record;
  QPoint HotSpot;
  QSize Image;
  // The source's Dragging flag as it was during the drag, not after it.
  bool Dragging = false;
};

// A drag source whose platform steps are scripted.
struct TScriptedSource {
  // Replaces the source's DetectDrag and RunDrag hooks, so no real mouse loop or platform drag
  // happens. The lambdas capture this, so the script must stay alive and in place while the source
  // can call them.
  explicit TScriptedSource(TIDragDrop& source) : Source(source) {
    Source.DetectDrag = [this](QWidget* widget, QPoint point) {
      Detections.push_back({widget, point});
      // Each detection is recorded, and Detects decides the answer.
      return Detects;
    };
    Source.RunDrag = [this](QDrag& drag) {
      TSeenDrag seen;
      seen.Formats = drag.mimeData()->formats();
      seen.Text = QStringToAnsi(drag.mimeData()->text());
      seen.RichText = Bytes(*drag.mimeData(), RichTextFormatMimeType());
      seen.Record = Bytes(*drag.mimeData(), KVDragDropMimeType());
      seen.HotSpot = drag.hotSpot();
      seen.Image = drag.pixmap().size();
      seen.Dragging = Source.Dragging;
      Drags.push_back(seen);
      // The drag is recorded before the throw, so a test can check both the seen state and what
      // the source does after an exception.
      if (Fails) throw std::runtime_error("drag failed");
      return Qt::CopyAction;
    };
  }
  TIDragDrop& Source;
  bool Detects = true;
  bool Fails = false;
  std::vector<std::pair<QWidget*, QPoint>> Detections;
  std::vector<TSeenDrag> Drags;
};

// ------------------------------------------------------------ data and image

TEST(DragData, TextFormatsOnlyWithText) {
  TDragDataRecord record;
  record.Clear();
  // With text the data carries plain text, rich text (the text plus its NUL terminator) and the
  // record.
  const auto withText = MakeDragData("Kunde", record);
  EXPECT_EQ(withText->text(), QStringLiteral("Kunde"));
  EXPECT_EQ(Bytes(*withText, RichTextFormatMimeType()), std::string("Kunde\0", 6));
  EXPECT_EQ(Bytes(*withText, KVDragDropMimeType()), ZeroRecordBytes());

  // Empty text leaves out both text formats, so only the record format is offered.
  const auto empty = MakeDragData("", record);
  EXPECT_EQ(empty->formats(), QStringList{KVDragDropMimeType()});
  EXPECT_EQ(Bytes(*empty, KVDragDropMimeType()), ZeroRecordBytes());
  EXPECT_EQ(KVDragDropMimeType(),
            QStringLiteral("application/x-qt-windows-mime;value=\"CF_KVDragDropData\""));
}

// The expected width is the text's advance in DragImageFont plus 35 pixels. The height is always
// 20. For example, "" gives 35 x 20, and the 80-character case expects 200.
TEST(DragImage, SizeColourAndEdge) {
  const QFontMetrics metrics(DragImageFont());
  const struct {
    const char* Name;
    std::string Text;
    int Width;
  } cases[] = {
      {"title", "Menge", metrics.horizontalAdvance(QStringLiteral("Menge")) + 35},
      {"empty", "", 35},
      {"long", std::string(80, 'W'), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QImage image = MakeDragImage(c.Text);
    EXPECT_EQ(image.size(), QSize(c.Width, 20));
    EXPECT_EQ(image.depth(), 32);
    EXPECT_EQ(image.pixelColor(5, 10), Background);
    // Opposite corners differ because the edge is drawn light on the top-left and dark on the
    // bottom-right.
    EXPECT_NE(image.pixelColor(0, 0), image.pixelColor(c.Width - 1, 19));  // raised edge
  }
  // Without text nothing but the edge is drawn.
  const QImage empty = MakeDragImage("");
  // For the 35-pixel-wide empty image, x from 1 to 33 and y from 1 to 18 is all the interior. The
  // edge is one pixel wide.
  for (int y = 1; y < 19; ++y)
    for (int x = 1; x < 34; ++x) ASSERT_EQ(empty.pixelColor(x, y), Background) << x << "," << y;
  // The text is white.
  const QImage title = MakeDragImage("Menge");
  bool white = false;
  // Searches for a white text pixel away from the 10-pixel side margins.
  for (int x = 10; x < title.width() - 10 && !white; ++x)
    for (int y = 0; y < 20 && !white; ++y) white = title.pixelColor(x, y) == QColor(Qt::white);
  EXPECT_TRUE(white);
}

// ------------------------------------------------------------ drag source

class DragSource : public ::testing::Test {
 protected:
  // Control is a child of Owner, and the source is built on Owner. Script installs the fake hooks
  // before any drag starts. OnGetDragText always answers "Kunde" and logs which control was asked.
  void SetUp() override {
    Owner = std::make_unique<QWidget>();
    Control = new QWidget(Owner.get());
    Source = std::make_unique<TIDragDrop>(Owner.get());
    Script = std::make_unique<TScriptedSource>(*Source);
    Source->OnGetDragText = [this](QWidget* control, std::string& text) {
      AskedFor.push_back(control);
      text = "Kunde";
    };
    Record.Clear();
  }

  std::unique_ptr<QWidget> Owner;
  QWidget* Control = nullptr;
  std::unique_ptr<TIDragDrop> Source;
  std::unique_ptr<TScriptedSource> Script;
  std::vector<QWidget*> AskedFor;
  TDragDataRecord Record;
};

TEST_F(DragSource, RunsTheDragWithTextRecordAndImage) {
  // One non-zero byte shows that the caller's record is passed through as it is, not rebuilt.
  Record.RowText[0] = 'x';
  // StartDrag first detects at (4, 5) on the control, then asks for the text, and only then runs
  // the drag with the data and image.
  EXPECT_TRUE(Source->StartDrag(Control, Qt::LeftButton, Qt::NoModifier, 4, 5, Record));
  ASSERT_EQ(Script->Detections.size(), 1u);
  EXPECT_EQ(Script->Detections[0].first, Control);
  EXPECT_EQ(Script->Detections[0].second, QPoint(4, 5));
  ASSERT_EQ(Script->Drags.size(), 1u);
  const TSeenDrag& drag = Script->Drags[0];
  EXPECT_EQ(drag.Text, "Kunde");
  EXPECT_EQ(drag.RichText, std::string("Kunde\0", 6));
  EXPECT_EQ(drag.Record, std::string(Record.View()));
  // The image is held 16 pixels right of and below the pointer.
  EXPECT_EQ(drag.HotSpot, QPoint(-16, -16));
  EXPECT_EQ(drag.Image, MakeDragImage("Kunde").size());
  EXPECT_TRUE(drag.Dragging);
  // Dragging is set only while RunDrag runs. DragControl stays set after the drag ends.
  EXPECT_FALSE(Source->Dragging);
  EXPECT_EQ(Source->DragControl, Control);
  for (QWidget* asked : AskedFor) EXPECT_EQ(asked, Control);
}

TEST_F(DragSource, NoDragWithoutDetectionOrControl) {
  Script->Detects = false;
  // Detection refused: false and no drag.
  EXPECT_FALSE(Source->StartDrag(Control, Qt::LeftButton, Qt::NoModifier, 0, 0, Record));
  // A null control returns false before any detection is tried.
  EXPECT_FALSE(Source->StartDrag(nullptr, Qt::LeftButton, Qt::NoModifier, 0, 0, Record));
  EXPECT_TRUE(Script->Drags.empty());
  EXPECT_EQ(Source->DragControl, nullptr);
  EXPECT_EQ(Script->Detections.size(), 1u);  // none for the missing control
}

TEST_F(DragSource, DraggingEndsAlsoWhenTheDragFails) {
  Script->Fails = true;
  // The exception from RunDrag passes out of StartDrag unchanged.
  EXPECT_THROW(Source->StartDrag(Control, Qt::LeftButton, Qt::NoModifier, 0, 0, Record),
               std::runtime_error);
  // Dragging is reset even though the drag threw.
  EXPECT_FALSE(Source->Dragging);
  ASSERT_EQ(Script->Drags.size(), 1u);
  EXPECT_TRUE(Script->Drags[0].Dragging);
}

TEST_F(DragSource, DataSetDragBuildsTheRecord) {
  // A one-field row whose string value is "Bolt", for checking the record layout.
  struct TOneRow : IDragDataSet {
    int FieldDefCount() const override { return 1; }
    TFieldType FieldType(int) const override { return TFieldType::ftString; }
    bool FieldIsNull(int) const override { return false; }
    std::string FieldText(int) const override { return "Bolt"; }
    bool FieldBoolean(int) const override { return false; }
  } row;
  EXPECT_TRUE(
      Source->StartDataSetDrag(Control, Qt::LeftButton, Qt::NoModifier, 0, 0, &row, "A1", "A2"));
  // FillRecordResult holds the builder's result: 1 for a dataset without a fill callback.
  EXPECT_EQ(Source->FillRecordResult, 1);
  ASSERT_EQ(Script->Drags.size(), 1u);
  const std::string& record = Script->Drags[0].Record;
  ASSERT_EQ(record.size(), DragDataRecordSize);
  // The layout is a 21-byte type tag at 0, the row line at 21, the first caller text at 64022 and
  // the second at 64073. Here the row is `"Bolt",` with its NUL.
  EXPECT_EQ(record.substr(0, 13), std::string("TkbmMemTable\0", 13));
  EXPECT_EQ(record.substr(21, 8), std::string("\"Bolt\",\0", 8));
  EXPECT_EQ(record.substr(64022, 3), std::string("A1\0", 3));
  EXPECT_EQ(record.substr(64073, 3), std::string("A2\0", 3));

  // Without a dataset the record is all zero and the drag still runs.
  EXPECT_TRUE(
      Source->StartDataSetDrag(Control, Qt::LeftButton, Qt::NoModifier, 0, 0, nullptr, "A1", "A2"));
  // Without a dataset the builder reports 0 and clears the whole record.
  EXPECT_EQ(Source->FillRecordResult, 0);
  ASSERT_EQ(Script->Drags.size(), 2u);
  EXPECT_EQ(Script->Drags[1].Record, ZeroRecordBytes());
}

// ------------------------------------------------------------ detection

class Detection : public ::testing::Test {
 protected:
  void SetUp() override {
    // A shown widget is needed for mapToGlobal and for events to arrive while DragDetect waits.
    Widget.setGeometry(100, 100, 200, 200);
    Widget.show();
    SavedTime = QApplication::startDragTime();
    // The start-drag time is an application-wide setting. 200 ms keeps the held-still test short,
    // and TearDown restores the old value for later tests.
    QApplication::setStartDragTime(200);
  }
  void TearDown() override { QApplication::setStartDragTime(SavedTime); }

  // Sends the events once the detection waits.
  void Later(std::function<void()> send) { QTimer::singleShot(20, &Widget, std::move(send)); }
  // Sends a move with the left button held, offset from Start by the given amount, straight to the
  // widget.
  void Move(QPoint by) {
    const QPoint local = Start + by;
    QMouseEvent move(QEvent::MouseMove, local, Widget.mapToGlobal(local), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Widget, &move);
  }

  QWidget Widget;
  const QPoint Start{50, 50};
  int SavedTime = 0;
};

TEST_F(Detection, LeavingTheDragDistanceStartsADrag) {
  const int distance = QApplication::startDragDistance();
  // The moves arrive 20 ms later, from the timer, while DragDetect is already waiting in its own
  // event loop.
  Later([&] {
    Move({distance, 0});
    Move({distance + 1, 0});
  });
  // The second move lies one pixel beyond the start-drag distance.
  EXPECT_TRUE(DragDetect(&Widget, Start, Qt::LeftButton));
}

TEST_F(Detection, ReleaseOrEscapeCancels) {
  Later([&] {
    Move({2, 2});
    // A release after a 2-pixel move, inside the distance, cancels the detection.
    QMouseEvent release(QEvent::MouseButtonRelease, Start, Widget.mapToGlobal(Start),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Widget, &release);
  });
  EXPECT_FALSE(DragDetect(&Widget, Start, Qt::LeftButton));

  Later([&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&Widget, &escape);
  });
  // The right button may also start detection, and Escape ends it with false.
  EXPECT_FALSE(DragDetect(&Widget, Start, Qt::RightButton));
}

TEST_F(Detection, ButtonHeldStillStartsADrag) {
  QElapsedTimer clock;
  clock.start();
  // Without any event, holding the button for the start-drag time (200 ms) counts as a drag.
  EXPECT_TRUE(DragDetect(&Widget, Start, Qt::LeftButton));
  // The check allows 50 ms less than the start-drag time as leeway for timer precision.
  EXPECT_GE(clock.elapsed(), 150);
}

TEST_F(Detection, MiddleButtonNeverDrags) {
  // Only left and right buttons are watched. Middle, no button and a null widget return false at
  // once without waiting.
  EXPECT_FALSE(DragDetect(&Widget, Start, Qt::MiddleButton));
  EXPECT_FALSE(DragDetect(&Widget, Start, Qt::NoButton));
  EXPECT_FALSE(DragDetect(nullptr, Start, Qt::LeftButton));
}

// ------------------------------------------------------------ in the window

class FieldListDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window's services are replaced by no-ops, so tests touch no clipboard or dialogs and
    // raise no windows.
    TMainServices services = TMainServices::Defaults();
    services.MakeParser = [] { return std::make_unique<TPDFParser>(); };
    services.SetClipboardText = [](const QString&) {};
    services.ShowMessage = [](QWidget*, const QString&) {};
    services.ShowError = [](QWidget*, const QString&) {};
    services.BringToTop = [](QWidget*) {};
    Window = std::make_unique<TMain>(TParams{"2"}, services);
    Window->show();
    RunPostedEvents();
    Window->HTMLabel6AnchorClick();  // the panel with the field list
    // The script goes onto the window's own DragSource, so presses on the field list reach the
    // fake hooks.
    Script = std::make_unique<TScriptedSource>(*Window->DragSource);
  }

  std::string DragText(QWidget* control) {
    // The sentinel shows whether ContentDragText wrote at all. Every case expects it to be
    // overwritten, with "" when there is no title.
    std::string text = "(untouched)";
    Window->ContentDragText(control, text);
    return text;
  }

  std::unique_ptr<TMain> Window;
  std::unique_ptr<TScriptedSource> Script;
};

TEST_F(FieldListDrag, DragTextIsTheSelectedTitle) {
  const struct {
    const char* Name;
    std::vector<const char*> Items;
    int Selected;  // -1: none
    bool FromList;
    std::string Expected;
    int SelectedAfter;
  } cases[] = {
      {"selected entry", {"Datum=1.1.", "Kunde=Meier"}, 1, true, "Kunde", 1},
      {"no selection takes the first", {"Menge1=3", "Menge2=4"}, -1, true, "Menge1", 0},
      {"title up to the first =", {"a=b=c"}, 0, true, "a", 0},
      {"entry without =", {"Nur Titel"}, 0, true, "", 0},
      {"empty list", {}, -1, true, "", -1},
      {"other control", {"Kunde=Meier"}, 0, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QStringList items;
    for (const char* item : c.Items) items.append(QLatin1String(item));
    Control<TListBox>(*Window, "FMCONTENT")->SetItems(items);
    Control<TListBox>(*Window, "FMCONTENT")->setCurrentRow(c.Selected);
    EXPECT_EQ(DragText(c.FromList ? static_cast<QWidget*>(Control<TListBox>(*Window, "FMCONTENT"))
                                  : static_cast<QWidget*>(Control<TRichEdit>(*Window, "FMTEXT"))),
              c.Expected);
    // Besides the text, the current row afterwards is checked, because ContentDragText may change
    // the selection.
    EXPECT_EQ(Control<TListBox>(*Window, "FMCONTENT")->currentRow(), c.SelectedAfter);
  }
}

TEST_F(FieldListDrag, PressOnAnEntryDragsItsTitleWithTheZeroRecord) {
  Control<TListBox>(*Window, "FMCONTENT")
      ->SetItems({QStringLiteral("Menge1=3"), QStringLiteral("Kunde=Meier")});
  QWidget* viewport = Control<TListBox>(*Window, "FMCONTENT")->viewport();
  const QPoint at = Control<TListBox>(*Window, "FMCONTENT")
                        ->visualItemRect(Control<TListBox>(*Window, "FMCONTENT")->item(1))
                        .center();
  // The press goes to the viewport, where the list's mouse handler sees it. The release alone
  // starts nothing.
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);

  // One detection in the handler and a second one in StartDrag, from the
  // same point of the list box.
  const QPoint inList = viewport->mapTo(Control<TListBox>(*Window, "FMCONTENT"), at);
  ASSERT_EQ(Script->Detections.size(), 2u);
  for (const auto& [widget, point] : Script->Detections) {
    EXPECT_EQ(widget, Control<TListBox>(*Window, "FMCONTENT"));
    EXPECT_EQ(point, inList);
  }
  ASSERT_EQ(Script->Drags.size(), 1u);
  EXPECT_EQ(Script->Drags[0].Text, "Kunde");
  // The field list drags its title with a cleared record, not a dataset row.
  EXPECT_EQ(Script->Drags[0].Record, ZeroRecordBytes());
  EXPECT_EQ(Window->DragSource->DragControl, Control<TListBox>(*Window, "FMCONTENT"));
}

TEST_F(FieldListDrag, PressWithoutDragStartsNothing) {
  Control<TListBox>(*Window, "FMCONTENT")->SetItems({QStringLiteral("Kunde=Meier")});
  Script->Detects = false;
  const QPoint at = Control<TListBox>(*Window, "FMCONTENT")
                        ->visualItemRect(Control<TListBox>(*Window, "FMCONTENT")->item(0))
                        .center();
  QTest::mouseClick(Control<TListBox>(*Window, "FMCONTENT")->viewport(), Qt::LeftButton,
                    Qt::NoModifier, at);
  // With detection refused in the handler, StartDrag is never reached, which the single detection
  // shows.
  EXPECT_EQ(Script->Detections.size(), 1u);  // StartDrag was not called
  EXPECT_TRUE(Script->Drags.empty());
  EXPECT_EQ(Window->DragSource->DragControl, nullptr);
}

TEST_F(FieldListDrag, DropSideOffersCopyAndChangesNothing) {
  Control<TRichEdit>(*Window, "FMSTOCK")->SetLines({QStringLiteral("Menge1")});
  QMimeData data;
  data.setText(QStringLiteral("Kunde"));
  const QPoint onPanel =
      Control<THTMLabel>(*Window, "HTMLabel2")->mapTo(Window.get(), QPoint(5, 5));
  const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  const int paragraphs = Control<TRichView>(*Window, "RV")->ParagraphCount();

  QDragEnterEvent enterAll(onPanel, all, &data, Qt::LeftButton, Qt::NoModifier);
  // With all actions offered and Move proposed, the window still answers Copy.
  enterAll.setDropAction(Qt::MoveAction);
  QCoreApplication::sendEvent(Window.get(), &enterAll);
  EXPECT_TRUE(enterAll.isAccepted());
  EXPECT_EQ(enterAll.dropAction(), Qt::CopyAction);

  QDragEnterEvent enterTwo(onPanel, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           Qt::ShiftModifier);
  QCoreApplication::sendEvent(Window.get(), &enterTwo);
  // With only Copy and Move offered and Shift held, the window keeps Qt's proposed action.
  EXPECT_EQ(enterTwo.dropAction(), enterTwo.proposedAction());

  QDropEvent drop(onPanel, all, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Window.get(), &drop);
  RunPostedEvents();
  // A drop changes nothing: stock lines, text and paragraph count are the same as before.
  EXPECT_EQ(Control<TRichEdit>(*Window, "FMSTOCK")->Lines(), QStringList{QStringLiteral("Menge1")});
  EXPECT_TRUE(Control<TRichEdit>(*Window, "FMTEXT")->Lines().join(QString()).isEmpty());
  EXPECT_EQ(Control<TRichView>(*Window, "RV")->ParagraphCount(), paragraphs);
}

TEST_F(FieldListDrag, DropCallbacksGetTheControlUnderThePointer) {
  // The tool assigns none; assigned, they see the control and the data.
  std::vector<std::pair<QWidget*, std::string>> texts;
  std::string record;
  // OnDropText receives the widget under the pointer and the plain text of the dropped data.
  Window->DragSource->OnDropText = [&](QWidget* control, const std::string& text) {
    texts.push_back({control, text});
  };
  Window->DragSource->OnDropOther = [&](QWidget*, TDropSetOtherStruct& other) {
    // Keeps the first 8 record bytes, the start of the type tag.
    record.assign(other.Record.Bytes(), 8);
  };
  TDragDataRecord zero;
  zero.Clear();
  // Only the tag's first three bytes are set. The rest stays zero, which is why the expected value
  // is "Tag" followed by five NULs.
  std::memcpy(zero.TypeTag, "Tag", 3);
  const auto data = MakeDragData("Kunde", zero);
  const QPoint onList =
      Control<TListBox>(*Window, "FMCONTENT")
          ->mapTo(Window.get(), Control<TListBox>(*Window, "FMCONTENT")->rect().center());
  // Qt hands a drop only to the widget that took the drag's enter.
  QDragEnterEvent enter(onList, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Window.get(), &enter);
  QDropEvent drop(onList, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Window.get(), &drop);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].first, Control<TListBox>(*Window, "FMCONTENT"));
  EXPECT_EQ(texts[0].second, "Kunde");
  // The record arrives at OnDropOther with the bytes the drag data carried.
  EXPECT_EQ(record, std::string("Tag\0\0\0\0\0", 8));
}

}  // namespace
}  // namespace kv
