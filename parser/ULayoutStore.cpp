/*
 * Keeps the user's stored layouts as JSON files in folders derived from the caller's assignment
 * folder. Assignments are found by exact file name, or else by a bounded newest-first scan for one
 * whose titles all occur among the form's fields. Table layouts are keyed by a header's numeric
 * key. Layouts saved during the session stay in SessionTableLayouts and are merged with the table
 * folder's files at each lookup, the files winning for the same key. Every read is capped at
 * MaxFileSize, and every assignment passes AssignmentRefusal before it is handed back.
 */
#include "parser/ULayoutStore.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

// The key of a stored table layout's file name ("<key>.json"), as
// TableLayoutKey writes it; false for any other name.
bool TableLayoutKeyOf(std::string_view fileName, uint32_t& key) {
  constexpr std::string_view suffix = ".json";
  // The name needs one to ten characters before ".json"; ten is the most decimal digits a uint32_t
  // can have (4294967295).
  if (fileName.size() <= suffix.size() || fileName.size() > 10 + suffix.size()) return false;
  if (fileName.substr(fileName.size() - suffix.size()) != suffix) return false;
  const std::string_view digits = fileName.substr(0, fileName.size() - suffix.size());
  // Leading zeros are refused, so each key has exactly one file name, the one std::to_string
  // writes: "007.json" is refused while "7.json" and "0.json" pass.
  if (digits.size() > 1 && digits[0] == '0') return false;
  // The digits are summed in 64 bits so that ten digits cannot wrap before the range check:
  // "9999999999" gives 9999999999, which is above UINT32_MAX and refused.
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  key = static_cast<uint32_t>(value);
  return true;
}

// A stored table layout: one header token per column; "" when it is one,
// else why not.
std::string TableLayoutOf(const std::string& bytes, TColumns& columns) {
  std::unique_ptr<TKVCustomJSON> value = TKVJSONText::FromText(bytes);
  if (!value) return "kein lesbares JSON";
  if (value->ClassOf() != TJSONClass::Object) return "kein JSON-Objekt";
  auto& stored = static_cast<TKVJSON&>(*value);
  // The columns are filled in order, and the first bad one returns its reason with the earlier
  // columns already set; the caller drops the whole layout on any reason.
  for (auto [name, token] : {std::pair{"Stock", &columns.Stock}, std::pair{"Text", &columns.Text},
                             std::pair{"Price", &columns.Price}}) {
    *token = Trim(stored.GetStringByName(name));
    // A token holding a line break would name more than one header token, so it is refused like an
    // empty one.
    if (token->empty() || token->find_first_of("\r\n") != std::string::npos)
      return std::string("die Spalte ") + name + Utf8ToAnsi(" nennt nicht genau eine Überschrift");
  }
  return {};
}

// Writes the bytes as the file of the folder, whole or not at all.
void SaveReplacing(const std::string& folder, const std::string& fileName,
                   const std::string& bytes) {
  // A folder that cannot be made shows in the file error below.
  try {
    ForceFolders(folder);
  } catch (const EInOutError&) {
  }
  SaveFileReplacing(folder + fileName, bytes);
}

}  // namespace

// An empty data folder gives an empty path, which every reader and writer here treats as no
// folder. For example, "D:\Data" becomes "D:\Data\TPDFParser.File.Setup\FormFieldSetup\" where the
// delimiter is a backslash.
std::string TLayoutStore::AssignmentFolderFor(const std::string& dataFolder) {
  if (dataFolder.empty()) return {};
  const char d = PathDelimiter();
  return AddPathDelimiter(dataFolder) + "TPDFParser.File.Setup" + d + "FormFieldSetup" + d;
}

std::string TLayoutStore::TableFolderFor(const std::string& assignmentFolder) {
  if (assignmentFolder.empty()) return {};
  // The trailing delimiter is removed first so that ExtractFilePath yields the parent,
  // ".../TPDFParser.File.Setup/", to which "TableSetup/" is added.
  return ExtractFilePath(RemovePathDelimiter(assignmentFolder)) + "TableSetup" + PathDelimiter();
}

int TLayoutStore::LineLimit(int fieldCount) {
  // For 300 fields the limit is 1000; for 1500 fields it is 1500.
  return std::max(MinLineLimit, fieldCount);
}

