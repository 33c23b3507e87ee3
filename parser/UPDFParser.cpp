#include "parser/UPDFParser.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "parser/UOrderLineRules.h"
#include "util/CodePage.h"
#include "util/Errors.h"
#include "util/Folders.h"
#include "util/Settings.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

// Lines as TStringList::SetText counts them, without making them.
int64_t LineCount(std::string_view text) {
  int64_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    ++lines;
    const size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) break;
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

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

std::unique_ptr<TPDFParser> TPDFParser::CreateForHost(TPdfEngineFactory engineFactory) {
  auto parser = std::make_unique<TPDFParser>(std::move(engineFactory));
  parser->AssignmentFolder = AssignmentFolderFor(parser->ReadHostSetting("DBPATH"));
  return parser;
}

std::string TPDFParser::AssignmentFolderFor(const std::string& dataFolder) {
  if (dataFolder.empty()) return {};
  const char d = PathDelimiter();
  return AddPathDelimiter(dataFolder) + "TPDFParser.File.Setup" + d + "FormFieldSetup" + d;
}

uint32_t TPDFParser::LayoutKey() const {
  return ElfHash(FieldTitles);
}

void TPDFParser::LoadDocument(const std::string& path) {
  FileName = path;
  FormFields.Clear();
  FieldPlaces.clear();
  NearAssignment.reset();
  NearAssignmentFile.clear();
  TextLines.Clear();
  PageFirstLines.clear();
  AssignmentFound = false;
  AssignmentProblem.clear();
  FieldsComplete = false;
  DocumentOpened = false;
  LoadError.clear();
  OpenFailure = TPdfOpenFailure::None;
  TextStopped = false;
  LoadCancelled = false;
  ClearEDocument();
  if (FileStartsLikeXml(path)) {
    LoadXml(path);
    CancelRequested = false;
    return;
  }
  // The gathered page text goes straight into TextLines.
  TLineCollector gathered(TextLines);
  try {
    std::unique_ptr<IPdfEngine> engine = EngineFactory ? EngineFactory() : nullptr;
    if (!engine) throw std::runtime_error("kein PDF-Modul");
    TPdfReadLimits limits;
    limits.TimeLimitSeconds = TimeLimitSeconds;
    limits.Cancel = &CancelRequested;
    limits.TextWorkers = TextWorkers;
    limits.ProcessMemoryBytes = MemoryLimitMiB << 20;
    limits.PageText = ReadPageText;
    engine->SetReadLimits(limits);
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
        FormFields.Add(title + "=" +
                       WithoutNul(WideToAnsi(engine->FormFieldValue(document, position))));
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

      // An e-invoice or e-order among the embedded files.
      std::vector<TPdfEmbeddedFile> embedded = engine->EmbeddedFiles(document);
      std::vector<TEDocFile> files;
      files.reserve(embedded.size());
      for (const TPdfEmbeddedFile& file : embedded)
        files.push_back(TEDocFile{WithoutNul(WideToAnsi(file.Name)), file.Bytes});
      TEDocFound found = FindEDocument(files);
      EDocumentMessage = found.Messages;
      if (found.Document) {
        EDocument = std::move(found.Document);
        EDocumentFile = found.FileName;
        for (size_t i = 0; i < files.size(); ++i)
          if (files[i].Name == found.FileName) {
            EDocumentBytes = std::move(embedded[i].Bytes);
            break;
          }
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
  XmlFile = false;
}

void TPDFParser::LoadXml(const std::string& path) {
  XmlFile = true;
  // An XML file has no form: no layout, no assignment.
  FieldTitles.clear();
  ForgetAssignment();
  std::string bytes;
  TEDocReadResult read;
  if (!ReadXmlFileBytes(path, bytes, read.Error)) {
    LoadError = read.Error;
    OpenFailure = TPdfOpenFailure::Damaged;
    return;
  }
  // Parsed in place: the bytes of an XML file are not kept.
  read = ReadEDocumentInPlace(bytes);
  if (!read.Document) {
    LoadError = read.Error;
    OpenFailure = TPdfOpenFailure::Damaged;
    return;
  }
  DocumentOpened = true;
  EDocument = std::move(read.Document);
  EDocumentFile = path;
  EDocumentMessage = EDocumentNoLinesText(*EDocument, path);
  for (std::string& line : EDocumentViewLines(*EDocument)) TextLines.Add(std::move(line));
}

std::vector<TEDocRow> TPDFParser::EDocumentOrderRows(const std::string& hostTaxRate) const {
  if (!EDocument) return {};
  const char separator = DecimalSeparator();
  return EDocumentRows(*EDocument, separator, TaxRateOf(hostTaxRate, separator).Text);
}

void TPDFParser::LookUpAssignment() {
  AssignmentFileName = std::to_string(LayoutKey()) + ".json";
  Assignment.reset();
  AssignmentProblem.clear();
  // Without a data folder there is no file: never one in the current folder.
  AssignmentFound = false;
  if (AssignmentFolder.empty()) return;
  const std::string path = AssignmentFolder + AssignmentFileName;
  AssignmentFound = FileExistsLenient(path);
  if (!AssignmentFound) return;
  std::string reason;
  try {
    // Read once, bounded, without retries: a layout file that cannot be read
    // now is no assignment for this load.
    const std::string bytes =
        TFileStream::Open(path, fmOpenRead | fmShareDenyNone)->ReadAll(AssignmentMaxFileSize);
    std::unique_ptr<TKVCustomJSON> value = TKVJSONText::FromText(bytes);
    if (value && value->ClassOf() == TJSONClass::Object) {
      reason = AssignmentRefusal(static_cast<TKVJSON&>(*value));
      if (reason.empty()) Assignment.reset(static_cast<TKVJSON*>(value.release()));
    } else {
      reason = value ? "kein JSON-Objekt" : "kein lesbares JSON";
    }
  } catch (const std::exception& error) {
    reason = error.what();
  }
  if (!reason.empty())
    AssignmentProblem = "Die Zuweisung " + AssignmentFileName + " wird nicht verwendet: " + reason;
}

int TPDFParser::AssignmentLineLimit() const {
  return std::max(AssignmentMinLineLimit, FormFields.Count());
}

std::string TPDFParser::AssignmentRefusal(TKVJSON& stored) const {
  const int limit = AssignmentLineLimit();
  for (const char* column : {"Stock", "Text", "Price"}) {
    if (LineCount(stored.GetStringByName(column)) > limit)
      return std::string("die Spalte ") + column + " hat mehr als " + std::to_string(limit) +
             " Zeilen";
  }
  return {};
}

void TPDFParser::UseAssignmentFolder(const std::string& folder) {
  AssignmentFolder = folder;
  AskHostForFolder = false;
  NearAssignment.reset();
  NearAssignmentFile.clear();
  if (!DocumentOpened || !FieldsComplete) return;
  LookUpAssignment();
  if (!AssignmentFound) FindNearAssignment();
}

void TPDFParser::FindNearAssignment() {
  // Without a data folder there is nothing to search; without fields nothing
  // can fit.
  if (AssignmentFolder.empty() || FormFields.Count() == 0) return;
  std::vector<TFolderFile> files = ListFolderFiles(AssignmentFolder, ".json");
  // Newest first; only the newest are read.
  std::sort(files.begin(), files.end(),
            [](const TFolderFile& a, const TFolderFile& b) { return a.Modified > b.Modified; });

  // The form's titles as the conversion compares them, looked up once each.
  std::unordered_set<std::string> titlesOfForm;
  for (const std::string& entry : FormFields.Strings)
    titlesOfForm.insert(AnsiUpperCase(std::string_view(entry).substr(0, entry.find('='))));

  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::milliseconds(NearMatchMillisecondBudget);
  int64_t bytesLeft = NearMatchByteBudget;
  int assignmentsRead = 0;
  int bestRows = 0;
  std::string bytes;
  for (const TFolderFile& file : files) {
    if (assignmentsRead >= NearMatchMaxFiles || std::chrono::steady_clock::now() >= deadline) break;
    // A file that is too big or cannot be read is no candidate, and so no
    // assignment that counts.
    if (file.Size > AssignmentMaxFileSize) continue;
    if (file.Size > bytesLeft) break;
    if (!ReadSmallFile(AssignmentFolder + file.Name, AssignmentMaxFileSize, bytes)) continue;
    bytesLeft -= static_cast<int64_t>(bytes.size());
    std::unique_ptr<TKVCustomJSON> value = TKVJSONText::FromText(bytes);
    if (!value || value->ClassOf() != TJSONClass::Object) continue;
    auto* stored = static_cast<TKVJSON*>(value.get());
    if (!AssignmentRefusal(*stored).empty()) continue;
    int titles = 0, rows = 0;
    bool fits = true;
    for (const char* column : {"Stock", "Text", "Price"}) {
      TStringList lines;
      lines.SetText(stored->GetStringByName(column));
      for (const std::string& line : lines.Strings) {
        const std::string title = Trim(line);
        if (title.empty()) continue;
        ++titles;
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
    NearAssignment.reset(static_cast<TKVJSON*>(value.release()));
    NearAssignmentFile = file.Name;
  }
}

TSuggestedColumns TPDFParser::Suggestion() const {
  return SuggestColumns(FormFields, FieldPlaces);
}

void TPDFParser::ForgetAssignment() {
  AssignmentFileName.clear();
  Assignment.reset();
  AssignmentFound = false;
}

void TPDFParser::SaveAssignment(const std::string& quantity, const std::string& text,
                                const std::string& price) {
  if (!Assignment) Assignment = std::make_unique<TKVJSON>(true);
  Assignment->SetStringByName("Stock", TrimColumn(quantity));
  Assignment->SetStringByName("Text", TrimColumn(text));
  Assignment->SetStringByName("Price", TrimColumn(price));
  if (AssignmentFolder.empty()) return;
  // A folder that cannot be made shows in the file error below.
  try {
    ForceFolders(AssignmentFolder);
  } catch (const EInOutError&) {
  }
  SaveFileReplacing(AssignmentFolder + AssignmentFileName, TKVJSONText::ToText(Assignment.get()));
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
  const std::string taxRate = TaxRateOf(hostTaxRate, DecimalSeparator()).Text;

  if (EDocumentGivesLines()) {
    for (const TEDocRow& row : EDocumentOrderRows(hostTaxRate)) {
      TJSON::StartLine();
      const std::pair<const char*, std::string_view> members[] = {
          {"TypLine", ""},
          {"Unit", row.Unit},
          {"Quantity", row.Quantity.Text},
          {"Description1", row.Description},
          {"Number", row.Number},
          {"DeliverNumber", ""},
          {"Price", row.Price.Text},
          {"TaxRate", row.TaxRate.Text},
      };
      for (const auto& [name, value] : members) TJSON::SetSectionString(SectionLine, name, value);
    }
    return;
  }

  if (!Assignment) Assignment = std::make_unique<TKVJSON>(true);
  for (const TOrderRow& row : OrderRows(*Assignment)) {
    if (!row.GivesLine()) continue;
    TJSON::StartLine();
    const std::pair<const char*, std::string_view> members[] = {
        {"TypLine", ""},
        {"Unit", ""},
        {"Quantity", row.Quantity.Text},
        {"Description1", row.Text.Text},
        {"Number", ""},
        {"DeliverNumber", ""},
        {"Price", row.Price.Text},
        {"TaxRate", taxRate},
    };
    for (const auto& [name, value] : members) TJSON::SetSectionString(SectionLine, name, value);
  }
}

std::vector<TOrderRow> TPDFParser::OrderRows(TKVJSON& assignment) const {
  return OrderRowsOf(FormFields, assignment.GetStringByName("Stock"),
                     assignment.GetStringByName("Text"), assignment.GetStringByName("Price"),
                     DecimalSeparator());
}

}  // namespace kv
