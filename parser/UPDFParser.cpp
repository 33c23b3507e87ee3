/*
 * Loads one document into the parser's members and answers questions about it from them.
 * LoadDocument clears what the last document left and runs a TDocumentReader with settings taken
 * from the members, then moves its results in. For a PDF that opened, it also looks up the
 * layout's assignment (or a near one), reads FormPage and reads the table. The query methods build
 * TLineSources from the members and hand them to the line-source functions, or call TLayoutStore
 * with the assignment folder and the current field count.
 */
#include "parser/UPDFParser.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "parser/UDocumentReader.h"
#include "parser/ULayoutStore.h"
#include "parser/ULineSource.h"
#include "parser/UOrderLineRules.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv {

// A value that is not a decimal, is negative, or is 1e9 or over falls back to 30 seconds.
double TPDFParser::DefaultTimeLimitSeconds() {
  if (const char* value = std::getenv("PDFKONV_TIME_LIMIT")) {
    double seconds = 0;
    if (ParseDecimal(value, seconds) && seconds >= 0 && seconds < 1e9) return seconds;
  }
  return 30;
}

// strtol must consume the whole value: "8" gives 8, while "8x", "" or "300" give the default 0.
int TPDFParser::DefaultTextWorkers() {
  if (const char* value = std::getenv("PDFKONV_TEXT_THREADS")) {
    char* end = nullptr;
    long workers = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && workers >= 0 && workers <= 256)
      return static_cast<int>(workers);
  }
  return 0;
}

// The same whole-value rule applies. 0 passes as given, and values above 2^30 MiB fall back to
// 1024.
long long TPDFParser::DefaultMemoryLimitMiB() {
  if (const char* value = std::getenv("PDFKONV_MEMORY_LIMIT")) {
    char* end = nullptr;
    const long long mib = std::strtoll(value, &end, 10);
    if (end != value && *end == '\0' && mib >= 0 && mib <= (1LL << 30)) return mib;
  }
  return 1024;
}

TPDFParser::TPDFParser() : TPDFParser(CreateDefaultPdfEngine) {}

TPDFParser::TPDFParser(TPdfEngineFactory engineFactory) : EngineFactory(std::move(engineFactory)) {}

TPDFParser::~TPDFParser() = default;

std::string TPDFParser::AssignmentFolderFor(const std::string& dataFolder) {
  return TLayoutStore::AssignmentFolderFor(dataFolder);
}

// The key depends on FieldTitles alone, so forms with the same titles share one assignment file
// name.
uint32_t TPDFParser::LayoutKey() const {
  return ElfHash(FieldTitles);
}

// Being static, it is built from the environment defaults only, not from this parser's member
// values.
TPdfReadLimits TPDFParser::DefaultReadLimits() {
  TLoadSettings settings;
  settings.TimeLimitSeconds = DefaultTimeLimitSeconds();
  settings.TextWorkers = DefaultTextWorkers();
  settings.MemoryLimitMiB = DefaultMemoryLimitMiB();
  return ReadLimitsOf(settings);
}

// Hands the reader pointers to CancelRequested and HeldBytes, so a cancel set from another thread
// and the memory held are shared with the reader during the load.
TLoadSettings TPDFParser::LoadSettings() {
  TLoadSettings settings;
  settings.TimeLimitSeconds = TimeLimitSeconds;
  settings.TextWorkers = TextWorkers;
  settings.MemoryLimitMiB = MemoryLimitMiB;
  settings.ReadPageText = ReadPageText;
  settings.Cancel = &CancelRequested;
  settings.HeldBytes = &HeldBytes;
  settings.PageArrived = PageArrived;
  settings.ReadWords = FindTable;
  return settings;
}

// Writing the flags together with Outcome keeps them in step. LoadDocument calls this with an
// empty outcome to reset them before reading.
void TPDFParser::SetOutcome(TLoadOutcome outcome) {
  Outcome = std::move(outcome);
  DocumentOpened = Outcome.Opened();
  LoadError = Outcome.Text();
  OpenFailure = Outcome.OpenFailure;
  TextStopped = Outcome.TextStopped();
  LoadCancelled = Outcome.Result == TLoadResult::Cancelled;
}