std::string TLayoutStore::AssignmentRefusal(TKVJSON& stored, int fieldCount) {
  const int limit = LineLimit(fieldCount);
  // Only the three column members are checked; any other member is left alone.
  for (const char* column : {"Stock", "Text", "Price"}) {
    if (LineCount(stored.GetStringByName(column)) > limit)
      return std::string("die Spalte ") + column + " hat mehr als " + std::to_string(limit) +
             " Zeilen";
  }
  return {};
}

TStoredAssignment TLayoutStore::ReadAssignment(const std::string& folder,
                                               const std::string& fileName, int fieldCount) {
  TStoredAssignment stored;
  if (folder.empty()) return stored;
  const std::string path = folder + fileName;
  // Found is set before any reading, so the caller can tell a missing file (Found false) from an
  // unusable one (Found true, no Assignment, Problem set).
  stored.Found = FileExistsLenient(path);
  if (!stored.Found) return stored;
  std::string reason;
  try {
    // Read once, bounded, without retries: a layout file that cannot be read
    // now is no assignment for this load.
    const std::string bytes =
        TFileStream::Open(path, fmOpenRead | fmShareDenyNone)->ReadAll(MaxFileSize);
    std::unique_ptr<TKVCustomJSON> value = TKVJSONText::FromText(bytes);
    if (value && value->ClassOf() == TJSONClass::Object) {
      reason = AssignmentRefusal(static_cast<TKVJSON&>(*value), fieldCount);
      // The parsed object moves into Assignment only when no reason was found; otherwise it is
      // freed when value goes out of scope.
      if (reason.empty()) stored.Assignment.reset(static_cast<TKVJSON*>(value.release()));
    } else {
      reason = value ? "kein JSON-Objekt" : "kein lesbares JSON";
    }
  } catch (const std::exception& error) {
    // Open, read and parse failures that derive from std::exception become the Problem text
    // instead of propagating.
    reason = error.what();
  }
  if (!reason.empty())
    stored.Problem = "Die Zuweisung " + fileName + " wird nicht verwendet: " + reason;
  return stored;
}

TNearAssignment TLayoutStore::FindNearAssignment(const std::string& folder,
                                                 const TStringList& formFields, int64_t byteBudget,
                                                 int millisecondBudget) {
  TNearAssignment near;
  // Without a data folder there is nothing to search; without fields nothing
  // can fit.
  if (folder.empty() || formFields.Count() == 0) return near;
  std::vector<TFolderFile> files = ListFolderFiles(folder, ".json");
  // Newest first; only the newest are read.
  std::sort(files.begin(), files.end(),
            [](const TFolderFile& a, const TFolderFile& b) { return a.Modified > b.Modified; });

  // The form's titles as the conversion compares them, looked up once each.
  std::unordered_set<std::string> titlesOfForm;
  for (const std::string& entry : formFields.Strings)
    titlesOfForm.insert(AnsiUpperCase(std::string_view(entry).substr(0, entry.find('='))));

  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::milliseconds(millisecondBudget);
  int64_t bytesLeft = byteBudget;
  int assignmentsRead = 0;
  int bestRows = 0;
  std::string bytes;
  for (const TFolderFile& file : files) {
    // The cap counts only files that passed parsing and refusal and named a title, so skipped
    // files do not use up NearMatchMaxFiles.
    if (assignmentsRead >= NearMatchMaxFiles || std::chrono::steady_clock::now() >= deadline) break;
    // A file that is too big or cannot be read is no candidate, and so no
    // assignment that counts.
    if (file.Size > MaxFileSize) continue;
    // A file larger than the bytes left ends the scan rather than being skipped, so older files
    // are not tried. The budget falls by the bytes actually read.
    if (file.Size > bytesLeft) break;
    if (!ReadSmallFile(folder + file.Name, MaxFileSize, bytes)) continue;
    bytesLeft -= static_cast<int64_t>(bytes.size());
    std::unique_ptr<TKVCustomJSON> value = TKVJSONText::FromText(bytes);
    if (!value || value->ClassOf() != TJSONClass::Object) continue;
    auto* stored = static_cast<TKVJSON*>(value.get());
    if (!AssignmentRefusal(*stored, formFields.Count()).empty()) continue;
    int titles = 0, rows = 0;
    bool fits = true;
    for (const char* column : {"Stock", "Text", "Price"}) {
      TStringList lines;
      lines.SetText(stored->GetStringByName(column));
      for (const std::string& line : lines.Strings) {
        const std::string title = Trim(line);
        if (title.empty()) continue;
        ++titles;
        // Fits only if every non-blank title of all three columns is a form title, compared
        // uppercased. Rows count only the non-blank lines of "Text".
        fits = fits && titlesOfForm.count(AnsiUpperCase(title)) > 0;
        if (column == std::string_view("Text")) ++rows;
      }
    }
    // An object naming no field is no assignment ("{}").
    if (titles == 0) continue;
    ++assignmentsRead;
    // Strictly more rows wins, so the newest of equals stays.
    if (!fits || rows <= bestRows) continue;
    bestRows = rows;
    near.Assignment.reset(static_cast<TKVJSON*>(value.release()));
    near.File = file.Name;
  }
  return near;
}

