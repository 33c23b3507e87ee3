#pragma once
// Reads one PDF at a time: the text of every page as fixed-pitch lines and the
// interactive form fields with their titles and values. The main window owns
// one parser and calls LoadDocument once per document; everything else reads
// what the last LoadDocument left here. All texts are in the process code page.
// The work is done by three parts, this class holding their results: the
// document reader (UDocumentReader.h) reads, the layout store
// (ULayoutStore.h) keeps the user's assignments and table layouts, and the
// line source (ULineSource.h) says where a transfer's lines come from.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edoc/EDocRows.h"
#include "edoc/EDocument.h"
#include "json/UKVJSON.h"
#include "parser/UColumns.h"
#include "parser/UCustomTextParser.h"
#include "parser/UDocumentReader.h"
#include "parser/ULayoutStore.h"
#include "parser/ULineSource.h"
#include "parser/UOrderLineRules.h"
#include "parser/USuggestion.h"
#include "parser/UTableRows.h"
#include "pdf/IPdfEngine.h"
#include "util/StringList.h"

namespace kv {

class TPDFParser : public TCustomTextParser {
 public:
  // Uses the default engine (poppler).
  TPDFParser();
  // The factory makes a fresh engine for every LoadDocument.
  explicit TPDFParser(TPdfEngineFactory engineFactory);
  ~TPDFParser() override;

  // "<data folder>TPDFParser.File.Setup<d>FormFieldSetup<d>", or empty for an
  // empty data folder.
  static std::string AssignmentFolderFor(const std::string& dataFolder);

  // Reads the document: a PDF, or an XML file (one whose content starts with
  // "<" after an optional UTF-8 byte-order mark and white space) as an
  // e-document, whose readable rendering becomes TextLines. Never raises: a
  // failure ends the reading and keeps what was gathered before it (Outcome
  // tells the caller). A file that does not open keeps the last layout
  // (FieldTitles, AssignmentFileName).
  void LoadDocument(const std::string& path);
  // The folder of the assignment files from now on; looks the current
  // layout's assignment up in it again.
  void UseAssignmentFolder(const std::string& folder);

  // The lines come from the first source that gives some: the e-document,
  // else the stored assignment, else the page text's table. A credit note raises EKVError with its
  // text before anything is sent.
  void Convert(const std::string& source, TStringList& lines, const std::string& description,
               uint8_t option) override;

  // The layout key: ELF hash of FieldTitles (0 for empty titles).
  uint32_t LayoutKey() const;

  // The rows an assignment gives for the current form fields: what Convert
  // puts into the document, value by value. Sends and asks nothing.
  std::vector<TOrderRow> OrderRows(TKVJSON& assignment) const;
  // The same with the sum check against the form's printed total.
  TPrintedLines OrderLines(TKVJSON& assignment) const;

  // Stores the three columns (each trimmed by TrimColumn) as the current layout's
  // assignment: in Assignment always, in the layout's file when there is an
  // assignment folder. The file is replaced whole or not at all; a failure
  // raises EInOutError "Datei <path> kann nicht erstellt werden".
  void SaveAssignment(const TColumns& columns);

  std::string FileName;     // path given to the last LoadDocument
  std::string FieldTitles;  // field titles that make the layout key
  // Whether the layout's assignment file exists, whatever it holds.
  bool AssignmentFound = false;
  // "<layout key>.json"; empty before the first document and for a form
  // whose field tree could not be read whole (no key is trusted then).
  std::string AssignmentFileName;
  std::string AssignmentFolder;  // folder of the assignment files, or empty
  // The folder is still to be asked of Korvesta ("DBPATH"); its owner asks
  // beside the loads until Korvesta answers, then calls UseAssignmentFolder.
  bool AskHostForFolder = false;
  // Why the layout's existing assignment file is not used, for the user;
  // empty when it is used or there is none.
  std::string AssignmentProblem;
  // The layout's assignment ("Stock", "Text", "Price", each a list of field
  // titles, one per line), or none. A file holding anything but an object
  // gives none.
  std::unique_ptr<TKVJSON> Assignment;

