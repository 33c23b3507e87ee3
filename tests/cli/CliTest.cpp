// pdfkonv's commands, run in-process through the dispatcher.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../ipc/IpcTestSupport.h"
#include "cli/CliCommand.h"
#include "ipc/IPCClient.h"
#include "ipc/PipePosix.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "parser/UPDFParser.h"
#include "tests/CodePage1252.h"
#include "tests/PdfBytes.h"
#include "tests/cli/CliRun.h"
#include "util/CodePage.h"
#include "util/Folders.h"
#include "util/Settings.h"

namespace kv::cli {
namespace {

// Joins the compile-time fixture folder and a file name with a single slash, so each test names
// its PDF by file name alone.
std::string Fixture(const std::string& name) {
  return std::string(KV_PARSER_FIXTURES) + "/" + name;
}

using TRun = test::TCliRun;
// Every test calls pdfkonv through this alias, which runs the dispatcher in this process and
// collects exit code, stdout and stderr as strings.
constexpr auto Pdfkonv = test::RunPdfkonv;

// Sets one environment variable for a scope.
class TScopedEnv {
 public:
  // The old value is read before anything changes; a null value unsets the variable rather than
  // setting it empty.
  TScopedEnv(const char* name, const char* value) : Name(name) {
    if (const char* v = std::getenv(name)) Saved = v;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Restores the variable as it was when the object was made: its old value, or unset if it had
  // none. Name is kept as a pointer, so it must outlive the object; every caller passes a literal.
  ~TScopedEnv() { Saved ? ::setenv(Name, Saved->c_str(), 1) : ::unsetenv(Name); }

 private:
  const char* Name;
  // Empty when the variable did not exist before, which tells the destructor to unset it instead
  // of restoring a value.
  std::optional<std::string> Saved;
};

class CliTest : public test::TCodePage1252Test {};

TEST_F(CliTest, TextIsTheClipboardText) {
  TPDFParser parser;
  parser.LoadDocument(Fixture("twopages.pdf"));
  TRun run = Pdfkonv({"--cp1252", "text", Fixture("twopages.pdf")});
  EXPECT_EQ(run.Code, ExitOk);
  // The text command must write exactly what the parser holds as its text lines. The next check
  // pins the first 14 characters: CR LF (2), "Seite eins" (10), CR LF (2).
  EXPECT_EQ(run.Out, parser.TextLines.Text());
  EXPECT_EQ(run.Out.substr(0, 14), "\r\nSeite eins\r\n");
  EXPECT_EQ(run.Err, "");
}

// Data in the terminal's encoding: UTF-8 where the locale says so, else the
// code page; --cp1252 and --utf8 fix the form whatever the locale.
TEST_F(CliTest, FieldsInTheTerminalsEncoding) {
  // Both strings hold the same field text. They differ only where a single code-page byte becomes
  // a multibyte UTF-8 sequence, so finding one of them shows which form was written.
  const std::string codePage =
      "\nGr\xf6\xdf"
      "e \x80 ?=\xe4 ?\n";
  const std::string utf8 =
      "\nGr\xc3\xb6\xc3\x9f"
      "e \xe2\x82\xac ?=\xc3\xa4 ?\n";
  // Expected refers to one of the two strings above, so the cases must not outlive them.
  struct Case {
    const char* Name;
    const char* LcAll;
    const char* Lang;
    std::vector<std::string> Args;
    const std::string& Expected;
  } cases[] = {
      {"UTF-8 locale", nullptr, "de_DE.UTF-8", {"fields", Fixture("form.pdf")}, utf8},
      {"UTF-8 locale, --cp1252",
       nullptr,
       "de_DE.UTF-8",
       {"--cp1252", "fields", Fixture("form.pdf")},
       codePage},
      {"C locale", nullptr, "C", {"fields", Fixture("form.pdf")}, codePage},
      {"C locale, --utf8 after the command",
       nullptr,
       "C",
       {"fields", "--utf8", Fixture("form.pdf")},
       utf8},
      {"LC_ALL before LANG", "C", "de_DE.UTF-8", {"fields", Fixture("form.pdf")}, codePage},
      {"locale that is not installed",
       nullptr,
       "xx_YY.UTF-8",
       {"fields", Fixture("form.pdf")},
       utf8},
  };
  // LC_CTYPE is unset for the whole loop, so only LC_ALL and LANG decide. Under POSIX precedence
  // an inherited LC_CTYPE would take priority over LANG and mask the LANG cases.
  TScopedEnv ctype("LC_CTYPE", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // These guards live inside the loop, so each case starts from the variables restored by the
    // previous iteration.
    TScopedEnv all("LC_ALL", c.LcAll);
    TScopedEnv lang("LANG", c.Lang);
    TRun run = Pdfkonv(c.Args);
    EXPECT_EQ(run.Code, ExitOk) << run.Err;
    // A search rather than an equality check, because the output holds every field of the form.
    // The expected fragment only has to appear somewhere in it.
    EXPECT_NE(run.Out.find(c.Expected), std::string::npos) << run.Out;
    // A CR inside a value stays as it is in both forms.
    EXPECT_NE(run.Out.find("\nFarben=Rot\rBlau\nNotiz=Zeile 1\r\nZeile 2\n"), std::string::npos);
  }
}

// Messages with umlauts are text of the code page: UTF-8 on a UTF-8 terminal
// and wherever the code page is UTF-8 itself, else Windows-1252 bytes.
TEST_F(CliTest, MessagesWithUmlautsInEveryCodePage) {
  // A fresh, empty folder serves as --dbpath, so convert and suggest find no stored assignment and
  // fall into their message paths.
  test::TPrivateTempFolder temp;  // no assignment stored, none similar
  const std::string form = Fixture("form.pdf");
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<const char*> Parts;  // UTF-8, on standard output or error
  } messages[] = {
      {"convert without an assignment",
       {"convert", "--dbpath", temp.Path(), "--taxh", "19", form},
       {"Für dieses Formular ist keine Zuweisung gespeichert (",
        "); das Dokument enthält keine Zeilen."}},
      {"suggest --near without a similar assignment",
       {"suggest", "--near", "--dbpath", temp.Path(), form},
       {"Keine ähnliche Zuweisung gefunden."}},
      {"help", {"--help"}, {"unverändert heraus", "Zeitlimit für", "Währung", "zu prüfen."}},
  };
  // Four combinations are tried. Only code page 1252 under locale C should produce 1252 bytes; the
  // other three should produce UTF-8.
  for (int codePage : {CP_WINDOWS_1252, CP_UTF8}) {
    for (const char* locale : {"C.UTF-8", "C"}) {
      SetProcessCodePage(codePage);
      TScopedEnv all("LC_ALL", locale);
      const bool utf8 = codePage == CP_UTF8 || std::string(locale) == "C.UTF-8";
      for (const auto& m : messages) {
        SCOPED_TRACE(std::string(m.Name) + ", code page " + std::to_string(codePage) + ", " +
                     locale);
        // Each of these messages ends with ExitOk: the missing assignment and the missing similar
        // one are reported, not refused.
        const TRun run = Pdfkonv(m.Args);
        EXPECT_EQ(run.Code, ExitOk) << run.Err;
        // Stdout and stderr are searched together, since a part may appear on either stream.
        const std::string written = run.Out + run.Err;
        for (const char* part : m.Parts) {
          // Parts are written in UTF-8 in the source. For the 1252 form they are converted via
          // UTF-16 into the bytes the CLI should emit.
          const std::string expected =
              utf8 ? part : WideToCodePage(Utf8ToUtf16(part), CP_WINDOWS_1252);
          EXPECT_NE(written.find(expected), std::string::npos) << written;
        }
        // Invalid sequences would come back as U+FFFD.
        if (utf8) {
          // A UTF-16 round trip changes any invalid sequence, so a mismatch here means the output
          // is not valid UTF-8.
          EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(written)), written) << written;
        }
      }
    }
  }
}