void TLayoutStore::SaveAssignment(const std::string& folder, const std::string& fileName,
                                  TKVJSON& assignment) {
  // Without a folder nothing is saved and nothing raises.
  if (folder.empty()) return;
  SaveReplacing(folder, fileName, TKVJSONText::ToText(&assignment));
}

TTableLookUp TLayoutStore::LookUpTable(const std::string& assignmentFolder,
                                       const std::vector<TPageLines>& pages,
                                       const std::vector<TPageWords>& words) const {
  // Lookup starts from a copy of the session layouts, so files read here override per key without
  // changing the session map.
  TTableLayouts stored = SessionTableLayouts;
  std::unordered_map<uint32_t, std::string> problems;
  const std::string folder = TableFolderFor(assignmentFolder);
  std::unordered_set<uint32_t> keysInFolder;
  if (!folder.empty())
    for (const TFolderFile& file : ListFolderFiles(folder, ".json")) {
      uint32_t key = 0;
      // Only file names that parse as keys and files within MaxFileSize are listed, so keys
      // without a file are skipped without touching the disk.
      if (file.Size <= MaxFileSize && TableLayoutKeyOf(file.Name, key)) keysInFolder.insert(key);
    }
  if (!keysInFolder.empty()) {
    // Only the files of this document's lines and captions are read, each
    // once.
    std::unordered_set<uint32_t> read;
    std::string bytes;
    // Caption keys come first, then one key per non-blank line. The read set makes a key shared by
    // many lines cost one file read.
    std::vector<uint32_t> keys = CaptionLayoutKeys(words);
    for (const TPageLines& page : pages)
      for (std::string_view line : page)
        if (!Trim(line).empty()) keys.push_back(TableLayoutKey(line));
    for (const uint32_t key : keys) {
      if (!keysInFolder.count(key) || !read.insert(key).second) continue;
      const std::string name = std::to_string(key) + ".json";
      TColumns columns;
      std::string reason;
      if (!ReadSmallFile(folder + name, MaxFileSize, bytes))
        reason = "nicht lesbar";
      else
        reason = TableLayoutOf(bytes, columns);
      // A bad file leaves any session layout of the same key in place and records why the file was
      // not used.
      if (reason.empty())
        stored[key] = std::move(columns);
      else
        problems[key] = "Die Tabellenzuweisung " + name + " wird nicht verwendet: " + reason;
    }
  }
  TTableLookUp found;
  found.Table = ReadTable(pages, words, stored);
  // A problem is reported only for the key of the table actually found, and only when that table
  // was not read from a stored layout; a broken file of another line stays silent.
  if (found.Table.Found() && !found.Table.FromStoredLayout) {
    auto problem = problems.find(found.Table.Key);
    if (problem != problems.end()) found.Problem = problem->second;
  }
  // With no file problem to report, the table's own warning fills Problem.
  if (found.Problem.empty()) found.Problem = found.Table.Warning;
  return found;
}

void TLayoutStore::SaveTableLayout(const std::string& assignmentFolder, uint32_t key,
                                   const TColumns& columns) {
  const std::string folder = TableFolderFor(assignmentFolder);
  if (!folder.empty()) {
    TKVJSON stored(true);
    // The file is written before the session map is updated, so a failed write raises and leaves
    // SessionTableLayouts unchanged; without a folder only the session keeps the layout.
    StoreColumns(stored, columns);
    SaveReplacing(folder, std::to_string(key) + ".json", TKVJSONText::ToText(&stored));
  }
  SessionTableLayouts[key] = columns;
}

}  // namespace kv