  // When the layout has no assignment file: a stored assignment of another
  // layout all of whose titles are fields of this form (the one covering
  // most rows, the newest of equals), and its file name; else none.
  std::unique_ptr<TKVJSON> NearAssignment;
  std::string NearAssignmentFile;
  // Bounds of the search: the newest 500 assignments (other files do not
  // count), within a budget per load of time and bytes read; past it, the
  // best of what was read.
  static constexpr int NearMatchMaxFiles = TLayoutStore::NearMatchMaxFiles;
  int64_t NearMatchByteBudget = int64_t{16} << 20;
  int NearMatchMillisecondBudget = 100;

  // An assignment is at most what a form can use: a file over 1 MiB, or a
  // column of more lines than the form has fields (1,000 always allowed),
  // is none.
  static constexpr int64_t AssignmentMaxFileSize = TLayoutStore::MaxFileSize;
  static constexpr int AssignmentMinLineLimit = TLayoutStore::MinLineLimit;
  int AssignmentLineLimit() const;
  // Why a stored object is no assignment for the current form ("" when it
  // is one).
  std::string AssignmentRefusal(TKVJSON& stored) const;

  // Where each entry of FormFields sits on its page, as far as the engine
  // tells; parallel to FormFields.
  std::vector<TPdfFieldPlace> FieldPlaces;
  // The three columns guessed from the form's field names and places, one
  // field title per line as an assignment stores them.
  TColumns Suggestion() const;
  TStringList TextLines;  // the page text, one entry per line
  // Where each page's lines begin in TextLines (empty for an XML file).
  std::vector<int> PageFirstLines;
  // The words of each page with their boxes, one entry per entry of
  // PageFirstLines; a page whose words were Cut has none.
  const std::vector<TPdfPageWords>& PageWords() const { return Words; }
  // The lines of each page read, in order.
  std::vector<TPageLines> PageLines() const;
  TStringList FormFields;  // "title=value" per form field

  // The e-document of the last LoadDocument: the first embedded file that
  // holds one, or the XML file itself; none when there is none.
  std::unique_ptr<TEDocument> EDocument;
  // The embedded file's name, or the XML file's path.
  std::string EDocumentFile;
  // The embedded e-document's bytes exactly as they were read (empty for an
  // XML file, which is the e-document itself).
  std::string EDocumentBytes;
  // For the user, naming the file: why an XML file (embedded or given) was
  // not read, or why the e-document gives no order lines; one per line.
  std::string EDocumentMessage;
  // Whether the last document was an XML file rather than a PDF.
  bool XmlFile = false;
  // The PDF carries an e-document that could not be read (malformed, over a
  // bound, an encoding not known, stopped): EDocumentMessage says why, and
  // a transfer asks before another source's lines stand in for it.
  bool EDocumentUnreadable = false;
  // Whether a transfer sends the e-document's lines (it gives some and is no
  // credit note); the form assignment is ignored then.
  bool EDocumentGivesLines() const { return kv::EDocumentGivesLines(EDocument.get()); }
  // The table of the page text, read after the page text when no e-document
  // gives lines; a stored layout of the table's header (its key's file in
  // TableFolder()) names its columns, else their captions do.
  TTable Table;
  // Why the stored layout of the table's header is not used; empty when it
  // is used or there is none.
  std::string TableProblem;
  // "<data folder>TPDFParser.File.Setup<d>TableSetup<d>", beside the
  // assignment folder; empty without one.
  std::string TableFolder() const;
  // The table's rows as Convert sends them.
  std::vector<TOrderRow> TableOrderRows() const { return TableOrderRows(Table); }
  std::vector<TOrderRow> TableOrderRows(const TTable& table) const;
  // The columns as typed: one token of the table's header each, matched
  // without regard to case. Raises EKVError naming the column that holds
  // none, or more than one line.
  TColumns TableColumnsFor(const TColumns& typed) const;
  // The table read again with these columns instead of the stored ones.
  TTable TableWith(const TColumns& columns) const;
  // Stores the three columns (one token of the table's header each) as the
  // layout of the table's header, in TableFolder() when there is one, and
  // reads the table again with them. Raises EKVError naming a column that
  // holds no token, EInOutError when the file cannot be written.
  void SaveTableLayout(const TColumns& typed);

  // The rows a transfer sends when no e-document gives lines: the table's
  // when it is the source, else the stored assignment's (none without one).
  std::vector<TOrderRow> FormOrTableRows() const;
  // The same with the document's decimal mark, notes and sum check.
  TPrintedLines FormOrTableLines() const;
  // What a form's page text prints around its fields: the printed total,
  // the language of the field titles.
  TPrintedPage FormPage;

