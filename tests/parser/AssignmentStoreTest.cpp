// The layout store: one assignment file per form layout, found again by every
// PDF of that layout, and one table layout per table header; written whole
// or not at all.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "parser/ULayoutStore.h"
#include "parser/UPDFParser.h"
#include "tests/ScriptedEngine.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::TScript;
using test::TScriptedEngine;

// Reads the whole file in binary so CR LF pairs compare byte for byte; a file that cannot be
// opened yields an empty string rather than an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first, so a test can place a layout file before any parser has made
// the folder; the stream truncates a file that already exists.
void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test works in its own folder below the system temp folder, under the Windows-1252 code
// page, so the byte strings in the expectations match what the parser stores.
class AssignmentStore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCodePage(CP_WINDOWS_1252);
    // The process id keeps concurrent test processes apart; removing the folder first clears what
    // an aborted earlier run with the same id left behind.
    Root = fs::temp_directory_path() / ("kvstore" + std::to_string(::getpid()));
    fs::remove_all(Root);
    fs::create_directories(Root);
  }
  void TearDown() override { fs::remove_all(Root); }

  // A parser whose data folder is the test's folder, reading the script.
  std::unique_ptr<TPDFParser> MakeParser() {
    // The factory reads Script when it is called, not when the parser is made, so a change of
    // Script.Fields by Load reaches the engine of the next document.
    auto parser =
        std::make_unique<TPDFParser>([this] { return std::make_unique<TScriptedEngine>(Script); });
    // Without this the parser has no data folder and keeps saved assignments in memory only, as
    // WithoutDataFolderNothingIsWritten checks.
    parser->AssignmentFolder = TPDFParser::AssignmentFolderFor(Root.string());
    return parser;
  }
  // Every load uses the same PDF name, so only the scripted fields tell layouts apart; the same
  // parser may be loaded again and its assignment state is worked out anew.
  TPDFParser& Load(TPDFParser& parser,
                   std::vector<std::pair<std::u16string, std::u16string>> fields) {
    Script.Fields = std::move(fields);
    parser.LoadDocument("a.pdf");
    return parser;
  }
  // Plain concatenation, so the folder must end in a separator for this to name a file inside it.
  std::string FilePath(const TPDFParser& parser) const {
    return parser.AssignmentFolder + parser.AssignmentFileName;
  }

  fs::path Root;
  TScript Script;
};

TEST_F(AssignmentStore, OneFilePerLayoutWhateverTheValues) {
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  Load(parser, {{u"Menge", u"1"}, {u"Artikel", u"Schraube"}, {u"Preis", u"2"}});
  // The key hashes the titles of all fields but the last, joined without a separator: Menge,
  // Artikel, Preis give "MengeArtikel"; the values take no part.
  EXPECT_EQ(parser.AssignmentFileName, std::to_string(ElfHash("MengeArtikel")) + ".json");
  EXPECT_FALSE(parser.AssignmentFound);
  EXPECT_EQ(parser.Assignment, nullptr);
  // Each column is trimmed before it is stored: " Menge\r\n" becomes "Menge" and "\r\n" becomes
  // "", and the members are written in the order Stock, Text, Price.
  parser.SaveAssignment({" Menge\r\n", "Artikel\r\n", "\r\n"});
  EXPECT_EQ(ReadBytes(FilePath(parser)), R"({"Stock":"Menge","Text":"Artikel","Price":""})");

  // Another PDF of the same form, other values, another last field: found.
  auto secondOwned = MakeParser();
  TPDFParser& second = *secondOwned;
  // This form ends in Summe instead of Preis, but the last field is not part of the key, so this
  // load reads the file written above.
  Load(second, {{u"Menge", u"9"}, {u"Artikel", u"Mutter"}, {u"Summe", u"99"}});
  EXPECT_EQ(second.AssignmentFileName, parser.AssignmentFileName);
  EXPECT_TRUE(second.AssignmentFound);
  ASSERT_NE(second.Assignment, nullptr);
  EXPECT_EQ(second.Assignment->GetStringByName("Stock"), "Menge");
  EXPECT_EQ(second.Assignment->GetStringByName("Text"), "Artikel");
}

TEST_F(AssignmentStore, FormlessAndOneFieldDocumentsShareKeyZero) {
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  Load(parser, {});
  // A document without fields and one with a single field both have no title before the last, and
  // both get 0.json.
  EXPECT_EQ(parser.AssignmentFileName, "0.json");
  // Loading again on the same parser checks that the file name is worked out for each document,
  // not kept from the last one.
  Load(parser, {{u"Einzig", u"x"}});
  EXPECT_EQ(parser.AssignmentFileName, "0.json");
}

