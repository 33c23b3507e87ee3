// Where the order lines of a printed PDF come from: the table in its page
// text, after an e-document and a form assignment; the user's stored choice
// of its columns; and pdfkonv table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "parser/UPDFParser.h"
#include "tests/parser/CliRun.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Settings.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using TRun = test::TCliRun;
constexpr auto Pdfkonv = test::RunPdfkonv;

// Builds one order line as the JSON text that convert prints, with its fields in this order and
// TaxRate fixed at "19". The tests search convert's output for these strings, so field order and
// escaping must match byte for byte. For example, Line("5", "Heftklammern 24\\/6", "7,45") has
// Quantity "5", Description1 with the JSON-escaped slash, and Price "7,45".
std::string Line(const std::string& quantity, const std::string& text, const std::string& price) {
  return R"({"TypLine":"","Unit":"","Quantity":")" + quantity + R"(","Description1":")" + text +
         R"(","Number":"","DeliverNumber":"","Price":")" + price + R"(","TaxRate":"19"})";
}

// Each test gets a fresh folder under the temp directory, named after the process id. It serves as
// the database path for the parser and for convert, so assignments and layouts stored by one test
// never reach another.
class TableSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // Code page and decimal separator are process-wide settings, so they are set before every
    // test. That way prices such as "112,5" and the single-byte expected messages compare as
    // written.
    SetProcessCodePage(CP_WINDOWS_1252);
    SetDecimalSeparator(',');
    Root = fs::temp_directory_path() / ("kvtable" + std::to_string(::getpid()));
    // Clears a folder left by an earlier run that had the same process id, so the test starts
    // empty.
    fs::remove_all(Root);
    fs::create_directories(Root);
  }
  void TearDown() override { fs::remove_all(Root); }

  // Loads a PDF with an empty Host and with the assignment folder under Root, so stored form
  // assignments are looked up only in this test's folder.
  std::unique_ptr<TPDFParser> Load(const std::string& pdf) {
    auto parser = std::make_unique<TPDFParser>();
    parser->Host = {};
    parser->AssignmentFolder = TPDFParser::AssignmentFolderFor(Root.string());
    parser->LoadDocument(pdf);
    return parser;
  }
  // Runs convert with Root as database and a tax rate of 19. It expects a clean exit, printing
  // stderr otherwise, and returns the JSON from stdout.
  std::string Convert(const std::string& pdf) {
    const TRun run = Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", pdf});
    EXPECT_EQ(run.Code, cli::ExitOk) << run.Err;
    return run.Out;
  }

  fs::path Root;
  const std::string Printed = KV_SOURCE_DIR "/samples/bestellung-ohne-formular.pdf";
  const std::string Form = KV_SOURCE_DIR "/samples/bestellformular.pdf";
};

// The five lines expected from the sample's table when its captions choose the columns: quantity,
// the description's text, and the price. Slashes are escaped as in the JSON output.
const std::string ByCaptions = Line("100", "Kugelschreiber blau", "1250") + "," +
                               Line("25", "Ordner A4, 8 cm breit", "112,5") + "," +
                               Line("10", "Kopierpapier 80 g\\/m\xC2\xB2", "39,9") + "," +
                               Line("5", "Heftklammern 24\\/6", "7,45") + "," +
                               Line("1", "Schreibtischlampe LED", "89");

TEST_F(TableSource, FirstSourceThatGivesLines) {
  // No form, no XML: the table.
  std::unique_ptr<TPDFParser> printed = Load(Printed);
  EXPECT_EQ(printed->LineSource(), TPDFParser::TLineSource::Table);
  EXPECT_EQ(TableFoundText(printed->Table),
            "Tabelle erkannt: 5 Positionen (Menge, Bezeichnung, Preis)");
  // Same arguments as Convert, but the run is kept so that stderr, where the found-table message
  // goes, can be checked.
  const TRun run = Pdfkonv({"convert", "--dbpath", Root.string(), "--taxh", "19", Printed});
  EXPECT_NE(run.Out.find(R"("Parts":[)" + ByCaptions + "]"), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find("Tabelle erkannt: 5 Positionen"), std::string::npos);

  // A form without an assignment has its table read; one whose assignment
  // gives no line too; one whose assignment gives lines has them sent.
  EXPECT_NE(Convert(Form).find(ByCaptions), std::string::npos);
  // The form's assignment file name, placed in this folder, makes every later Load of the form see
  // that assignment.
  const std::string folder = TPDFParser::AssignmentFolderFor(Root.string());
  const std::string key = Load(Form)->AssignmentFileName;
  fs::create_directories(folder);
  // This assignment's only field, Text, names nothing on the form, so it yields no line and the
  // table stays the source.
  std::ofstream(folder + key, std::ios::binary) << R"({"Text":"Gibtsnicht"})";
  EXPECT_EQ(Load(Form)->LineSource(), TPDFParser::TLineSource::Table);
  // Overwrites the assignment with one naming a quantity and an article field. Its lines now win:
  // quantity 100, the article number as text, and an empty price.
  std::ofstream(folder + key, std::ios::binary) << R"({"Stock":"Menge1","Text":"Artikel1"})";
  EXPECT_EQ(Load(Form)->LineSource(), TPDFParser::TLineSource::Assignment);
  EXPECT_NE(Convert(Form).find(R"("Parts":[)" + Line("100", "4711-0815\\/A", "") + "]"),
            std::string::npos);
}

