#include "parser/UPDFParser.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "edoc/EDocWire.h"
#include "parser/ULayoutStore.h"
#include "parser/ULineSource.h"
#include "parser/UOrderLineRules.h"
#include "pdf/PdfStopText.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

// Splits text handed over in pieces into lines exactly as TStringList::SetText
// splits the whole, so the page text never has to be held twice.
class TLineCollector {
 public:
  explicit TLineCollector(TStringList& lines) : Lines(lines) {}

  void Feed(std::string_view text) {
    size_t start = 0;
    if (SkipLf && !text.empty()) {
      SkipLf = false;
      if (text[0] == '\n') start = 1;
    }
    while (start < text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string_view::npos) {
        Partial.append(text.substr(start));
        HasPartial = true;
        return;
      }
      Partial.append(text.substr(start, end - start));
      Lines.Add(std::move(Partial));
      Partial.clear();
      HasPartial = false;
      start = end + 1;
      if (text[end] == '\r') {
        if (start == text.size())
          SkipLf = true;  // an LF at the start of the next piece ends the same line
        else if (text[start] == '\n')
          ++start;
      }
    }
  }

  // The last line, when the text does not end with a line break.
  void Finish() {
    if (HasPartial) Lines.Add(std::move(Partial));
    Partial.clear();
    HasPartial = false;
  }

 private:
  TStringList& Lines;
  std::string Partial;
  bool HasPartial = false;
  bool SkipLf = false;
};

// 8-bit texts of the parser never carry NUL: a title or value with one would
// end early in every C string it passes through, so NUL characters are
// dropped.
std::string WithoutNul(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

// What an engine that reads e-documents itself made of them: the decoded
// result and the file's bytes, or why there is none.
TEDocFound FoundOf(IPdfEngine::TEDocumentReading reading, std::string& bytes) {
  TEDocFound found;
  bytes.clear();
  if (reading.Stopped.empty() && DecodeEDocFound(reading.Encoded, found)) {
    if (found.Document) bytes = std::move(reading.FileBytes);
    return found;
  }
  // Stopped, or nonsense from the reader: the e-document it may hold is
  // not read.
  found = {};
  found.Unreadable = true;
  found.Messages =
      WideToAnsi(reading.Stopped.empty() ? std::u16string(ReaderEndedText) : reading.Stopped);
  return found;
}

}  // namespace

double TPDFParser::DefaultTimeLimitSeconds() {
  if (const char* value = std::getenv("PDFKONV_TIME_LIMIT")) {
    double seconds = 0;
    if (ParseDecimal(value, seconds) && seconds >= 0 && seconds < 1e9) return seconds;
  }
  return 30;
}

int TPDFParser::DefaultTextWorkers() {
  if (const char* value = std::getenv("PDFKONV_TEXT_THREADS")) {
    char* end = nullptr;
    long workers = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && workers >= 0 && workers <= 256)
      return static_cast<int>(workers);
  }
  return 0;
}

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

uint32_t TPDFParser::LayoutKey() const {
  return ElfHash(FieldTitles);
}

std::unique_ptr<IPdfEngine> TPDFParser::NewEngine() {
  std::unique_ptr<IPdfEngine> engine = EngineFactory ? EngineFactory() : nullptr;
  if (!engine) throw std::runtime_error("kein PDF-Modul");
  TPdfReadLimits limits;
  limits.TimeLimitSeconds = TimeLimitSeconds;
  limits.Cancel = &CancelRequested;
  limits.TextWorkers = TextWorkers;
  limits.ProcessMemoryBytes = MemoryLimitMiB << 20;
  limits.PageText = ReadPageText;
  limits.HeldBytes = &HeldBytes;
  engine->SetReadLimits(limits);
  return engine;
}

