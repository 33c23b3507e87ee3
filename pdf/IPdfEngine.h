#pragma once
// The PDF engine the parser reads through: open a document, its pages' layout
// text and its form fields. Documents and pages are integer handles that the
// engine hands out; 0 means none. Handles die with the engine instance, so the
// parser makes a fresh instance per document. All texts are UTF-16.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kv {

// The page-text option that gives fixed-pitch layout text, every line ended
// by CR LF.
inline constexpr int PageTextLayout = 7;

// Why a document did not open, for callers that word it for the user.
// ReaderEnded: the reader process ended before it said (LastError() words it).
enum class TPdfOpenFailure { None, NotFound, NotAFile, Password, Damaged, NotPdf, ReaderEnded };

// Bounds on reading one document's page text. The time budget runs from
// SetReadLimits; a set Cancel flag stops the reading as soon as the engine
// looks (between content operators and between pages). The memory bound is
// how far the process's resident memory may grow while pages are laid out,
// counted from the start of the oldest page still being laid out (a page of
// real text needs a few MiB; a hostile one can ask for gigabytes). Pages laid
// out side by side share the one bound.
struct TPdfReadLimits {
  double TimeLimitSeconds = 30;              // 0 or less: no limit
  long long MemoryLimitBytes = 512LL << 20;  // 0 or less: no limit
  const std::atomic<bool>* Cancel = nullptr;
  // What the caller holds of the document (page text, lines, fields), in
  // bytes, counted by the caller as it adds them; the reader process and
  // this together stay under ProcessMemoryBytes.
  const std::atomic<long long>* HeldBytes = nullptr;
  // Threads that lay out pages side by side in PagesText; 0: one per core.
  // Never more than there are pages; 1 reads on the calling thread.
  int TextWorkers = 0;
  // A file up to this size is read into memory once and parsed from there;
  // a larger one is read from the file as it is needed.
  long long InMemoryBytes = 64LL << 20;
  // The reader process: how much memory it may really use (resident) before
  // its caller ends it; 0 or less: no limit. Not used in process.
  long long ProcessMemoryBytes = 1024LL << 20;
  // False when no page text will be asked for: the reader process then
  // lays out none.
  bool PageText = true;
  // True when the words of each page will be asked for with its text
  // (PagesTextAndWords): only then are they gathered, and the reader
  // process sends them.
  bool PageWords = false;
};

// Receives the text of one page (its number 1..PageCount); false ends the
// reading.
using TPageTextSink = std::function<bool(int pageNumber, std::u16string text)>;

// A word of a page as poppler lays out its text: its text and its box in
// points from the page's top left as the page is shown (turned by /Rotate),
// Left < Right, Top < Bottom. Only upright words (read left to right) are
// kept: a table's cells are upright.
struct TPdfWord {
  std::u16string Text;
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
};

// The words of one page in poppler's reading order. A page with more words
// than MaxPageWords keeps none and is Cut: its table is then read from the
// fixed-pitch text alone.
struct TPdfPageWords {
  std::vector<TPdfWord> Words;
  float Width = 0;  // the page as shown, in points
  float Height = 0;
  bool Cut = false;
};
inline constexpr size_t MaxPageWords = 20000;
// The text of one page's words together, in UTF-16 code units; a page past
// it keeps none and is Cut as well.
inline constexpr size_t MaxPageWordUnits = size_t{1} << 20;

// Receives the text and the words of one page (its number 1..PageCount);
// false ends the reading.
using TPageTextWordsSink =
    std::function<bool(int pageNumber, std::u16string text, TPdfPageWords words)>;

// Where a form field sits: the page (1..PageCount) and the rectangle of its
// first widget annotation, in PDF points of the page's default user space
// (origin bottom left, y upwards, not turned by the page's /Rotate), with
// Left <= Right and Bottom <= Top. A field's first widget is the field itself
// when it is merged with its widget, else the first widget found depth first
// below it.
struct TPdfFieldPlace {
  int Page = 0;
  double Left = 0;
  double Bottom = 0;
  double Right = 0;
  double Top = 0;
};

// A file embedded in the document: its name and its decoded bytes.
struct TPdfEmbeddedFile {
  std::u16string Name;
  std::string Bytes;
};
// Bounds on the embedded files: decoded bytes of one file, and of all.
inline constexpr size_t MaxEmbeddedFileBytes = size_t{16} << 20;
inline constexpr size_t MaxEmbeddedTotalBytes = size_t{32} << 20;

// What a load that was cancelled before its first page says.
inline std::u16string CancelledBeforeFirstPageText() {
  return u"Das Laden wurde abgebrochen, bevor die erste Seite gelesen war.";
}

class IPdfEngine {
 public:
  virtual ~IPdfEngine() = default;