// The walk stopped part way: neither key 0 nor a key of a partial title list.
TEST_F(AssignmentStore, UnreadableFieldTreeGetsNoAssignment) {
  // A file under key 0 is laid down first, so a parser that fell back to key 0 would report it
  // found and fail the checks below.
  WriteBytes(TPDFParser::AssignmentFolderFor(Root.string()) + "0.json", R"({"Text":"A"})");
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  // The scripted engine reports this error in place of a complete field list, so the walk over the
  // fields stops part way.
  Script.FieldError = u"Formularfelder nicht lesbar: zu tief verschachtelt";
  Load(parser, {});
  EXPECT_EQ(parser.AssignmentFileName, "");
  EXPECT_EQ(parser.Assignment, nullptr);
  EXPECT_FALSE(parser.AssignmentFound);
  // With no file name there is nowhere to save, and SaveAssignment throws instead of writing.
  EXPECT_THROW(parser.SaveAssignment({"", "A", ""}), EInOutError);
}

TEST_F(AssignmentStore, SaveKeepsOtherMembersAndStoresEmptyColumns) {
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  Load(parser, {{u"A", u""}, {u"B", u""}});
  // A hand-written file with its own member order and an extra member that is not a column; the
  // second load below reads it in.
  WriteBytes(FilePath(parser), R"({"Price":"P","Hinweis":"von Hand","Stock":"S"})");
  Load(parser, {{u"A", u""}, {u"B", u""}});
  // All three columns are empty; each is still stored as an empty string rather than left out.
  parser.SaveAssignment({"", "", ""});
  // Existing members keep their places, the missing one is appended.
  EXPECT_EQ(ReadBytes(FilePath(parser)),
            R"({"Price":"","Hinweis":"von Hand","Stock":"","Text":""})");
}

TEST_F(AssignmentStore, FileWithoutJsonGivesNoObjectButCountsAsFound) {
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  Load(parser, {{u"A", u""}, {u"B", u""}});
  // Unparsable text, an empty file, an array and a bare string: none is a JSON object, yet the
  // file exists, so the layout counts as found.
  for (const char* content : {"kein JSON", "", "[1,2]", "\"Text\""}) {
    SCOPED_TRACE(content);
    WriteBytes(FilePath(parser), content);
    Load(parser, {{u"A", u""}, {u"B", u""}});
    EXPECT_EQ(parser.Assignment, nullptr);
    EXPECT_TRUE(parser.AssignmentFound);
  }
}

TEST_F(AssignmentStore, ApplyBeforeAnyDocumentFailsButKeepsTheValues) {
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  try {
    parser.SaveAssignment({"M", "T", "P"});
    ADD_FAILURE() << "saved without a document";
  } catch (const EInOutError& e) {
    // No document has been loaded, so the file name is empty and the path in the message is the
    // folder alone.
    EXPECT_EQ(e.Message(), "Datei " + parser.AssignmentFolder + " kann nicht erstellt werden");
  }
  // The columns reach the in-memory assignment before the write fails, so a failed save loses
  // nothing of what was entered.
  ASSERT_NE(parser.Assignment, nullptr);
  EXPECT_EQ(TKVJSONText::ToText(parser.Assignment.get()),
            R"({"Stock":"M","Text":"T","Price":"P"})");
}

TEST_F(AssignmentStore, WithoutDataFolderNothingIsWritten) {
  // Built without MakeParser, so AssignmentFolder keeps the parser's default and the save has no
  // folder to write to.
  TPDFParser parser([this] { return std::make_unique<TScriptedEngine>(Script); });
  Load(parser, {{u"A", u""}, {u"B", u""}});
  parser.SaveAssignment({"M", "T", "P"});
  EXPECT_EQ(parser.Assignment->GetStringByName("Text"), "T");
  // The bare file name is looked up relative to the working folder; no file of that name may have
  // appeared there.
  EXPECT_FALSE(FileExistsLenient(parser.AssignmentFileName));
}

