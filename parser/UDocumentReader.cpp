#include "parser/UDocumentReader.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "edoc/EDocRows.h"
#include "edoc/EDocWire.h"
#include "parser/UColumns.h"
#include "pdf/PdfStopText.h"
#include "util/CodePage.h"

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

// The lines of an engine's warnings, one per entry.
std::vector<std::string> WarningsOf(const std::string& text) {
  std::vector<std::string> warnings;
  for (size_t at = 0; at <= text.size() && !text.empty();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    warnings.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return warnings;
}

// What a page's words hold, texts past the string's own buffer counted.
long long WordBytes(const TPdfPageWords& words) {
  long long bytes = static_cast<long long>(words.Words.capacity() * sizeof(TPdfWord));
  for (const TPdfWord& word : words.Words)
    if (word.Text.size() > 7) bytes += static_cast<long long>(word.Text.capacity() * 2 + 2);
  return bytes;
}

}  // namespace

std::string TLoadOutcome::Text() const {
  if (Result == TLoadResult::NotOpened || Result == TLoadResult::Failed) return Error;
  std::string text;
  for (const std::string& warning : Warnings) text += (text.empty() ? "" : "\n") + warning;
  return text;
}

TDocumentReader::TDocumentReader(TPdfEngineFactory engineFactory, TLoadSettings settings)
    : EngineFactory(std::move(engineFactory)), Settings(std::move(settings)) {}

TPdfReadLimits ReadLimitsOf(const TLoadSettings& settings) {
  TPdfReadLimits limits;
  limits.TimeLimitSeconds = settings.TimeLimitSeconds;
  limits.Cancel = settings.Cancel;
  limits.TextWorkers = settings.TextWorkers;
  limits.ProcessMemoryBytes = settings.MemoryLimitMiB << 20;
  limits.PageText = settings.ReadPageText;
  limits.PageWords = settings.ReadPageText && settings.ReadWords;
  limits.HeldBytes = settings.HeldBytes;
  return limits;
}

std::unique_ptr<IPdfEngine> TDocumentReader::NewEngine() {
  std::unique_ptr<IPdfEngine> engine = EngineFactory ? EngineFactory() : nullptr;
  if (!engine) throw std::runtime_error("kein PDF-Modul");
  engine->SetReadLimits(ReadLimitsOf(Settings));
  return engine;
}

TLoadedDocument TDocumentReader::Load(const std::string& path) {
  TLoadedDocument document;
  if (FileStartsLikeXml(path))
    LoadXml(path, document);
  else
    LoadPdf(path, document);
  return document;
}