  // Document handle, or 0 when the file is missing, unreadable, damaged or
  // needs a password; LastError() then says why.
  virtual int OpenDocument(const std::u16string& path, const std::u16string& password) = 0;
  virtual int PageCount(int document) = 0;
  // Page handle for page 1..PageCount, or 0.
  virtual int FindPage(int document, int pageNumber) = 0;
  // Layout text of the page; empty for a page without content, and for a
  // page whose reading was stopped (TextStopped then turns true).
  virtual std::u16string PageText(int document, int page, int option) = 0;
  // The text of every page as PageText gives it, handed to `sink` in page
  // order on the calling thread; pages without a handle are left out. Ends
  // before the first page whose reading was stopped (TextStopped then turns
  // true) or when the sink returns false. A failure is raised after the text
  // of the pages before the failing one has been handed over.
  virtual void PagesText(int document, int option, const TPageTextSink& sink) {
    const int count = PageCount(document);
    for (int number = 1; number <= count; ++number) {
      const int page = FindPage(document, number);
      if (page == 0) continue;
      std::u16string text = PageText(document, page, option);
      if (TextStopped() || !sink(number, std::move(text))) return;
    }
  }
  // PagesText with each page's words beside its text, when the read limits
  // asked for them (PageWords); empty words otherwise. A page whose words
  // were Cut leaves a warning in LastError().
  virtual void PagesTextAndWords(int document, int option, const TPageTextWordsSink& sink) {
    PagesText(document, option, [&sink](int number, std::u16string text) {
      return sink(number, std::move(text), TPdfPageWords{});
    });
  }
  // Number of form fields, 0 without an interactive form. Positions run from 1.
  // A field tree that could not be read whole (damaged, or past the engine's
  // bounds on depth, count or size) keeps the fields read and leaves a warning
  // in LastError().
  virtual int FormFieldCount(int document) = 0;
  // Fully qualified name and value text; empty outside 1..FormFieldCount.
  virtual std::u16string FormFieldTitle(int document, int position) = 0;
  virtual std::u16string FormFieldValue(int document, int position) = 0;
  // The page and widget rectangle of the field at 1..FormFieldCount; false
  // when the field has no widget with a rectangle on a known page (place is
  // then left as it was).
  virtual bool FormFieldPlace(int /*document*/, int /*position*/, TPdfFieldPlace& /*place*/) {
    return false;
  }
  // The embedded files that may hold XML (named *.xml or starting like XML):
  // those of the name tree (/Names /EmbeddedFiles) in name-tree order, then
  // those of the catalog's /AF array not met before. Through the reader
  // process only the file an e-document was read from crosses.
  // A file that decodes to more than MaxEmbeddedFileBytes is left out, and
  // the files after the one that takes the total past MaxEmbeddedTotalBytes;
  // each leaves a warning in LastError().
  virtual std::vector<TPdfEmbeddedFile> EmbeddedFiles(int /*document*/) { return {}; }
  // What an engine that reads e-documents itself (the reader process, which
  // parses the XML under its sandbox) made of the embedded files or of an
  // XML file: the e-document layer's encoded result, the bytes of the file
  // it was read from, and why the reading stopped (then nothing else).
  struct TEDocumentReading {
    std::string Encoded;
    std::string FileBytes;
    std::u16string Stopped;
  };
  // False when the engine leaves the e-document to its caller (who reads
  // EmbeddedFiles); in process the caller parses the XML itself.
  virtual bool ReadEmbeddedDocument(int /*document*/, TEDocumentReading& /*reading*/) {
    return false;
  }
  // Reads an XML file (an 8-bit path) as an e-document, within the limits
  // set by SetReadLimits: the reader process gets its bytes on its standard
  // input and nothing else. False when the engine leaves it to its caller.
  virtual bool ReadXmlFile(const std::string& /*path*/, TEDocumentReading& /*reading*/) {
    return false;
  }
  // Why the last failing operation failed, or what was left out on the way
  // (German, for the user, one line per warning), or empty.
  virtual std::u16string LastError() const = 0;
  // Why OpenDocument returned 0.
  virtual TPdfOpenFailure OpenFailure() const { return TPdfOpenFailure::None; }

  // Reads now the files besides the document that the engine would open
  // while reading it (poppler's CMaps for the document's fonts), for a
  // reader process that can open no file afterwards.
  virtual void LoadDataFiles(int /*document*/) {}
  // Whether laying out the document's pages may ask for a system font:
  // poppler draws a form field or an annotation that has no appearance of
  // its own with one. Without them the font configuration is not needed.
  virtual bool MayNeedSystemFonts(int /*document*/) { return true; }

  // Bounds for the page text of this instance; set before OpenDocument.
  virtual void SetReadLimits(const TPdfReadLimits& /*limits*/) {}
  // Whether page text was stopped by the time budget, the memory bound or
  // the cancel flag; no further page text is given then.
  virtual bool TextStopped() const { return false; }
};

using TPdfEngineFactory = std::function<std::unique_ptr<IPdfEngine>()>;

// The engine of this platform: the reader process (a program of our own,
// see ReaderProcess.h), which reads with poppler and can always be ended.
std::unique_ptr<IPdfEngine> CreateDefaultPdfEngine();
// A reader process started ahead of its load, for the file the window was
// started with: process start and poppler's set-up overlap the window's.
// The first engine of CreateDefaultPdfEngine whose document, bounds and code
// page are the same takes it over; until then it is watched for time and
// memory as a load's reader is. One that nobody took ends with this object.
class TPrestartedReader {
 public:
  TPrestartedReader(const std::u16string& path, const TPdfReadLimits& limits);
  ~TPrestartedReader();
  TPrestartedReader(const TPrestartedReader&) = delete;
  TPrestartedReader& operator=(const TPrestartedReader&) = delete;
  // Whether a reader was started and still waits to be taken.
  static bool Waiting();
};

// poppler in this process, for tests and `pdfkonv --in-process`; bounded by
// what poppler lets it look at between content operators.
std::unique_ptr<IPdfEngine> CreateInProcessPdfEngine();

}  // namespace kv
