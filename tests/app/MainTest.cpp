// The main window: start check, command line, load cycle, drops, the panel,
// token picking, the stay-on-top timer and placement.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdio>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include "app/UCommandLine.h"
#include "app/UMain.h"
#include "app/UPreview.h"
#include "pdf/IPdfEngine.h"
#include "tests/ScriptedEngine.h"
#include "tests/ui/QtTestApp.h"
#include "ui/UBusyCursor.h"
#include "ui/UColorNames.h"
#include "ui/UControls.h"
#include "ui/ULookAndFeel.h"
#include "ui/ULookScale.h"
#include "ui/UMonitors.h"
#include "ui/UQtText.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace kv {
namespace {

// A control of the window, found by its name as the look files find it.
template <class T>
T* Control(QObject& window, const char* name) {
  // Searches all descendants by objectName. A missing control records a non-fatal failure naming
  // it and still returns nullptr to the caller.
  T* control = window.findChild<T*>(QLatin1String(name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

using test::RunPostedEvents;

// The sample form in the source tree. Tests that load it without UseFakeEngine go through the real
// PDF engine.
const std::string SampleForm = KV_SOURCE_DIR "/samples/bestellformular.pdf";

// ------------------------------------------------------------ command line

TEST(CommandLine, EditState) {
  // One row per command line: Name for the trace, the parameters, the value ReadEditState should
  // give, and whether that value is accepted. Example: "258" reads as 258 & 0xFF = 2 and is
  // accepted, "3" reads as 3 but is refused, and a value beyond 32 bits reads as 0.
  const struct {
    const char* Name;
    TParams Params;
    int Expected;
    bool Accepted;
  } cases[] = {
      {"2", {"2"}, 2, true},
      {"6", {"6"}, 6, true},
      {"258: low 8 bits", {"258"}, 2, true},
      {"0", {"0"}, 0, false},
      {"missing", {}, 0, false},
      {"abc", {"abc"}, 0, false},
      {"2x", {"2x"}, 0, false},
      {"3", {"3"}, 3, false},
      {"beyond 32 bits", {"4294967298"}, 0, false},
  };
  // Acceptance is checked on the value read, so it depends only on the number and not on the raw
  // parameter text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ReadEditState(c.Params), c.Expected);
    EXPECT_EQ(EditStateAccepted(ReadEditState(c.Params)), c.Accepted);
  }
}

TEST(CommandLine, PdfPath) {
  // Parameter 4 carries the PDF path. A "<br>" separator in either case, or a line break, ends it
  // after the first path. A leading separator leaves an empty path, and surrounding blanks are
  // kept as they are.
  const struct {
    const char* Name;
    std::string Param4;
    std::string Expected;
  } cases[] = {
      {"plain", "/tmp/a.pdf", "/tmp/a.pdf"},
      {"two paths", "/tmp/a.pdf<br>/tmp/b.pdf", "/tmp/a.pdf"},
      {"upper-case separator", "/tmp/a.pdf<BR>/tmp/b.pdf", "/tmp/a.pdf"},
      {"leading separator", "<br>/tmp/a.pdf", ""},
      {"blanks kept", " /tmp/a.pdf ", " /tmp/a.pdf "},
      {"line break", "/tmp/a.pdf\n/tmp/b.pdf", "/tmp/a.pdf"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The three parameters before the path are filler; only the fourth one is read here.
    EXPECT_EQ(ReadPdfPath({"2", "x", "x", c.Param4}), c.Expected);
  }
  // With fewer than four parameters the path is empty rather than an error.
  EXPECT_EQ(ReadPdfPath({"2"}), "");
}

TEST(CommandLine, MonitorNumber) {
  // Parameter 8 is the monitor number. Text that is no number, or a missing parameter, gives -1,
  // and a negative number such as -5 passes through unchanged.
  EXPECT_EQ(ReadMonitorNumber({"2", "", "", "", "", "", "", "1"}), 1);
  EXPECT_EQ(ReadMonitorNumber({"2", "", "", "", "", "", "", "abc"}), -1);
  EXPECT_EQ(ReadMonitorNumber({"2", "", "", "", "", "", "", "-5"}), -5);
  EXPECT_EQ(ReadMonitorNumber({"2"}), -1);
}

// ------------------------------------------------------------ the window

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake list is moved into the scoped seam, which owns it. Monitors keeps a raw pointer so
    // that tests can add monitors, valid as long as MonitorSeam lives.
    auto monitors = std::make_unique<TFakeMonitorList>();
    Monitors = monitors.get();
    MonitorSeam = std::make_unique<TScopedMonitorList>(std::move(monitors));
    ASSERT_TRUE(Folder.isValid());
  }
  void TearDown() override {
    // The window goes first, while the monitor seam it may use still exists. The monitor number is
    // then set back to -1, the value used when there is no parameter 8.
    Window.reset();
    SetMonitorNumber(-1);
  }

  struct TFakeMonitorList : IMonitorList {
    // One 1920×1080 monitor whose work area is 40 pixels shorter. Neither form-bounds query
    // returns anything, so placement can only go by this list.
    std::vector<TMonitorInfo> List{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
    std::vector<TMonitorInfo> Monitors() const override { return List; }
    std::optional<QRect> ActiveFormBounds() const override { return std::nullopt; }
    std::optional<QRect> MainFormBounds() const override { return std::nullopt; }
  };

  TMainServices Services() {
    // Services are read when TMain is constructed. Flags such as UseFakeEngine therefore have to
    // be set before Start.
    TMainServices services = TMainServices::Defaults();
    // The real engine, but no question to a Korvesta the test does not run.
    services.MakeParser = [] { return std::make_unique<TPDFParser>(); };
    // The fake path replaces the whole parser. Its engine factory runs at each load, so the engine
    // sees EngineText, EngineFields and EngineFiles as they are at that moment.
    if (UseFakeEngine) {
      services.MakeParser = [this] {
        auto parser = std::make_unique<TPDFParser>([this]() -> std::unique_ptr<IPdfEngine> {
          // A set page text and form, recording the cursor while it reads.
          Script = {};
          Script.SetPageText(EngineText);
          Script.Fields = EngineFields;
          Script.Embedded = EngineFiles;
          Script.OnOpen = [this] { BusyWhileReading = BusyCursorShown(); };
          return std::make_unique<test::TScriptedEngine>(Script);
        });
        // When the parser is to ask the host for the folder, the preset folder is cleared, so that
        // only the DBPATH answer can lead to stored assignments.
        parser->AssignmentFolder = AskHostForFolder ? std::string() : AssignmentFolder;
        parser->AskHostForFolder = AskHostForFolder;
        // Fake host settings: DBPATH answers with HostDataFolder, TAXH answers "19" (the tax rate
        // shown in previews), and any other name gets an empty string.
        parser->Host.ReadSetting = [this](const std::string& name) {
          if (name == "DBPATH") return HostDataFolder;
          if (name != "TAXH") return std::string();
          // The delay sleeps on whatever thread asks. BusyWhileAsked records whether the busy
          // cursor was already up at that moment.
          if (TaxAnswerDelayMs > 0) {
            BusyWhileAsked = BusyCursorShown();
            std::this_thread::sleep_for(std::chrono::milliseconds(TaxAnswerDelayMs));
          }
          return std::string("19");
        };
        // Records each write in order. Index 16 carries the document path and index 11 the JSON of
        // the order lines; a transfer is therefore two entries in Sent.
        parser->Host.Write = [this](const std::string& data, int32_t index, const std::string&) {
          Sent.push_back({index, data});
          BusyWhileSending = BusyCursorShown();
          // During the path write, a close is queued to the window and the thread sleeps 200 ms.
          // The test then checks that the window is still shown while the send is unfinished.
          if (CloseWhileSending && index == 16) {
            // The user closes the window while the order lines are on their way.
            QMetaObject::invokeMethod(Window.get(), &QWidget::close, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            VisibleWhileSending = Window->isVisible();
          }
          // Only the write of the lines gets the scripted Delivery. A default TDeliveryResult
          // counts as delivered, which is why Delivery = {} means success in the tests.
          return index == 11 ? Delivery : TDeliveryResult{};
        };
        return parser;
      };
    }
    services.SetClipboardText = [this](const QString& text) {
      // With ClipboardFails set, the clipboard step throws as the real service might, so the
      // load's later steps can be checked for being skipped.
      if (ClipboardFails)
        throw EKVError(
            "Zwischenablage kann nicht ge\xF6"
            "ffnet werden");
      Clipboard = text;
      ++ClipboardWrites;
    };
    // Message and error boxes are collected instead of shown, so the tests can compare their
    // texts.
    services.ShowMessage = [this](QWidget*, const QString& text) { Messages.append(text); };
    services.ShowError = [this](QWidget*, const QString& text) { Errors.append(text); };
    services.Ask = [this](QWidget*, const QString& text, QMessageBox::StandardButtons buttons,
                          QMessageBox::StandardButton defaultButton, const QString& yesText,
                          const QString& noText) {
      // Records the question and its button labels, joined with "|", where "Ja" and "Nein" stand
      // in for empty custom texts. Answers are taken first-in-first-out. Once they run out, the
      // box's default button is returned, so a test without Answers gets the default behaviour.
      Questions.append(text);
      QStringList names{yesText.isEmpty() ? QStringLiteral("Ja") : yesText};
      if (buttons.testFlag(QMessageBox::No))
        names.append(noText.isEmpty() ? QStringLiteral("Nein") : noText);
      if (buttons.testFlag(QMessageBox::Cancel)) names.append(QStringLiteral("Abbrechen"));
      QuestionButtons.append(names.join(QLatin1Char('|')));
      return Answers.isEmpty() ? defaultButton : Answers.takeFirst();
    };
    services.BringToTop = [this](QWidget*) { ++RaisedToTop; };
    // Captures the preview table row by row, with cells joined by "|". A cell on the flag colour
    // gets " [rot: <tooltip>]" appended, so a test can see both the shown text and the reason.
    services.ShowPreview = [this](QWidget*, TPreviewForm& form) {
      PreviewCells.clear();
      for (int r = 0; r < form.Grid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < form.Grid->columnCount(); ++c) {
          const QTableWidgetItem* item = form.Grid->item(r, c);
          QString cell = item->text();
          if (item->background().color() == TPreviewForm::FlagColor())
            cell += QStringLiteral(" [rot: ") + item->toolTip() + QStringLiteral("]");
          row.append(cell);
        }
        PreviewCells.append(row.join(QLatin1Char('|')));
      }
      PreviewSummary = form.Summary->HTMLText();
    };
    return services;
  }

  // Starts the window as Korvesta would and lets the posted events run.
  TMain& Start(TParams params) {
    // The constructor only posts the start check and the load. RunPostedEvents runs them, so Start
    // returns with the document loaded. A second Start builds the new window before the old one is
    // released.
    Window = std::make_unique<TMain>(std::move(params), Services());
    Window->show();
    RunPostedEvents();
    return *Window;
  }

  std::string WriteFile(const char* name, const QByteArray& bytes) {
    // The path is returned in the process code page, as the window's parameters expect it. The
    // QFile is flushed and closed when it goes out of scope at the return.
    QFile file(Folder.filePath(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QStringToAnsi(file.fileName());
  }

  // URLs are set only when given and text only when not null. Drop({}, text) is therefore a
  // text-only drop that the window leaves to the view. Enter is sent before the drop, because the
  // drop needs an accepted enter first.
  void Drop(const QList<QUrl>& urls, const QString& text = {}) {
    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    if (!text.isNull()) data.setText(text);
    const QPoint at = Control<TRichView>(*Window, "RV")->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Control<TRichView>(*Window, "RV")->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Control<TRichView>(*Window, "RV")->viewport(), &drop);
    RunPostedEvents();
  }

  QStringList ShownLines() const {
    QStringList lines;
    // One entry per paragraph of the view. The load leaves out blank lines, so this is what the
    // user sees and not the clipboard text.
    for (int i = 0; i < Control<TRichView>(*Window, "RV")->ParagraphCount(); ++i) {
      lines.append(Control<TRichView>(*Window, "RV")->ParagraphText(i));
    }
    return lines;
  }

  QTemporaryDir Folder;
  TFakeMonitorList* Monitors = nullptr;
  std::unique_ptr<TScopedMonitorList> MonitorSeam;
  std::unique_ptr<TMain> Window;

  // Must be set before Start, since Services() copies the choice into the parser factory.
  bool UseFakeEngine = false;
  std::string AssignmentFolder;                       // of the fake engine's parser
  std::vector<std::pair<int32_t, std::string>> Sent;  // what it sent to Korvesta
  TDeliveryResult Delivery;                           // how the document's hand-over ends
  bool CloseWhileSending = false;
  bool VisibleWhileSending = false;
  bool AskHostForFolder = false;               // the parser asks "DBPATH" itself
  std::string HostDataFolder;                  // Korvesta's answer to it
  QStringList Questions;                       // the question boxes shown
  QStringList QuestionButtons;                 // their buttons, "|" between
  QList<QMessageBox::StandardButton> Answers;  // given in turn, else the default
  bool BusyWhileSending = false;
  std::u16string EngineText;
  // The scripted engine holds a reference to this, so it lives in the fixture and outlasts every
  // engine of a test.
  test::TScript Script;
  std::vector<std::pair<std::u16string, std::u16string>> EngineFields;
  std::vector<TPdfEmbeddedFile> EngineFiles;
  bool BusyWhileReading = false;
  int TaxAnswerDelayMs = 0;     // Korvesta's "TAXH" answer comes this late
  bool BusyWhileAsked = false;  // the busy cursor showed while it was awaited

  bool ClipboardFails = false;
  QString Clipboard = QStringLiteral("(untouched)");
  int ClipboardWrites = 0;
  QStringList Messages, Errors;
  QStringList PreviewCells;  // per row "Menge|Text|Preis|Steuersatz"
  QString PreviewSummary;
  int RaisedToTop = 0;
};

// Sizes and positions are checked in pixels against the designed layout. The window has no
// minimize or maximize button, only a close button.
TEST_F(MainWindow, LayoutAsDesigned) {
  TMain& w = Start({"2"});
  EXPECT_EQ(w.windowTitle(), QStringLiteral("PDF Konverter"));
  EXPECT_STREQ(w.metaObject()->className(), "TMain");
  EXPECT_EQ(w.minimumSize(), QSize(750, 800));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(Control<TPanel>(w, "Panel1")->height(), 53);
  EXPECT_EQ(Control<TPanel>(w, "Panel4")->width(), 285);
  EXPECT_EQ(Control<TFlatButton>(w, "FFBAPPLAY")->geometry(), QRect(15, 6, 121, 35));
  EXPECT_EQ(Control<TFlatButton>(w, "FFBAPPLAY")->text(), QStringLiteral("Nur übernehmen"));
  EXPECT_EQ(Control<TFlatButton>(w, "FFBAPPLAYCLOSE")->geometry(), QRect(147, 6, 121, 35));
  EXPECT_EQ(Control<TFlatButton>(w, "FFBAPPLAYCLOSE")->text(),
            QStringLiteral("Übernehmen und Fertig!"));
  EXPECT_EQ(Control<TListBox>(w, "FMCONTENT")->geometry(), QRect(8, 69, 285, 373));
  EXPECT_EQ(Control<TListBox>(w, "FMCONTENT")->ItemHeight(), 14);
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->geometry(), QRect(304, 86, 113, 305));
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->geometry(), QRect(428, 86, 113, 305));
  EXPECT_EQ(Control<TRichEdit>(w, "FMPRICE")->geometry(), QRect(552, 86, 113, 305));
  EXPECT_EQ(Control<TFlatButton>(w, "btnOk")->geometry(), QRect(564, 405, 97, 30));
  EXPECT_EQ(Control<TFlatButton>(w, "btnOk")->text(), QStringLiteral("Anwenden"));
  EXPECT_EQ(Control<THTMLabel>(w, "lblText")->text(), QStringLiteral("Menge"));
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel3")->text(), QStringLiteral("Text"));
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel4")->text(), QStringLiteral("Preis"));
  EXPECT_EQ(Control<TFlatPanel>(w, "FlatPanel1")->height(), 451);
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel2")->HTMLText(), TMain::InstructionsText());
  EXPECT_EQ(Control<QTimer>(w, "TimerForeGround")->interval(), 100);
  EXPECT_TRUE(QFontInfo(Control<TRichView>(w, "RV")->font()).fixedPitch());
  // The view fills what the strip leaves below the top bar.
  EXPECT_EQ(Control<TRichView>(w, "RV")->geometry().top(),
            Control<TFlatPanel>(w, "FlatPanel2")->geometry().bottom() + 1);
  // The view ends on the last row of Panel2, so it fills the rest of that panel.
  EXPECT_EQ(Control<TRichView>(w, "RV")->geometry().bottom(),
            Control<TPanel>(w, "Panel2")->height() - 1);
}

// Each case starts a fresh window with the sample path. Messages and ClipboardWrites are cleared
// per case because the fixture's records are shared across the loop.
TEST_F(MainWindow, StartCheck) {
  const struct {
    const char* Name;
    TParams Params;
    bool Accepted;
  } cases[] = {
      {"2", {"2", "x", "x", SampleForm}, true},
      {"6", {"6", "x", "x", SampleForm}, true},
      {"258", {"258", "x", "x", SampleForm}, true},
      {"0", {"0", "x", "x", SampleForm}, false},
      {"missing", {}, false},
      {"abc", {"abc", "x", "x", SampleForm}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Messages.clear();
    ClipboardWrites = 0;
    TMain& w = Start(c.Params);
    if (c.Accepted) {
      EXPECT_TRUE(Messages.isEmpty());
      EXPECT_FALSE(w.Closing);
      EXPECT_TRUE(w.isVisible());
      EXPECT_TRUE(Control<QTimer>(w, "TimerForeGround")->isActive());
      EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel1")->HTMLText(), AnsiToQString(SampleForm));
      EXPECT_GT(Control<TRichView>(w, "RV")->ParagraphCount(), 10);
    } else {
      // A refused edit state shows the refusal message, closes the window, never starts the timer
      // and never touches the clipboard. The path label keeps its initial "PDF laden....", because
      // no load ran.
      EXPECT_EQ(Messages, QStringList{QStringLiteral("Auftrag muss auf \"Bearbeiten\" stehen!")});
      EXPECT_TRUE(w.Closing);
      EXPECT_FALSE(w.isVisible());  // closed after the box
      EXPECT_FALSE(Control<QTimer>(w, "TimerForeGround")->isActive());
      EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel1")->HTMLText(), QStringLiteral("PDF laden...."));
      EXPECT_EQ(ClipboardWrites, 0);
    }
  }
}

// Built without Start to show that the start is two separate posted events. WM_STARTCHECK alone
// starts the timer and takes the path, and only WM_LOADPDF fills the view.
TEST_F(MainWindow, StartRunsFromTheEventLoop) {
  // Creation only posts the start check; the load follows as a posted event too.
  Window = std::make_unique<TMain>(TParams{"2", "x", "x", SampleForm}, Services());
  EXPECT_EQ(Control<THTMLabel>(*Window, "HTMLabel1")->HTMLText(), QStringLiteral("PDF laden...."));
  EXPECT_FALSE(Control<QTimer>(*Window, "TimerForeGround")->isActive());
  Window->show();
  QCoreApplication::sendPostedEvents(Window.get(), WM_STARTCHECK);
  EXPECT_TRUE(Control<QTimer>(*Window, "TimerForeGround")->isActive());
  EXPECT_EQ(Window->PdfPath, SampleForm);
  EXPECT_EQ(Control<TRichView>(*Window, "RV")->ParagraphCount(), 0);  // the load is still waiting
  QCoreApplication::sendPostedEvents(Window.get(), WM_LOADPDF);
  EXPECT_GT(Control<TRichView>(*Window, "RV")->ParagraphCount(), 10);
}

TEST_F(MainWindow, LoadCycleShowsTextAndFillsClipboard) {
  // The file holds only a PDF header; the fake engine answers in its place. The text has CR LF
  // breaks, a line of blanks and an empty line.
  UseFakeEngine = true;
  EngineText = u"Kopf\r\n   eingerückt 4711-0815/A\r\n   \r\n\r\nEnde 1.250,00\r\n";
  EngineFields = {{u"Menge1", u"100"}, {u"Artikel1", u"4711-0815/A"}};
  const std::string path = WriteFile("a.pdf", "%PDF-1.4");
  TMain& w = Start({"2", "x", "x", path});

  // Every line, each with CR LF, beginning with the empty line before page 1;
  // the line of blanks is part of it.
  EXPECT_EQ(
      Clipboard,
      QStringLiteral("\r\nKopf\r\n   eingerückt 4711-0815/A\r\n   \r\n\r\nEnde 1.250,00\r\n"));
  // Shown: the non-blank lines, their leading blanks kept.
  EXPECT_EQ(ShownLines(),
            (QStringList{QStringLiteral("Kopf"), QStringLiteral("   eingerückt 4711-0815/A"),
                         QStringLiteral("Ende 1.250,00")}));
  EXPECT_FALSE(Control<TRichView>(w, "RV")->textCursor().hasSelection());
  // The panel lists the form's fields as "title=value" in the engine's order.
  EXPECT_EQ(Control<TListBox>(w, "FMCONTENT")->Items(),
            (QStringList{QStringLiteral("Menge1=100"), QStringLiteral("Artikel1=4711-0815/A")}));
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel1")->HTMLText(), AnsiToQString(path));
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), TMain::PlainStripText());
  // The strip after the load: shown, 1.2 times its label's height.
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel2")->isVisible());
  EXPECT_FALSE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  EXPECT_EQ(Control<TFlatPanel>(w, "FlatPanel2")->height(),
            TMain::StripHeightFor(Control<THTMLabel>(w, "HTMLabel6")->MeasuredHeight()));
  // The strip is 1.2 times its label's measured height. For 34 pixels that is 40.8, and the
  // expected height is 41.
  EXPECT_EQ(TMain::StripHeightFor(34), 41);
  // Busy while reading, back to normal after it; the timer runs again.
  EXPECT_TRUE(BusyWhileReading);
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_TRUE(Control<QTimer>(w, "TimerForeGround")->isActive());
  EXPECT_TRUE(Errors.isEmpty());
}

// A page text longer than the view takes (a staircase of glyphs gives
// gigabytes) is shown up to the view's bound with a line that says so; the
// clipboard gets all of it, and the window's copies count with the parser's.
TEST_F(MainWindow, ViewEndsAtItsBoundTheClipboardHasAll) {
  UseFakeEngine = true;
  // Fifty lines of 99 characters each. With the 1000-character bound, ten lines (990 characters)
  // fit and an eleventh would make 1089, so the view shows ten lines and then the cut notice.
  for (int line = 0; line < 50; ++line) EngineText += std::u16string(99, u'x') + u"\r\n";
  const std::string path = WriteFile("a.pdf", "%PDF-1.4");
  Window = std::make_unique<TMain>(TParams{"2", "x", "x", path}, Services());
  // Set before show, because the load runs from the posted events that show starts.
  Window->ViewCharacterLimit = 1000;
  Window->show();
  RunPostedEvents();
  const QStringList shown = ShownLines();
  // Ten whole lines fit the bound; the eleventh would pass it.
  ASSERT_EQ(shown.size(), 11);
  EXPECT_EQ(shown.back(), TMain::ViewCutText());
  // All 50 × 99 = 4950 characters reach the clipboard, although the view stops early.
  EXPECT_EQ(Clipboard.count(QLatin1Char('x')), 50 * 99);
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(MainWindow, RealSampleThroughTheRealClipboard) {
  TMainServices services = Services();
  // Puts back the real clipboard service, so this test checks the text that really lands on the
  // system clipboard.
  services.SetClipboardText = TMainServices::Defaults().SetClipboardText;
  Window = std::make_unique<TMain>(TParams{"2", "x", "x", SampleForm}, services);
  Window->show();
  RunPostedEvents();
  TMain& w = *Window;

  const QString clipboard = QGuiApplication::clipboard()->text();
  // The clipboard holds the parser's text lines exactly, converted from the code page, starting
  // with the empty line before page 1.
  EXPECT_EQ(clipboard, AnsiToQString(w.Session().Parser().TextLines.Text()));
  EXPECT_TRUE(clipboard.startsWith(QStringLiteral("\r\n")));
  EXPECT_TRUE(clipboard.contains(QStringLiteral("4711-0815/A")));
  const QStringList shown = ShownLines();
  // The sample's header line may be a paragraph of its own or the start of the first one; both
  // layouts are accepted.
  EXPECT_TRUE(shown.contains(QStringLiteral("Musterfirma Bürobedarf GmbH"), Qt::CaseSensitive) ||
              shown.first().startsWith(QStringLiteral("Musterfirma Bürobedarf GmbH")));
  bool indentedRow = false;
  for (const QString& line : shown) {
    EXPECT_FALSE(line.trimmed().isEmpty());
    // A table row keeps its indent in the view: two blanks, the position "1", and the article
    // number further on.
    if (line.startsWith(QStringLiteral("  1 ")) && line.contains(QStringLiteral("4711-0815/A")))
      indentedRow = true;
  }
  EXPECT_TRUE(indentedRow);
  // The page text's table names the columns while the form has no
  // assignment: its header's tokens come first, then the form's fields.
  const QStringList fields = Control<TListBox>(w, "FMCONTENT")->Items();
  // Five tokens of the table header come before the form's 15 fields, and the text column is
  // prefilled with the detected "Bezeichnung".
  EXPECT_EQ(fields.size(), 5 + 15);
  EXPECT_EQ(fields.mid(0, 5), (QStringList{QStringLiteral("Pos"), QStringLiteral("Art.-Nr."),
                                           QStringLiteral("Bezeichnung"), QStringLiteral("Menge"),
                                           QStringLiteral("Preis")}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), QStringList{QStringLiteral("Bezeichnung")});
  EXPECT_TRUE(fields.contains(QStringLiteral("Menge1=100")));
  EXPECT_TRUE(fields.contains(QStringLiteral("Artikel1=4711-0815/A")));
  EXPECT_TRUE(fields.contains(QStringLiteral("Preis5=89,00")));
}

// A folder and a path that does not exist are both dropped while the panel is open. The label
// shows the path and the view is emptied, but the panel list and the clipboard keep the last load.
// The panel is closed and the strip shown again, without an error box.
TEST_F(MainWindow, FolderOrMissingFileKeepsThePanelContent) {
  TMain& w = Start({"2", "x", "x", SampleForm});
  ASSERT_EQ(Control<TListBox>(w, "FMCONTENT")->count(),
            5 + 15);  // the table's tokens, the form's fields
  const QString clipboard = Clipboard;
  const std::string folder = QStringToAnsi(Folder.path());
  for (const std::string& path : {folder, folder + "/fehlt.pdf"}) {
    SCOPED_TRACE(path);
    w.HTMLabel6AnchorClick();  // the panel is open when the file comes
    Drop({QUrl::fromLocalFile(AnsiToQString(path))});
    EXPECT_EQ(Control<TRichView>(w, "RV")->ParagraphCount(), 0);
    EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel1")->HTMLText(), AnsiToQString(path));
    EXPECT_EQ(Control<TListBox>(w, "FMCONTENT")->count(), 5 + 15);
    EXPECT_EQ(Clipboard, clipboard);
    EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel2")->isVisible());
    EXPECT_FALSE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
    EXPECT_TRUE(Errors.isEmpty());
  }
}

// A file that exists but cannot be read says why in the view's place; the
// clipboard gets the empty text.
TEST_F(MainWindow, UnreadableFileSaysWhyInTheViewOnly) {
  // Each case starts a fresh window over a file that exists but is no readable PDF. The clipboard
  // is reset so that the empty string written by the load can be told apart from no write at all.
  const struct {
    const char* Name;
    QByteArray Bytes;
    QString Shown;
  } cases[] = {
      {"notiz.pdf", "nur Text, kein PDF\n",
       QStringLiteral("Die Datei ist keine PDF-Datei und kann nicht gelesen werden.")},
      {"kaputt.pdf", "%PDF-1.7\n1 0 obj\n<< /Type /Catalog\n",
       QStringLiteral("Die PDF-Datei ist beschädigt und kann nicht gelesen werden.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Clipboard = QStringLiteral("(untouched)");
    TMain& w = Start({"2", "x", "x", WriteFile(c.Name, c.Bytes)});
    EXPECT_EQ(ShownLines(), QStringList{c.Shown});
    EXPECT_EQ(Clipboard, QString());
    EXPECT_TRUE(w.Session().Parser().TextLines.Strings.empty());
    EXPECT_EQ(Control<TListBox>(w, "FMCONTENT")->count(), 0);
    EXPECT_TRUE(Errors.isEmpty());
  }
}

// The load runs while the window keeps its event loop: Escape stops it with
// the pages read shown and a message; input other than Escape and a drop
// are ignored meanwhile; closing the window stops the load and closes.
TEST_F(MainWindow, LoadCanBeCancelledAndClosed) {
  // The slow fixture has 40 pages. The timer fires 700 ms into the load, which only happens
  // because the load keeps the event loop running. A key press and a drop come first and are
  // ignored, and then Escape cancels.
  const std::string slow = KV_PARSER_FIXTURES "/slow.pdf";
  bool busy = false;
  QTimer::singleShot(700, [this, &busy] {
    busy = BusyCursorShown();
    QTest::keyClick(Window.get(), Qt::Key_A);
    Drop({QUrl::fromLocalFile(QString::fromStdString(SampleForm))});
    QTest::keyClick(Window.get(), Qt::Key_Escape);
  });
  TMain& w = Start({"2", "x", "x", slow});
  EXPECT_TRUE(busy);
  // A cancel is no error and brings no box: before the first page the view
  // says it, after one the strip.
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_TRUE(Messages.isEmpty());
  int page = 0;
  const QString strip = Control<THTMLabel>(w, "HTMLabel6")->HTMLText();
  // Where the cancel lands depends on timing. Before the first page, the view says so; after some
  // pages, the strip names the last page read out of 40.
  if (!strip.startsWith(QStringLiteral("Das Laden wurde nach Seite"))) {
    EXPECT_EQ(ShownLines(),
              QStringList{QStringLiteral(
                  "Das Laden wurde abgebrochen, bevor die erste Seite gelesen war.")});
  } else {
    EXPECT_EQ(std::sscanf(strip.toUtf8().constData(),
                          "Das Laden wurde nach Seite %d von 40 abgebrochen.", &page),
              1)
        << strip.toStdString();
    EXPECT_GT(page, 0);
    EXPECT_LT(page, 40);
  }
  EXPECT_EQ(w.PdfPath, slow);  // the drop was not taken
  // The pages read so far still reach the clipboard, in one write, and the cancel notice is not
  // part of that text.
  EXPECT_EQ(ClipboardWrites, 1);
  EXPECT_FALSE(Clipboard.contains(QStringLiteral("abgebrochen")));
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_TRUE(Control<QTimer>(w, "TimerForeGround")->isActive());

  // Closing during a load.
  Errors.clear();
  // The same window loads the slow file again and is closed 700 ms in. The load must stop, and the
  // queue must drain within 10 seconds, with the parser's TextStopped set.
  QTimer::singleShot(700, [this] { Window->close(); });
  w.PdfPath = slow;
  QCoreApplication::postEvent(&w, new QEvent(WM_LOADPDF));
  QElapsedTimer clock;
  clock.start();
  RunPostedEvents();
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_TRUE(w.Session().Parser().TextStopped);
}

TEST_F(MainWindow, FailingStepShowsErrorAndClosingStepsRun) {
  // Started without a path, so nothing loads until the test sets PdfPath and posts the load. The
  // panel is opened first, so the skipped strip step shows as a panel still open.
  TMain& w = Start({"2"});
  w.HTMLabel6AnchorClick();
  ClipboardFails = true;
  w.PdfPath = SampleForm;
  QCoreApplication::postEvent(&w, new QEvent(WM_LOADPDF));
  RunPostedEvents();
  EXPECT_EQ(Errors, QStringList{QStringLiteral("Zwischenablage kann nicht geöffnet werden")});
  // The steps after the failure were skipped: the panel stays open.
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  // The failing clipboard step comes before the view is filled, so the view stays empty. The busy
  // cursor and the timer are restored all the same.
  EXPECT_EQ(Control<TRichView>(w, "RV")->ParagraphCount(), 0);
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_TRUE(Control<QTimer>(w, "TimerForeGround")->isActive());
  EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, DroppedFiles) {
  TMain& w = Start({"2"});
  const std::string second = WriteFile("zweite.pdf", "x");
  w.HTMLabel6AnchorClick();
  // Of the two files only the first is taken. The second holds one byte and is never read. The
  // file drop does not put the URLs into the view as text.
  Drop(
      {QUrl::fromLocalFile(AnsiToQString(SampleForm)), QUrl::fromLocalFile(AnsiToQString(second))});
  EXPECT_EQ(w.PdfPath, SampleForm);  // only the first one
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel1")->HTMLText(), AnsiToQString(SampleForm));
  EXPECT_GT(Control<TRichView>(w, "RV")->ParagraphCount(), 10);
  EXPECT_FALSE(Control<TRichView>(w, "RV")->toPlainText().contains(QStringLiteral("file:")));
  EXPECT_FALSE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel2")->isVisible());

  // A drop without files is the view's own: the text goes into the view.
  Control<TRichView>(w, "RV")->Clear();
  Drop({}, QStringLiteral("eingefügt"));
  EXPECT_TRUE(Control<TRichView>(w, "RV")->toPlainText().contains(QStringLiteral("eingefügt")));
  EXPECT_EQ(w.PdfPath, SampleForm);

  bool doDefault = true;
  // An empty file list leaves doDefault true, so the view handles the drop itself.
  w.RVDropFiles({}, doDefault);
  EXPECT_TRUE(doDefault);

  // A name the code page cannot hold is refused with a message, not mangled.
  SetProcessCodePage(CP_WINDOWS_1252);
  w.RVDropFiles({Folder.filePath(QStringLiteral("日本語.pdf"))}, doDefault);
  RunPostedEvents();
  EXPECT_FALSE(doDefault);
  EXPECT_EQ(w.PdfPath, SampleForm);
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].contains(QStringLiteral("nicht darstellbar")));
}

TEST_F(MainWindow, AssignmentPanel) {
  TMain& w = Start({"2"});
  EXPECT_FALSE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  // Any link of the strip opens the panel in the strip's place. Any link of the instructions label
  // inserts the example column names.
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  EXPECT_FALSE(Control<TFlatPanel>(w, "FlatPanel2")->isVisible());

  Control<TRichEdit>(w, "FMPRICE")->SetLines({QStringLiteral("Preis1")});
  Control<TRichEdit>(w, "FMSTOCK")->SetLines({QStringLiteral("Menge1")});
  Q_EMIT Control<THTMLabel>(w, "HTMLabel2")->linkActivated(QStringLiteral("x"));
  Q_EMIT Control<THTMLabel>(w, "HTMLabel2")->linkActivated(QStringLiteral("x"));
  const QStringList stockOnce{QStringLiteral("INPUT1"), QStringLiteral("INPUT3"),
                              QStringLiteral("INPUT5"), QStringLiteral("INPUT7"),
                              QStringLiteral("INPUT9")};
  const QStringList textOnce{QStringLiteral("INPUT2"), QStringLiteral("INPUT4"),
                             QStringLiteral("INPUT6"), QStringLiteral("INPUT8"),
                             QStringLiteral("INPUT10")};
  // Each example adds odd-numbered INPUT names to the quantity column and even-numbered ones to
  // the text column after what is there. The price column is left alone, so two clicks give each
  // list twice.
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->Lines(),
            QStringList{QStringLiteral("Menge1")} + stockOnce + stockOnce);
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), textOnce + textOnce);
  EXPECT_EQ(Control<TRichEdit>(w, "FMPRICE")->Lines(), QStringList{QStringLiteral("Preis1")});
  // Each example is one step: one Ctrl+Z takes the last one back whole.
  QTest::keyClick(Control<TRichEdit>(w, "FMPRICE"), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->Lines(),
            QStringList{QStringLiteral("Menge1")} + stockOnce);
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), textOnce);

  // The close button stays 5 pixels from the right edge of the panel's
  // client area (inside its frame), measured in the window.
  for (int width : {750, 1000, 820}) {
    SCOPED_TRACE(width);
    w.resize(width, w.height());
    RunPostedEvents();
    const int buttonRight =
        Control<TFlatSpeedButton>(w, "FHIDE")
            ->mapTo(&w, QPoint(Control<TFlatSpeedButton>(w, "FHIDE")->width(), 0))
            .x();
    const int clientRight =
        Control<TFlatPanel>(w, "FlatPanel1")
            ->mapTo(&w, Control<TFlatPanel>(w, "FlatPanel1")->contentsRect().topRight())
            .x() +
        1;
    EXPECT_EQ(clientRight - buttonRight, 5);
  }

  // Hiding the panel brings back the strip and keeps what the columns hold.
  QTest::mouseClick(Control<TFlatSpeedButton>(w, "FHIDE"), Qt::LeftButton);
  EXPECT_FALSE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel2")->isVisible());
  EXPECT_EQ(Control<TRichEdit>(w, "FMPRICE")->Lines(),
            QStringList{QStringLiteral("Preis1")});  // kept
}