// A page whose text is a table of the given rows, one cell a column.
std::string TablePdf(const std::vector<std::vector<std::string>>& rows) {
  // Opens a text object with font F1 at size 10. Each cell below gets its own absolute position.
  std::string content = "BT /F1 10 Tf\n";
  // X positions of up to four columns, so a row may have at most four cells.
  const int columns[] = {20, 70, 120, 300};
  // Rows sit 14 units apart going down the page. The three rows of the test land at 700, 686 and
  // 672.
  int y = 700;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i)
      content += "1 0 0 1 " + std::to_string(columns[i]) + " " + std::to_string(y) + " Tm (" +
                 row[i] + ") Tj\n";
    y -= 14;
  }
  content += "ET";
  // The cross references follow the order of this list: 2 0 R is Pages, 3 0 R the page, 4 0 R the
  // content, 5 0 R the font. /Length is the content's byte count.
  return test::PdfOfObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R "
       ">> >> /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// convert --check prints the preview's rows and exits 3 where the window's
// transfer would ask about a value: not for a title without a field,
// Korvesta's unreadable tax rate or a value of a row that gives no line,
// which the table notes all the same.
TEST_F(CliTest, CheckExitsWhereTheTransferAsks) {
  const char separator = DecimalSeparator();
  // Comma as decimal separator, so "0,12" and "4,00" are read and printed as the expected rows
  // show. The old separator is restored at the end.
  SetDecimalSeparator(',');
  test::TPrivateTempFolder temp;
  const std::string units = KV_SOURCE_DIR "/samples/bestellformular-einheiten.pdf";
  // "1.000" that nothing decides, and a price "a. A.".
  const std::string doubtful = KV_PARSER_FIXTURES "/doubtful.pdf";
  // The table PDF has no assignment. Its columns are found from the header row, and the last row
  // carries the unreadable price "a. A.".
  const std::string table = temp.Path() + "/tabelle.pdf";
  std::ofstream(table, std::ios::binary) << TablePdf({{"Menge", "Einheit", "Bezeichnung", "Preis"},
                                                      {"20", "Stk", "Schrauben M4", "0,12"},
                                                      {"3", "Pck", "Muttern", "a. A."}});
  // Column heads of the --check output for forms. The table case adds a Unit column and prints its
  // own header.
  const std::string head = "Zeile\tMenge\tText\tPreis\tSteuersatz\tHinweise\n";
  const std::string noTotal = "Keine Belegsumme gefunden\n";
  const struct {
    const char* Name;
    const std::string& File;
    const char* Assignment;  // of the form; none for the table
    const char* Taxh;
    int Code;
    std::string Out;
  } cases[] = {
      {"a title without a field", units, R"({"Stock":"Menge1","Text":"Artikel1","Price":"Preis9"})",
       "19", ExitOk,
       head + "1\t2\tStifte, schwarz\t\t19\tPreis: Feld nicht gefunden: Preis9\n" + noTotal},
      {"an unreadable value of a row without a line", doubtful,
       R"({"Stock":"q2\r\nq3","Text":"\r\nt3","Price":"p2\r\np3"})", "19", ExitOk,
       head +
           "1\t2\t\t\t19\tPreis: Nicht als Zahl lesbar: a. A. (Feld p2); keine Zeile: "
           "Textfeld leer\n"
           "2\t3\tScheiben\t4,00\t19\t\n" +
           noTotal},
      {"Korvesta's unreadable tax rate", units,
       R"({"Stock":"Menge3","Text":"Artikel3","Price":"Preis3"})", "neunzehn", ExitOk,
       head + "1\t1\tLocher\t3,20\t\tSteuersatz: Nicht als Zahl lesbar: neunzehn (Feld TAXH)\n" +
           noTotal},
      {"an unreadable value of a line", doubtful, R"({"Stock":"q2","Text":"t2","Price":"p2"})",
       "19", 3,
       head + "1\t2\tMuttern\t\t19\tPreis: Nicht als Zahl lesbar: a. A. (Feld p2)\n" + noTotal},
      {"an ambiguous value of a line", doubtful, R"({"Stock":"q1","Text":"t1","Price":"p1"})", "19",
       3,
       head +
           "1\t\tSchrauben\t12,00\t19\tMenge: Mehrdeutig (Dezimalzeichen des Belegs unklar): "
           "1.000 (Feld q1)\n" +
           noTotal},
      {"a table's units, as the preview shows them", table, nullptr, "19", 3,
       "Zeile\tMenge\tEinheit\tText\tPreis\tSteuersatz\tHinweise\n"
       "1\t20\tStk\tSchrauben M4\t0,12\t19\t\n"
       "2\t3\tPck\tMuttern\t\t19\tPreis: Nicht als Zahl lesbar: a. A. (Spalte Preis)\n"
       "Spalten: Menge \"Menge\", Einheit \"Einheit\", Text \"Bezeichnung\", Preis \"Preis\"\n" +
           noTotal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Assignment) {
      TPDFParser parser;
      // The parser only needs to learn where the CLI will look for this form's assignment. The
      // file is named after the loaded document.
      parser.ReadPageText = false;
      parser.Host = {};
      // Derived from the same folder that is passed as --dbpath below, so the CLI finds the
      // assignment written here.
      parser.AssignmentFolder = TPDFParser::AssignmentFolderFor(temp.Path());
      parser.LoadDocument(c.File);
      std::filesystem::create_directories(parser.AssignmentFolder);
      // Opening with ofstream truncates, so a form used by several cases always carries the
      // current case's assignment.
      std::ofstream(parser.AssignmentFolder + parser.AssignmentFileName, std::ios::binary)
          << c.Assignment;
    }
    const TRun run =
        Pdfkonv({"convert", "--check", "--dbpath", temp.Path(), "--taxh", c.Taxh, c.File});
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_EQ(run.Out, c.Out);
  }
  SetDecimalSeparator(separator);
}

