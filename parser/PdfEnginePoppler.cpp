// The PDF engine on Linux: poppler's core library. The page text is laid out
// exactly as `pdftotext -layout` does (same device, same page box, one text
// device for the whole document); the AcroForm field tree is walked through
// the object layer of the same open document, so each file is parsed once.
// Every walk and decode is bounded, since the file may come from anyone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <CMap.h>
#include <Catalog.h>
#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <PDFDocEncoding.h>
#include <Page.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <goo/gfile.h>

#include "parser/IPdfEngine.h"
#include "parser/PageRanges.h"
#include "parser/PdfEmbeddedFiles.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

constexpr int TheDocument = 1;
// Field flags of button fields.
constexpr long long FlagPushButton = 1LL << 16;

// Bounds of the field walk. Real forms nest a handful of levels and the
// largest of the corpus has about 1,500 fields. The depth bound also lies
// below the nesting at which poppler's parser silently cuts direct objects
// (250 levels of a dictionary in an array), so such a cut is always reported.
constexpr int MaxFieldDepth = 200;
constexpr size_t MaxFields = 100000;
// A field value is read up to this many bytes (4 MiB) and cut there.
constexpr size_t MaxValueBytes = size_t{4} << 20;
// Titles and values of all fields together, in UTF-16 code units (64 MiB):
// what the parser copies into its lists must stay bounded as well.
constexpr size_t MaxFieldTextUnits = size_t{32} << 20;
// Bound on nested arrays and dictionaries in a signature's text form.
constexpr int MaxUnparseDepth = 32;

// Resident memory of this process. /proc/self/statm is opened once and read
// again each time: the reader process can open no file once it has
// restricted itself.
long long ResidentBytes() {
  static const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (statm < 0) return 0;
  char text[128];
  const ssize_t n = ::pread(statm, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  const char* end = text + n;
  long long size = 0, resident = 0;
  const auto first = std::from_chars(text, end, size);
  if (first.ec != std::errc() || first.ptr == end) return 0;
  if (std::from_chars(first.ptr + 1, end, resident).ec != std::errc()) return 0;
  return resident * ::sysconf(_SC_PAGESIZE);
}

void InitPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    globalParams->setTextEncoding("UTF-8");
    // poppler reports every damaged object on stderr; the reader keeps going
    // and the user learns nothing from it.
    setErrorCallback([](ErrorCategory, Goffset, const char*) {});
    // The first graphics state makes the colour profiles that all states
    // share, without a lock; made here, before any worker thread starts.
    const PDFRectangle box(0, 0, 1, 1);
    GfxState first(72, 72, &box, 0, false);
    ResidentBytes();  // opens its file while that is still allowed
  });
}

std::u16string FromUtf8(std::string_view text) {
  return Utf8ToUtf16(text);
}

std::u16string Number(long long value) {
  return FromUtf8(std::to_string(value));
}

bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || (more > 0 && c < 0xC2) ||
        i + static_cast<size_t>(more) >= bytes.size() + (more == 0 ? 1 : 0))
      return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0xC0) != 0x80)
        return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// PDFDocEncoding: Latin-1 apart from a few rows; codes the encoding leaves
// undefined become U+FFFD.
std::u16string FromPdfDoc(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    Unicode u = (c >= 0x18 && c <= 0x1F) || (c >= 0x7F && c <= 0xA0) ? pdfDocEncoding[c] : c;
    text += u == 0 && c != 0 ? u'\uFFFD' : static_cast<char16_t>(u);
  }
  return text;
}

// A PDF text string: UTF-16 with its byte order mark, UTF-8 with its mark,
// else PDFDocEncoding.
std::u16string TextString(std::string_view bytes) {
  auto at = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0xFF && at(1) == 0xFE))) {
    const bool big = at(0) == 0xFE;
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(big ? (at(i) << 8) | at(i + 1) : (at(i + 1) << 8) | at(i));
    return text;
  }
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
    return FromUtf8(bytes.substr(3));
  return FromPdfDoc(bytes);
}

std::string_view Bytes(const GooString* s) {
  return s ? std::string_view(s->c_str(), static_cast<size_t>(s->getLength())) : std::string_view();
}

// A PDF name as text. poppler has already turned its #xx escapes into bytes;
// those are UTF-8 in current writers, PDFDocEncoding in old ones.
std::u16string NameText(std::string_view name) {
  if (IsUtf8(name)) return FromUtf8(name);
  return FromPdfDoc(name);
}

// Seconds as the user reads them: "30", "2,5".
std::u16string SecondsText(double seconds) {
  std::string text = FormatFixed(seconds, seconds == std::floor(seconds) && seconds < 1e9 ? 0 : 1);
  std::replace(text.begin(), text.end(), '.', ',');
  return FromUtf8(text);
}

std::string RealText(double value) {
  std::string text = FormatFixed(value, 6);
  // Trailing zeros go, one digit after the point stays.
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

const char HexDigits[] = "0123456789abcdef";

// The PDF syntax of a name, every byte outside the regular characters as #xx.
void AppendName(std::string& out, std::string_view name) {
  out += '/';
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126 || std::strchr("#()<>[]{}/%", ch) != nullptr) {
      out += '#';
      out += HexDigits[c >> 4];
      out += HexDigits[c & 15];
    } else {
      out += ch;
    }
  }
}

// A string in PDF syntax: hexadecimal when it holds control characters or
// mostly bytes outside ASCII, else literal with escapes.
void AppendString(std::string& out, std::string_view bytes) {
  size_t nonAscii = 0;
  bool hex = false;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c > 126)
      ++nonAscii;
    else if (c < 32 && !std::strchr("\n\r\t\b\f", ch))
      hex = true;
  }
  if (hex || 5 * nonAscii > bytes.size()) {
    out += '<';
    for (char ch : bytes) {
      out += HexDigits[static_cast<unsigned char>(ch) >> 4];
      out += HexDigits[static_cast<unsigned char>(ch) & 15];
    }
    out += '>';
    return;
  }
  out += '(';
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '(':
        out += "\\(";
        break;
      case ')':
        out += "\\)";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 32 || c > 126) {
          out += '\\';
          out += static_cast<char>('0' + (c >> 6));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += ch;
        }
    }
  }
  out += ')';
}