TEST_F(AssignmentStore, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  Load(parser, {{u"A", u""}, {u"B", u""}});
  parser.SaveAssignment({"alt", "alt", "alt"});
  const std::string before = ReadBytes(FilePath(parser));

  // The original Write is copied before the seam is replaced, so the replacement below can still
  // call the real write instead of itself.
  auto write = FileSystemSeam().Write;
  int writes = 0;
  TScopedFileSystemSeam full(
      SeamWith(&TFileSystemSeam::Write, [&](int fd, const void* buffer, size_t count) -> ssize_t {
        // The first call writes at most 5 bytes, a short write, and every later call fails with
        // ENOSPC, so the save fails after part of the new content reached the disk.
        return writes++ == 0 ? write(fd, buffer, std::min<size_t>(count, 5)) : -ENOSPC;
      }));
  try {
    parser.SaveAssignment({"neu", "neu", "neu"});
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Datei " + FilePath(parser) + " kann nicht erstellt werden");
  }
  // The file still holds the bytes of the earlier save.
  EXPECT_EQ(ReadBytes(FilePath(parser)), before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(parser.AssignmentFolder))
    names.push_back(entry.path().filename().string());
  // Only the assignment file is left in the folder: nothing written during the failed save remains
  // beside it.
  EXPECT_EQ(names, std::vector<std::string>{parser.AssignmentFileName});
}

// A form that gained a field has a new key; a stored assignment whose every
// title is still a field is offered instead, the one covering most rows and
// of equals the newest.
TEST_F(AssignmentStore, NearMatchOfAStoredLayout) {
  const std::vector<std::pair<std::u16string, std::u16string>> form = {{u"Menge1", u"1"},
                                                                       {u"Artikel1", u"A"},
                                                                       {u"Menge2", u"2"},
                                                                       {u"Artikel2", u"B"},
                                                                       {u"Summe", u""}};
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  const std::string folder = parser.AssignmentFolder;
  fs::create_directories(folder);
  // Writes a layout file and sets its modification time age hours back, so which file is newest
  // follows these ages and not the order of writing.
  auto store = [&](const std::string& name, const std::string& json, int age) {
    WriteBytes(folder + name, json);
    fs::last_write_time(folder + name, fs::file_time_type::clock::now() - std::chrono::hours(age));
  };
  store("1.json", R"({"Stock":"Menge1","Text":"Artikel1","Price":""})", 1);
  store("2.json", R"({"Stock":"menge1\r\nMenge2","Text":"Artikel1\r\nArtikel2"})", 3);
  store("3.json", R"({"Stock":"","Text":"Artikel1\r\nArtikel2","Price":""})", 2);  // newer
  store("4.json", R"({"Text":"Artikel1\r\nArtikel2\r\nArtikel3"})", 0);  // Artikel3 missing
  store("5.json", R"({"Stock":"","Text":"","Price":""})", 0);            // names nothing
  store("6.json", "kein JSON", 0);

  auto withExtraField = form;
  // Inserting Rabatt as third field changes the titles before the last field and so the key; no
  // file has that key, so the exact lookup fails and only the near search remains.
  withExtraField.insert(withExtraField.begin() + 2, {u"Rabatt", u""});
  Load(parser, withExtraField);
  EXPECT_FALSE(parser.AssignmentFound);
  ASSERT_NE(parser.NearAssignment, nullptr);
  // Of the files left, 1.json covers one row while 2.json and 3.json cover two each; 3.json,
  // written two hours back against three, is the younger of those two.
  EXPECT_EQ(parser.NearAssignmentFile, "3.json");

  // A layout with its own file gets no near match; nor does a parser without
  // a data folder.
  WriteBytes(FilePath(parser), R"({"Text":"Artikel1"})");
  // Now the exact file exists, so no near search is made.
  Load(parser, withExtraField);
  EXPECT_EQ(parser.NearAssignment, nullptr);
  // With the folder cleared there is nothing to search, even for the form without the extra field.
  parser.AssignmentFolder.clear();
  Load(parser, form);
  EXPECT_EQ(parser.NearAssignment, nullptr);
}