TEST_F(CliTest, KeyAndAssignmentFileName) {
  TRun run = Pdfkonv({"key", Fixture("onefield.pdf")});
  EXPECT_EQ(run.Code, ExitOk);
  // A form whose layout key is 0 still gets an output line for the key and its file name, here
  // "0.json".
  EXPECT_EQ(run.Out, "0\n0.json\n");

  TPDFParser parser;
  parser.LoadDocument(Fixture("form.pdf"));
  // A non-zero key keeps the comparison below from passing trivially, the way the 0 case above
  // would.
  ASSERT_NE(parser.LayoutKey(), 0u);
  run = Pdfkonv({"key", Fixture("form.pdf")});
  const std::string key = std::to_string(parser.LayoutKey());
  EXPECT_EQ(run.Out, key + "\n" + key + ".json\n");
}

TEST_F(CliTest, ErrorsAndUsage) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    int Code;
    std::string ErrPart;
  } cases[] = {
      {"password", {"text", Fixture("userpw.pdf")}, ExitFailure, "Kennwort"},
      {"not a pdf", {"fields", Fixture("notapdf.pdf")}, ExitFailure, "kein PDF"},
      {"missing", {"key", Fixture("fehlt.pdf")}, ExitFailure, "nicht gefunden"},
      {"no file", {"text"}, ExitUsage, "Aufruf: pdfkonv text FILE"},
      {"two files", {"fields", "a.pdf", "b.pdf"}, ExitUsage, "Aufruf: pdfkonv fields FILE"},
      {"both data forms",
       {"--utf8", "fields", "--cp1252", Fixture("form.pdf")},
       ExitUsage,
       "--utf8 und --cp1252"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRun run = Pdfkonv(c.Args);
    EXPECT_EQ(run.Code, c.Code);
    // An error must not write to stdout; the message only has to contain the expected part.
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.ErrPart), std::string::npos) << run.Err;
  }
  TRun help = Pdfkonv({"--help"});
  EXPECT_EQ(help.Code, ExitOk);
  // The help text must list the usage of each of these three commands.
  for (const char* usage : {"text FILE", "fields FILE", "key FILE"})
    EXPECT_NE(help.Out.find(usage), std::string::npos) << usage;
}

