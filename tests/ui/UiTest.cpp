// The control kinds, window placement and the busy cursor.

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>
#include <QWidget>

#include "tests/ui/QtTestApp.h"
#include "ui/UBusyCursor.h"
#include "ui/UControls.h"
#include "ui/ULookAndFeel.h"
#include "ui/UMonitors.h"

namespace kv {
namespace {

// Look files key their lines by these class names byte for byte, so each control must report
// exactly its own name. The widgets are deleted with the owner.
TEST(ControlKinds, ReportTheirClassNames) {
  QWidget owner;
  const struct {
    QWidget* Widget;
    const char* ClassName;
  } cases[] = {
      {new TPanel(&owner), "TPanel"},
      {new TFlatPanel(&owner), "TFlatPanel"},
      {new TFlatButton(QStringLiteral("x"), &owner), "TFlatButton"},
      {new TFlatSpeedButton(&owner), "TFlatSpeedButton"},
      {new TListBox(&owner), "TListBox"},
      {new TRichEdit(&owner), "TRichEdit"},
      {new THTMLabel(&owner), "THTMLabel"},
      {new TRichView(&owner), "TRichView"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ClassName);
    EXPECT_STREQ(c.Widget->metaObject()->className(), c.ClassName);
    EXPECT_TRUE(c.Widget->inherits(c.ClassName));
  }
}

TEST(HTMLabel, MapsClassLibraryColourNames) {
  // A quoted value is replaced inside its quotes, and lower-case input still maps.
  EXPECT_EQ(THTMLabel::MapColourNames(QStringLiteral("<font color=\"clred\" font>x")),
            QStringLiteral("<font color=\"#ff0000\" font>x"));
  // An unquoted value and an upper-case attribute name map too. The hex is written in lower case.
  EXPECT_EQ(THTMLabel::MapColourNames(QStringLiteral("<font COLOR=clBlue>x</font>")),
            QStringLiteral("<font COLOR=#0000ff>x</font>"));
  // Names it does not know stay as written; text outside attributes is untouched.
  EXPECT_EQ(THTMLabel::MapColourNames(QStringLiteral("clred <font color=\"clnothing\">")),
            QStringLiteral("clred <font color=\"clnothing\">"));
}

TEST(HTMLabel, ReportsAnchorClicks) {
  THTMLabel label;
  label.SetHTMLText(QStringLiteral("<a href=\"x\">Beispiel</a>"));
  QString clicked;
  label.OnAnchorClick = [&](const QString& href) { clicked = href; };
  // The signal is emitted directly, and OnAnchorClick receives the href unchanged.
  Q_EMIT label.linkActivated(QStringLiteral("x"));
  EXPECT_EQ(clicked, QStringLiteral("x"));
  // The HTML is handed back exactly as it was set.
  EXPECT_EQ(label.HTMLText(), QStringLiteral("<a href=\"x\">Beispiel</a>"));
}

TEST(ListBox, ShowsEntriesWholeWithVisibleLineBreaks) {
  TListBox list;
  list.resize(120, 100);
  // Far wider than the 120-pixel list.
  const QString wide =
      QStringLiteral("topmostSubform[0].Page1[0].Line6cTable[0].#subform[0]=12,50");
  // One value using CR, CR LF and LF as line ends.
  const QString chosen = QStringLiteral("Keuzelijst2[0]=Ipsum\rAmet\r\nElit\nEnde");
  list.SetItems({QStringLiteral("a=1"), wide, chosen});
  list.show();
  // Lets layout run, so the scroll range exists before it is read.
  QCoreApplication::processEvents();

  // Not cut: the widest entry sets a horizontal scroll range.
  EXPECT_TRUE(list.horizontalScrollBar()->isVisible());
  // The range covers the text width minus the viewport, so the whole entry can be scrolled into
  // view.
  EXPECT_GE(list.horizontalScrollBar()->maximum(),
            list.fontMetrics().horizontalAdvance(wide) - list.viewport()->width());
  EXPECT_EQ(list.textElideMode(), Qt::ElideNone);

  // The entries keep their exact text; only what is shown differs.
  EXPECT_EQ(list.Items(), (QStringList{QStringLiteral("a=1"), wide, chosen}));
  EXPECT_EQ(list.item(2)->text(), chosen);
  const QModelIndex index = list.model()->index(2, 0);
  QStyleOptionViewItem option;
  option.initFrom(&list);
  // One text line high, despite three breaks, because the breaks are shown inline.
  EXPECT_EQ(list.itemDelegate()->sizeHint(option, index).height(), 14);
  // Each break becomes " ⏎ ". CR LF counts as one break, so three breaks give three markers.
  EXPECT_EQ(TListBox::DisplayText(chosen),
            QStringLiteral("Keuzelijst2[0]=Ipsum \u23CE Amet \u23CE Elit \u23CE Ende"));

  // The tooltip shows the whole entry, one line per line of its value.
  EXPECT_EQ(TListBox::ToolTipText(chosen),
            QStringLiteral("Keuzelijst2[0]=Ipsum\nAmet\nElit\nEnde"));
  const QRect row = list.visualRect(list.model()->index(1, 0));
  // A tooltip request at the centre of the wide row, with its global position taken from the
  // viewport.
  QHelpEvent help(QEvent::ToolTip, row.center(), list.viewport()->mapToGlobal(row.center()));
  QCoreApplication::sendEvent(list.viewport(), &help);
  EXPECT_TRUE(QToolTip::text().contains(wide)) << QToolTip::text().toStdString();
  // Hidden so the tooltip does not carry over into later tests.
  QToolTip::hideText();
}

TEST(FlatButton, LongCaptionWrapsInTheButtonFont) {
  QWidget owner;
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(12);
  owner.setFont(font);
  // Both captions get the same 121x35 size. Only the long one has to wrap.
  TFlatButton shortCaption(QStringLiteral("Nur übernehmen"), &owner);
  TFlatButton longCaption(QStringLiteral("Übernehmen und Fertig!"), &owner);
  for (TFlatButton* button : {&shortCaption, &longCaption}) {
    button->resize(121, 35);
    // No font is set on the buttons, so they take the owner's 12-pixel Tahoma.
    EXPECT_EQ(button->font(), font);
    // Wrapped at the button's own font, the caption fits the button.
    const QRect area = button->CaptionRect();
    const QRect needed =
        QFontMetrics(button->font())
            .boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, button->text());
    // The wrapped caption's bounding box has to fit inside the caption area.
    EXPECT_TRUE(area.contains(needed)) << button->text().toStdString();
  }
}

TEST(RichEdit, LinesAndText) {
  TRichEdit memo;
  EXPECT_TRUE(memo.Lines().isEmpty());
  EXPECT_EQ(memo.Text(), "");
  memo.AddLine(QStringLiteral("Menge1"));
  memo.AddLine(QStringLiteral("Menge2"));
  EXPECT_EQ(memo.Lines(), (QStringList{QStringLiteral("Menge1"), QStringLiteral("Menge2")}));
  // Text() joins lines with CR LF and ends every line with it, the last one included.
  EXPECT_EQ(memo.Text(), "Menge1\r\nMenge2\r\n");
  // A line the user ended with a break adds no empty line.
  memo.setPlainText(QStringLiteral("a\nb\n"));
  EXPECT_EQ(memo.Text(), "a\r\nb\r\n");
  // A no-break space stays one; a line break typed with Shift+Enter ends a
  // line like Enter.
  memo.setPlainText(QStringLiteral("Preis\u00A0Netto"));
  QTextCursor end(memo.document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString(QChar(QChar::LineSeparator)) + QStringLiteral("Menge"));
  EXPECT_EQ(memo.Lines(),
            (QStringList{QStringLiteral("Preis\u00A0Netto"), QStringLiteral("Menge")}));
  // The no-break space comes out of Text() as the single byte 0xA0.
  EXPECT_EQ(memo.Text(), "Preis\xA0Netto\r\nMenge\r\n");
}

TEST(RichEdit, DroppedTitlesBecomeLinesOfTheirOwn) {
  TRichEdit memo;
  memo.resize(200, 200);
  memo.show();
  // Sends enter and then drop, in the order a real drag delivers them, both to the viewport.
  auto drop = [&memo](const QString& text, QPoint at) {
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo.viewport(), &enter);
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(memo.viewport(), &event);
  };
  // A point on the given line: the centre of the caret rectangle at the start of that block.
  auto lineAt = [&memo](int line) {
    return memo.cursorRect(QTextCursor(memo.document()->findBlockByNumber(line))).center();
  };
  auto lines = [](std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* line : list) result.append(QLatin1String(line));
    return result;
  };
  // Into the empty memo, then below the last line, then onto a line.
  drop(QStringLiteral("Preis3"), QPoint(5, 5));
  EXPECT_EQ(memo.Lines(), lines({"Preis3"}));
  drop(QStringLiteral("Preis4"), QPoint(5, 180));
  EXPECT_EQ(memo.Lines(), lines({"Preis3", "Preis4"}));
  drop(QStringLiteral("Preis1\r\n"), lineAt(0));
  EXPECT_EQ(memo.Lines(), lines({"Preis1", "Preis3", "Preis4"}));
  drop(QStringLiteral("Preis2"), lineAt(1) + QPoint(20, 0));
  EXPECT_EQ(memo.Lines(), lines({"Preis1", "Preis2", "Preis3", "Preis4"}));
  // Each drop is one step back.
  memo.undo();
  EXPECT_EQ(memo.Lines(), lines({"Preis1", "Preis3", "Preis4"}));
}