// A layout file that cannot be an assignment is none: the document is read as
// always (text and fields), the reason names the file and the bound, and no
// failure costs a retry.
TEST_F(AssignmentStore, LayoutFileThatIsNoAssignment) {
  int sleeps = 0;
  // Every sleep through the seam is counted instead of waited; the count is checked once all cases
  // have run.
  TScopedFileSystemSeam noWait(
      SeamWith(&TFileSystemSeam::Sleep, [&](std::chrono::milliseconds) { ++sleeps; }));
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  // One page of text, so the check on TextLines below shows that the document's own reading goes
  // on whatever the layout file is.
  Script.Pages = {u"Seite eins"};
  const std::vector<std::pair<std::u16string, std::u16string>> form = {
      {u"Menge", u"1"}, {u"Artikel", u"A"}, {u"Preis", u"2"}};
  Load(parser, form);
  const std::string path = FilePath(parser);
  fs::create_directories(parser.AssignmentFolder);
  // Builds an assignment whose Text column has count rows, each naming Artikel; the \\r\\n in the
  // source is the JSON escape for CR LF in the file, so lines(1001) stores 1001 rows.
  auto lines = [](int count) {
    std::string column = "Artikel";
    for (int i = 1; i < count; ++i) column += "\\r\\nArtikel";
    return R"({"Stock":"","Text":")" + column + R"(","Price":""})";
  };
  const std::string tooLarge = " ist zu gro\xDF (mehr als ";
  const std::string notRegular = "keine gew\xF6hnliche Datei (Ger\xE4t, FIFO oder Socket)";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string cause;  // empty: the assignment is used
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, notRegular},
      {"socket",
       [&] {
         // Binding alone creates the socket's node at the layout file's path; no listening is
         // needed.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path must hold the path and its terminating zero; the zeroed address supplies that
         // zero after the copy.
         ASSERT_LT(path.size(), sizeof(address.sun_path));
         std::copy(path.begin(), path.end(), address.sun_path);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         ::close(fd);
       },
       notRegular},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, notRegular},
      {"over 64 MiB",
       [&] {
         // resize_file grows the file to 64 MiB plus one byte; the expected cause still names the
         // 1 MiB bound.
         WriteBytes(path, "{}");
         fs::resize_file(path, (uint64_t{64} << 20) + 1);
       },
       tooLarge + "1 MiB)"},
      {"over 1 MiB",
       [&] { WriteBytes(path, R"({"Text":")" + std::string(1 << 20, 'x') + R"("})"); },
       tooLarge + "1 MiB)"},
      {"1,001 lines for 3 fields", [&] { WriteBytes(path, lines(1001)); },
       "die Spalte Text hat mehr als 1000 Zeilen"},
      {"1,000 lines for 3 fields", [&] { WriteBytes(path, lines(1000)); }, ""},
      {"not an object", [&] { WriteBytes(path, "[1]"); }, "kein JSON-Objekt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's node; on the symlink this removes the link, not /dev/zero.
    fs::remove(path);
    c.make();
    Load(parser, form);
    EXPECT_TRUE(parser.AssignmentFound);
    // The fields and the page text are read as usual whatever becomes of the assignment file.
    EXPECT_EQ(parser.FormFields.Count(), 3);
    EXPECT_EQ(parser.TextLines.Count(), 2);
    if (c.cause.empty()) {
      EXPECT_NE(parser.Assignment, nullptr);
      EXPECT_EQ(parser.AssignmentProblem, "");
      continue;
    }
    EXPECT_EQ(parser.Assignment, nullptr);
    const std::string start =
        "Die Zuweisung " + parser.AssignmentFileName + " wird nicht verwendet: ";
    EXPECT_EQ(parser.AssignmentProblem.substr(0, start.size()), start) << parser.AssignmentProblem;
    EXPECT_NE(parser.AssignmentProblem.find(c.cause), std::string::npos)
        << parser.AssignmentProblem;
  }
  // No case, not even the FIFO or the device, made the parser wait and retry.
  EXPECT_EQ(sleeps, 0);

  // A form of more fields takes as many lines.
  std::vector<std::pair<std::u16string, std::u16string>> big;
  // 1,500 fields F0 to F1499; the first load learns this layout's file name, the write then places
  // 1,500 rows into it.
  for (int i = 0; i < 1500; ++i) big.push_back({u"F" + AnsiToWide(std::to_string(i)), u""});
  Load(parser, big);
  WriteBytes(FilePath(parser), lines(1500));
  Load(parser, big);
  EXPECT_NE(parser.Assignment, nullptr) << parser.AssignmentProblem;
  // One row over the form's 1,500 fields is refused, and the reason names 1500 as the bound, where
  // three fields allowed 1000.
  WriteBytes(FilePath(parser), lines(1501));
  Load(parser, big);
  EXPECT_EQ(parser.Assignment, nullptr);
  EXPECT_NE(parser.AssignmentProblem.find("mehr als 1500 Zeilen"), std::string::npos);
}