void TPDFParser::LoadDocument(const std::string& path) {
  FileName = path;
  FormFields.Clear();
  FieldPlaces.clear();
  NearAssignment.reset();
  NearAssignmentFile.clear();
  TextLines.Clear();
  PageFirstLines.clear();
  Table = {};
  TableProblem.clear();
  AssignmentFound = false;
  AssignmentProblem.clear();
  FieldsComplete = false;
  DocumentOpened = false;
  LoadError.clear();
  OpenFailure = TPdfOpenFailure::None;
  TextStopped = false;
  LoadCancelled = false;
  HeldBytes = 0;
  ClearEDocument();
  if (FileStartsLikeXml(path)) {
    LoadXml(path);
    CancelRequested = false;
    return;
  }
  // The gathered page text goes straight into TextLines.
  TLineCollector gathered(TextLines);
  try {
    std::unique_ptr<IPdfEngine> engine = NewEngine();
    int document = engine->OpenDocument(AnsiToWide(path), std::u16string());
    if (document == 0) {
      LoadError = WideToAnsi(engine->LastError());
      OpenFailure = engine->OpenFailure();
    } else {
      DocumentOpened = true;
      const int pageCount = engine->PageCount(document);
      const int fieldCount = engine->FormFieldCount(document);

      // A field tree the engine could not read whole must not be taken for
      // a form-less document (key 0) nor get a key from part of its titles.
      const bool fieldsComplete = engine->LastError().empty();
      FieldsComplete = fieldsComplete;

      // The last field takes no part in the layout key.
      FieldTitles.clear();
      for (int position = 1; position < fieldCount; ++position)
        FieldTitles += WithoutNul(WideToAnsi(engine->FormFieldTitle(document, position)));
      for (int position = 1; position <= fieldCount; ++position) {
        std::string title = WithoutNul(WideToAnsi(engine->FormFieldTitle(document, position)));
        if (title.empty()) continue;
        std::string entry =
            title + "=" + WithoutNul(WideToAnsi(engine->FormFieldValue(document, position)));
        HeldBytes += static_cast<long long>(entry.size() + title.size() + sizeof(std::string) * 2);
        FormFields.Add(std::move(entry));
        TPdfFieldPlace place;
        if (!engine->FormFieldPlace(document, position, place)) place = {};
        FieldPlaces.push_back(place);
      }
      // After the fields: how many there are bounds the assignment.
      if (fieldsComplete)
        LookUpAssignment();
      else
        ForgetAssignment();
      if (fieldsComplete && !AssignmentFound) FindNearAssignment();

      // An e-invoice or e-order among the embedded files, with the bytes of
      // the very file it was read from.
      TEDocFound found;
      IPdfEngine::TEDocumentReading reading;
      if (engine->ReadEmbeddedDocument(document, reading)) {
        found = FoundOf(std::move(reading), EDocumentBytes);
      } else {
        std::vector<TPdfEmbeddedFile> embedded = engine->EmbeddedFiles(document);
        found = FindEmbeddedEDocument(embedded, EDocumentBytes);
      }
      EDocumentMessage = found.Messages;
      EDocumentUnreadable = !found.Document && found.Unreadable;
      if (found.Document) {
        EDocument = std::move(found.Document);
        EDocumentFile = found.FileName;
        EDocumentMessage = EDocumentNoLinesText(*EDocument, EDocumentFile);
      }

      // The engine hands the pages over in order, however many it lays out
      // at once; a cancel it does not see itself ends the text here.
      std::string stopped;
      auto cancelAfter = [&stopped, pageCount](int pageNumber) {
        stopped = pageNumber == 0 ? WideToAnsi(CancelledBeforeFirstPageText())
                                  : "Das Laden wurde nach Seite " + std::to_string(pageNumber) +
                                        " von " + std::to_string(pageCount) + " abgebrochen.";
      };
      if (ReadPageText && CancelRequested.load()) cancelAfter(0);
      if (ReadPageText && stopped.empty())
        engine->PagesText(document, PageTextLayout, [&](int pageNumber, std::u16string text) {
          std::string page = WideToAnsi(text);
          HeldBytes += static_cast<long long>(page.size() + LineCount(page) * sizeof(std::string));
          if (PageArrived) PageArrived(pageNumber, pageCount, "\r\n" + page);
          gathered.Feed("\r\n");
          PageFirstLines.push_back(TextLines.Count());
          gathered.Feed(page);
          if (pageNumber < pageCount && CancelRequested.load()) {
            cancelAfter(pageNumber);
            return false;
          }
          return true;
        });
      TextStopped = !stopped.empty() || engine->TextStopped();
      // A part the engine skipped without failing (an unreadable form, say).
      LoadError = WideToAnsi(engine->LastError());
      if (!stopped.empty()) LoadError += (LoadError.empty() ? "" : "\n") + stopped;
    }
  } catch (const std::exception& e) {
    // Reading a document swallows every failure and keeps what it gathered.
    if (LoadError.empty()) LoadError = e.what();
  } catch (...) {
    if (LoadError.empty()) LoadError = "unbekannter Fehler beim Lesen des PDF";
  }
  gathered.Finish();
  LookUpTable();
  LoadCancelled = TextStopped && CancelRequested.load();
  CancelRequested = false;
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

void TPDFParser::LoadXml(const std::string& path) {
  XmlFile = true;
  // An XML file has no form: no layout, no assignment.
  FieldTitles.clear();
  ForgetAssignment();
  TEDocReadResult read;
  if (!XmlFileReadable(path, read.Error)) {
    LoadError = read.Error;
    OpenFailure = TPdfOpenFailure::Damaged;
    return;
  }
  // Read and parsed where the engine reads (the reader process, under its
  // limits); the bytes of an XML file are not kept.
  try {
    std::unique_ptr<IPdfEngine> engine = NewEngine();
    IPdfEngine::TEDocumentReading reading;
    if (engine->ReadXmlFile(path, reading)) {
      std::string bytes;
      TEDocFound found = FoundOf(std::move(reading), bytes);
      read.Document = std::move(found.Document);
      read.Error = std::move(found.Messages);
    } else {
      read = ReadEDocumentFile(path);
    }
  } catch (const std::exception& e) {
    read.Document.reset();
    read.Error = e.what();
  }
  if (!read.Document) {
    LoadError = read.Error;
    OpenFailure = TPdfOpenFailure::Damaged;
    return;
  }
  DocumentOpened = true;
  EDocument = std::move(read.Document);
  EDocumentFile = path;
  EDocumentMessage = EDocumentNoLinesText(*EDocument, path);
  // Its readable rendering is its page text: made only when that is asked for.
  if (ReadPageText)
    for (std::string& line : EDocumentViewLines(*EDocument)) TextLines.Add(std::move(line));
}

std::vector<TEDocRow> TPDFParser::EDocumentOrderRows(const std::string& hostTaxRate) const {
  return EDocumentRowsWithTax(EDocument.get(), hostTaxRate);
}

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

void TPDFParser::SaveAssignment(const std::string& quantity, const std::string& text,
                                const std::string& price) {
  SaveAssignment(TColumns{quantity, text, price});
}

void TPDFParser::SaveAssignment(const TColumns& columns) {
  if (!Assignment) Assignment = std::make_unique<TKVJSON>(true);
  Assignment->SetStringByName("Stock", TrimColumn(columns.Stock));
  Assignment->SetStringByName("Text", TrimColumn(columns.Text));
  Assignment->SetStringByName("Price", TrimColumn(columns.Price));
  TLayoutStore::SaveAssignment(AssignmentFolder, AssignmentFileName, *Assignment);
}

std::string TPDFParser::TableFolder() const {
  return TLayoutStore::TableFolderFor(AssignmentFolder);
}

void TPDFParser::LookUpTable() {
  Table = {};
  TableProblem.clear();
  // A credit note sends nothing, whatever its page text shows.
  if (EDocument && EDocument->CreditNote) return;
  if (!DocumentOpened || XmlFile || EDocumentGivesLines() || PageFirstLines.empty()) return;
  TTableLookUp found = Layouts.LookUpTable(AssignmentFolder, PageLines());
  Table = std::move(found.Table);
  TableProblem = std::move(found.Problem);
}

std::vector<TOrderRow> TPDFParser::TableOrderRows(const TTable& table) const {
  return TableRows(table);
}

TColumns TPDFParser::TableColumnsFor(const std::string& quantity, const std::string& text,
                                     const std::string& price) const {
  return TableColumnsFor(TColumns{quantity, text, price});
}

TColumns TPDFParser::TableColumnsFor(const TColumns& typed) const {
  return TableColumnsOf(Table, typed);
}

TTable TPDFParser::TableWith(const TColumns& columns) const {
  if (!Table.Found()) return {};
  return ReadTable(PageLines(), {{Table.Key, columns}});
}

void TPDFParser::SaveTableLayout(const std::string& quantity, const std::string& text,
                                 const std::string& price) {
  SaveTableLayout(TColumns{quantity, text, price});
}

void TPDFParser::SaveTableLayout(const TColumns& typed) {
  Layouts.SaveTableLayout(AssignmentFolder, Table.Key, TableColumnsFor(typed));
  LookUpTable();
}

TLineSources TPDFParser::Sources() const {
  return {EDocument.get(), Assignment.get(), FormFields, Table};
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

TLineSource TPDFParser::LineSource() const {
  return LineSourceOf(Sources());
}

void TPDFParser::Convert(const std::string& /*source*/, TStringList& /*lines*/,
                         const std::string& description, uint8_t /*option*/) {
  // Nothing of a credit note goes to Korvesta, not even the path.
  if (EDocument && EDocument->CreditNote) throw EKVError(CreditNoteText());
  ImportDocument().SetDescription(description);
  TJSON::SetSectionBoolean(SectionOrder, "NettoPrices", true);
  TJSON::SetSectionBoolean(SectionOrder, "TaxImport", false);
  TJSON::SetSectionBoolean(SectionOrder, "UpdateParts", false);
  TJSON::SetSectionBoolean(SectionOrder, "AppendMode", true);
  if (Host.Write) LastDelivery = Host.Write(FileName, 16, "OUTDATA");

  const std::string hostTaxRate = ReadHostSetting("TAXH");
  if (!EDocumentGivesLines() && !Assignment && LineSource() != TLineSource::Table)
    Assignment = std::make_unique<TKVJSON>(true);
  AddOrderLines(Sources(), hostTaxRate);
}

std::vector<TOrderRow> TPDFParser::OrderRows(TKVJSON& assignment) const {
  return AssignmentRows(FormFields, assignment);
}

}  // namespace kv