TEST_F(MainWindow, StripShowsFoundTextWhenAnAssignmentExists) {
  UseFakeEngine = true;
  EngineText = u"x\r\n";
  EngineFields = {{u"A", u"1"}, {u"B", u"2"}};
  const std::string path = WriteFile("a.pdf", "%PDF");
  TMainServices services = Services();
  auto makeParser = services.MakeParser;
  const std::string folder = QStringToAnsi(Folder.path()) + "/";
  // Wraps the fixture's factory so that the window's parser looks for assignments in the temporary
  // folder.
  services.MakeParser = [makeParser, folder] {
    auto parser = makeParser();
    parser->AssignmentFolder = folder;
    return parser;
  };
  // The assignment file of this layout: named by the key of its field titles.
  test::TScript form;
  form.SetPageText(u"x\r\n");
  form.Fields = {{u"A", u"1"}, {u"B", u"2"}};
  // A separate parser over its own script with the same field titles loads the file only to learn
  // the assignment file name. Since the name depends on the titles, the window's parser then finds
  // the file written here.
  TPDFParser probe([&form] { return std::make_unique<test::TScriptedEngine>(form); });
  probe.LoadDocument(path);
  WriteFile(probe.AssignmentFileName.c_str(), "{}");

  Window = std::make_unique<TMain>(TParams{"2", "x", "x", path}, services);
  Window->show();
  RunPostedEvents();
  EXPECT_EQ(Control<THTMLabel>(*Window, "HTMLabel6")->HTMLText(), TMain::FoundStripText());
  // The found-assignment strip carries red markup in its shown text.
  EXPECT_TRUE(Control<THTMLabel>(*Window, "HTMLabel6")->text().contains(QStringLiteral("#ff0000")));
}