// Every refusal is one line on stderr and exit code 1 (2 for a wrong call),
// never an abort, a hang or a misleading cause.
class CliRefusalTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ::alarm(120);  // a reader that blocks ends the test rather than hanging it
    // Temp is a member, built before SetUp, so the folder already exists; mkfifo returns 0 only if
    // the name was free.
    ASSERT_EQ(::mkfifo((Temp.Path() + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(Temp.Path() + "/ordner");
  }
  // Cancels the pending alarm so it cannot fire during a later test.
  void TearDown() override { ::alarm(0); }
  std::string T(const std::string& name) const { return Temp.Path() + "/" + name; }

  test::TPrivateTempFolder Temp;
  // Under locale C messages come in the code page, which is why the expectations below use single
  // bytes for umlauts.
  TScopedEnv Locale{"LC_ALL", "C"};  // messages in the code page
  // Replaces the exchange's waits with a no-op, so retries against the host cost no time.
  TScopedIPCExchangeSeam NoPause{{[](std::chrono::milliseconds) {}, nullptr}};
};

TEST_F(CliRefusalTest, FilesAndNumbers) {
  // A readable JSON file, used later to show that a denied open, not a missing file, causes the
  // refusal.
  std::ofstream(T("doc.json")) << "{}";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string errPart;
  } cases[] = {
      {"json of a device", {"json", "/dev/zero"}, ExitFailure, "keine gew\xF6hnliche Datei"},
      {"json of a FIFO", {"json", T("fifo")}, ExitFailure, "keine gew\xF6hnliche Datei"},
      {"json of a folder", {"json", T("ordner")}, ExitFailure, "ein Ordner, keine Datei"},
      {"json of nothing", {"json", T("fehlt.json")}, ExitFailure, "nicht gefunden"},
      {"send a device",
       {"host", "send", "--index", "11", "@/dev/zero"},
       ExitFailure,
       "keine gew\xF6hnliche Datei"},
      {"send a FIFO",
       {"host", "send", "--index", "11", "@" + T("fifo")},
       ExitFailure,
       "keine gew\xF6hnliche Datei"},
      {"pdf that is a folder", {"text", T("ordner")}, ExitFailure, "ein Ordner, keine Datei"},
      {"pdf that is a FIFO", {"fields", T("fifo")}, ExitFailure, "keine gew\xF6hnliche Datei"},
      {"index beyond 32 bits",
       {"host", "send", "--index", "4294967307", "X"},
       ExitUsage,
       "--index 4294967307 ist keine ganze Zahl"},
      {"index beyond 64 bits",
       {"host", "send", "--index", "99999999999999999999", "X"},
       ExitUsage,
       "ist keine ganze Zahl"},
      {"index with text", {"host", "send", "--index", "11x", "X"}, ExitUsage, "ist keine ganze"},
      {"name outside the code page",
       {"text", T("\xE6\x97\xA5\xE6\x9C\xAC.pdf")},
       ExitFailure,
       "enth\xE4lt Zeichen, die in der Codepage nicht darstellbar sind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRun run = Pdfkonv(c.args);
    EXPECT_EQ(run.Code, c.code);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.errPart), std::string::npos) << run.Err;
    // Every refusal starts with the program's name and a colon.
    EXPECT_TRUE(run.Err.starts_with("pdfkonv: ")) << run.Err;
  }
  // No read permission: opening fails with EACCES (root may read anything).
  // The assignment reader retries that; its pauses are skipped here.
  TFileSystemSeam seam;
  // Opens report failure as a negative errno, here as if read permission were missing. This holds
  // even when run as root.
  seam.Open = [](const std::string&, int, mode_t) { return -EACCES; };
  seam.Sleep = [](std::chrono::milliseconds) {};
  TScopedFileSystemSeam denied(seam);
  // Both the PDF reader and the JSON reader go through the denied open and must name the missing
  // permission.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"fields", Fixture("form.pdf")}, {"json", T("doc.json")}}) {
    TRun run = Pdfkonv(args);
    EXPECT_EQ(run.Code, ExitFailure);
    EXPECT_NE(run.Err.find("Keine Berechtigung"), std::string::npos) << run.Err;
  }
}