  // Where a transfer takes its lines from: the first source that gives
  // some. A stored assignment that gives none is still the source when the
  // table has no rows either (it sends no line).
  using TLineSource = kv::TLineSource;
  TLineSource LineSource() const;
  // Whether the stored assignment gives a line for this form.
  bool AssignmentGivesLines() const;
  // Whether the columns are the table's: it names them (it has rows, or the
  // user chose its columns) and neither the e-document nor the form gives
  // lines.
  bool TableGivesColumns() const;

  // The e-document's rows as Convert sends them, with Korvesta's tax rate
  // text (as it comes, "TAXH") for lines without a rate; none without an
  // e-document.
  std::vector<TEDocRow> EDocumentOrderRows(const std::string& hostTaxRate) const;

  // False skips the page text (step 8) for callers that want the form only;
  // the text is the slow part of reading a large form.
  bool ReadPageText = true;
  // False skips the words and the table for callers that want the page text
  // alone: on a long document they are a third of the load.
  bool FindTable = true;

  // How the last LoadDocument ended: switch on Outcome.Result; the fields
  // below are told from it.
  TLoadOutcome Outcome;
  // Whether the last LoadDocument opened the file, and the reason it did not
  // open or stopped early (empty when all went well). Warnings about parts
  // left out are one per line.
  bool DocumentOpened = false;
  std::string LoadError;
  // Why the last document did not open (None when it did).
  TPdfOpenFailure OpenFailure = TPdfOpenFailure::None;
  // Whether the page text of the last document ended before its last page
  // (cancelled, out of time or memory); LoadError says after which page.
  bool TextStopped = false;
  // Whether it ended so because the user cancelled it.
  bool LoadCancelled = false;

  // Time budget of one LoadDocument's page text in seconds (0: none). 30 by
  // default, or what the environment variable PDFKONV_TIME_LIMIT says.
  double TimeLimitSeconds = DefaultTimeLimitSeconds();
  static double DefaultTimeLimitSeconds();
  // The engine's bounds of a load with the default settings: what a reader
  // started ahead of the first load must be started with.
  static TPdfReadLimits DefaultReadLimits();
  // Threads that lay out the page text side by side; 0 (the default) is one
  // per core, or what the environment variable PDFKONV_TEXT_THREADS says.
  int TextWorkers = DefaultTextWorkers();
  static int DefaultTextWorkers();
  // Memory in MiB that the reader process may really use before it is
  // ended (0: no limit); 1024 by default, or what the environment variable
  // PDFKONV_MEMORY_LIMIT says.
  long long MemoryLimitMiB = DefaultMemoryLimitMiB();
  static long long DefaultMemoryLimitMiB();
  // Set from any thread while LoadDocument runs to stop it soon; cleared by
  // the next LoadDocument.
  std::atomic<bool> CancelRequested{false};
  // What this load holds of the document so far (page text, lines, fields),
  // in bytes; with the reader process's memory it stays under the limit.
  std::atomic<long long> HeldBytes{0};
  // Called on LoadDocument's thread with each page's text (in the process
  // code page, beginning with its CR LF) as soon as it has come, in page
  // order, before it joins TextLines; for a view that fills during the load.
  std::function<void(int pageNumber, int pageCount, const std::string& text)> PageArrived;

 private:
  // Reads FormPage from the fields and the page text.
  void ReadFormPage();
  // Finds the layout's assignment for the current FieldTitles.
  void LookUpAssignment();
  // The field tree of the current document was read whole: its key is
  // trusted.
  bool FieldsComplete = false;
  void ForgetAssignment();
  void FindNearAssignment();
  // The bounds and hooks of a load, from the settings above.
  TLoadSettings LoadSettings();
  // Outcome and the fields told from it.
  void SetOutcome(TLoadOutcome outcome);
  // Reads Table from the page text, with the stored layouts that fit a line.
  void LookUpTable();
  // The current document's sources of lines.
  TLineSources Sources() const;
  // The stored assignments and table layouts, with the layouts saved
  // without a folder for this session.
  TLayoutStore Layouts;
  void ClearEDocument();

  TPdfEngineFactory EngineFactory;
  std::vector<TPdfPageWords> Words;  // see PageWords()
};

}  // namespace kv