// The text form of an object in PDF syntax, dictionary keys sorted, indirect
// objects inside it as references. Stops growing at `limit` bytes.
void Unparse(std::string& out, const Object& object, int depth, size_t limit) {
  if (out.size() > limit) return;
  if (object.isBool()) {
    out += object.getBool() ? "true" : "false";
  } else if (object.isInt()) {
    out += std::to_string(object.getInt());
  } else if (object.isInt64()) {
    out += std::to_string(object.getInt64());
  } else if (object.isReal()) {
    out += RealText(object.getReal());
  } else if (object.isString()) {
    AppendString(out, Bytes(object.getString()));
  } else if (object.isName()) {
    AppendName(out, object.getName());
  } else if (object.isRef()) {
    out += std::to_string(object.getRef().num) + " " + std::to_string(object.getRef().gen) + " R";
  } else if (depth >= MaxUnparseDepth) {
    out += "null";
  } else if (object.isArray()) {
    out += "[ ";
    for (int i = 0; i < object.arrayGetLength() && out.size() <= limit; ++i) {
      Unparse(out, object.arrayGetNF(i), depth + 1, limit);
      out += ' ';
    }
    out += ']';
  } else if (object.isDict()) {
    Dict* dict = object.getDict();
    std::vector<std::pair<std::string_view, int>> keys;
    for (int i = 0; i < dict->getLength(); ++i) keys.emplace_back(dict->getKey(i), i);
    std::sort(keys.begin(), keys.end());
    out += "<< ";
    for (const auto& [key, index] : keys) {
      const Object& value = dict->getValNF(index);
      if (value.isNull() || out.size() > limit) continue;
      AppendName(out, key);
      out += ' ';
      Unparse(out, value, depth + 1, limit);
      out += ' ';
    }
    out += ">>";
  } else {
    out += "null";
  }
}

std::u16string SlowLayoutText(std::string_view text) {
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    crlf.append(text.substr(start, lf - start));
    if (lf < text.size()) crlf += "\r\n";
    start = lf + 1;
  }
  return Utf8ToUtf16(crlf);
}

// Option 7's text from the text device's UTF-8: every LF becomes CR LF.
// One pass for well-formed UTF-8 (what poppler writes); anything else goes
// through the general conversion.
std::u16string LayoutText(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size() + text.size() / 16);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    unsigned char c = bytes[i];
    if (c < 0x80) {
      if (c == '\n') wide += u'\r';
      wide += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    int more = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || c < 0xC2 || i + static_cast<size_t>(more) >= size) return SlowLayoutText(text);
    char32_t cp = c & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      unsigned char next = bytes[i + static_cast<size_t>(k)];
      if ((next & 0xC0) != 0x80) return SlowLayoutText(text);
      cp = (cp << 6) | (next & 0x3F);
    }
    if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return SlowLayoutText(text);
    if (cp >= 0x10000) {
      wide += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<char16_t>(cp);
    }
    i += static_cast<size_t>(more) + 1;
  }
  return wide;
}

// Whether the file starts like a PDF: "%PDF-" within its first KiB, as
// readers accept it.
bool LooksLikePdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head.find("%PDF-") != std::string::npos;
}

// One reader's document. Its file, when it reads one, goes with it.
struct TOpenDoc {
  std::unique_ptr<GooFile> File;
  std::unique_ptr<PDFDoc> Doc;  // may read File, so goes first

  TOpenDoc() = default;
  TOpenDoc(TOpenDoc&&) = default;
  TOpenDoc& operator=(TOpenDoc&& other) noexcept {
    Doc = std::move(other.Doc);  // before the file it reads
    File = std::move(other.File);
    return *this;
  }
};

// The document's bytes, the same for every reader, so the workers that lay
// out pages side by side read the very file the fields came from, even when
// its path names another by then. A file that is not too large is held in
// memory, shared by all readers: poppler reads a file 256 bytes at a time,
// a system call each, which costs more than a third of the page text of a
// form. A larger one is read through a descriptor of the file.
class TDocSource {
 public:
  // Takes the descriptor of a regular file of the given size, read into
  // memory when it is no larger than inMemory; false when it cannot be read.
  bool Load(int fd, off_t size, long long inMemory) {
    Reset();
    File = fd;
    if (size > inMemory) return true;
    Bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < Bytes.size()) {
      const ssize_t n =
          ::pread(File, Bytes.data() + done, Bytes.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;  // shorter by now
      done += static_cast<size_t>(n);
    }
    Bytes.resize(done);
    InMemory = true;
    ::close(File);
    File = -1;
    return true;
  }

  // Null when the file cannot be opened once more.
  TOpenDoc Open(const std::optional<GooString>& password) const {
    TOpenDoc open;
    BaseStream* stream = nullptr;
    if (InMemory) {
      stream = new MemStream(Bytes.data(), 0, static_cast<Goffset>(Bytes.size()), Object(objNull));
    } else {
      const int own = ::fcntl(File, F_DUPFD_CLOEXEC, 0);
      if (own < 0) return open;
      open.File = GooFile::open(own);
      if (!open.File) {
        ::close(own);
        return open;
      }
      stream = new FileStream(open.File.get(), 0, false, open.File->size(), Object(objNull));
    }
    // The document owns the stream.
    open.Doc = std::make_unique<PDFDoc>(stream, password, password);
    return open;
  }

  void Reset() {
    if (File >= 0) ::close(File);
    File = -1;
    Bytes = std::string();
    InMemory = false;
  }

  TDocSource() = default;
  TDocSource(const TDocSource&) = delete;
  TDocSource& operator=(const TDocSource&) = delete;
  ~TDocSource() { Reset(); }

 private:
  int File = -1;
  std::string Bytes;
  bool InMemory = false;
};

