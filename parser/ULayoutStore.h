#pragma once
// The user's stored layouts in the data folder Korvesta names. An assignment
// ("<layout key>.json" in the assignment folder) is the JSON object whose
// members "Stock", "Text" and "Price" list field titles, one per line; any
// other member is the user's and is kept when the assignment is saved again.
// A table layout ("<header key>.json" in the table folder beside it) names
// one token of a table's header per column. Every file is read once, bounded
// and without retries, and replaced whole or not at all. The folder is the
// caller's (the parser's AssignmentFolder) and given to every call; without
// one nothing is read or written, never in the current folder. No Qt.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "json/UKVJSON.h"
#include "parser/UColumns.h"
#include "parser/UTableRows.h"
#include "util/StringList.h"

namespace kv {

// A layout's assignment file as read for the current form.
struct TStoredAssignment {
  bool Found = false;                   // the file exists, whatever it holds
  std::unique_ptr<TKVJSON> Assignment;  // none when it is no assignment for the form
  std::string Problem;                  // why an existing file is not used, for the user
};

// A stored assignment of another layout that fits the current form.
struct TNearAssignment {
  std::unique_ptr<TKVJSON> Assignment;  // none when none fits
  std::string File;                     // its file name
};

// The table of the page text and why a stored layout of its header is not
// used (empty when it is used or there is none), or why the words were not
// used (a page past the word bound).
struct TTableLookUp {
  TTable Table;
  std::string Problem;
};

class TLayoutStore {
 public:
  // A stored file over 1 MiB is none: an assignment or a table layout is at
  // most what a form can use.
  static constexpr int64_t MaxFileSize = 1 << 20;
  // A column of more lines than the form has fields (this many always
  // allowed) makes a file no assignment.
  static constexpr int MinLineLimit = 1000;
  // The near match reads the newest this many assignments at most.
  static constexpr int NearMatchMaxFiles = 500;

  // "<data folder>TPDFParser.File.Setup<d>FormFieldSetup<d>", or empty for
  // an empty data folder.
  static std::string AssignmentFolderFor(const std::string& dataFolder);
  // "<data folder>TPDFParser.File.Setup<d>TableSetup<d>", beside the
  // assignment folder; empty without one.
  static std::string TableFolderFor(const std::string& assignmentFolder);

  // The most lines a column may have for a form of this many fields.
  static int LineLimit(int fieldCount);
  // Why a stored object is no assignment for a form of this many fields
  // ("" when it is one).
  static std::string AssignmentRefusal(TKVJSON& stored, int fieldCount);

  // The assignment file of the layout.
  static TStoredAssignment ReadAssignment(const std::string& folder, const std::string& fileName,
                                          int fieldCount);
  // Of the newest NearMatchMaxFiles assignments of the folder (other files do
  // not count), read within a budget of bytes and time (past it, the best of
  // what was read): the one all of whose titles are fields of the form, the
  // one covering most rows, the newest of equals. None without fields.
  static TNearAssignment FindNearAssignment(const std::string& folder,
                                            const TStringList& formFields, int64_t byteBudget,
                                            int millisecondBudget);
  // Writes the assignment as the layout's file, making the folder as
  // needed; a failure raises EInOutError "Datei <path> kann nicht erstellt
  // werden". Nothing without a folder.
  static void SaveAssignment(const std::string& folder, const std::string& fileName,
                             TKVJSON& assignment);

  // The first table of the pages (from the pages' words where there are
  // some), read with the stored layouts that fit one of their lines: those
  // saved in this session, and the table folder's files of the lines' keys
  // and of the words' caption keys (each read once), which win.
  TTableLookUp LookUpTable(const std::string& assignmentFolder,
                           const std::vector<TPageLines>& pages,
                           const std::vector<TPageWords>& words = {}) const;
  // Stores the columns (one header token each) as the layout of the header
  // of this key: in the table folder when there is one (EInOutError when the
  // file cannot be written), then for the rest of the session.
  void SaveTableLayout(const std::string& assignmentFolder, uint32_t key, const TColumns& columns);

 private:
  TTableLayouts SessionTableLayouts;
};

}  // namespace kv