TEST(RichView, ParagraphsAndWordSelection) {
  TRichView view;
  EXPECT_EQ(view.ParagraphCount(), 0);
  // Leading spaces are kept as part of the paragraph.
  view.AddLines({QStringLiteral("  eins"), QStringLiteral("Art.-Nr. 4711-0815/A")});
  view.AddNL(QStringLiteral("drei"), 0, 0);
  ASSERT_EQ(view.ParagraphCount(), 3);
  EXPECT_EQ(view.ParagraphText(0), QStringLiteral("  eins"));
  EXPECT_EQ(view.ParagraphText(2), QStringLiteral("drei"));

  // The view's own word selection stops at its delimiters and at the line.
  QTextCursor cursor(view.document()->findBlockByNumber(1));
  // Eleven characters into "Art.-Nr. 4711-0815/A" falls between "47" and "11". The selection then
  // stops at the space before and the '-' after.
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 11);  // inside 4711
  view.setTextCursor(cursor);
  view.SelectWordAtCaret();
  EXPECT_EQ(view.SelectedText(), QStringLiteral("4711"));

  // Clear empties the view, so the count falls back to 0.
  view.Clear();
  EXPECT_EQ(view.ParagraphCount(), 0);
  view.AddNL(QStringLiteral("neu"), 0, 0);
  EXPECT_EQ(view.ParagraphCount(), 1);
  EXPECT_EQ(view.ParagraphText(0), QStringLiteral("neu"));
}

