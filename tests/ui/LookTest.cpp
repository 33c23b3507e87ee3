// Look files, applying a look, the scale file and the colour names.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "tests/ui/QtTestApp.h"
#include "ui/UColorNames.h"
#include "ui/UControls.h"
#include "ui/ULookAndFeel.h"
#include "ui/ULookFile.h"
#include "ui/ULookScale.h"
#include "ui/UMonitors.h"
#include "util/Folders.h"

// A form with a few controls of the window's kinds.
class TLookForm : public QWidget {
  Q_OBJECT
 public:
  // Gives each control an object name so look lines keyed "TLookForm.<name>" can reach a single
  // control. The list's 285-pixel width is what the scale test compares against after scaling.
  TLookForm() {
    setObjectName(QStringLiteral("LookForm"));
    Panel = new TPanel(this);
    Panel->setObjectName(QStringLiteral("Panel1"));
    List = new TListBox(Panel);
    List->setObjectName(QStringLiteral("FMCONTENT"));
    List->setGeometry(8, 69, 285, 373);
    Button = new TFlatButton(QStringLiteral("Anwenden"), Panel);
    Button->setObjectName(QStringLiteral("btnOk"));
    Memo = new TRichEdit(Panel);
    Memo->setObjectName(QStringLiteral("FMSTOCK"));
  }
  // The Qt parent chain owns these controls. The tests keep raw pointers only to read back what a
  // look set.
  TPanel* Panel;
  TListBox* List;
  TFlatButton* Button;
  TRichEdit* Memo;
};

// An object with its own "Name" and no font.
class TNamedThing : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name WRITE SetName)
  Q_PROPERTY(bool Flag MEMBER Flag)
 public:
  using QWidget::QWidget;
  // Reachable as the Qt property "Name". The property test expects a "Font.Name" setting to land
  // here, because this widget has no Font object of its own.
  QString Name() const { return NameValue; }
  void SetName(const QString& name) { NameValue = name; }
  QString NameValue;
  // A bool reachable through MEMBER. A look value of "1" must leave it false, because booleans are
  // not set.
  bool Flag = false;
};