// Cost of laying out a page, guessed from what the object layer tells
// without decoding anything: the length of its content streams, and an
// annotation counted as this many bytes of content (a form's widgets cost
// poppler about as much as 20 to 30 KiB of content each).
constexpr double AnnotationCost = 16384;
constexpr double PageCost = 1024;  // every page has some
constexpr int MaxCostedStreams = 4096;

double StreamLength(const Object& stream) {
  if (!stream.isStream()) return 0;
  Object length = stream.streamGetDict()->lookup("Length");
  return length.isNum() && length.getNum() > 0 ? length.getNum() : 0;
}

double LayoutCost(Catalog* catalog, int number) {
  Page* page = catalog->getPage(number);
  if (!page) return PageCost;
  double cost = PageCost;
  Object contents = page->getContents();
  if (contents.isArray()) {
    const int count = std::min(contents.arrayGetLength(), MaxCostedStreams);
    for (int i = 0; i < count; ++i) cost += StreamLength(contents.arrayGet(i));
  } else {
    cost += StreamLength(contents);
  }
  Object annots = page->getAnnotsObject();
  if (annots.isArray()) cost += AnnotationCost * annots.arrayGetLength();
  return cost;
}

struct TField {
  int Parent = -1;  // index of the parent field, -1 at the top
  std::u16string Partial;
  std::u16string Value;
  size_t TitleLength = 0;
  TPdfFieldPlace Place;
  bool HasPlace = false;
};

// What a field passes on to its kids.
struct TInherited {
  std::string FieldType;  // "Tx", "Btn", "Ch", "Sig" or empty
  long long Flags = 0;
  std::shared_ptr<const Object> Value;  // null when no ancestor has one
};

// One /Kids array being walked, the next entry to look at and what its
// entries inherit.
struct TFrame {
  Object Kids;
  int Next = 0;
  int Parent = -1;
  int Depth = 0;
  TInherited Inherited;
};

class TPopplerEngine final : public IPdfEngine {
 public:
  void SetReadLimits(const TPdfReadLimits& limits) override {
    Limits = limits;
    Start = std::chrono::steady_clock::now();
  }