TEST(BusyCursor, NoNestingCount) {
  // An End with no Begin is allowed and leaves the default cursor.
  EndBusyCursor();  // without a Begin: just the default cursor
  EXPECT_FALSE(BusyCursorShown());
  BeginBusyCursor();
  BeginBusyCursor();
  EXPECT_TRUE(BusyCursorShown());
  // A single End clears both Begins.
  EndBusyCursor();
  EXPECT_FALSE(BusyCursorShown());
  // No override cursor is left at all, not even one level.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ------------------------------------------------------------ monitors

class TFakeMonitors : public IMonitorList {
 public:
  // Hands back whatever the test sets. An empty optional means there is no active or main form.
  std::vector<TMonitorInfo> List;
  std::optional<QRect> Active, Main;
  std::vector<TMonitorInfo> Monitors() const override { return List; }
  std::optional<QRect> ActiveFormBounds() const override { return Active; }
  std::optional<QRect> MainFormBounds() const override { return Main; }
};

// Two monitors side by side, each with a task bar at its bottom.
std::unique_ptr<TFakeMonitors> TwoMonitors() {
  auto fake = std::make_unique<TFakeMonitors>();
  // Each entry is the monitor's bounds, then its work area. The task bar takes 40 pixels on both
  // (1080 - 1040, 1024 - 984).
  fake->List = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)}};
  return fake;
}

class Monitors : public ::testing::Test {
 protected:
  // -1 is "no request" in the cases below, so no later test inherits a chosen monitor.
  void TearDown() override { SetMonitorNumber(-1); }
};