namespace kv {
namespace {

// A private client root; the wrapper registered; a new run each test.
class Look : public ::testing::Test {
 protected:
  // The document root is pointed at the temporary folder before the run is reset, so
  // LookAndFeelFolder resolves inside it. The wrapper is installed last, because ApplyLook does
  // nothing without it.
  void SetUp() override {
    // The folder must exist before its path goes into the environment.
    ASSERT_TRUE(Root.isValid());
    Saved = qgetenv("KV_COMMON_DOCUMENTS");
    qputenv("KV_COMMON_DOCUMENTS", Root.path().toUtf8());
    ResetLookAndFeelRun();
    InstallLookAndFeelAdjustments();
  }
  // Undoes SetUp in reverse order. It also clears the pixels-per-inch hook that the scale tests
  // set, so no later test sees 96 or 120.
  void TearDown() override {
    RemoveLookAndFeelAdjustments();
    ResetLookAndFeelRun();
    SetScreenPixelsPerInch({});
    qputenv("KV_COMMON_DOCUMENTS", Saved);
  }
  // File names are appended straight onto this, so the folder string has to end with its
  // separator.
  QString Folder() const { return QString::fromStdString(LookAndFeelFolder()); }
  // A file that cannot be opened reads as empty bytes, so a missing file compares equal to an
  // empty one.
  QByteArray Read(const char* name) const {
    QFile file(Folder() + QString::fromUtf8(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // An ASSERT failure here returns only from this helper. The calling test carries on.
  void Write(const std::string& name, const QByteArray& bytes) const {
    QFile file(Folder() + QString::fromStdString(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Removed together with its contents when the fixture is destroyed.
  QTemporaryDir Root;
  QByteArray Saved;
};

// With an empty folder, the first ApplyLook writes every built-in look plus CurrentLook.txt, then
// applies Pastell.
TEST_F(Look, FirstStartWritesTheBuiltInLooksAndAppliesPastell) {
  TLookForm form;
  ApplyLook(form);
  const QStringList files = QDir(Folder()).entryList(QDir::Files, QDir::Name);
  // Sorted by name, "Pastell Round" comes before "Pastell]" because a space (0x20) sorts below ']'
  // (0x5D).
  EXPECT_EQ(files.join(QLatin1Char('|')).toStdString(),
            "CurrentLook.txt|LookAndFeel[Brown].txt|LookAndFeel[Dark].txt|"
            "LookAndFeel[Darkblue].txt|LookAndFeel[Pastell Round].txt|LookAndFeel[Pastell].txt|"
            "LookAndFeel[Yellow].txt");
  EXPECT_EQ(Read("CurrentLook.txt"), QByteArray("CurrentLook=Pastell\r\n"));

  // Byte for byte: 21 lines, CR LF, the differences of each look.
  const QByteArray pastell = Read("LookAndFeel[Pastell].txt");
  // 21 CR LF pairs means 21 lines, and the last line is ended too.
  EXPECT_EQ(pastell.count("\r\n"), 21);
  EXPECT_TRUE(pastell.startsWith("TDataGrid.SecondFont<>Font.Name=Tahoma<>Font.Size=10\r\n"));
  EXPECT_TRUE(
      pastell.endsWith("TDCChoiceEdit<>Color=clwhite<>Font.Name=Tahoma<>Font.Color=clblack\r\n"));
  const QByteArray round = Read("LookAndFeel[Pastell Round].txt");
  EXPECT_TRUE(round.contains("\r\nTFlatButton<>Color=clGold<>Font.Name=Tahoma<>Round=6\r\n"));
  EXPECT_TRUE(round.contains("\r\nTFlatSpeedButton<>Color=clGold<>Font.Name=Tahoma<>Round=3\r\n"));
  const QByteArray dark = Read("LookAndFeel[Dark].txt");
  EXPECT_TRUE(dark.contains("\r\nTPanel<>Color=ecDarkKaki<>Font.Name=Tahoma\r\n"));
  EXPECT_TRUE(dark.contains("\r\nTFlatPanel<>Color=clwhite<>Font.Name=Tahoma\r\n"));
  EXPECT_TRUE(
      dark.endsWith("TDCChoiceEdit<>Color=ecDarkKaki<>Font.Name=Tahoma<>Font.Color=clwhite\r\n"));
  // Darkblue equals Dark byte for byte, except for the one colour name.
  EXPECT_EQ(Read("LookAndFeel[Darkblue].txt"),
            QByteArray(dark).replace("ecDarkKaki", "ecDarkBlue"));

  // Pastell on the controls; "TRichedit" does not match TRichEdit.
  EXPECT_EQ(form.Panel->ColorValue(), 0x00FFFFFF);
  // ColorValue keeps the class-library number and Color() gives the QColor: 0x00FFFFFF is white.
  EXPECT_EQ(form.Panel->Color(), QColor(Qt::white));
  EXPECT_EQ(form.List->ColorValue(), 0x00FFFFFF);
  // The low byte is red: 0x0079E1FF reads FF red, E1 green, 79 blue, which matches the QColor on
  // the next line.
  EXPECT_EQ(form.Button->ColorValue(), 0x0079E1FF);
  EXPECT_EQ(form.Button->Color(), QColor(0xFF, 0xE1, 0x79));
  // 0, because Pastell carries no Round. Only Pastell Round sets 6.
  EXPECT_EQ(form.Button->Round(), 0);
  EXPECT_EQ(form.Button->font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(form.Memo->ColorValue(), clDefault);
}

// After an edit, the second start restores the built-in file's bytes and applies them. The
// untouched Dark file keeps its identity.
TEST_F(Look, LaterStartsRestoreEditedBuiltInLooksAndLeaveTheOthers) {
  TLookForm first;
  ApplyLook(first);
  const QByteArray pastell = Read("LookAndFeel[Pastell].txt");
  Write("LookAndFeel[Pastell].txt", "TPanel<>Color=clRed\r\n");
  const auto darkFile = (Folder() + QStringLiteral("LookAndFeel[Dark].txt")).toStdString();
  // Dark's inode is taken before the second start so it can be compared afterwards.
  struct stat before {};
  ASSERT_EQ(stat(darkFile.c_str(), &before), 0);

  // Marks a new run so the next ApplyLook repeats the start-up check of the built-in files.
  ResetLookAndFeelRun();
  TLookForm second;
  ApplyLook(second);
  EXPECT_EQ(Read("LookAndFeel[Pastell].txt"), pastell);
  // White again: the restored Pastell wins over the edited clRed.
  EXPECT_EQ(second.Panel->ColorValue(), 0x00FFFFFF);
  struct stat after {};
  ASSERT_EQ(stat(darkFile.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // an unchanged file is not written again
}

// Without the wrapper, ApplyLook neither colours controls nor creates CurrentLook.txt.
TEST_F(Look, NothingWithoutTheWrapperOrTheLookFile) {
  TLookForm form;
  RemoveLookAndFeelAdjustments();
  ApplyLook(form);
  EXPECT_EQ(form.Panel->ColorValue(), clDefault);
  EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("CurrentLook.txt")));

  InstallLookAndFeelAdjustments();
  // An unknown name is still saved. No file exists for it, so nothing is applied, and there is no
  // fallback to Pastell here.
  SetCurrentLook("Gibt es nicht");
  ApplyLook(form);
  EXPECT_EQ(Read("CurrentLook.txt"), QByteArray("CurrentLook=Gibt es nicht\r\n"));
  EXPECT_EQ(form.Panel->ColorValue(), clDefault);
  EXPECT_EQ(form.Button->ColorValue(), clDefault);
}

TEST_F(Look, SettingsByClassAndByOwnerDotName) {
  Write("CurrentLook.txt", "Other=1\r\nCurrentLook=Test\r\n");
  // Mixes LF, CR and CR LF line ends, and puts an embedded NUL before a last TPanel line.
  const char look[] =
      "TListBox<>Color=$00FF00<>ItemHeight=19\n"
      "TFlatButton<>Color=<>Round=5<>Font.Size=x=1\r"
      "TLookForm.btnOk<>Color=clRed<>Font.Name=Verdana\r\n"
      "TLookForm.FMSTOCK<>Color=12345\0TPanel<>Color=clBlack";
  // sizeof - 1 drops only the literal's terminating NUL, so the embedded NUL reaches the file.
  Write("LookAndFeel[Test].txt", QByteArray(look, sizeof(look) - 1));
  TLookForm form;
  ApplyLook(form);
  GetCurrentLook();
  EXPECT_EQ(Read("CurrentLook.txt"), QByteArray("Other=1\r\nCurrentLook=Test\r\n"));
  // "$00FF00" is read as hex, 0x00FF00, which gives green as the list's Base palette colour.
  EXPECT_EQ(form.List->ColorValue(), 0x00FF00);
  EXPECT_EQ(form.List->palette().color(QPalette::Base), QColor(0, 0xFF, 0));
  // Not a property of the built-in looks: ignored.
  EXPECT_EQ(form.List->ItemHeight(), 14);
  // An empty value and a second "=" are ignored; the instance pass comes last.
  EXPECT_EQ(form.Button->Round(), 5);
  // The class line's empty "Color=" is skipped, and the instance line's clRed gives 0x000000FF.
  EXPECT_EQ(form.Button->ColorValue(), 0x000000FF);
  EXPECT_EQ(form.Button->font().family(), QStringLiteral("Verdana"));
  // A plain decimal number is stored as it stands.
  EXPECT_EQ(form.Memo->ColorValue(), 12345);
  // After the NUL nothing counts.
  EXPECT_EQ(form.Panel->ColorValue(), clDefault);
}

// A look file reaches only the built-in looks' properties, each number in its
// range; a style sheet naming a FIFO must not block the window's start.
TEST_F(Look, LookFileSetsOnlyTheLooksPropertiesWithinRange) {
  // The FIFO has no writer, so a read open of it would wait. Applying the style sheet would stall
  // the window rather than fail.
  ASSERT_EQ(::mkfifo((Folder() + QStringLiteral("fifo")).toUtf8().constData(), 0600), 0);
  Write("CurrentLook.txt", "CurrentLook=Feind\r\n");
  const std::string look =
      "TLookForm<>styleSheet=QWidget { background-image: url(" + Folder().toStdString() +
      "fifo) }<>minimumWidth=2000000000<>windowTitle=x\r\n"
      "TFlatButton<>Round=1000000000<>Font.Size=100000<>BorderWidth=1000000000<>Color=clRed\r\n"
      "TPanel<>Round=-5<>Font.Size=0<>Font.Name=Verdana<>Background.Gradient=clBtnShadow\r\n";
  Write("LookAndFeel[Feind].txt", QByteArray::fromStdString(look));
  TLookForm form;
  ApplyLook(form);
  // styleSheet, minimumWidth and windowTitle lie outside the built-in looks' properties, so all
  // three keep their defaults.
  EXPECT_TRUE(form.styleSheet().isEmpty());
  EXPECT_EQ(form.minimumWidth(), 0);
  EXPECT_TRUE(form.windowTitle().isEmpty());
  // Round 1000000000 is held to 10000, and Font.Size 100000 is held to 200.
  EXPECT_EQ(form.Button->Round(), 10000);
  EXPECT_EQ(form.Button->font().pointSize(), 200);
  // The line's other out-of-range values do not stop its Color from applying.
  EXPECT_EQ(form.Button->ColorValue(), 0x000000FF);
  // Font.Size 0 is raised to 1. Round -5 and Background.Gradient do not stop Font.Name on the same
  // line.
  EXPECT_EQ(form.Panel->font().pointSize(), 1);
  EXPECT_EQ(form.Panel->font().family(), QStringLiteral("Verdana"));
}

// Look, current-look and scale files over 64 KiB are not read: the window
// keeps its design (a current-look file too big to read counts as naming
// none, and is not replaced).
TEST_F(Look, FilesOver64KiBAreNotRead) {
  // 64 << 10 is 65536 line feeds, so each file below with this filler goes past 64 KiB.
  const QByteArray filler(64 << 10, '\n');
  Write("CurrentLook.txt", "CurrentLook=Gross\r\n" + filler);
  Write("LookAndFeel[Gross].txt", "TPanel<>Color=clRed\r\n" + filler);
  // 21 + 1000 bytes: well under the limit, so this look is read.
  Write("LookAndFeel[Klein].txt", "TPanel<>Color=clRed\r\n" + filler.left(1000));
  // The scale file is named after the executable plus "_Scaled.txt". Its key is the window class
  // in lower case.
  Write(ExtractFileName(QCoreApplication::applicationFilePath().toStdString()) + "_Scaled.txt",
        "tlookform=1\r\n" + filler);
  SetScreenPixelsPerInch([] { return 96; });
  TLookForm form;
  form.resize(734, 765);
  RegisterForm(form);
  // 100 means unscaled, because the scale file was too big to read.
  EXPECT_EQ(RegisteredScale(form), 100);
  EXPECT_EQ(form.size(), QSize(734, 765));
  ApplyLook(form);
  // Pastell instead of the named look; the big file is left as it was.
  EXPECT_EQ(form.Panel->ColorValue(), 0x00FFFFFF);
  // 19 is the length of "CurrentLook=Gross\r\n", so the file kept every byte of its filler.
  EXPECT_EQ(Read("CurrentLook.txt").size(), 19 + filler.size());

  // Now the current-look file is small but the Gross look is still oversized. The panel keeps its
  // design, with no Pastell.
  Write("CurrentLook.txt", "CurrentLook=Gross\r\n");
  TLookForm big;
  ApplyLook(big);
  EXPECT_EQ(big.Panel->ColorValue(), clDefault);
  Write("CurrentLook.txt", "CurrentLook=Klein\r\n");
  TLookForm small;
  ApplyLook(small);
  // The small look applies: clRed is 0x000000FF.
  EXPECT_EQ(small.Panel->ColorValue(), 0x000000FF);
}

// SetPropertyPath takes a dotted path and a string value, and skips anything it cannot set without
// reporting it.
TEST(LookProperties, PathsKindsAndNumbers) {
  TNamedThing thing;
  // No Font object: "Font.Name" sets the object's own Name.
  SetPropertyPath(thing, "Font.Name", "Tahoma");
  EXPECT_EQ(thing.NameValue, QStringLiteral("Tahoma"));
  // Booleans and unknown properties are left alone, silently.
  SetPropertyPath(thing, "Flag", "1");
  SetPropertyPath(thing, "Gibt.Es.Nicht", "1");
  EXPECT_FALSE(thing.Flag);

  TFlatButton button(QStringLiteral("x"));
  const struct {
    const char* Value;
    int Expected;
  } numbers[] = {{"clGold", 0x0079E1FF},
                 {"CLGOLD", 0x0079E1FF},
                 {"$80000018", int(0x80000018)},
                 {"255", 255},
                 {"-1", -1},
                 {"abc", 0},
                 {"$", 0}};
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.Value);
    SetPropertyPath(button, "Color", c.Value);
    EXPECT_EQ(button.ColorValue(), c.Expected);
  }
  SetPropertyPath(button, "Font.Size", "14");
  EXPECT_EQ(button.font().pointSize(), 14);
  SetPropertyPath(button, "Font.Color", "clRed");
  // On a button, Font.Color lands in the ButtonText palette role.
  EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::red));
}

// Of "A<>X=1<>Y<>Z=<>W=a=b", only X=1 survives: Y has no '=', Z is empty, and W has two. The later
// "A<>X=3" line neither adds to nor replaces X=1.
TEST(LookFile, ParsesKeysAndSettings) {
  TPropCache cache;
  cache.Parse("A<>X=1<>Y<>Z=<>W=a=b\r\nB.c<>X=2\nA<>X=3\rtlistbox<>Color=1");
  ASSERT_NE(cache.FindClass("A"), nullptr);
  ASSERT_EQ(cache.FindClass("A")->size(), 1u);
  EXPECT_EQ(cache.FindClass("A")->at(0).Value, "1");
  // A key with a dot is filed as an instance, never as a class.
  EXPECT_NE(cache.FindInstance("B.c"), nullptr);
  EXPECT_EQ(cache.FindClass("B.c"), nullptr);
  EXPECT_EQ(cache.FindClass("TListBox"), nullptr);  // byte for byte
  // Two classes: "A" and the lower-case "tlistbox". "B.c" counts only as an instance.
  EXPECT_EQ(cache.Classes().size(), 2u);
}

TEST(ColourNames, Table) {
  const struct {
    const char* Name;
    uint32_t Value;
    QColor Shown;
  } cases[] = {
      {"clBlack", 0x00000000, QColor(0, 0, 0)},
      {"clwhite", 0x00FFFFFF, QColor(255, 255, 255)},
      {"clRed", 0x000000FF, QColor(255, 0, 0)},
      {"clGold", 0x0079E1FF, QColor(255, 225, 121)},
      {"ecDarkBlue", 0x00996633, QColor(0x33, 0x66, 0x99)},
      {"ecDarkKaki", 0x00D3D3D3, QColor(0xD3, 0xD3, 0xD3)},
      {"clInfoBk", 0x80000018, QGuiApplication::palette().color(QPalette::ToolTipBase)},
      {"clWindow", 0x80000005, QGuiApplication::palette().color(QPalette::Base)},
      {"clHotLight", 0xFF00001A, QGuiApplication::palette().color(QPalette::Link)},
      {"clNone", 0x1FFFFFFF, QColor(Qt::transparent)},
      {"cl3DDkShadow", 0x80000015, QGuiApplication::palette().color(QPalette::Shadow)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t value = 0;
    ASSERT_TRUE(IdentToColor(c.Name, value));
    // Compared as unsigned, because values with the top bit set are negative in int32_t.
    EXPECT_EQ(static_cast<uint32_t>(value), c.Value);
    // Plain values convert byte by byte; the top-bit values in this table take the running
    // application's palette roles.
    EXPECT_EQ(ColorToQColor(value), c.Shown);
  }
  int32_t value = 0;
  // Only whole names match; a longer name that starts with "clGold" is rejected.
  EXPECT_FALSE(IdentToColor("clGolden", value));
  // 0x00996633 is written out with red first, giving #336699.
  EXPECT_EQ(THTMLabel::MapColourNames(QStringLiteral("<font color=\"ecDarkBlue\">")),
            QStringLiteral("<font color=\"#336699\">"));
}

// ------------------------------------------------------------ scale file

TEST_F(Look, ScaleFileScalesTheRegisteredWindow) {
  // "tlookform=1" asks for the window to be scaled, and the unrelated Other key is skipped.
  Write(ExtractFileName(QCoreApplication::applicationFilePath().toStdString()) + "_Scaled.txt",
        "tlookform=1\r\nOther=2\r\n");
  SetScreenPixelsPerInch([] { return 96; });
  {
    TLookForm form;
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    form.setFont(font);
    form.resize(734, 765);
    RegisterForm(form);
    // Given in percent: 120 here, and 100 when nothing is scaled.
    EXPECT_EQ(RegisteredScale(form), 120);
    EXPECT_NEAR(form.width() / 734.0, 1.2, 0.1);
    // The child list grows by the same factor as the window, to within 0.01.
    EXPECT_NEAR(form.List->width() / 285.0, form.width() / 734.0, 0.01);
    EXPECT_EQ(form.List->ItemHeight(), 16);
    // Once only.
    RegisterForm(form);
    EXPECT_EQ(form.List->ItemHeight(), 16);
    EXPECT_EQ(RegisteredFormCount(), 1);
  }
  // Destroying the window drops its registration.
  EXPECT_EQ(RegisteredFormCount(), 0);  // dropped with the window

  // Above 96 pixels per inch nothing is scaled.
  SetScreenPixelsPerInch([] { return 120; });
  TLookForm form;
  form.resize(734, 765);
  RegisterForm(form);
  EXPECT_EQ(RegisteredScale(form), 100);
  EXPECT_EQ(form.size(), QSize(734, 765));
  EXPECT_EQ(form.List->ItemHeight(), 14);
}

TEST_F(Look, DoubleBufferingSkipsRichEditsListsAndRemoteDisplays) {
  // DISPLAY is saved here and restored at the end. ":0" names no host, so the session counts as
  // local.
  const QByteArray display = qgetenv("DISPLAY");
  qputenv("DISPLAY", ":0");
  TLookForm form;
  EnableDoubleBuffering(form);
  EXPECT_TRUE(form.property("DoubleBuffered").toBool());
  EXPECT_TRUE(form.Panel->property("DoubleBuffered").toBool());
  EXPECT_TRUE(form.Button->property("DoubleBuffered").toBool());
  // Lists and rich edits stay single-buffered, even inside a double-buffered form.
  EXPECT_FALSE(form.List->property("DoubleBuffered").toBool());
  EXPECT_FALSE(form.Memo->property("DoubleBuffered").toBool());

  qputenv("DISPLAY", "localhost:10.0");  // forwarded over ssh
  // A host name before the colon makes the session remote. Then no control is double-buffered, the
  // form included.
  EXPECT_TRUE(IsRemoteSession());
  TLookForm remote;
  EnableDoubleBuffering(remote);
  EXPECT_FALSE(remote.property("DoubleBuffered").toBool());
  EXPECT_FALSE(remote.Panel->property("DoubleBuffered").toBool());
  // Restored inside the test body; the EXPECTs above do not return early, so this always runs.
  qputenv("DISPLAY", display);
}

}  // namespace
}  // namespace kv

#include "LookTest.moc"