TEST_F(CliRefusalTest, NamesOutsideTheCodePageWorkInUtf8) {
  const std::string name = T("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.pdf");
  std::filesystem::copy_file(Fixture("onefield.pdf"), name);
  // Under the code page the UTF-8 file name cannot be represented and is refused. Once the process
  // code page is UTF-8 the same name opens.
  EXPECT_EQ(Pdfkonv({"key", name}).Code, ExitFailure);
  SetProcessCodePage(CP_UTF8);
  TRun run = Pdfkonv({"key", name});
  EXPECT_EQ(run.Code, ExitOk) << run.Err;
  EXPECT_EQ(run.Out, "0\n0.json\n");
}

// Messages follow the terminal: UTF-8 on a UTF-8 locale, else the code page.
TEST_F(CliRefusalTest, FolderRefusalIsAMessageInTheTerminalsEncoding) {
  std::filesystem::create_directory(T("KVTempDir"));
  ::chmod(T("KVTempDir").c_str(), 0777);
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    TScopedEnv env("LC_ALL", locale);
    TRun run = Pdfkonv({"host", "get", "DBPATH"});
    EXPECT_EQ(run.Code, ExitFailure);
    // Under C the umlaut is one code-page byte; under C.UTF-8 it is the two-byte UTF-8 form.
    const std::string expected = std::string(locale) == "C" ? "zug\xE4nglich" : "zug\xC3\xA4nglich";
    EXPECT_NE(run.Err.find(expected), std::string::npos) << run.Err;
    // Exactly one newline: the refusal is a single line.
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1);
  }
}