TEST_F(Monitors, ChooseMonitor) {
  const QRect onSecond(2000, 100, 800, 800);
  // Less than half its height on any monitor; its centre is nearest the second.
  const QRect overhanging(1930, 900, 800, 400);
  // Per these cases, a request in range beats any form. A negative request, 256, or one past the
  // last monitor gives 0. The nearest-centre rule applies only to the active form.
  const struct {
    const char* Name;
    int Monitors;
    int Requested;
    std::optional<QRect> Active, Main;
    int Expected;
  } cases[] = {
      {"no request, no form", 2, -1, {}, {}, 0},
      {"request 1 of two", 2, 1, {}, {}, 1},
      {"request 1 of one", 1, 1, {}, {}, 0},
      {"negative request", 2, -5, {}, {}, 0},
      {"request beyond 255", 2, 256, {}, {}, 0},
      {"request wins over the active form", 2, 0, onSecond, {}, 0},
      {"active form mostly on the second", 2, -1, onSecond, {}, 1},
      {"main form mostly on the second", 2, -1, {}, onSecond, 1},
      {"active form overhanging: the monitor nearest to its centre", 2, -1, overhanging, {}, 1},
      {"main form overhanging, none active: monitor 0", 2, -1, {}, overhanging, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto fake = TwoMonitors();
    // Resizing to 1 drops the second monitor, so "request 1 of one" falls back to 0.
    fake->List.resize(static_cast<size_t>(c.Monitors));
    fake->Active = c.Active;
    fake->Main = c.Main;
    // A new seam each iteration, so each case sees only its own fake.
    TScopedMonitorList seam(std::move(fake));
    SetMonitorNumber(c.Requested);
    EXPECT_EQ(ChooseMonitor(), c.Expected);
  }
}

TEST_F(Monitors, CentresOnTheChosenWorkAreaOnce) {
  TScopedMonitorList seam(TwoMonitors());
  SetMonitorNumber(1);
  QWidget form;
  form.resize(750, 800);
  form.setProperty("Position", QStringLiteral("poScreenCenter"));
  PlaceFormOnMonitor(form, false);
  // Centred on the second work area: x = 1920 + 1280/2 - 750/2, and y = 984/2 - 800/2.
  EXPECT_EQ(form.pos(), QPoint(1920 + 640 - 375, 492 - 400));
  // Position switches to poDesigned, which is why the second placement below leaves the form where
  // it is.
  EXPECT_EQ(form.property("Position").toString(), QStringLiteral("poDesigned"));
  EXPECT_EQ(WorkAreaOf(form), QRect(1920, 0, 1280, 984));

  // Not centred again: the position setting is no longer the centre.
  SetMonitorNumber(0);
  PlaceFormOnMonitor(form, false);
  EXPECT_EQ(form.pos(), QPoint(1920 + 640 - 375, 492 - 400));
}

TEST_F(Monitors, LeavesBorderlessAndUncentredFormsAlone) {
  TScopedMonitorList seam(TwoMonitors());
  QWidget borderless(nullptr, Qt::FramelessWindowHint);
  borderless.setProperty("Position", QStringLiteral("poScreenCenter"));
  borderless.move(10, 20);
  PlaceFormOnMonitor(borderless, false);
  EXPECT_EQ(borderless.pos(), QPoint(10, 20));
  // A frameless form moves only when the second argument is true.
  PlaceFormOnMonitor(borderless, true);
  EXPECT_NE(borderless.pos(), QPoint(10, 20));

  // With no Position property, the form is left where it was placed.
  QWidget designed;
  designed.move(10, 20);
  PlaceFormOnMonitor(designed, false);
  EXPECT_EQ(designed.pos(), QPoint(10, 20));
}

TEST_F(Monitors, SmallWorkAreaShrinksWithinTheMinimumSize) {
  auto fake = std::make_unique<TFakeMonitors>();
  fake->List = {{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 728)}};
  TScopedMonitorList seam(std::move(fake));
  QWidget form;
  form.setMinimumSize(750, 750);
  form.resize(1100, 900);
  form.setProperty("Position", QStringLiteral("poScreenCenter"));
  // The work area is 1024x728. The 1100x900 form and its 750x750 minimum both have to yield.
  SetUpLookAndFeel(form, true);
  // The minimum yields to the work area with room for a title bar, and the
  // frame stays inside it: nothing above or left of the screen.
  EXPECT_EQ(form.size(), QSize(1024, 728 - UnshownTitleBarHeight));
  // The minimum width of 750 still fits and stays. Only the height gives way.
  EXPECT_EQ(form.minimumSize(), QSize(750, 728 - UnshownTitleBarHeight));
  EXPECT_EQ(form.pos(), QPoint(0, 0));

  // A larger work area gives the designed minimum back.
  auto large = std::make_unique<TFakeMonitors>();
  large->List = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
  TScopedMonitorList wide(std::move(large));
  // Under a 1920x1040 work area the designed 750x750 minimum comes back, so it was remembered.
  FitFormToWorkArea(form);
  EXPECT_EQ(form.minimumSize(), QSize(750, 750));
}

TEST_F(Monitors, WorkAreaOfTheNearestMonitor) {
  TScopedMonitorList seam(TwoMonitors());
  QWidget form;
  form.resize(100, 100);
  // x 3300 lies beyond the second monitor's right edge at 3200, so that monitor is the nearest.
  form.move(3300, 50);  // right of both monitors
  EXPECT_EQ(WorkAreaOf(form), QRect(1920, 0, 1280, 984));
  // Above and left of everything, the first monitor is the nearest.
  form.move(-500, -500);
  EXPECT_EQ(WorkAreaOf(form), QRect(0, 0, 1920, 1040));
}

}  // namespace
}  // namespace kv