class AssignmentPanelStore : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    UseFakeEngine = true;
    // A decimal comma makes values such as "1.250,00" read as 1250 in the transfer tests.
    SetDecimalSeparator(',');
    EngineText = u"x\r\n";
    EngineFields = {{u"A", u"1"}, {u"B", u"2"}};
    AssignmentFolder = QStringToAnsi(Folder.path()) + "/setup/";
    Pdf = WriteFile("a.pdf", "%PDF");
    // Only the titles before the last one name the layout.
    StoredFile = AssignmentFolder + std::to_string(ElfHash("A")) + ".json";
  }
  // The assignment file of the engine's current form.
  std::string KeyFile() const {
    // Concatenates every title except the last, in order, converts it to the code page and hashes
    // it. For Menge, Artikel and Summe the key text is "MengeArtikel".
    std::string titles;
    for (size_t i = 0; i + 1 < EngineFields.size(); ++i)
      titles += WideToAnsi(EngineFields[i].first);
    return AssignmentFolder + std::to_string(ElfHash(titles)) + ".json";
  }
  void Store(const std::string& json) {
    // The file is named after the current EngineFields, so Store must come after the fields of the
    // test are set. The folder is made first, because it does not exist yet.
    StoredFile = KeyFile();
    QDir().mkpath(AnsiToQString(AssignmentFolder));
    QFile file(AnsiToQString(StoredFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(json));
  }
  std::string Stored() const {
    QFile file(AnsiToQString(KeyFile()));
    // "(none)" stands for a missing file, so a test can tell it apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(none)";
  }
  QStringList Lines(std::initializer_list<const char*> lines) {
    QStringList list;
    for (const char* line : lines) list.append(QLatin1String(line));
    return list;
  }

  std::string Pdf, StoredFile;
};