void TDocumentReader::LoadPdf(const std::string& path, TLoadedDocument& loaded) {
  TLoadOutcome& outcome = loaded.Outcome;
  // The gathered page text goes straight into TextLines.
  TLineCollector gathered(loaded.TextLines);
  try {
    std::unique_ptr<IPdfEngine> engine = NewEngine();
    int document = engine->OpenDocument(AnsiToWide(path), std::u16string());
    if (document == 0) {
      outcome.Error = WideToAnsi(engine->LastError());
      outcome.OpenFailure = engine->OpenFailure();
    } else {
      outcome.Result = TLoadResult::Ok;
      const int pageCount = engine->PageCount(document);
      const int fieldCount = engine->FormFieldCount(document);

      // A field tree the engine could not read whole must not be taken for
      // a form-less document (key 0) nor get a key from part of its titles.
      const bool fieldsComplete = engine->LastError().empty();

      // The last field takes no part in the layout key.
      for (int position = 1; position < fieldCount; ++position)
        loaded.FieldTitles += WithoutNul(WideToAnsi(engine->FormFieldTitle(document, position)));
      for (int position = 1; position <= fieldCount; ++position) {
        std::string title = WithoutNul(WideToAnsi(engine->FormFieldTitle(document, position)));
        if (title.empty()) continue;
        std::string entry =
            title + "=" + WithoutNul(WideToAnsi(engine->FormFieldValue(document, position)));
        Hold(static_cast<long long>(entry.size() + title.size() + sizeof(std::string) * 2));
        loaded.FormFields.Add(std::move(entry));
        TPdfFieldPlace place;
        if (!engine->FormFieldPlace(document, position, place)) place = {};
        loaded.FieldPlaces.push_back(place);
      }
      // Only a list that was not cut short by a failure is whole.
      loaded.FieldsComplete = fieldsComplete;

      // An e-invoice or e-order among the embedded files, with the bytes of
      // the very file it was read from.
      TEDocFound found;
      IPdfEngine::TEDocumentReading reading;
      if (engine->ReadEmbeddedDocument(document, reading)) {
        found = FoundOf(std::move(reading), loaded.EDocumentBytes);
      } else {
        std::vector<TPdfEmbeddedFile> embedded = engine->EmbeddedFiles(document);
        found = FindEmbeddedEDocument(embedded, loaded.EDocumentBytes);
      }
      loaded.EDocumentMessage = found.Messages;
      loaded.EDocumentUnreadable = !found.Document && found.Unreadable;
      if (found.Document) {
        loaded.EDocument = std::move(found.Document);
        loaded.EDocumentFile = found.FileName;
        loaded.EDocumentMessage = EDocumentNoLinesText(*loaded.EDocument, loaded.EDocumentFile);
      }

      // The engine hands the pages over in order, however many it lays out
      // at once; a cancel it does not see itself ends the text here.
      std::string stopped;
      auto cancelAfter = [&stopped, pageCount](int pageNumber) {
        stopped = pageNumber == 0 ? WideToAnsi(CancelledBeforeFirstPageText())
                                  : "Das Laden wurde nach Seite " + std::to_string(pageNumber) +
                                        " von " + std::to_string(pageCount) + " abgebrochen.";
      };
      if (Settings.ReadPageText && CancelRequested()) cancelAfter(0);
      if (Settings.ReadPageText && stopped.empty())
        engine->PagesTextAndWords(
            document, PageTextLayout,
            [&](int pageNumber, std::u16string text, TPdfPageWords words) {
              std::string page = WideToAnsi(text);
              Hold(static_cast<long long>(page.size() + LineCount(page) * sizeof(std::string)));
              Hold(WordBytes(words));
              loaded.PageWords.push_back(std::move(words));
              if (Settings.PageArrived) Settings.PageArrived(pageNumber, pageCount, "\r\n" + page);
              gathered.Feed("\r\n");
              loaded.PageFirstLines.push_back(loaded.TextLines.Count());
              gathered.Feed(page);
              if (pageNumber < pageCount && CancelRequested()) {
                cancelAfter(pageNumber);
                return false;
              }
              return true;
            });
      // A part the engine skipped without failing (an unreadable form, say).
      outcome.Warnings = WarningsOf(WideToAnsi(engine->LastError()));
      if (!stopped.empty()) outcome.Warnings.push_back(stopped);
      if (!stopped.empty() || engine->TextStopped())
        outcome.Result = CancelRequested() ? TLoadResult::Cancelled : TLoadResult::Stopped;
    }
  } catch (const std::exception& e) {
    // Reading a document swallows every failure and keeps what it gathered.
    if (outcome.Opened()) outcome.Result = TLoadResult::Failed;
    if (outcome.Error.empty()) outcome.Error = e.what();
  } catch (...) {
    if (outcome.Opened()) outcome.Result = TLoadResult::Failed;
    if (outcome.Error.empty()) outcome.Error = "unbekannter Fehler beim Lesen des PDF";
  }
  gathered.Finish();
}

void TDocumentReader::LoadXml(const std::string& path, TLoadedDocument& loaded) {
  loaded.XmlFile = true;
  TLoadOutcome& outcome = loaded.Outcome;
  TEDocReadResult read;
  if (!XmlFileReadable(path, read.Error)) {
    outcome.Error = read.Error;
    outcome.OpenFailure = TPdfOpenFailure::Damaged;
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
    outcome.Error = read.Error;
    outcome.OpenFailure = TPdfOpenFailure::Damaged;
    return;
  }
  outcome.Result = TLoadResult::Ok;
  loaded.EDocument = std::move(read.Document);
  loaded.EDocumentFile = path;
  loaded.EDocumentMessage = EDocumentNoLinesText(*loaded.EDocument, path);
  // Its readable rendering is its page text: made only when that is asked for.
  if (Settings.ReadPageText)
    for (std::string& line : EDocumentViewLines(*loaded.EDocument))
      loaded.TextLines.Add(std::move(line));
}

}  // namespace kv