  int OpenDocument(const std::u16string& path, const std::u16string& password) override {
    InitPoppler();
    Close();
    const std::string osPath = Utf16ToUtf8(path);
    struct stat info {};
    if (::stat(osPath.c_str(), &info) != 0) {
      const bool missing = errno == ENOENT || errno == ENOTDIR;
      return Fail(missing ? TPdfOpenFailure::NotFound : TPdfOpenFailure::Damaged,
                  missing ? u"Datei nicht gefunden" : u"Datei kann nicht gelesen werden");
    }
    if (S_ISDIR(info.st_mode))
      return Fail(TPdfOpenFailure::NotAFile, u"ist ein Ordner, keine Datei");
    // A pipe or device would block the reader or never end.
    if (!S_ISREG(info.st_mode)) return Fail(TPdfOpenFailure::NotAFile, u"keine gewöhnliche Datei");
    // Not blocking, in case a pipe took the file's place since the look above.
    const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(TPdfOpenFailure::Damaged, u"Datei kann nicht gelesen werden");
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return Fail(TPdfOpenFailure::NotAFile, u"keine gewöhnliche Datei");
    }
    const std::string pw = Utf16ToUtf8(password);
    Password.reset();
    if (!pw.empty()) Password.emplace(pw);
    TOpenDoc open;
    if (Source.Load(fd, info.st_size, Limits.InMemoryBytes)) open = Source.Open(Password);
    if (!open.Doc) {
      Source.Reset();
      return Fail(TPdfOpenFailure::Damaged, u"Datei kann nicht gelesen werden");
    }
    if (!open.Doc->isOk()) {
      const int code = open.Doc->getErrorCode();
      open = TOpenDoc();
      Source.Reset();
      if (code == errEncrypted)
        return Fail(TPdfOpenFailure::Password, u"das PDF ist durch ein Kennwort geschützt");
      return Fail(LooksLikePdf(osPath) ? TPdfOpenFailure::Damaged : TPdfOpenFailure::NotPdf,
                  u"keine lesbare PDF-Datei (beschädigt oder kein PDF)");
    }
    Opened = std::move(open);
    Doc = Opened.Doc.get();
    Main.Doc = Doc;
    Catalog* catalog = Doc->getCatalog();
    if (!catalog || !catalog->isOk() || Doc->getNumPages() <= 0)
      AddWarning(u"Der Dokumentkatalog ist beschädigt: das PDF hat keine lesbaren Seiten.");
    return TheDocument;
  }

  TPdfOpenFailure OpenFailure() const override { return Failure; }

  int PageCount(int document) override {
    return Valid(document) ? std::max(Doc->getNumPages(), 0) : 0;
  }

  int FindPage(int document, int pageNumber) override {
    if (!Valid(document) || pageNumber < 1 || pageNumber > Doc->getNumPages()) return 0;
    return pageNumber;
  }

  std::u16string PageText(int document, int page, int /*option*/) override {
    if (!Valid(document) || page < 1 || page > Doc->getNumPages()) return {};
    // The field walk decides first whether poppler may read the form itself.
    ReadFields();
    if (Stop != TStop::None) return {};
    std::u16string text;
    if (!Main.LayOut(page, text)) ReportStop(page);
    return text;
  }

  // Contiguous ranges of pages, one per worker, each worker with a document
  // and text device of its own (poppler's objects are not shared between
  // threads). The calling thread lays out the first range with the fields'
  // document and hands its pages over as they come, then the other ranges'
  // pages in order as their workers finish them.
  void PagesText(int document, int option, const TPageTextSink& sink) override {
    if (!Valid(document)) return;
    ReadFields();
    const int count = Doc->getNumPages();
    int workers = Limits.TextWorkers > 0 ? Limits.TextWorkers
                                         : static_cast<int>(std::thread::hardware_concurrency());
    workers = std::min(workers, count);
    if (workers <= 1 || Stop != TStop::None) {
      IPdfEngine::PagesText(document, option, sink);
      return;
    }

    std::vector<double> costs(static_cast<size_t>(count));
    for (int number = 1; number <= count; ++number)
      costs[static_cast<size_t>(number - 1)] = LayoutCost(Doc->getCatalog(), number);
    const std::vector<int> firsts = SplitPagesByCost(costs, workers);

    TPageSlots slots(count);
    PageBaselines.assign(static_cast<size_t>(workers), NoBaseline);
    int next = 1;  // the first page not handed over
    bool sinkEnded = false;
    std::exception_ptr failure;
    bool oneThread = false;
    {
      TWorkers threads(*this);
      try {
        for (int w = 1; w < workers; ++w) {
          const int first = firsts[static_cast<size_t>(w)];
          const int last = firsts[static_cast<size_t>(w) + 1] - 1;
          threads.Start(
              [this, &slots, w, first, last, count] { ReadRange(w, first, last, count, slots); });
        }
      } catch (const std::system_error&) {
        // No further thread to be had: the workers started leave their
        // pages, and the calling thread reads them all.
        oneThread = true;
      }
      if (!oneThread) {
        for (; next < firsts[1]; ++next) {
          std::u16string text;
          if (!Main.LayOut(next, text)) break;
          if (!sink(next, std::move(text))) {
            sinkEnded = true;
            break;
          }
        }
        for (; !sinkEnded && next >= firsts[1] && next <= count; ++next) {
          TPageSlot slot = slots.Take(next);
          if (slot.State == TSlotState::Failed) failure = slot.Failure;
          if (slot.State != TSlotState::Done) break;
          if (!sink(next, std::move(slot.Text))) sinkEnded = true;
        }
      }
      threads.Finish(oneThread || next <= count);
    }
    PageBaselines.assign(1, NoBaseline);
    if (oneThread) {
      IPdfEngine::PagesText(document, option, sink);
      return;
    }
    if (failure) std::rethrow_exception(failure);
    if (!sinkEnded && Stop != TStop::None && next <= count) ReportStop(next);
  }

  bool TextStopped() const override { return Stop != TStop::None; }

  int FormFieldCount(int document) override {
    if (!Valid(document)) return 0;
    ReadFields();
    return static_cast<int>(Fields.size());
  }

  std::u16string FormFieldTitle(int document, int position) override {
    const TField* field = FieldAt(document, position);
    if (!field) return {};
    // Built from the partial names up the tree, so that no full title is
    // kept per field.
    std::u16string title(field->TitleLength, u'.');
    size_t end = title.size();
    for (const TField* at = field;; at = &Fields[static_cast<size_t>(at->Parent)]) {
      end -= at->Partial.size();
      std::copy(at->Partial.begin(), at->Partial.end(),
                title.begin() + static_cast<ptrdiff_t>(end));
      if (at->Parent < 0) break;
      --end;  // the "." before it
    }
    return title;
  }

  std::u16string FormFieldValue(int document, int position) override {
    const TField* field = FieldAt(document, position);
    return field ? field->Value : std::u16string();
  }

  bool FormFieldPlace(int document, int position, TPdfFieldPlace& place) override {
    const TField* field = FieldAt(document, position);
    if (!field || !field->HasPlace) return false;
    place = field->Place;
    return true;
  }

  std::u16string LastError() const override { return Error; }

  // The CMaps and CID-to-Unicode tables of the document's composite fonts
  // (poppler-data's files), as far as the pages' own font resources name
  // them. poppler keeps four of each kind once read; more are not loaded.
  void LoadDataFiles(int document) override {
    if (!Valid(document)) return;
    constexpr size_t MaxFontsLooked = 10000;
    constexpr size_t Cached = 4;
    std::set<std::string> collections;
    std::set<std::pair<std::string, std::string>> cMaps;
    std::set<Ref> seen;
    size_t looked = 0;
    auto scan = [&](const Object& fonts) {
      if (!fonts.isDict()) return;
      for (int i = 0; i < fonts.dictGetLength() && looked < MaxFontsLooked; ++i, ++looked) {
        const Object& entry = fonts.dictGetValNF(i);
        if (entry.isRef() && !seen.insert(entry.getRef()).second) continue;
        Object font = fonts.dictGetVal(i);
        if (!font.isDict() || !font.dictLookup("Subtype").isName("Type0")) continue;
        Object descendants = font.dictLookup("DescendantFonts");
        if (!descendants.isArray() || descendants.arrayGetLength() < 1) continue;
        Object cidFont = descendants.arrayGet(0);
        Object info = cidFont.isDict() ? cidFont.dictLookup("CIDSystemInfo") : Object(objNull);
        if (!info.isDict()) continue;
        Object registry = info.dictLookup("Registry");
        Object ordering = info.dictLookup("Ordering");
        if (!registry.isString() || !ordering.isString()) continue;
        const std::string collection =
            registry.getString()->toStr() + "-" + ordering.getString()->toStr();
        collections.insert(collection);
        Object encoding = font.dictLookup("Encoding");
        if (encoding.isName() && !encoding.isName("Identity-H") && !encoding.isName("Identity-V"))
          cMaps.emplace(collection, encoding.getName());
      }
    };
    Catalog* catalog = Doc->getCatalog();
    if (!catalog || !catalog->isOk()) return;
    // The form's default resources: poppler draws fields without an
    // appearance of their own with these fonts.
    if (Object* form = catalog->getAcroForm(); form && form->isDict()) {
      Object resources = form->dictLookup("DR");
      if (resources.isDict()) scan(resources.dictLookup("Font"));
    }
    for (int number = 1; number <= Doc->getNumPages() && looked < MaxFontsLooked; ++number) {
      Page* page = catalog->getPage(number);
      Dict* resources = page ? page->getResourceDict() : nullptr;
      if (resources) scan(resources->lookup("Font"));
    }
    size_t loaded = 0;
    for (const std::string& collection : collections) {
      if (loaded++ == Cached) break;
      const GooString name(collection);
      // The table's reference is kept: poppler does not export its release,
      // and the cache holds the table for the process's life anyway.
      globalParams->getCIDToUnicode(&name);
    }
    loaded = 0;
    for (const auto& [collection, cMapName] : cMaps) {
      if (loaded++ == Cached) break;
      const GooString owner(collection);
      const GooString name(cMapName);
      globalParams->getCMap(&owner, &name);
    }
  }

  std::vector<TPdfEmbeddedFile> EmbeddedFiles(int document) override {
    if (!Valid(document)) return {};
    std::vector<std::u16string> warnings;
    std::vector<TPdfEmbeddedFile> files = ReadEmbeddedFiles(*Doc, warnings);
    for (const std::u16string& warning : warnings) AddWarning(warning);
    return files;
  }

 private:
  enum class TStop { None, Cancelled, Time, Memory };
  static constexpr long long NoBaseline = LLONG_MAX;

  // One document and its text device, laying out pages on one thread.
  struct TReader {
    TReader(TPopplerEngine* engine, PDFDoc* doc, size_t slot)
        : Engine(engine), Doc(doc), Slot(slot) {}

    TPopplerEngine* Engine;
    PDFDoc* Doc;
    size_t Slot;  // its entry in PageBaselines
    std::unique_ptr<TextOutputDev> TextOut;
    std::string PageBuffer;  // the text device writes the current page here
    int CurrentPage = 0;
    bool Aborted = false;  // the current page was cut at an arbitrary operator
    std::chrono::steady_clock::time_point NextMemoryCheck;

    // False when the page was not laid out whole: the reading was stopped,
    // or a page before it ended the text.
    bool LayOut(int page, std::u16string& text) {
      CurrentPage = page;
      Aborted = false;
      TPageBaseline baseline(*Engine, Slot);
      NextMemoryCheck = std::chrono::steady_clock::now();
      if (ShouldStop()) return false;
      // One text device for all pages of a range, as pdftotext has one for
      // the document: it caches colour transforms between pages. The whole
      // media box, uncropped.
      if (!TextOut) {
        TextOut = std::make_unique<TextOutputDev>(&AppendText, this, true, 0, false, false);
        if (!TextOut->isOk()) {
          TextOut.reset();
          throw std::runtime_error("poppler text device failed");
        }
      }
      PageBuffer.clear();
      Doc->displayPage(TextOut.get(), page, 72, 72, 0, true, false, false, &AbortCheck, this);
      if (Aborted) {
        PageBuffer.clear();
        PageBuffer.shrink_to_fit();
        return false;
      }
      std::string_view gathered = PageBuffer;
      if (!gathered.empty() && gathered.back() == '\f') gathered.remove_suffix(1);  // page break
      text = LayoutText(gathered);
      return true;
    }

    bool ShouldStop() {
      if (CurrentPage > Engine->Horizon.load(std::memory_order_relaxed) ||
          Engine->LimitReached(NextMemoryCheck))
        Aborted = true;
      return Aborted;
    }

    static void AppendText(void* stream, const char* text, int length) {
      auto* reader = static_cast<TReader*>(stream);
      // After a stop the device still writes what it gathered; none of it is used.
      if (!reader->Aborted) reader->PageBuffer.append(text, static_cast<size_t>(length));
    }

    static bool AbortCheck(void* data) { return static_cast<TReader*>(data)->ShouldStop(); }
  };

  // Marks a reader's page as being laid out, from the resident memory it
  // started with, until the page is done.
  class TPageBaseline {
   public:
    TPageBaseline(TPopplerEngine& engine, size_t slot) : Engine(engine), Slot(slot) {
      const long long resident = ResidentBytes();
      std::lock_guard<std::mutex> lock(Engine.MemoryMutex);
      Engine.PageBaselines[Slot] = resident;
    }
    ~TPageBaseline() {
      std::lock_guard<std::mutex> lock(Engine.MemoryMutex);
      Engine.PageBaselines[Slot] = NoBaseline;
    }
    TPageBaseline(const TPageBaseline&) = delete;
    TPageBaseline& operator=(const TPageBaseline&) = delete;

   private:
    TPopplerEngine& Engine;
    size_t Slot;
  };

  enum class TSlotState { Pending, Done, Stopped, Failed };
  struct TPageSlot {
    TSlotState State = TSlotState::Pending;
    std::u16string Text;
    std::exception_ptr Failure;
  };

  // The pages of the workers' ranges, filled by the workers and taken in
  // order by the calling thread. Every page of a range is filled, at the
  // latest as Stopped when its worker ends.
  class TPageSlots {
   public:
    explicit TPageSlots(int count) : Slots(static_cast<size_t>(count)) {}

    void Put(int page, TPageSlot slot) {
      {
        std::lock_guard<std::mutex> lock(Mutex);
        Slots[static_cast<size_t>(page - 1)] = std::move(slot);
      }
      Filled.notify_all();
    }

    TPageSlot Take(int page) {
      std::unique_lock<std::mutex> lock(Mutex);
      TPageSlot& slot = Slots[static_cast<size_t>(page - 1)];
      Filled.wait(lock, [&slot] { return slot.State != TSlotState::Pending; });
      return std::move(slot);
    }

   private:
    std::mutex Mutex;
    std::condition_variable Filled;
    std::vector<TPageSlot> Slots;
  };

  // The worker threads of one PagesText; all are joined when it ends, told
  // first to leave their pages when the text ended early.
  class TWorkers {
   public:
    explicit TWorkers(TPopplerEngine& engine) : Engine(engine) {}
    ~TWorkers() { Finish(true); }
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    template <typename F>
    void Start(F&& run) {
      Threads.emplace_back(std::forward<F>(run));
    }

    void Finish(bool early) {
      if (early) Engine.Horizon = 0;
      for (std::thread& thread : Threads)
        if (thread.joinable()) thread.join();
      Threads.clear();
      Engine.Horizon = INT_MAX;
    }

   private:
    TPopplerEngine& Engine;
    std::vector<std::thread> Threads;
  };

  // A worker: pages first..last with a document of its own on the same file.
  void ReadRange(int worker, int first, int last, int count, TPageSlots& slots) {
    int page = first;
    try {
      TOpenDoc open = Source.Open(Password);
      if (!open.Doc || !open.Doc->isOk() || open.Doc->getNumPages() != count)
        throw std::runtime_error("das PDF lässt sich für den Seitentext kein zweites Mal öffnen");
      // Hidden from poppler here as well, see ReadFields.
      if (HideForm) *open.Doc->getCatalog()->getAcroForm() = Object(objNull);
      TReader reader{this, open.Doc.get(), static_cast<size_t>(worker)};
      for (; page <= last; ++page) {
        TPageSlot slot;
        if (!reader.LayOut(page, slot.Text)) break;
        slot.State = TSlotState::Done;
        slots.Put(page, std::move(slot));
      }
    } catch (...) {
      // The pages after a failing one are not wanted; those before it are.
      int horizon = Horizon.load();
      while (page < horizon && !Horizon.compare_exchange_weak(horizon, page)) {
      }
      TPageSlot slot;
      slot.State = TSlotState::Failed;
      slot.Failure = std::current_exception();
      slots.Put(page++, std::move(slot));
    }
    for (; page <= last; ++page) slots.Put(page, TPageSlot{TSlotState::Stopped, {}, {}});
  }

  bool Cancelled() const { return Limits.Cancel && Limits.Cancel->load(std::memory_order_relaxed); }

  // Whether the reading must stop, on any thread; the first reason stays.
  bool LimitReached(std::chrono::steady_clock::time_point& nextMemoryCheck) {
    if (Stop != TStop::None) return true;
    if (Cancelled()) return SetStop(TStop::Cancelled);
    const auto now = std::chrono::steady_clock::now();
    if (Limits.TimeLimitSeconds > 0 &&
        now - Start > std::chrono::duration<double>(Limits.TimeLimitSeconds))
      return SetStop(TStop::Time);
    if (now >= nextMemoryCheck) {
      nextMemoryCheck = now + std::chrono::milliseconds(20);
      if (Limits.MemoryLimitBytes > 0 &&
          ResidentBytes() - OldestBaseline() > Limits.MemoryLimitBytes)
        return SetStop(TStop::Memory);
    }
    return false;
  }

  bool SetStop(TStop reason) {
    TStop none = TStop::None;
    Stop.compare_exchange_strong(none, reason);
    return true;
  }

  // What resident memory was when the oldest page now being laid out began:
  // all pages in progress share the bound, and memory kept from pages
  // already done does not count against it.
  long long OldestBaseline() {
    std::lock_guard<std::mutex> lock(MemoryMutex);
    const long long oldest = *std::min_element(PageBaselines.begin(), PageBaselines.end());
    return oldest == NoBaseline ? ResidentBytes() : oldest;
  }

  void ReportStop(int page) {
    const std::u16string done = Number(page - 1);
    const std::u16string of = Number(Doc->getNumPages());
    switch (Stop) {
      case TStop::Cancelled:
        AddWarning(u"Das Laden wurde nach Seite " + done + u" von " + of + u" abgebrochen.");
        break;
      case TStop::Time:
        AddWarning(u"Der Seitentext endet vor Seite " + Number(page) + u" von " + of +
                   u": das Zeitlimit von " + SecondsText(Limits.TimeLimitSeconds) +
                   u" s ist überschritten.");
        break;
      case TStop::Memory:
        AddWarning(u"Der Seitentext endet vor Seite " + Number(page) + u" von " + of +
                   u": die Seite braucht mehr als " + Number(Limits.MemoryLimitBytes >> 20) +
                   u" MiB Speicher.");
        break;
      case TStop::None:
        break;
    }
  }

  int Fail(TPdfOpenFailure failure, std::u16string reason) {
    Failure = failure;
    Error = std::move(reason);
    return 0;
  }

  void AddWarning(const std::u16string& warning) {
    if (!Error.empty()) Error += u'\n';
    Error += warning;
  }

  bool Valid(int document) const { return document == TheDocument && Doc != nullptr; }

  void Close() {
    Main.TextOut.reset();
    Main.PageBuffer = std::string();
    Main.Doc = nullptr;
    Doc = nullptr;
    Opened = TOpenDoc();
    Source.Reset();
    Password.reset();
    HideForm = false;
    Fields.clear();
    FieldsRead = false;
    Error.clear();
    Failure = TPdfOpenFailure::None;
    Stop = TStop::None;
    AnnotPages.reset();
  }

  const TField* FieldAt(int document, int position) {
    if (!Valid(document)) return nullptr;
    ReadFields();
    if (position < 1 || position > static_cast<int>(Fields.size())) return nullptr;
    return &Fields[static_cast<size_t>(position - 1)];
  }

  void ReadFields() {
    if (FieldsRead) return;
    FieldsRead = true;
    Catalog* catalog = Doc->getCatalog();
    Object* acroForm = catalog && catalog->isOk() ? catalog->getAcroForm() : nullptr;
    if (!acroForm || !acroForm->isDict()) return;
    Object top = acroForm->dictLookup("Fields");
    if (!top.isArray() || top.arrayGetLength() == 0) return;
    bool bounded = true;
    try {
      bounded = WalkFields(std::move(top));
    } catch (const std::exception& e) {
      // The page text is still worth showing when the form cannot be read.
      AddWarning(u"Formularfelder nicht lesbar: " + FromUtf8(e.what()));
    }
    // Laying out a page with widgets makes poppler build its own model of
    // the whole field tree, without any bound and outside the abort
    // callback's reach. A tree that needed a bound here is hidden from it;
    // the widgets still draw their appearances.
    if (!bounded) {
      *acroForm = Object(objNull);
      HideForm = true;
    }
  }

  // Lists the fields depth first in /Fields and /Kids order, every field
  // before its kids. Kids of check boxes and radio buttons are their widgets
  // and are left out; every other kid is a field of its own, also a
  // widget-only kid. Each /Kids array is read entry by entry as the walk
  // reaches it, so the walk holds one frame per level, not the whole tree.
  // False when the walk met a bound: it stopped there, or met more /Kids
  // entries (repeated ones included) than any real form has.
  bool WalkFields(Object top) {
    XRef* xref = Doc->getXRef();
    std::set<Ref> seen;  // a field met twice (a loop in /Kids) is listed once
    std::vector<TFrame> frames;
    frames.push_back(TFrame{std::move(top), 0, -1, 0, TInherited{}});
    size_t textUnits = 0;
    bool tooDeep = false;
    bool damaged = false;
    size_t entries = 0;

    while (!frames.empty()) {
      TFrame& frame = frames.back();
      if (frame.Next >= frame.Kids.arrayGetLength()) {
        frames.pop_back();
        continue;
      }
      if (Cancelled()) {
        AddWarning(u"Das Laden wurde beim Lesen der Formularfelder abgebrochen.");
        return false;
      }
      const Object& entry = frame.Kids.arrayGetNF(frame.Next++);
      ++entries;
      Object node;
      Ref nodeRef = Ref::INVALID();
      if (entry.isRef()) {
        nodeRef = entry.getRef();
        if (!seen.insert(nodeRef).second) continue;
        node = entry.fetch(xref);
      } else {
        node = entry.copy();
      }
      if (!node.isDict()) {
        // A kid that poppler could not read (nested past its parser's
        // limit, or a broken object) is a damage the user should hear of.
        if (node.isError() || node.isNull()) damaged = true;
        continue;
      }

      if (Fields.size() >= MaxFields) {
        AddWarning(u"Das Formular hat mehr als " + Number(static_cast<long long>(MaxFields)) +
                   u" Felder; die weiteren Felder wurden nicht gelesen.");
        return false;
      }

      TInherited inherited = frame.Inherited;
      const int parent = frame.Parent;
      const int depth = frame.Depth;
      Object type = node.dictLookup("FT");
      if (type.isName()) inherited.FieldType = type.getName();
      Object flags = node.dictLookup("Ff");
      if (flags.isInt()) inherited.Flags = flags.getInt();
      if (flags.isInt64()) inherited.Flags = flags.getInt64();
      Object value = node.dictLookup("V");
      if (!value.isNull()) inherited.Value = std::make_shared<const Object>(std::move(value));

      const bool button = inherited.FieldType == "Btn";
      const bool stateButton = button && (inherited.Flags & FlagPushButton) == 0;

      TField field;
      field.Parent = parent;
      Object partial = node.dictLookup("T");
      if (partial.isString()) field.Partial = TextString(Bytes(partial.getString()));
      field.TitleLength = field.Partial.size();
      if (parent >= 0) field.TitleLength += Fields[static_cast<size_t>(parent)].TitleLength + 1;

      const Object* fieldValue = inherited.Value.get();
      if (inherited.FieldType == "Tx" || inherited.FieldType == "Ch") {
        if (fieldValue) field.Value = ValueText(*fieldValue, field, 0);
      } else if (stateButton) {
        field.Value = fieldValue ? ValueText(*fieldValue, field, 0) : std::u16string(u"Off");
      } else if (inherited.FieldType == "Sig") {
        if (fieldValue && fieldValue->isDict()) {
          std::string text;
          Unparse(text, *fieldValue, 0, MaxValueBytes);
          if (text.size() > MaxValueBytes) {
            text.resize(MaxValueBytes);
            WarnCut(field);
          }
          field.Value = FromUtf8(text);
        }
      }

      textUnits += field.TitleLength + field.Value.size();
      if (textUnits > MaxFieldTextUnits) {
        AddWarning(u"Titel und Werte der Formularfelder sind zusammen länger als " +
                   Number(static_cast<long long>(MaxFieldTextUnits >> 20)) +
                   u" Mi Zeichen; die weiteren Felder wurden nicht gelesen.");
        return false;
      }

      Object kids = node.dictLookup("Kids");
      PlaceField(field, node, nodeRef, stateButton && kids.isArray() ? &kids : nullptr);
      const int index = static_cast<int>(Fields.size());
      if (field.HasPlace) PassPlaceUp(field.Parent, field.Place);
      Fields.push_back(std::move(field));

      if (!stateButton && kids.isArray() && kids.arrayGetLength() > 0) {
        if (depth + 1 >= MaxFieldDepth) {
          tooDeep = true;
          continue;
        }
        // `frame` may move with the vector; nothing below uses it.
        frames.push_back(TFrame{std::move(kids), 0, index, depth + 1, std::move(inherited)});
      }
    }
    if (tooDeep)
      AddWarning(u"Das Formular ist tiefer als " + Number(MaxFieldDepth) +
                 u" Ebenen verschachtelt; die tieferen Felder wurden nicht gelesen.");
    if (damaged) AddWarning(u"Ein Teil der Formularfelder ist beschädigt und wurde nicht gelesen.");
    return !tooDeep && entries <= MaxFields;
  }

  void WarnCut(const TField& field) {
    std::u16string title = field.Partial.empty() ? u"ohne Namen" : u"\"" + field.Partial + u"\"";
    AddWarning(u"Der Wert des Feldes " + title + u" ist länger als " +
               Number(static_cast<long long>(MaxValueBytes >> 20)) +
               u" MiB und wurde dort abgeschnitten.");
  }

  // Reads at most MaxValueBytes of the stream, in pieces, so that a value
  // that inflates to gigabytes is never decoded whole.
  std::string StreamBytes(Stream* stream, const TField& field) {
    std::string bytes;
    if (!stream) return bytes;
    stream->reset();
    unsigned char buffer[16384];
    for (;;) {
      int n = stream->doGetChars(static_cast<int>(sizeof buffer), buffer);
      if (n <= 0) break;
      size_t room = MaxValueBytes - bytes.size();
      if (static_cast<size_t>(n) > room) {
        bytes.append(reinterpret_cast<const char*>(buffer), room);
        WarnCut(field);
        break;
      }
      bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    stream->close();
    return bytes;
  }

  std::string_view Limited(std::string_view bytes, const TField& field) {
    if (bytes.size() <= MaxValueBytes) return bytes;
    WarnCut(field);
    return bytes.substr(0, MaxValueBytes);
  }

  // The value entry of a field as text, decided by its type: strings and
  // names as they read, arrays (several chosen options) joined by CR.
  std::u16string ValueText(const Object& value, const TField& field, int depth) {
    if (value.isString()) return TextString(Limited(Bytes(value.getString()), field));
    if (value.isName()) return NameText(value.getName());
    if (value.isStream()) {
      // Long text values may be given as a stream of text-string bytes.
      return TextString(StreamBytes(value.getStream(), field));
    }
    if (value.isArray() && depth == 0) {
      std::u16string joined;
      for (int i = 0; i < value.arrayGetLength(); ++i) {
        if (i > 0) joined += u'\r';
        joined += ValueText(value.arrayGet(i), field, depth + 1);
        if (joined.size() > MaxValueBytes) {
          joined.resize(MaxValueBytes);
          WarnCut(field);
          break;
        }
      }
      return joined;
    }
    if (value.isInt() || value.isInt64() || value.isReal() || value.isBool()) {
      std::string text;
      Unparse(text, value, 0, MaxValueBytes);
      return FromUtf8(text);
    }
    return {};
  }

  static bool ReadRect(const Object& node, TPdfFieldPlace& place) {
    Object subtype = node.dictLookup("Subtype");
    if (!subtype.isNull() && !subtype.isName("Widget")) return false;
    Object rect = node.dictLookup("Rect");
    if (!rect.isArray() || rect.arrayGetLength() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
      Object n = rect.arrayGet(i);
      if (!n.isNum() || !std::isfinite(n.getNum())) return false;
      v[i] = n.getNum();
    }
    place.Left = std::min(v[0], v[2]);
    place.Right = std::max(v[0], v[2]);
    place.Bottom = std::min(v[1], v[3]);
    place.Top = std::max(v[1], v[3]);
    return true;
  }

  // The page of a widget: its /P entry, else the page whose /Annots lists it.
  int PageOf(const Object& widget, Ref widgetRef) {
    Catalog* catalog = Doc->getCatalog();
    const Object& pageEntry = widget.dictLookupNF("P");
    if (pageEntry.isRef()) {
      int number = catalog->findPage(pageEntry.getRef());
      if (number > 0) return number;
    }
    if (widgetRef == Ref::INVALID()) return 0;
    if (!AnnotPages) {
      AnnotPages = std::make_unique<std::map<Ref, int>>();
      for (int number = 1; number <= Doc->getNumPages(); ++number) {
        Page* page = catalog->getPage(number);
        if (!page) continue;
        Object annots = page->getAnnotsObject();
        if (!annots.isArray()) continue;
        for (int i = 0; i < annots.arrayGetLength(); ++i) {
          const Object& annot = annots.arrayGetNF(i);
          if (annot.isRef()) AnnotPages->emplace(annot.getRef(), number);
        }
      }
    }
    auto found = AnnotPages->find(widgetRef);
    return found == AnnotPages->end() ? 0 : found->second;
  }

  bool PlaceWidget(const Object& widget, Ref widgetRef, TPdfFieldPlace& place) {
    TPdfFieldPlace candidate;
    if (!ReadRect(widget, candidate)) return false;
    candidate.Page = PageOf(widget, widgetRef);
    if (candidate.Page == 0) return false;
    place = candidate;
    return true;
  }

  // The field's own widget, or for a check box or radio group the first of
  // its widget kids (they are not listed as fields).
  void PlaceField(TField& field, const Object& node, Ref nodeRef, const Object* widgetKids) {
    field.HasPlace = PlaceWidget(node, nodeRef, field.Place);
    if (field.HasPlace || !widgetKids) return;
    XRef* xref = Doc->getXRef();
    const int count = std::min(widgetKids->arrayGetLength(), 64);
    for (int i = 0; i < count && !field.HasPlace; ++i) {
      const Object& entry = widgetKids->arrayGetNF(i);
      Object kid = entry.fetch(xref);
      if (kid.isDict())
        field.HasPlace =
            PlaceWidget(kid, entry.isRef() ? entry.getRef() : Ref::INVALID(), field.Place);
    }
  }

  // A field without a widget of its own takes the first one below it.
  void PassPlaceUp(int parent, const TPdfFieldPlace& place) {
    while (parent >= 0 && !Fields[static_cast<size_t>(parent)].HasPlace) {
      TField& up = Fields[static_cast<size_t>(parent)];
      up.Place = place;
      up.HasPlace = true;
      parent = up.Parent;
    }
  }

  TPdfReadLimits Limits;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  std::atomic<TStop> Stop{TStop::None};
  // Pages after this one are not wanted (a page before failed, or the text
  // ended early); the workers leave them.
  std::atomic<int> Horizon{INT_MAX};
  std::mutex MemoryMutex;
  // Per reader: resident memory when its current page began, or NoBaseline.
  std::vector<long long> PageBaselines = std::vector<long long>(1, NoBaseline);

  TDocSource Source;  // the document's bytes, for every reader
  std::optional<GooString> Password;
  TOpenDoc Opened;
  PDFDoc* Doc = nullptr;  // Opened's, read by the calling thread only
  TReader Main{this, nullptr, 0};
  bool HideForm = false;  // the field tree is hidden from poppler's own form model
  bool FieldsRead = false;
  std::vector<TField> Fields;
  std::unique_ptr<std::map<Ref, int>> AnnotPages;  // widget → page, built when first needed
  std::u16string Error;
  TPdfOpenFailure Failure = TPdfOpenFailure::None;
};

}  // namespace

std::unique_ptr<IPdfEngine> CreateInProcessPdfEngine() {
  return std::make_unique<TPopplerEngine>();
}

}  // namespace kv