// FieldTitles, AssignmentFileName and Assignment are not cleared here. They change only below, so
// a file that fails to open keeps the last layout.
void TPDFParser::LoadDocument(const std::string& path) {
  FileName = path;
  // The last document goes before the next one is read: this load's memory
  // is counted from nothing.
  FormFields.Clear();
  FieldPlaces.clear();
  NearAssignment.reset();
  NearAssignmentFile.clear();
  TextLines.Clear();
  PageFirstLines.clear();
  Words.clear();
  Table = {};
  TableProblem.clear();
  FormPage = {};
  AssignmentFound = false;
  AssignmentProblem.clear();
  FieldsComplete = false;
  SetOutcome({});
  HeldBytes = 0;
  ClearEDocument();

  TLoadedDocument loaded = TDocumentReader(EngineFactory, LoadSettings()).Load(path);
  // Cleared only after the reader returns: a cancel asked before this call still stops this load,
  // and one asked during it does not reach the next.
  CancelRequested = false;
  SetOutcome(std::move(loaded.Outcome));
  TextLines = std::move(loaded.TextLines);
  PageFirstLines = std::move(loaded.PageFirstLines);
  Words = std::move(loaded.PageWords);
  FormFields = std::move(loaded.FormFields);
  FieldPlaces = std::move(loaded.FieldPlaces);
  EDocument = std::move(loaded.EDocument);
  EDocumentFile = std::move(loaded.EDocumentFile);
  EDocumentBytes = std::move(loaded.EDocumentBytes);
  EDocumentMessage = std::move(loaded.EDocumentMessage);
  EDocumentUnreadable = loaded.EDocumentUnreadable;
  XmlFile = loaded.XmlFile;
  // Returning here skips LookUpTable, so Table stays as reset above.
  if (XmlFile) {
    // An XML file has no form: no layout, no assignment.
    FieldTitles.clear();
    ForgetAssignment();
    return;
  }
  // A file that did not open keeps the last layout.
  if (DocumentOpened) {
    FieldTitles = std::move(loaded.FieldTitles);
    FieldsComplete = loaded.FieldsComplete;
    // After the fields: how many there are bounds the assignment.
    if (FieldsComplete)
      LookUpAssignment();
    else
      ForgetAssignment();
    // The near search runs only when the key is trusted and the layout's own file was not found.
    if (FieldsComplete && !AssignmentFound) FindNearAssignment();
    ReadFormPage();
  }
  // Runs also for a file that did not open; LookUpTable then leaves Table empty.
  LookUpTable();
}

// The titles are views into the entries of FormFields and are used only within this call.
void TPDFParser::ReadFormPage() {
  FormPage = {};
  if (FormFields.Count() == 0) return;
  std::vector<std::string_view> titles;
  titles.reserve(static_cast<size_t>(FormFields.Count()));
  for (int i = 0; i < FormFields.Count(); ++i) {
    const std::string& entry = FormFields[i];
    titles.push_back(std::string_view(entry).substr(0, entry.find('=')));
  }
  FormPage.Language = CaptionLanguageOf(titles);
  FindPrintedTotal(PageLines(), 0, 0, FormPage);
}

std::vector<TPageLines> TPDFParser::PageLines() const {
  std::vector<TPageLines> pages;
  pages.reserve(PageFirstLines.size());
  for (size_t page = 0; page < PageFirstLines.size(); ++page) {
    // The line before the next page's first one is this page's last line, or
    // an empty one when the page ended with a line break.
    const int end = page + 1 < PageFirstLines.size() ? PageFirstLines[page + 1] : TextLines.Count();
    TPageLines& lines = pages.emplace_back();
    for (int line = PageFirstLines[page]; line < end; ++line) lines.push_back(TextLines[line]);
  }
  return pages;
}

void TPDFParser::ClearEDocument() {
  EDocument.reset();
  EDocumentFile.clear();
  EDocumentBytes = std::string();
  EDocumentMessage.clear();
  EDocumentUnreadable = false;
  XmlFile = false;
}

std::vector<TEDocRow> TPDFParser::EDocumentOrderRows(const std::string& hostTaxRate) const {
  return EDocumentRowsWithTax(EDocument.get(), hostTaxRate);
}

// The field count bounds what the store accepts as an assignment.
void TPDFParser::LookUpAssignment() {
  AssignmentFileName = std::to_string(LayoutKey()) + ".json";
  TStoredAssignment stored =
      TLayoutStore::ReadAssignment(AssignmentFolder, AssignmentFileName, FormFields.Count());
  AssignmentFound = stored.Found;
  Assignment = std::move(stored.Assignment);
  AssignmentProblem = std::move(stored.Problem);
}

int TPDFParser::AssignmentLineLimit() const {
  return TLayoutStore::LineLimit(FormFields.Count());
}

std::string TPDFParser::AssignmentRefusal(TKVJSON& stored) const {
  return TLayoutStore::AssignmentRefusal(stored, FormFields.Count());
}

// Without an opened document, only the folder changes. Without a trusted key, the assignment is
// not looked up again, but the table is, because its layouts are read from beside the assignment
// folder.
void TPDFParser::UseAssignmentFolder(const std::string& folder) {
  AssignmentFolder = folder;
  AskHostForFolder = false;
  NearAssignment.reset();
  NearAssignmentFile.clear();
  if (!DocumentOpened) return;
  if (FieldsComplete) {
    LookUpAssignment();
    if (!AssignmentFound) FindNearAssignment();
  }
  LookUpTable();
}

void TPDFParser::FindNearAssignment() {
  TNearAssignment near = TLayoutStore::FindNearAssignment(
      AssignmentFolder, FormFields, NearMatchByteBudget, NearMatchMillisecondBudget);
  NearAssignment = std::move(near.Assignment);
  NearAssignmentFile = std::move(near.File);
}