// What the host did, in the message: late, garbled, someone else's, too much.
TEST_F(CliRefusalTest, HostFailuresNameTheCause) {
  // 300 ms matches the figure the "silent" case expects in its message; the standard timeout is
  // restored at the end.
  SetDefaultAnswerTimeout(300);
  // 33 << 20 is 34,603,008 characters, i.e. 33 MiB. As UTF-16 that is 66 MiB, beyond the 32 MiB
  // the message names.
  std::string big(33 << 20, 'x');  // 66 MiB once it is UTF-16
  std::ofstream(T("big.json"), std::ios::binary) << big;
  big.clear();
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> args;
    bool foreignPeer;
    std::string errPart;
  } cases[] = {
      {"silent",
       {"--never-answer"},
       {"host", "get", "DBPATH"},
       false,
       "antwortet nicht rechtzeitig (keine Antwort innerhalb von 300 ms)"},
      {"garbage",
       {"--oversize"},
       {"host", "get", "DBPATH"},
       false,
       "antwortet nicht im erwarteten Format"},
      {"another user's", {}, {"host", "get", "DBPATH"}, true, "geh\xF6rt einem anderen Benutzer"},
      {"too large",
       {},
       {"host", "send", "--index", "11", "@" + T("big.json")},
       false,
       "Die Daten sind zu gro\xDF: Korvesta nimmt h\xF6"
       "chstens 32 MiB Text an"},
      {"taken, no answer",
       {"--hang-up"},
       {"host", "send", "--index", "11", "{}"},
       false,
       "nicht noch einmal geschickt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every simulated host gets the same base arguments; each case appends its own behaviour flag.
    std::vector<std::string> simArgs{"--dbpath", "/d", "--service-name", "CliHost"};
    simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
    test::TSimProcess sim(simArgs);
    ASSERT_TRUE(sim.Started());
    TPosixSocketSeam seam;
    if (c.foreignPeer)
      seam.PeerUid = [](int, uid_t& uid) {
        uid = ::geteuid() + 1;
        return 0;
      };
    // The seam is active for this case only and is removed before the next simulator starts.
    TScopedPosixSocketSeam scoped(seam);
    TRun run = Pdfkonv(c.args);
    EXPECT_EQ(run.Code, ExitFailure);
    EXPECT_NE(run.Err.find(c.errPart), std::string::npos) << run.Err;
  }
  SetDefaultAnswerTimeout(StandardAnswerTimeout);
}

}  // namespace
}  // namespace kv::cli