TEST_F(AssignmentPanelStore, ColumnsFilledFromTheStoredAssignment) {
  // The stored columns use CR LF, LF and a lone CR between names, and each splits into lines. A
  // trailing CR LF leaves no empty last line.
  Store(R"({"Stock":"M1\r\nM2","Text":"T1\nT2\rT3","Price":"P1\r\n"})");
  TMain& w = Start({"2", "x", "x", Pdf});
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->Lines(), Lines({"M1", "M2"}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"T1", "T2", "T3"}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMPRICE")->Lines(), Lines({"P1"}));
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), TMain::FoundStripText());

  // Without "Price" the price column is empty; the form was still found.
  Store(R"({"Stock":"M1","Text":"T1"})");
  // A posted WM_LOADPDF reloads the same PdfPath and reads the file again.
  QCoreApplication::postEvent(Window.get(), new QEvent(WM_LOADPDF));
  RunPostedEvents();
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"T1"}));
  EXPECT_TRUE(Control<TRichEdit>(w, "FMPRICE")->Lines().isEmpty());
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), TMain::FoundStripText());

  // A file without JSON: no assignment object, so empty columns and the
  // plain strip, which names the file and why it is not used.
  Store("kaputt");
  QCoreApplication::postEvent(Window.get(), new QEvent(WM_LOADPDF));
  RunPostedEvents();
  EXPECT_TRUE(Control<TRichEdit>(w, "FMTEXT")->Lines().isEmpty());
  // Text that is no JSON gives no assignment. The strip names the file and the reason above the
  // plain strip text.
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(),
            QStringLiteral("Die Zuweisung %1.json wird nicht verwendet: kein lesbares JSON<br>")
                    .arg(ElfHash("A")) +
                TMain::PlainStripText());
}

TEST_F(AssignmentPanelStore, ApplyAfterTheExampleStoresTheColumns) {
  TMain& w = Start({"2", "x", "x", Pdf});
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  Q_EMIT Control<THTMLabel>(w, "HTMLabel2")->linkActivated(QStringLiteral("x"));
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);
  EXPECT_TRUE(Errors.isEmpty());
  // Applying stores each column as its lines joined by CR LF. The untouched price column is stored
  // as an empty string.
  EXPECT_EQ(Stored(), R"({"Stock":"INPUT1\r\nINPUT3\r\nINPUT5\r\nINPUT7\r\nINPUT9",)"
                      R"("Text":"INPUT2\r\nINPUT4\r\nINPUT6\r\nINPUT8\r\nINPUT10","Price":""})");
  EXPECT_FALSE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel2")->isVisible());
  // The strip says so above the text of the last load; the next load finds
  // the file.
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(),
            QStringLiteral("Zuweisung gespeichert<br>") + TMain::PlainStripText());
  QCoreApplication::postEvent(Window.get(), new QEvent(WM_LOADPDF));
  RunPostedEvents();
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), TMain::FoundStripText());
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines().size(), 5);
}

