// The PDF engine on Linux: poppler's core library in this process. The page
// text is laid out exactly as `pdftotext -layout` does (PdfPageText.cpp); the
// AcroForm field tree is walked through the object layer of the same open
// document (PdfFieldWalk.cpp), so each file is parsed once. This file opens
// the document and keeps the limits. Every walk and decode is bounded, since
// the file may come from anyone.

#include "pdf/PdfEnginePoppler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>

#include <CMap.h>
#include <Catalog.h>
#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <Page.h>

#include "pdf/PdfEmbeddedFiles.h"
#include "pdf/PdfStopText.h"

namespace kv {
namespace poppler {
namespace {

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

// Whether the file starts like a PDF: "%PDF-" within its first KiB, as
// readers accept it.
bool LooksLikePdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head.find("%PDF-") != std::string::npos;
}

}  // namespace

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

int TPopplerEngine::OpenDocument(const std::u16string& path, const std::u16string& password) {
  InitPoppler();
  Close();
  const std::string osPath = Utf16ToUtf8(path);
  struct stat info {};
  if (::stat(osPath.c_str(), &info) != 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return Fail(missing ? TPdfOpenFailure::NotFound : TPdfOpenFailure::Damaged,
                missing ? u"Datei nicht gefunden" : u"Datei kann nicht gelesen werden");
  }
  if (S_ISDIR(info.st_mode)) return Fail(TPdfOpenFailure::NotAFile, u"ist ein Ordner, keine Datei");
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
  std::vector<std::u16string> fontWarnings;
  if (Source.Load(fd, info.st_size, Limits.InMemoryBytes))
    open = Source.Open(Password, &fontWarnings);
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
  for (const std::u16string& warning : fontWarnings) AddWarning(warning);
  return TheDocument;
}

bool TPopplerEngine::MayNeedSystemFonts(int document) {
  if (!Valid(document)) return false;
  Catalog* catalog = Doc->getCatalog();
  if (!catalog || !catalog->isOk()) return true;
  if (catalog->getAcroForm()->isDict()) return true;
  // Looking at every page's annotations costs little against laying it out;
  // past this many pages the answer is yes without looking.
  constexpr int MaxPagesLooked = 2000;
  const int pages = Doc->getNumPages();
  if (pages > MaxPagesLooked) return true;
  for (int number = 1; number <= pages; ++number) {
    Page* page = catalog->getPage(number);
    if (!page) continue;
    Object annots = page->getAnnotsObject();
    if (annots.isArray() ? annots.arrayGetLength() > 0 : !annots.isNull()) return true;
  }
  return false;
}

// The CMaps and CID-to-Unicode tables of the document's composite fonts
// (poppler-data's files), as far as the pages' own font resources name
// them. poppler keeps four of each kind once read; more are not loaded.
void TPopplerEngine::LoadDataFiles(int document) {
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
      // Refused fonts are gone by now; these names become paths all the same.
      if (!IsPlainName(registry.getString()->toStr()) ||
          !IsPlainName(ordering.getString()->toStr()))
        continue;
      const std::string collection =
          registry.getString()->toStr() + "-" + ordering.getString()->toStr();
      collections.insert(collection);
      Object encoding = font.dictLookup("Encoding");
      if (encoding.isName() && !encoding.isName("Identity-H") && !encoding.isName("Identity-V") &&
          IsPlainName(encoding.getName()))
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

std::vector<TPdfEmbeddedFile> TPopplerEngine::EmbeddedFiles(int document) {
  if (!Valid(document)) return {};
  std::vector<std::u16string> warnings;
  std::vector<TPdfEmbeddedFile> files = ReadEmbeddedFiles(*Doc, warnings);
  for (const std::u16string& warning : warnings) AddWarning(warning);
  return files;
}

// Whether the reading must stop, on any thread; the first reason stays.
bool TPopplerEngine::LimitReached(std::chrono::steady_clock::time_point& nextMemoryCheck) {
  if (Stop != TStop::None) return true;
  if (Cancelled()) return SetStop(TStop::Cancelled);
  const auto now = std::chrono::steady_clock::now();
  if (Limits.TimeLimitSeconds > 0 &&
      now - Start > std::chrono::duration<double>(Limits.TimeLimitSeconds))
    return SetStop(TStop::Time);
  if (now >= nextMemoryCheck) {
    nextMemoryCheck = now + std::chrono::milliseconds(20);
    if (Limits.MemoryLimitBytes > 0 && ResidentBytes() - OldestBaseline() > Limits.MemoryLimitBytes)
      return SetStop(TStop::Memory);
  }
  return false;
}

// What resident memory was when the oldest page now being laid out began:
// all pages in progress share the bound, and memory kept from pages
// already done does not count against it.
long long TPopplerEngine::OldestBaseline() {
  std::lock_guard<std::mutex> lock(MemoryMutex);
  const long long oldest = *std::min_element(PageBaselines.begin(), PageBaselines.end());
  return oldest == NoBaseline ? ResidentBytes() : oldest;
}

void TPopplerEngine::ReportStop(int page) {
  const int of = Doc->getNumPages();
  switch (Stop) {
    case TStop::Cancelled:
      AddWarning(CancelledAfterText(page - 1, of));
      break;
    case TStop::Time:
      AddWarning(TimeStopText(page, of, Limits.TimeLimitSeconds));
      break;
    case TStop::Memory:
      AddWarning(MemoryStopText(page, of, Limits.MemoryLimitBytes));
      break;
    case TStop::None:
      break;
  }
}

int TPopplerEngine::Fail(TPdfOpenFailure failure, std::u16string reason) {
  Failure = failure;
  Error = std::move(reason);
  return 0;
}

void TPopplerEngine::AddWarning(const std::u16string& warning) {
  if (!Error.empty()) Error += u'\n';
  Error += warning;
}

void TPopplerEngine::Close() {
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
  PageNumbers.reset();
}

}  // namespace poppler

std::unique_ptr<IPdfEngine> CreateInProcessPdfEngine() {
  return std::make_unique<poppler::TPopplerEngine>();
}

}  // namespace kv