// Files that are no assignment (empty objects, too big, too many lines) do
// not count towards the 500 newest, and the search stays within its byte
// budget, keeping the best of what it read.
TEST_F(AssignmentStore, NearMatchCountsAssignmentsOnlyWithinItsBudget) {
  auto owned = MakeParser();
  TPDFParser& parser = *owned;
  const std::string folder = parser.AssignmentFolder;
  fs::create_directories(folder);
  // The only real assignment, made an hour old so that every file written after it is newer.
  WriteBytes(folder + "echt.json", R"({"Stock":"Menge","Text":"Artikel","Price":""})");
  fs::last_write_time(folder + "echt.json",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  // 600 empty objects, all newer than echt.json; if they counted among the 500 newest, echt.json
  // would fall outside them.
  for (int i = 0; i < 600; ++i) WriteBytes(folder + "leer" + std::to_string(i) + ".json", "{}");
  WriteBytes(folder + "gross.json", "{}");
  // Over 1 MiB; together with zeilen.json and its 1,001 Text rows, two more files that must not
  // count.
  fs::resize_file(folder + "gross.json", (1 << 20) + 1);
  std::string many = "Artikel";
  for (int i = 0; i < 1000; ++i) many += "\\r\\nArtikel";
  WriteBytes(folder + "zeilen.json", R"({"Text":")" + many + R"("})");
  const std::vector<std::pair<std::u16string, std::u16string>> form = {
      {u"Menge", u"1"}, {u"Artikel", u"A"}, {u"Rabatt", u""}, {u"Summe", u""}};
  parser.NearMatchMillisecondBudget = 60000;  // the byte budget is under test
  // Menge and Artikel are fields of this form, so echt.json qualifies as a near match.
  Load(parser, form);
  ASSERT_NE(parser.NearAssignment, nullptr);
  EXPECT_EQ(parser.NearAssignmentFile, "echt.json");

  // 600 small files fit in 16 MiB; a budget of a few of them does not reach
  // the older match.
  parser.NearMatchByteBudget = 100;
  // 100 bytes cover only a few of the two-byte files, so the search stops before it reaches the
  // older echt.json and offers nothing.
  Load(parser, form);
  EXPECT_EQ(parser.NearAssignment, nullptr);
}

// Table layouts: one saved without a folder is used for the rest of the
// session, a file of the table folder wins over it, and a save that fails
// keeps the old file and the session's layout.
TEST_F(AssignmentStore, TableLayoutsOfTheSessionAndTheFolder) {
  const std::string header = "Pos  Anz  Ware        Betrag";
  const std::vector<TPageLines> pages = {{header, "1    2    Schrauben   1,50"}};
  // The key comes from the table's header line alone.
  const uint32_t key = TableLayoutKey(header);
  const std::string folder = TLayoutStore::AssignmentFolderFor(Root.string());
  const std::string file = TLayoutStore::TableFolderFor(folder) + std::to_string(key) + ".json";
  TLayoutStore store;
  // A new store has neither a session layout nor a file, so the table is read from its captions.
  EXPECT_FALSE(store.LookUpTable(folder, pages).Table.FromStoredLayout);

  const TColumns session = {"Anz", "Ware", "Betrag"};
  // An empty folder keeps the layout for this store's session only; no file is written.
  store.SaveTableLayout("", key, session);
  EXPECT_FALSE(fs::exists(file));
  TTable table = store.LookUpTable(folder, pages).Table;
  EXPECT_TRUE(table.FromStoredLayout);
  EXPECT_EQ(table.Columns, session);
  ASSERT_EQ(table.Rows.size(), 1u);
  // Anz names the quantity column, so the row's quantity is the 2 under Anz.
  EXPECT_EQ(table.Rows[0].Quantity, "2");

  // Saving with a folder writes the file and also becomes the session's layout, which the lookup
  // without a folder shows below.
  store.SaveTableLayout(folder, key, {"Pos", "Ware", "Betrag"});
  EXPECT_EQ(ReadBytes(file), R"({"Stock":"Pos","Text":"Ware","Price":"Betrag"})");
  WriteBytes(file, R"({"Stock":"Anz","Text":"Pos","Price":"Betrag"})");
  // A file in the table folder is preferred over the session's layout.
  EXPECT_EQ(store.LookUpTable(folder, pages).Table.Columns, (TColumns{"Anz", "Pos", "Betrag"}));
  EXPECT_EQ(store.LookUpTable("", pages).Table.Columns, (TColumns{"Pos", "Ware", "Betrag"}));

  // From here on every write fails with ENOSPC.
  TScopedFileSystemSeam full(SeamWith(&TFileSystemSeam::Write,
                                      [](int, const void*, size_t) -> ssize_t { return -ENOSPC; }));
  EXPECT_THROW(store.SaveTableLayout(folder, key, session), EInOutError);
  EXPECT_EQ(ReadBytes(file), R"({"Stock":"Anz","Text":"Pos","Price":"Betrag"})");
  // The failed save left the session's layout as it was: still the columns of the last successful
  // save.
  EXPECT_EQ(store.LookUpTable("", pages).Table.Columns, (TColumns{"Pos", "Ware", "Betrag"}));
  // Only the layout file is in the table folder; the failed save left no other file there.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file).parent_path()), {}), 1);
}

}  // namespace
}  // namespace kv