TEST_F(AssignmentPanelStore, FailingApplyKeepsThePanelOpenWithItsColumns) {
  // The folder cannot be made: a file stands where it should be.
  WriteFile("setup", "");
  TMain& w = Start({"2", "x", "x", Pdf});
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  Control<TRichEdit>(w, "FMTEXT")->SetLines(Lines({"A"}));
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(Errors,
            QStringList{AnsiToQString("Datei " + StoredFile +
                                      " kann nicht erstellt werden: Ordner nicht gefunden")});
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"A"}));
}

TEST_F(AssignmentPanelStore, TransferButtons) {
  // "Summe" is the last field, so it stays out of the key. The column name "menge" matches the
  // field "Menge" despite the case, and "1.250,00" is sent as quantity "1250".
  EngineFields = {{u"Menge", u"1.250,00"}, {u"Artikel", u"Winkel"}, {u"Summe", u""}};
  TMain& w = Start({"2", "x", "x", Pdf});
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  Control<TRichEdit>(w, "FMSTOCK")->SetLines(Lines({"menge"}));
  Control<TRichEdit>(w, "FMTEXT")->SetLines(Lines({"Artikel"}));
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);

  // "Nur übernehmen" twice: two documents with the same line, the window stays.
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  // Two transfers of two writes each: the document path at index 16, then the lines at index 11,
  // with the same content both times.
  ASSERT_EQ(Sent.size(), 4u);
  EXPECT_EQ(Sent[0], std::make_pair(16, Pdf));
  EXPECT_EQ(Sent[1].first, 11);
  EXPECT_NE(Sent[1].second.find(R"("Quantity":"1250","Description1":"Winkel")"), std::string::npos);
  EXPECT_EQ(Sent[2], Sent[0]);
  EXPECT_EQ(Sent[3], Sent[1]);
  EXPECT_TRUE(BusyWhileSending);
  EXPECT_FALSE(BusyCursorShown());
  EXPECT_TRUE(w.isVisible());

  // "Übernehmen und Fertig!" sends, then closes.
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAYCLOSE"), Qt::LeftButton);
  // The closing button sends the same two writes and then hides the window.
  EXPECT_EQ(Sent.size(), 6u);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(AssignmentPanelStore, TransferAsksBeforeSendingWhatTheUserMayNotMean) {
  // Row 1 has two unreadable values, "fünf" and "a. A.", and row 2 reads cleanly. Row 3 has an
  // empty article, so it gives no line.
  EngineFields = {{u"Menge1", u"f\u00fcnf"}, {u"Artikel1", u"Stifte"}, {u"Preis1", u"a. A."},
                  {u"Menge2", u"2"},         {u"Artikel2", u"Hefte"},  {u"Preis2", u"1,5"},
                  {u"Menge3", u"x"},         {u"Artikel3", u""}};
  Store(R"({"Stock":"Menge1\r\nMenge2","Text":"Artikel1\r\nArtikel2","Price":"Preis1\r\nPreis2"})");
  TMain& w = Start({"2", "x", "x", Pdf});

  // Typed but not applied: the default sends nothing and keeps the columns.
  Control<TRichEdit>(w, "FMTEXT")->SetLines(Lines({"Artikel2"}));
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAYCLOSE"), Qt::LeftButton);
  EXPECT_EQ(Questions, QStringList{TMain::UnsavedColumnsText()});
  EXPECT_TRUE(Sent.empty());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"Artikel2"}));

  // "Nein": the stored assignment goes, after the question about its two
  // unreadable values ("Nein" again: nothing is sent).
  Questions.clear();
  // "Nein" takes the stored assignment, whose row 1 has two unreadable values. The second question
  // counts them, and its default "Nein" again sends nothing.
  Answers = {QMessageBox::No};
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  EXPECT_EQ(Questions, (QStringList{TMain::UnsavedColumnsText(), TMain::UnreadableValuesText(2)}));
  EXPECT_TRUE(Sent.empty());
  Questions.clear();
  Answers = {QMessageBox::No, QMessageBox::Yes};
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_NE(Sent[1].second.find(R"("Description1":"Stifte")"), std::string::npos);
  EXPECT_TRUE(Errors.isEmpty());

  // "Ja": the columns are stored first, then their one line goes, its two
  // unreadable values empty.
  Sent.clear();
  Questions.clear();
  // "Ja" stores the typed columns first. The only text entry, Artikel2, is paired with the first
  // quantity and price names, so the one line has "Hefte" with an empty quantity and an empty
  // price, the two unreadable values.
  Answers = {QMessageBox::Yes, QMessageBox::Yes};
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  EXPECT_EQ(Questions, (QStringList{TMain::UnsavedColumnsText(), TMain::UnreadableValuesText(2)}));
  EXPECT_EQ(Stored(),
            R"({"Stock":"Menge1\r\nMenge2","Text":"Artikel2","Price":"Preis1\r\nPreis2"})");
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_NE(
      Sent[1].second.find(
          R"("Quantity":"","Description1":"Hefte","Number":"","DeliverNumber":"","Price":"")"),
      std::string::npos)
      << Sent[1].second;

  // No line at all: said, nothing sent, the window stays.
  Sent.clear();
  Questions.clear();
  Control<TRichEdit>(w, "FMTEXT")->SetLines(Lines({"Artikel3"}));
  // Applied directly, so no unsaved question comes. The empty Artikel3 gives no line, which is
  // said in a message box, and nothing is sent.
  w.btnOkClick();
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAYCLOSE"), Qt::LeftButton);
  EXPECT_TRUE(Questions.isEmpty());
  EXPECT_EQ(Messages, QStringList{TMain::NoLineText()});
  EXPECT_TRUE(Sent.empty());
  EXPECT_TRUE(w.isVisible());
}

TEST_F(AssignmentPanelStore, TransferSaysHowItEnded) {
  EngineFields = {{u"Artikel1", u"Stifte"}, {u"Artikel2", u"Hefte"}, {u"Summe", u""}};
  Store(R"({"Text":"Artikel1\r\nArtikel2"})");
  TMain& w = Start({"2", "x", "x", Pdf});
  const QString anchor = Control<THTMLabel>(w, "HTMLabel6")->HTMLText();

  // Not delivered or not confirmed: said, whichever button, the window stays.
  const struct {
    TDeliveryResult Result;
    QString Said;
  } failures[] = {
      {{TDelivery::NotSent, "Korvesta l\xE4uft nicht."},
       TMain::NotDeliveredText(QStringLiteral("Korvesta läuft nicht."))},
      {{TDelivery::Unconfirmed, "keine Antwort"}, TMain::UnconfirmedText()},
  };
  // Both buttons are tried for each failure. An undelivered or unconfirmed transfer shows the
  // error, keeps the window open, leaves the strip unchanged and takes the busy cursor away.
  for (const auto& failure : failures) {
    for (TFlatButton* button :
         {Control<TFlatButton>(w, "FFBAPPLAY"), Control<TFlatButton>(w, "FFBAPPLAYCLOSE")}) {
      SCOPED_TRACE(failure.Said.toStdString());
      Errors.clear();
      Delivery = failure.Result;
      QTest::mouseClick(button, Qt::LeftButton);
      EXPECT_EQ(Errors, QStringList{failure.Said});
      EXPECT_TRUE(w.isVisible());
      EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), anchor);
      EXPECT_FALSE(BusyCursorShown());
    }
  }

  // Closed during a transfer that then fails: the window waits for the end,
  // says it, and stays.
  CloseWhileSending = true;
  Delivery = failures[1].Result;
  Errors.clear();
  Sent.clear();
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  EXPECT_TRUE(VisibleWhileSending);
  EXPECT_EQ(Sent.size(), 2u);
  EXPECT_EQ(Errors, QStringList{TMain::UnconfirmedText()});
  EXPECT_TRUE(w.isVisible());
  CloseWhileSending = false;

  // Delivered: the strip says what went until the next load.
  Errors.clear();
  Delivery = {};
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_TRUE(Control<THTMLabel>(w, "HTMLabel6")
                  ->HTMLText()
                  .startsWith(QStringLiteral("2 Bestellzeilen an Korvesta übergeben, ")));
  // A delivered transfer puts its notice above the previous strip, separated by "<br>", until the
  // next load restores the plain strip.
  EXPECT_TRUE(
      Control<THTMLabel>(w, "HTMLabel6")->HTMLText().endsWith(QStringLiteral("<br>") + anchor));
  QCoreApplication::postEvent(Window.get(), new QEvent(WM_LOADPDF));
  RunPostedEvents();
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), anchor);
  // With one line the noun is singular, and the time has two-digit minutes: 14:03.
  EXPECT_EQ(TMain::DeliveredText(1, QTime(14, 3)),
            QStringLiteral("1 Bestellzeile an Korvesta übergeben, 14:03"));
}

TEST_F(AssignmentPanelStore, DataFolderAskedBesideTheLoad) {
  // The assignment is stored where the parser will look once the host names the data folder: that
  // folder, then "TPDFParser.File.Setup/FormFieldSetup/".
  AssignmentFolder = QStringToAnsi(Folder.path()) + "/TPDFParser.File.Setup/FormFieldSetup/";
  Store(R"({"Text":"A"})");
  AskHostForFolder = true;

  // Korvesta gives no folder: said in the strip; nothing is looked up in the
  // current folder, and "Anwenden" keeps the panel open.
  TMain& w = Start({"2", "x", "x", Pdf});
  // The folder is asked beside the load, so the strip is polled until the host-silent notice
  // appears. HostDataFolder is still empty at this point.
  QTRY_COMPARE(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(),
               TMain::HostSilentText() + QStringLiteral("<br>") + TMain::PlainStripText());
  EXPECT_TRUE(Control<TRichEdit>(w, "FMTEXT")->Lines().isEmpty());
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  Control<TRichEdit>(w, "FMTEXT")->SetLines(Lines({"B"}));
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);
  // Without a folder, applying fails with the same notice and the panel stays open. The stored
  // file still holds its old "A".
  EXPECT_EQ(Errors, QStringList{TMain::HostSilentText()});
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  EXPECT_EQ(Stored(), R"({"Text":"A"})");

  // It answers at the next load: the stored assignment fills the columns.
  HostDataFolder = QStringToAnsi(Folder.path());
  QCoreApplication::postEvent(Window.get(), new QEvent(WM_LOADPDF));
  RunPostedEvents();
  QTRY_COMPARE(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"A"}));
}