TEST_F(TableSource, StoredColumnsWinOverTheCaptions) {
  std::unique_ptr<TPDFParser> parser = Load(Printed);
  ASSERT_TRUE(parser->Table.Found());
  EXPECT_FALSE(parser->Table.FromStoredLayout);

  // Only the header's tokens, one per column; typed in any case.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"Menge", "Gibtsnicht", "Preis"},
       "Die Spalte Text nennt keine \xDC"
       "berschrift der Tabelle: Gibtsnicht"},
      {{"", "Bezeichnung", "Preis"},
       "Die Spalte Menge braucht genau eine \xDC"
       "berschrift der Tabelle."},
      {{"Menge", "Bezeichnung", "Preis\r\nPos"},
       "Die Spalte Preis braucht genau eine \xDC"
       "berschrift der Tabelle."},
  };
  // Each refused layout must throw EKVError with exactly its message and must store nothing.
  for (const auto& [columns, message] : refused) {
    try {
      parser->SaveTableLayout(columns[0], columns[1], columns[2]);
      ADD_FAILURE() << "stored: " << columns[1];
    } catch (const EKVError& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
  // A refused layout does not even create the folder.
  EXPECT_FALSE(fs::exists(parser->TableFolder()));

  // Blanks around a name and its case are ignored. " menge " is stored as "Menge" and "ART.-NR."
  // as "Art.-Nr.", the header's own spelling.
  parser->SaveTableLayout(" menge ", "ART.-NR.", "Preis");
  // The layout file is named after the table's numeric Key plus ".json", inside TableFolder.
  const std::string file = parser->TableFolder() + std::to_string(parser->Table.Key) + ".json";
  EXPECT_EQ(parser->TableFolder(), Root.string() + "/TPDFParser.File.Setup/TableSetup/");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            R"({"Stock":"Menge","Text":"Art.-Nr.","Price":"Preis"})");
  // Saving applies the layout at once: Text now comes from the article number column, so the first
  // row reads "4711-0815/A".
  EXPECT_TRUE(parser->Table.FromStoredLayout);
  ASSERT_EQ(parser->Table.Rows.size(), 5u);
  EXPECT_EQ(parser->Table.Rows[0].Text, "4711-0815/A");

  // Read again by the next load, and by convert.
  EXPECT_EQ(Load(Printed)->Table.Columns, (TTableColumns{"Menge", "Art.-Nr.", "Preis"}));
  // Convert applies the stored layout too. The line keeps quantity 100 and price 1250 but gets the
  // article number as its text.
  EXPECT_NE(Convert(Printed).find(Line("100", "4711-0815\\/A", "1250")), std::string::npos);

  // A stored file that is no layout is said and the captions name the columns.
  std::ofstream(file, std::ios::binary) << R"({"Stock":"Menge","Text":"","Price":"Preis"})";
  std::unique_ptr<TPDFParser> again = Load(Printed);
  EXPECT_FALSE(again->Table.FromStoredLayout);
  EXPECT_EQ(again->Table.Columns.Text, "Bezeichnung");
  EXPECT_EQ(again->TableProblem, "Die Tabellenzuweisung " + std::to_string(again->Table.Key) +
                                     ".json wird nicht verwendet: die Spalte Text nennt nicht "
                                     "genau eine \xDC"
                                     "berschrift");
}

TEST_F(TableSource, TableCommand) {
  // The expected output is one header line of the captions, then one line per row with quantity,
  // unit, text and price separated by tabs. The unit is empty in this sample.
  const TRun run = Pdfkonv({"--cp1252", "table", Printed});
  EXPECT_EQ(run.Code, cli::ExitOk) << run.Err;
  EXPECT_EQ(run.Out,
            "Pos   Art.-Nr.        Bezeichnung                    Menge         Preis\n"
            "100\t\tKugelschreiber blau\t1250\n"
            "25\t\tOrdner A4, 8 cm breit\t112,5\n"
            "10\t\tKopierpapier 80 g/m\xB2\t39,9\n"
            "5\t\tHeftklammern 24/6\t7,45\n"
            "1\t\tSchreibtischlampe LED\t89\n");
  // Units from the quantity's word.
  const TRun units = Pdfkonv({"table", KV_SOURCE_DIR "/samples/bestellformular-einheiten.pdf"});
  EXPECT_NE(units.Out.find("5\tStk\tHefter\t7,45\n"), std::string::npos) << units.Out;

  // A PDF with no table makes the command fail, prints nothing on stdout, and gives the reason on
  // stderr.
  const TRun none = Pdfkonv({"table", KV_PARSER_FIXTURES "/twopages.pdf"});
  EXPECT_EQ(none.Code, cli::ExitFailure);
  EXPECT_EQ(none.Out, "");
  EXPECT_NE(none.Err.find("keine Tabelle"), std::string::npos) << none.Err;
  // The table command without a file is a usage error.
  EXPECT_EQ(Pdfkonv({"table"}).Code, cli::ExitUsage);
}

}  // namespace
}  // namespace kv