TColumns TPDFParser::Suggestion() const {
  return SuggestColumns(FormFields, FieldPlaces);
}

void TPDFParser::ForgetAssignment() {
  AssignmentFileName.clear();
  Assignment.reset();
  AssignmentFound = false;
}

// Assignment is changed before the file is written, so a failing write still leaves the new
// columns in memory.
void TPDFParser::SaveAssignment(const TColumns& columns) {
  if (!Assignment) Assignment = std::make_unique<TKVJSON>(true);
  StoreColumns(*Assignment, TrimColumns(columns));
  TLayoutStore::SaveAssignment(AssignmentFolder, AssignmentFileName, *Assignment);
}

std::string TPDFParser::TableFolder() const {
  return TLayoutStore::TableFolderFor(AssignmentFolder);
}

void TPDFParser::LookUpTable() {
  Table = {};
  TableProblem.clear();
  if (!FindTable) return;
  // A credit note sends nothing, whatever its page text shows.
  if (EDocument && EDocument->CreditNote) return;
  // Table stays empty for an XML file, an e-document that gives lines, a file that did not open,
  // or a document without page lines.
  if (!DocumentOpened || XmlFile || EDocumentGivesLines() || PageFirstLines.empty()) return;
  TTableLookUp found = Layouts.LookUpTable(AssignmentFolder, PageLines(), PageWords());
  Table = std::move(found.Table);
  TableProblem = std::move(found.Problem);
}

std::vector<TOrderRow> TPDFParser::TableOrderRows(const TTable& table) const {
  return TableRows(table);
}

TColumns TPDFParser::TableColumnsFor(const TColumns& typed) const {
  return TableColumnsOf(Table, typed);
}

// Reads the page text again with a single layout: the table's key with these columns.
TTable TPDFParser::TableWith(const TColumns& columns) const {
  if (!Table.Found()) return {};
  return ReadTable(PageLines(), PageWords(), {{Table.Key, columns}});
}

// TableColumnsFor raises before anything is written. LookUpTable then reads Table again with the
// stored layout.
void TPDFParser::SaveTableLayout(const TColumns& typed) {
  Layouts.SaveTableLayout(AssignmentFolder, Table.Key, TableColumnsFor(typed));
  LookUpTable();
}

// The sources refer to the members, so they hold only while the parser is unchanged.
TLineSources TPDFParser::Sources() const {
  return {EDocument.get(), Assignment.get(), FormFields, Table, FormPage};
}

bool TPDFParser::AssignmentGivesLines() const {
  return kv::AssignmentGivesLines(Sources());
}

bool TPDFParser::TableGivesColumns() const {
  return kv::TableGivesColumns(Sources());
}

std::vector<TOrderRow> TPDFParser::FormOrTableRows() const {
  return kv::FormOrTableRows(Sources());
}

TPrintedLines TPDFParser::FormOrTableLines() const {
  return kv::FormOrTableLines(Sources());
}

TPrintedLines TPDFParser::OrderLines(TKVJSON& assignment) const {
  return AssignmentLines(FormFields, assignment, FormPage);
}

TLineSource TPDFParser::LineSource() const {
  return LineSourceOf(Sources());
}

void TPDFParser::Convert(const std::string& /*source*/, TStringList& /*lines*/,
                         const std::string& description, uint8_t /*option*/) {
  // Nothing of a credit note goes to Korvesta, not even the path.
  if (EDocument && EDocument->CreditNote) throw EKVError(CreditNoteText());
  // The order settings below are written to Korvesta's sections, which is why the credit-note
  // check has to come before them.
  ImportDocument().SetDescription(description);
  TJSON::SetSectionBoolean(SectionOrder, "NettoPrices", true);
  TJSON::SetSectionBoolean(SectionOrder, "TaxImport", false);
  TJSON::SetSectionBoolean(SectionOrder, "UpdateParts", false);
  TJSON::SetSectionBoolean(SectionOrder, "AppendMode", true);
  // LastDelivery keeps what the host's Write returns; without a Write hook the path is not sent.
  if (Host.Write) LastDelivery = Host.Write(FileName, 16, "OUTDATA");

  const std::string hostTaxRate = ReadHostSetting("TAXH");
  // When neither the e-document nor the table is the source and no assignment is stored, an empty
  // one is made, so AddOrderLines gets an assignment object. It stays on the parser after the
  // call.
  if (!EDocumentGivesLines() && !Assignment && LineSource() != TLineSource::Table)
    Assignment = std::make_unique<TKVJSON>(true);
  AddOrderLines(Sources(), hostTaxRate);
}

// Gives the same rows as OrderLines, without the rest of its result.
std::vector<TOrderRow> TPDFParser::OrderRows(TKVJSON& assignment) const {
  return AssignmentLines(FormFields, assignment, FormPage).Rows;
}

}  // namespace kv