TEST_F(AssignmentPanelStore, EDocumentLinesGoWithoutAnAssignment) {
  // An order in pounds: the strip names it, the transfer asks first.
  const std::string xml = KV_EDOC_FIXTURES "/ubl-order-gbp.xml";
  TMain& w = Start({"2", "x", "x", xml});
  EXPECT_TRUE(Control<THTMLabel>(w, "HTMLabel6")
                  ->HTMLText()
                  .startsWith(QStringLiteral("E-Bestellung (UBL) mit ")));
  EXPECT_TRUE(
      Control<THTMLabel>(w, "HTMLabel6")->HTMLText().contains(QStringLiteral("Beträge in GBP")));
  EXPECT_GT(Control<TRichView>(w, "RV")->ParagraphCount(), 5);

  // The default answer to the currency question sends nothing. With "Ja" the closing button sends
  // the path and lines that carry a unit, then closes.
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  ASSERT_EQ(Questions.size(), 1);
  EXPECT_TRUE(Questions[0].startsWith(QStringLiteral("Die Beträge sind in GBP")));
  EXPECT_TRUE(Sent.empty());

  Answers = {QMessageBox::Yes};
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAYCLOSE"), Qt::LeftButton);
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_EQ(Sent[0], std::make_pair(16, xml));
  EXPECT_NE(Sent[1].second.find(R"("Unit":")"), std::string::npos);
  EXPECT_FALSE(w.isVisible());

  // The preview shows the document's lines with unit and number.
  TMain& again = Start({"2", "x", "x", xml});
  Q_EMIT Control<THTMLabel>(again, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  QTest::mouseClick(Control<TFlatButton>(again, "btnPreview"), Qt::LeftButton);
  ASSERT_FALSE(PreviewCells.isEmpty());
  EXPECT_EQ(PreviewCells[0].count(QLatin1Char('|')), 6);
  EXPECT_TRUE(PreviewSummary.contains(QStringLiteral("Summe")));
}

// An e-invoice the tool cannot read stands between the user and the form's
// lines: said in the strip, asked before the form goes (default: nothing
// sent). An e-invoice whose total is no number is asked about last.
TEST_F(AssignmentPanelStore, EDocumentThatCannotBeReadOrChecked) {
  EngineFields = {{u"Menge1", u"2"}, {u"Artikel1", u"Stifte"}, {u"Preis1", u"1,5"}};
  // The embedded invoice XML is malformed. The strip notes it, and the transfer asks before using
  // the form fields instead, which the default answer refuses.
  EngineFiles = {{u"factur-x.xml", "<rsm:CrossIndustryInvoice><a></b>"}};
  Store(R"({"Stock":"Menge1","Text":"Artikel1","Price":"Preis1"})");
  TMain& w = Start({"2", "x", "x", Pdf});
  EXPECT_TRUE(Control<THTMLabel>(w, "HTMLabel6")
                  ->HTMLText()
                  .contains(QStringLiteral("Die E-Rechnung im PDF ist nicht lesbar: ")));
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  ASSERT_EQ(Questions.size(), 1);
  EXPECT_TRUE(Questions[0].startsWith(QStringLiteral("Die E-Rechnung im PDF ist nicht lesbar: ")));
  EXPECT_TRUE(Questions[0].endsWith(QStringLiteral(" Stattdessen die Formularfelder übernehmen?")));
  EXPECT_TRUE(Sent.empty());
  Answers = {QMessageBox::Yes};
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_NE(Sent[1].second.find(R"("Description1":"Stifte")"), std::string::npos);

  QFile fixture(QStringLiteral(KV_EDOC_FIXTURES "/ubl-invoice.xml"));
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  std::string xml = fixture.readAll().toStdString();
  // The match includes the ">", so total + 1 is where the amount starts. Its seven characters are
  // replaced by a German-style amount that cannot be read as the total.
  const size_t total = xml.find(">1026.70<");
  ASSERT_NE(total, std::string::npos);
  xml.replace(total + 1, 7, "1.026,70");
  const std::string path = WriteFile("summe.xml", QByteArray::fromStdString(xml));
  TMain& invoice = Start({"2", "x", "x", path});
  Questions.clear();
  Sent.clear();
  QTest::mouseClick(Control<TFlatButton>(invoice, "FFBAPPLAY"), Qt::LeftButton);
  ASSERT_EQ(Questions.size(), 1);
  EXPECT_TRUE(Questions[0].startsWith(
      QStringLiteral("Die Summe der Bestellzeilen kann nicht geprüft werden: ")));
  EXPECT_TRUE(Questions[0].endsWith(QStringLiteral(". Trotzdem übernehmen?")));
  EXPECT_TRUE(Sent.empty());
}

// A Korvesta slow to give its tax rate does not freeze the window: the
// preview asks on another thread, the window's timers fire meanwhile and the
// busy cursor shows.
TEST_F(AssignmentPanelStore, PreviewAsksKorvestaOffTheWindowsThread) {
  EngineFields = {{u"Menge1", u"2"}, {u"Artikel1", u"Stifte"}, {u"Preis1", u"1,5"}};
  Store(R"({"Stock":"Menge1","Text":"Artikel1","Price":"Preis1"})");
  TMain& w = Start({"2", "x", "x", Pdf});
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  // The tax answer takes 300 ms. The 10 ms ticker can only fire during the click if the window's
  // event loop keeps running while the rate is awaited.
  TaxAnswerDelayMs = 300;
  int fired = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&fired] { ++fired; });
  ticker.start(10);
  QTest::mouseClick(Control<TFlatButton>(w, "btnPreview"), Qt::LeftButton);
  ticker.stop();
  EXPECT_GT(fired, 0);
  EXPECT_TRUE(BusyWhileAsked);
  EXPECT_FALSE(BusyCursorShown());
  ASSERT_EQ(PreviewCells.size(), 1);
  // The one preview row ends with the host's tax rate, 19.
  EXPECT_TRUE(PreviewCells[0].endsWith(QStringLiteral("|19")));
}

TEST_F(AssignmentPanelStore, ColumnsMarkTitlesThatNameNoField) {
  // One title has a no-break space, and one value has a line break.
  EngineFields = {{u"Preis\u00A0Netto", u"12,5"}, {u"Artikel", u"Hefte\r\nblau"}, {u"Summe", u""}};
  TMain& w = Start({"2", "x", "x", Pdf});
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  Control<TRichEdit>(w, "FMTEXT")
      ->SetLines({QStringLiteral(" artikel "), QStringLiteral("Gibtsnicht"), QString()});
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->MarkedLines(), QList<int>{1});
  bool known = false;
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->LineInfo(QStringLiteral("Gibtsnicht"), known),
            QStringLiteral("Kein Feld dieses Namens"));
  EXPECT_FALSE(known);
  // The tooltip of a known name shows the field's title and value, with the value's line break
  // shown as "⏎".
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->LineInfo(QStringLiteral("artikel"), known),
            QStringLiteral("Artikel = Hefte ⏎ blau"));
  EXPECT_TRUE(known);
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines()[1],
            QStringLiteral("Gibtsnicht"));  // the text stays

  // A title with a no-break space is assigned, stored and converted as it is.
  Control<TRichEdit>(w, "FMPRICE")->SetLines({QStringLiteral("Preis\u00A0Netto")});
  EXPECT_TRUE(Control<TRichEdit>(w, "FMPRICE")->MarkedLines().isEmpty());
  Control<TRichEdit>(w, "FMTEXT")->SetLines({QStringLiteral("Artikel")});
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);
  // The stored JSON is UTF-8, so the no-break space appears as the two bytes C2 A0. The sent price
  // keeps its text "12,5".
  EXPECT_NE(Stored().find("\"Price\":\"Preis\xC2\xA0Netto\""), std::string::npos) << Stored();
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_NE(Sent[1].second.find(R"("Price":"12,5")"), std::string::npos) << Sent[1].second;
}

TEST_F(AssignmentPanelStore, PreviewFlagsWhatCannotBeRead) {
  EngineFields = {{u"Menge1", u"5 x 2"}, {u"Artikel1", u"Stifte"}, {u"Preis1", u"12,50 €/kg"},
                  {u"Menge2", u"0,00"},  {u"Artikel2", u""},       {u"Preis2", u"1.234,50"}};
  Store(R"({"Stock":"Menge1","Text":"Artikel1","Price":"Preis1"})");
  TMain& w = Start({"2", "x", "x", Pdf});
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  EXPECT_EQ(Control<TFlatButton>(w, "btnPreview")->geometry(), QRect(460, 405, 97, 30));
  EXPECT_EQ(Control<TFlatButton>(w, "btnPreview")->text(), QStringLiteral("Vorschau"));
  QTest::mouseClick(Control<TFlatButton>(w, "btnPreview"), Qt::LeftButton);
  // Unreadable values are shown as "nicht lesbar" on the flag colour, with the raw value in the
  // tooltip. Every row gets the tax rate 19.
  EXPECT_EQ(PreviewCells, QStringList{QStringLiteral(
                              "nicht lesbar [rot: Nicht als Zahl lesbar: 5 x 2]|Stifte|"
                              "nicht lesbar [rot: Nicht als Zahl lesbar: 12,50 €/kg]|19")});
  // One line with two unreadable values, sourced from the stored assignment, and no total of the
  // document was found.
  EXPECT_EQ(PreviewSummary,
            TPreviewForm::SummaryText(1, 2) +
                QStringLiteral(
                    "<br><b>Bestellzeilen aus der gespeicherten Zuweisung</b><br>Keine Belegsumme "
                    "gefunden"));

  // What is typed now, not yet stored; the dialog sends nothing.
  Control<TRichEdit>(w, "FMSTOCK")->SetLines(Lines({"Menge1", "menge2", "Menge3"}));
  Control<TRichEdit>(w, "FMTEXT")->SetLines(Lines({"Artikel1", "Artikel2", "Artikel3"}));
  Control<TRichEdit>(w, "FMPRICE")->SetLines(Lines({"", "Preis2"}));
  QTest::mouseClick(Control<TFlatButton>(w, "btnPreview"), Qt::LeftButton);
  EXPECT_EQ(
      PreviewCells,
      (QStringList{QStringLiteral("nicht lesbar [rot: Nicht als Zahl lesbar: 5 x 2]|Stifte||19"),
                   QStringLiteral("0|keine Zeile: Textfeld leer|1.234,50|19"),
                   QStringLiteral("Feld nicht gefunden|Feld nicht gefunden||19")}));
  // Only the unreadable value of the row that gives a line counts, as the
  // transfer counts it.
  EXPECT_TRUE(PreviewSummary.startsWith(TPreviewForm::SummaryText(1, 1)));
  // The preview uses what is typed but warns that a transfer without applying would use the stored
  // assignment. It neither stores nor sends.
  EXPECT_TRUE(PreviewSummary.contains(QStringLiteral(
      "Nicht gespeichert: ohne Anwenden verwendet die Übernahme die gespeicherte Zuweisung")));
  EXPECT_TRUE(Sent.empty());
  EXPECT_EQ(Stored(), R"({"Stock":"Menge1","Text":"Artikel1","Price":"Preis1"})");
}

TEST_F(AssignmentPanelStore, PrintedTableGivesTheLines) {
  // No form: the table in the page text gives the lines, with its units and
  // a price that reads as no number flagged as a field's would be.
  EngineFields = {};
  // With no form fields, the table in the page text gives the lines. Its header tokens fill the
  // panel list, and the detected columns are prefilled.
  EngineText =
      u"Pos  Art.-Nr.  Bezeichnung          Menge  Einheit      Preis\r\n"
      u"  1  SM-4      Schrauben M4            20  Stk           0,12\r\n"
      u"  2  D-6       D\u00fcbel                    3  Stk          a. A.\r\n"
      u"                                      Summe netto:      2,40\r\n";
  TMain& w = Start({"2", "x", "x", Pdf});
  EXPECT_TRUE(Control<THTMLabel>(w, "HTMLabel6")
                  ->HTMLText()
                  .startsWith(QStringLiteral(
                      "Tabelle erkannt: 2 Positionen (Menge, Bezeichnung, Preis), Summe nicht "
                      "prüfbar: Zeile 2 hat keinen lesbaren Preis<br>")))
      << Control<THTMLabel>(w, "HTMLabel6")->HTMLText().toStdString();
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  EXPECT_EQ(Control<TListBox>(w, "FMCONTENT")->Items(),
            Lines({"Pos", "Art.-Nr.", "Bezeichnung", "Menge", "Einheit", "Preis"}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->Lines(), Lines({"Menge"}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"Bezeichnung"}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMPRICE")->Lines(), Lines({"Preis"}));
  QTest::mouseClick(Control<TFlatButton>(w, "btnPreview"), Qt::LeftButton);
  // Table rows show six columns: quantity, unit, article number, description, price and tax rate.
  // The unreadable "a. A." is flagged like a field value.
  EXPECT_EQ(PreviewCells,
            (QStringList{QStringLiteral("20|Stk|SM-4|Schrauben M4|0,12|19"),
                         QStringLiteral("3|Stk|D-6|Dübel|nicht lesbar [rot: Nicht als Zahl lesbar: "
                                        "a. A.]|19")}));
  EXPECT_TRUE(PreviewSummary.startsWith(TPreviewForm::SummaryText(2, 1) +
                                        QStringLiteral("<br><b>Bestellzeilen aus der Tabelle, "
                                                       "Spalten erkannt</b>")));
  EXPECT_TRUE(PreviewSummary.endsWith(
      QStringLiteral("Summe nicht prüfbar: Zeile 2 hat keinen lesbaren Preis")));

  // The unreadable price is asked about, and the sum it leaves unchecked;
  // the lines carry their units and the supplier's article numbers.
  Answers = {QMessageBox::Yes, QMessageBox::Yes};
  // Two questions come in turn: the unreadable price, then the total it leaves unchecked. Both
  // "Ja" answers let the lines go.
  QTest::mouseClick(Control<TFlatButton>(w, "FFBAPPLAY"), Qt::LeftButton);
  EXPECT_EQ(Questions, (QStringList{TMain::UnreadableValuesText(1),
                                    QStringLiteral("Die Summe der Bestellzeilen kann nicht geprüft "
                                                   "werden: Zeile 2 hat keinen lesbaren Preis. "
                                                   "Trotzdem übernehmen?")}));
  ASSERT_EQ(Sent.size(), 2u);
  // The article number goes to DeliverNumber, and the price "0,12" is sent as ",12".
  EXPECT_NE(
      Sent[1].second.find(R"({"TypLine":"","Unit":"Stk","Quantity":"20",)"
                          R"("Description1":"Schrauben M4","Number":"","DeliverNumber":"SM-4",)"
                          R"("Price":",12","TaxRate":"19"})"),
      std::string::npos)
      << Sent[1].second;

  // A token of the header typed into a column is stored for this header and
  // read at once; typed text that is none is refused with its name.
  Control<TRichEdit>(w, "FMTEXT")->SetLines(Lines({"Gibtsnicht"}));
  // A typed name that is no header token is refused with the column and the name, and nothing is
  // stored.
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);
  EXPECT_EQ(Errors, QStringList{QStringLiteral(
                        "Die Spalte Text nennt keine Überschrift der Tabelle: Gibtsnicht")});
  // "art.-nr." matches the header token despite the case, is written back as "Art.-Nr.", and the
  // table is read again with it as the text column. The columns are stored as the one JSON file of
  // the table folder.
  Control<TRichEdit>(w, "FMTEXT")->SetLines(Lines({"art.-nr."}));
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);
  EXPECT_TRUE(Control<THTMLabel>(w, "HTMLabel6")
                  ->HTMLText()
                  .startsWith(QStringLiteral("Zuweisung gespeichert<br>Tabelle erkannt: 2 "
                                             "Positionen (Menge, Art.-Nr., Preis), Summe")))
      << Control<THTMLabel>(w, "HTMLabel6")->HTMLText().toStdString();
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"Art.-Nr."}));
  QDir tables(AnsiToQString(w.Session().Parser().TableFolder()));
  const QStringList files = tables.entryList({QStringLiteral("*.json")}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile stored(tables.filePath(files[0]));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  EXPECT_EQ(stored.readAll(), QByteArray(R"({"Stock":"Menge","Text":"Art.-Nr.","Price":"Preis"})"));
}

TEST_F(AssignmentPanelStore, SuggestionAndSimilarLayout) {
  // Seven fields with "Summe" last. No assignment exists yet, so the strip is the plain one.
  EngineFields = {{u"Menge1", u"1"},   {u"Artikel1", u"A"}, {u"Preis1", u"2"}, {u"Menge2", u"3"},
                  {u"Artikel2", u"B"}, {u"Preis2", u"4"},   {u"Summe", u"9"}};
  TMain& w = Start({"2", "x", "x", Pdf});
  EXPECT_EQ(Control<TFlatButton>(w, "btnSuggest")->geometry(), QRect(304, 405, 97, 30));
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), TMain::PlainStripText());
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("x"));
  Control<TRichEdit>(w, "FMSTOCK")->SetLines(Lines({"alt"}));
  QTest::mouseClick(Control<TFlatButton>(w, "btnSuggest"), Qt::LeftButton);
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->Lines(), Lines({"Menge1", "Menge2"}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"Artikel1", "Artikel2"}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMPRICE")->Lines(), Lines({"Preis1", "Preis2"}));
  // One Ctrl+Z in any column takes the whole suggestion back; again after a
  // second suggestion that is then typed over, it undoes the typing only.
  QTest::keyClick(Control<TRichEdit>(w, "FMPRICE"), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->Lines(), Lines({"alt"}));
  EXPECT_TRUE(Control<TRichEdit>(w, "FMTEXT")->Lines().isEmpty());
  EXPECT_TRUE(Control<TRichEdit>(w, "FMPRICE")->Lines().isEmpty());
  QTest::mouseClick(Control<TFlatButton>(w, "btnSuggest"), Qt::LeftButton);
  QTest::keyClick(Control<TRichEdit>(w, "FMTEXT"), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(Control<TRichEdit>(w, "FMTEXT"), QStringLiteral("x"));
  // After a second suggestion and typed text, Ctrl+Z undoes only the typing, so the suggestion
  // stays.
  QTest::keyClick(Control<TRichEdit>(w, "FMTEXT"), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->Lines(), Lines({"Menge1", "Menge2"}));
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"Artikel1", "Artikel2"}));
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);
  const std::string stored = Stored();
  EXPECT_NE(stored.find("Menge1"), std::string::npos);
  const std::string firstFile = KeyFile();

  // The form gains a field: its key is new, the stored columns still fit.
  EngineFields.insert(EngineFields.begin() + 3, {u"Rabatt", u""});
  QCoreApplication::postEvent(Window.get(), new QEvent(WM_LOADPDF));
  RunPostedEvents();
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), TMain::NearStripText());
  EXPECT_TRUE(Control<TRichEdit>(w, "FMTEXT")->Lines().isEmpty());
  Q_EMIT Control<THTMLabel>(w, "HTMLabel6")->linkActivated(QStringLiteral("s"));
  EXPECT_TRUE(Control<TFlatPanel>(w, "FlatPanel1")->isVisible());
  EXPECT_EQ(Control<TRichEdit>(w, "FMTEXT")->Lines(), Lines({"Artikel1", "Artikel2"}));
  // Applying writes the same columns under the new key. The next load then finds them directly.
  QTest::mouseClick(Control<TFlatButton>(w, "btnOk"), Qt::LeftButton);
  EXPECT_NE(KeyFile(), firstFile);
  EXPECT_EQ(Stored(), stored);  // the same columns under the new key
  EXPECT_TRUE(Errors.isEmpty());
  QCoreApplication::postEvent(Window.get(), new QEvent(WM_LOADPDF));
  RunPostedEvents();
  EXPECT_EQ(Control<THTMLabel>(w, "HTMLabel6")->HTMLText(), TMain::FoundStripText());

  // A form that also prints a table: the table gives the lines, and the
  // similar layout is still offered beside it.
  EngineFields.insert(EngineFields.begin() + 3, {u"Skonto", u""});
  EngineText =
      u"Menge   Bezeichnung          Preis\r\n"
      u"2       Schraube M4          1,50\r\n";
  QCoreApplication::postEvent(Window.get(), new QEvent(WM_LOADPDF));
  RunPostedEvents();
  const QString strip = Control<THTMLabel>(w, "HTMLabel6")->HTMLText();
  EXPECT_TRUE(strip.startsWith(QStringLiteral("Tabelle erkannt: 1 Position")))
      << strip.toStdString();
  EXPECT_TRUE(strip.endsWith(TMain::LinesStripText(true) +
                             QStringLiteral(" · <b>Ähnliche Zuweisung gefunden.</b> <A "
                                            "href=\"s\">Übernehmen</A>")))
      << strip.toStdString();
}

TEST_F(MainWindow, StartUpFailureIsShownAndTheWindowStaysUsable) {
  TMainServices services = Services();
  // The parser factory fails at the start. The error's text reaches the error box, and the view
  // still shows more than ten paragraphs of the sample.
  services.MakeParser = []() -> std::unique_ptr<TPDFParser> {
    throw EInOutError("Verzeichnis kann nicht gelesen werden: /x", 13);
  };
  Window = std::make_unique<TMain>(TParams{"2", "x", "x", SampleForm}, services);
  Window->show();
  RunPostedEvents();
  EXPECT_EQ(Errors, QStringList{QStringLiteral("Verzeichnis kann nicht gelesen werden: /x")});
  EXPECT_GT(Control<TRichView>(*Window, "RV")->ParagraphCount(), 10);
}

// ------------------------------------------------------------ token picking

class TokenPicking : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    // No file is loaded. The view gets two lines directly, so the token tests do not depend on a
    // parser.
    Start({"2"});
    Control<TRichView>(*Window, "RV")
        ->AddLines({QStringLiteral("Art.-Nr. 4711-0815/A"), QStringLiteral("Betrag 1.250,00 EUR")});
    RunPostedEvents();
  }
  // Viewport point of the caret before character `column` of line `line`.
  QPoint At(int line, int column) const {
    // The caret is placed before the given column of the given line. Its rectangle's centre is a
    // viewport point for mouse events.
    QTextCursor cursor(Control<TRichView>(*Window, "RV")->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    return Control<TRichView>(*Window, "RV")->cursorRect(cursor).center();
  }
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWidget* viewport = Control<TRichView>(*Window, "RV")->viewport();
    // Both the local and the global position are given, so the view sees a consistent mouse event.
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  }
  void Drag(QPoint from, QPoint to) {
    Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // A move halfway before the end lets the view see a drag, not a jump from press to release.
    Send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
};

TEST_F(TokenPicking, ClickSelectsTheBlankDelimitedToken) {
  const struct {
    const char* Name;
    int Line, Column;
    Qt::MouseButton Button;
    const char* Expected;
  } cases[] = {
      {"inside 4711", 0, 11, Qt::LeftButton, "4711-0815/A"},
      {"inside Art.-Nr.", 0, 5, Qt::LeftButton, "Art.-Nr."},
      {"after the last character of the line", 1, 19, Qt::LeftButton, "EUR"},
      {"right after a token, before its blank", 1, 15, Qt::LeftButton, "1.250,00"},
      {"start of a line", 1, 0, Qt::LeftButton, "Betrag"},
      // A right click leaves the caret where it was; the token there is taken.
      {"right button too", 0, 14, Qt::RightButton, "Betrag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QTest::mouseClick(Control<TRichView>(*Window, "RV")->viewport(), c.Button, Qt::NoModifier,
                      At(c.Line, c.Column));
    EXPECT_EQ(Control<TRichView>(*Window, "RV")->SelectedText(), QLatin1String(c.Expected));
    // After each pick the view is back to its default word delimiters.
    EXPECT_EQ(Control<TRichView>(*Window, "RV")->WordDelimiters(),
              TRichView::DefaultWordDelimiters());
  }
  // Far right of the line's end also places the caret after its last character.
  QTest::mouseClick(Control<TRichView>(*Window, "RV")->viewport(), Qt::LeftButton, Qt::NoModifier,
                    At(0, 20) + QPoint(200, 0));
  EXPECT_EQ(Control<TRichView>(*Window, "RV")->SelectedText(), QStringLiteral("4711-0815/A"));
}

TEST_F(TokenPicking, DragSelections) {
  // Columns 14 to 18 are "0815" inside the token. A drag within one token grows to the whole
  // token, while a drag over two words stays as made.
  Drag(At(0, 14), At(0, 18));  // 0815 within 4711-0815/A
  EXPECT_EQ(Control<TRichView>(*Window, "RV")->SelectedText(), QStringLiteral("4711-0815/A"));
  Drag(At(1, 0), At(1, 11));  // over two words: left as made
  EXPECT_EQ(Control<TRichView>(*Window, "RV")->SelectedText(), QStringLiteral("Betrag 1.25"));
}

TEST_F(TokenPicking, OwnWordSelectionKeepsItsDelimitersAfterwards) {
  QTest::mouseClick(Control<TRichView>(*Window, "RV")->viewport(), Qt::LeftButton, Qt::NoModifier,
                    At(0, 11));
  ASSERT_EQ(Control<TRichView>(*Window, "RV")->SelectedText(), QStringLiteral("4711-0815/A"));
  QTextCursor cursor = Control<TRichView>(*Window, "RV")->textCursor();
  cursor.setPosition(cursor.block().position() + 11);
  Control<TRichView>(*Window, "RV")->setTextCursor(cursor);
  // The view's own word selection, at column 11 inside "4711", still uses its default delimiters
  // and stops at "-". Token picking changes the delimiters only for its own pick.
  Control<TRichView>(*Window, "RV")->SelectWordAtCaret();
  EXPECT_EQ(Control<TRichView>(*Window, "RV")->SelectedText(), QStringLiteral("4711"));
}

// ------------------------------------------------------------ timer, placement

TEST_F(MainWindow, StayOnTopWithoutTakingTheFocus) {
  TMain& w = Start({"2"});
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  RunPostedEvents();
  ASSERT_EQ(QApplication::activeWindow(), &other);

  // With the 100 ms timer, 250 ms gives at least one raise to the top, and the other window keeps
  // the focus.
  QTest::qWait(250);  // the timer's own ticks
  EXPECT_GE(RaisedToTop, 1);
  EXPECT_EQ(QApplication::activeWindow(), &other);
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  RaisedToTop = 0;
  QApplication::setActiveWindow(&w);
  // Called directly: nothing is raised while the window is active, while Closing is set, or while
  // it is hidden.
  w.TimerForeGroundTimer();  // already active: nothing to do
  EXPECT_EQ(RaisedToTop, 0);
  QApplication::setActiveWindow(&other);
  w.Closing = true;
  w.TimerForeGroundTimer();
  EXPECT_EQ(RaisedToTop, 0);
  w.Closing = false;
  w.hide();
  w.TimerForeGroundTimer();
  EXPECT_EQ(RaisedToTop, 0);
}

TEST_F(MainWindow, PlacedOnTheMonitorOfParameter8) {
  // A second monitor to the right. Parameter 8 "1" picks it, so monitors are counted from 0. A
  // missing or non-numeric parameter leaves the first one.
  Monitors->List.push_back({QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)});
  const struct {
    const char* Name;
    TParams Params;
    QRect WorkArea;
  } cases[] = {
      {"monitor 1", {"2", "", "", "", "", "", "", "1"}, QRect(1920, 0, 1280, 984)},
      {"no parameter 8", {"2"}, QRect(0, 0, 1920, 1040)},
      {"not a number", {"2", "", "", "", "", "", "", "abc"}, QRect(0, 0, 1920, 1040)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Window = std::make_unique<TMain>(c.Params, Services());
    // The window is placed in its constructor and centred in the work area. On monitor 1, left =
    // 1920 + 640 − 375 = 2185 and top = 0 + 492 − 400 = 92.
    const QRect bounds = Window->geometry();
    EXPECT_EQ(bounds.size(), QSize(750, 800));
    EXPECT_EQ(bounds.left(), c.WorkArea.left() + c.WorkArea.width() / 2 - 375);
    EXPECT_EQ(bounds.top(), c.WorkArea.top() + c.WorkArea.height() / 2 - 400);
  }
}

// ------------------------------------------------------------ look and scale

class MainWindowLook : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    // The look files are read from the temporary folder. A fixed 96 pixels per inch makes the
    // scaled sizes predictable.
    Saved = qgetenv("KV_COMMON_DOCUMENTS");
    qputenv("KV_COMMON_DOCUMENTS", Folder.path().toUtf8());
    ResetLookAndFeelRun();
    InstallLookAndFeelAdjustments();
    SetScreenPixelsPerInch([] { return 96; });
  }
  void TearDown() override {
    // The window is destroyed before the look adjustments it uses are removed. The environment is
    // restored last, before the base fixture's TearDown.
    Window.reset();
    RemoveLookAndFeelAdjustments();
    ResetLookAndFeelRun();
    SetScreenPixelsPerInch({});
    qputenv("KV_COMMON_DOCUMENTS", Saved);
    MainWindow::TearDown();
  }
  QByteArray Saved;
};

TEST_F(MainWindowLook, DefaultLookShowsOnTheControls) {
  TMain& w = Start({"2"});
  for (TPanel* panel : {Control<TPanel>(w, "Panel1"), Control<TPanel>(w, "Panel2"),
                        Control<TPanel>(w, "Panel3"), Control<TPanel>(w, "Panel4")}) {
    SCOPED_TRACE(panel->objectName().toStdString());
    EXPECT_EQ(panel->ColorValue(), 0x00FFFFFF);
    EXPECT_EQ(panel->font().family(), QStringLiteral("Tahoma"));
  }
  for (TFlatButton* button :
       {Control<TFlatButton>(w, "FFBAPPLAY"), Control<TFlatButton>(w, "FFBAPPLAYCLOSE"),
        Control<TFlatButton>(w, "btnOk")}) {
    SCOPED_TRACE(button->objectName().toStdString());
    // Colours are stored with red in the low byte. 0x0079E1FF is the face painted as RGB (0xFF,
    // 0xE1, 0x79), as the pixel check below shows.
    EXPECT_EQ(button->ColorValue(), 0x0079E1FF);
    EXPECT_EQ(button->Round(), 0);
    EXPECT_EQ(button->font().family(), QStringLiteral("Tahoma"));
  }
  EXPECT_EQ(Control<TFlatSpeedButton>(w, "FHIDE")->ColorValue(), 0x0079E1FF);
  EXPECT_EQ(Control<TListBox>(w, "FMCONTENT")->ColorValue(), 0x00FFFFFF);
  // "TRichedit" is not the columns' class.
  EXPECT_EQ(Control<TRichEdit>(w, "FMSTOCK")->ColorValue(), clDefault);
  // The flat panels get the info-tip colour after the look.
  EXPECT_EQ(Control<TFlatPanel>(w, "FlatPanel2")->Color(),
            w.palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(w.property("HelpContext").toInt(), 1);

  // On screen: a white bar, gold buttons.
  const QImage bar = Control<TPanel>(w, "Panel3")->grab().toImage();
  EXPECT_EQ(bar.pixelColor(bar.width() - 3, bar.height() - 3), QColor(Qt::white));
  const QImage button = Control<TFlatButton>(w, "FFBAPPLAY")->grab().toImage();
  EXPECT_EQ(button.pixelColor(4, button.height() - 4), QColor(0xFF, 0xE1, 0x79));
}

TEST_F(MainWindowLook, RoundCornersShowOnTheButtons) {
  // The look folder must exist before the current look is set. "Pastell Round" gives the buttons a
  // rounding of 6, so the corner pixel shows the white panel behind.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(LookAndFeelFolder())));
  SetCurrentLook("Pastell Round");
  TMain& w = Start({"2"});
  EXPECT_EQ(Control<TFlatButton>(w, "FFBAPPLAY")->Round(), 6);
  const QImage button = Control<TFlatButton>(w, "FFBAPPLAY")->grab().toImage();
  // The corner shows the panel behind the rounding, the middle the face.
  EXPECT_EQ(button.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(button.pixelColor(4, button.height() / 2), QColor(0xFF, 0xE1, 0x79));
}

TEST_F(MainWindowLook, ScaleFileEnlargesTheWindowAndTheEntries) {
  // The scale file is named after the test program with "_Scaled.txt". The entry "TMain=1"
  // registers the scale 120 for this window at 96 pixels per inch.
  QFile scale(QString::fromStdString(LookAndFeelFolder()) +
              QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
              QStringLiteral("_Scaled.txt"));
  ASSERT_TRUE(scale.open(QIODevice::WriteOnly));
  scale.write("TMain=1\r\n");
  scale.close();
  TMain& w = Start({"2"});
  EXPECT_EQ(RegisteredScale(w), 120);
  EXPECT_NEAR(w.width() / 750.0, 1.2, 0.1);
  EXPECT_NEAR(w.height() / 800.0, 1.2, 0.1);
  EXPECT_NEAR(Control<TListBox>(w, "FMCONTENT")->width() / 285.0, 1.2, 0.1);
  // An item height of 14 at 1.2 is 16.8; the expected 16 shows that the fraction is dropped.
  EXPECT_EQ(Control<TListBox>(w, "FMCONTENT")->ItemHeight(), 16);
}

}  // namespace
}  // namespace kv
