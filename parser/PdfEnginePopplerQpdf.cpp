// The PDF engine on Linux: poppler lays out the page text exactly as
// `pdftotext -layout` does (same device, same page box, one text device for
// the whole document); QPDF reads the AcroForm field tree, which poppler's
// public interfaces do not expose.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Catalog.h>
#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include "parser/IPdfEngine.h"
#include "util/CodePage.h"

namespace kv {
namespace {

constexpr int TheDocument = 1;
// Field flags of button fields.
constexpr long long FlagRadio = 1LL << 15;
constexpr long long FlagPushButton = 1LL << 16;

void InitPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    globalParams->setTextEncoding("UTF-8");
    // poppler reports every damaged object on stderr; the reader keeps going
    // and the user learns nothing from it.
    setErrorCallback([](ErrorCategory, Goffset, const char*) {});
  });
}

void AppendText(void* stream, const char* text, int length) {
  static_cast<std::string*>(stream)->append(text, static_cast<size_t>(length));
}

std::u16string FromUtf8(const std::string& text) {
  return Utf8ToUtf16(text);
}

bool IsUtf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || (more > 0 && c < 0xC2) || i + more >= bytes.size() + (more == 0 ? 1 : 0))
      return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// A PDF name (without its slash) as text: its bytes are UTF-8 in current
// writers, PDFDocEncoding in old ones.
std::u16string NameText(const std::string& name) {
  std::string bytes = name.size() > 0 && name[0] == '/' ? name.substr(1) : name;
  if (IsUtf8(bytes)) return FromUtf8(bytes);
  return FromUtf8(QUtil::pdf_doc_to_utf8(bytes));
}

// The value entry of a field as text, decided by its type: strings and
// names as they read, arrays (several chosen options) joined by CR.
std::u16string ValueText(QPDFObjectHandle value, int depth = 0) {
  if (value.isString()) return FromUtf8(value.getUTF8Value());
  if (value.isName()) return NameText(value.getName());
  if (value.isStream()) {
    // Long text values may be given as a stream of text-string bytes.
    auto data = value.getStreamData(qpdf_dl_generalized);
    return FromUtf8(
        QPDFObjectHandle::newString(
            std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()))
            .getUTF8Value());
  }
  if (value.isArray() && depth == 0) {
    std::u16string joined;
    int count = value.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      if (i > 0) joined += u'\r';
      joined += ValueText(value.getArrayItem(i), depth + 1);
    }
    return joined;
  }
  if (value.isInteger() || value.isReal() || value.isBool()) return FromUtf8(value.unparse());
  return {};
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

// File input for QPDF through a cache of one 64 KiB block. QPDF's own file
// input reads the cross-reference table a few bytes at a time with a seek
// before each read: tens of thousands of system calls for a large document.
class TBlockInputSource final : public InputSource {
 public:
  explicit TBlockInputSource(const std::string& path) : Name(path) {
    Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (Fd < 0 || ::fstat(Fd, &info) != 0) {
      if (Fd >= 0) ::close(Fd);
      throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    Size = info.st_size;
  }
  ~TBlockInputSource() override { ::close(Fd); }
  TBlockInputSource(const TBlockInputSource&) = delete;
  TBlockInputSource& operator=(const TBlockInputSource&) = delete;

  std::string const& getName() const override { return Name; }
  qpdf_offset_t tell() override { return Pos; }
  void rewind() override { Pos = 0; }
  void unreadCh(char) override {
    if (Pos > 0) --Pos;
  }

  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t base = whence == SEEK_END ? Size : whence == SEEK_CUR ? Pos : 0;
    if (base + offset < 0) throw std::runtime_error(Name + ": seek before beginning of file");
    Pos = base + offset;
  }

  size_t read(char* buffer, size_t length) override {
    last_offset = Pos;
    size_t done = 0;
    while (done < length && Pos < Size) {
      if (Pos < BlockAt || Pos >= BlockAt + static_cast<qpdf_offset_t>(BlockLength)) {
        if (length - done >= BlockSize) {
          // Large reads (stream data) go straight to the file.
          ssize_t n = ::pread(Fd, buffer + done, length - done, Pos);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          done += static_cast<size_t>(n);
          Pos += n;
          continue;
        }
        if (!LoadBlock(Pos - Pos % BlockSize)) break;
        if (Pos >= BlockAt + static_cast<qpdf_offset_t>(BlockLength)) break;
      }
      size_t inBlock = static_cast<size_t>(Pos - BlockAt);
      size_t n = std::min(length - done, BlockLength - inBlock);
      std::memcpy(buffer + done, Block.data() + inBlock, n);
      done += n;
      Pos += static_cast<qpdf_offset_t>(n);
    }
    return done;
  }

  // As QPDF's file input does: the offset of the next CR or LF, leaving the
  // position after the run of CR and LF that starts there.
  qpdf_offset_t findAndSkipNextEOL() override {
    char buffer[4096];
    for (;;) {
      qpdf_offset_t at = Pos;
      size_t n = read(buffer, sizeof buffer);
      if (n == 0) return Pos;
      for (size_t i = 0; i < n; ++i) {
        if (buffer[i] != '\r' && buffer[i] != '\n') continue;
        qpdf_offset_t eol = at + static_cast<qpdf_offset_t>(i);
        Pos = eol + 1;
        char ch;
        while (read(&ch, 1) == 1) {
          if (ch != '\r' && ch != '\n') {
            unreadCh(ch);
            break;
          }
        }
        return eol;
      }
    }
  }

 private:
  static constexpr size_t BlockSize = 64 * 1024;

  bool LoadBlock(qpdf_offset_t at) {
    Block.resize(BlockSize);
    ssize_t n;
    do {
      n = ::pread(Fd, Block.data(), BlockSize, at);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    BlockAt = at;
    BlockLength = static_cast<size_t>(n);
    return true;
  }

  std::string Name;
  int Fd = -1;
  qpdf_offset_t Size = 0;
  qpdf_offset_t Pos = 0;
  std::vector<char> Block;
  qpdf_offset_t BlockAt = 0;
  size_t BlockLength = 0;
};

struct TField {
  std::u16string Title;
  std::u16string Value;
};

// One node of the field tree as the walk meets it, with what it inherits.
struct TPending {
  QPDFObjectHandle Node;
  bool HasParent = false;
  std::u16string ParentTitle;
  std::string FieldType;  // "/Tx", "/Btn", "/Ch", "/Sig" or empty
  long long Flags = 0;
  QPDFObjectHandle Value;  // null when no ancestor has one
};

// Lists the fields depth first in /Fields and /Kids order, every field before
// its kids. Kids of check boxes and radio buttons are their widgets and are
// left out; every other kid is a field of its own, also a widget-only kid.
std::vector<TField> WalkFields(QPDF& pdf) {
  std::vector<TField> fields;
  QPDFObjectHandle acroForm = pdf.getRoot().getKey("/AcroForm");
  if (!acroForm.isDictionary()) return fields;
  QPDFObjectHandle top = acroForm.getKey("/Fields");
  if (!top.isArray()) return fields;

  std::vector<TPending> stack;
  std::set<QPDFObjGen> seen;  // a field met twice (a loop in /Kids) is listed once
  auto pushKids = [&stack](QPDFObjectHandle kids, const TPending& parent, bool hasParent) {
    for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
      TPending kid = parent;
      kid.Node = kids.getArrayItem(i);
      kid.HasParent = hasParent;
      stack.push_back(std::move(kid));
    }
  };
  TPending root;
  root.Value = QPDFObjectHandle::newNull();
  pushKids(top, root, false);

  while (!stack.empty()) {
    TPending item = std::move(stack.back());
    stack.pop_back();
    try {
      QPDFObjectHandle node = item.Node;
      if (!node.isDictionary()) continue;
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;

      QPDFObjectHandle partial = node.getKey("/T");
      std::u16string title = item.HasParent ? item.ParentTitle + u"." : std::u16string();
      if (partial.isString()) title += FromUtf8(partial.getUTF8Value());

      QPDFObjectHandle type = node.getKey("/FT");
      if (type.isName()) item.FieldType = type.getName();
      QPDFObjectHandle flags = node.getKey("/Ff");
      if (flags.isInteger()) item.Flags = flags.getIntValue();
      if (node.hasKey("/V") && !node.getKey("/V").isNull()) item.Value = node.getKey("/V");

      const bool button = item.FieldType == "/Btn";
      const bool pushButton = button && (item.Flags & FlagPushButton) != 0;
      const bool stateButton = button && !pushButton;
      (void)FlagRadio;  // check boxes and radio buttons read alike

      std::u16string value;
      if (item.FieldType == "/Tx" || item.FieldType == "/Ch") {
        value = ValueText(item.Value);
      } else if (stateButton) {
        value = item.Value.isNull() ? std::u16string(u"Off") : ValueText(item.Value);
      } else if (item.FieldType == "/Sig") {
        if (item.Value.isDictionary()) value = FromUtf8(item.Value.unparseResolved());
      }
      fields.push_back(TField{title, value});

      QPDFObjectHandle kids = node.getKey("/Kids");
      if (!stateButton && kids.isArray()) {
        item.ParentTitle = std::move(title);
        pushKids(kids, item, true);
      }
    } catch (const std::exception&) {
      // A damaged field is skipped; the rest of the form still lists.
    }
  }
  return fields;
}

class TPopplerQpdfEngine final : public IPdfEngine {
 public:
  int OpenDocument(const std::u16string& path, const std::u16string& password) override {
    InitPoppler();
    Close();
    OsPath = Utf16ToUtf8(path);
    struct stat info {};
    if (::stat(OsPath.c_str(), &info) != 0) {
      Error = errno == ENOENT || errno == ENOTDIR ? u"Datei nicht gefunden"
                                                  : u"Datei kann nicht gelesen werden";
      return 0;
    }
    if (S_ISDIR(info.st_mode)) {
      Error = u"ist ein Ordner, keine Datei";
      return 0;
    }
    if (!S_ISREG(info.st_mode)) {
      // A pipe or device would block the reader or never end.
      Error = u"keine gewöhnliche Datei";
      return 0;
    }
    const std::string pw = Utf16ToUtf8(password);
    std::optional<GooString> passwordArg;
    if (!pw.empty()) passwordArg.emplace(pw);
    auto doc =
        std::make_unique<PDFDoc>(std::make_unique<GooString>(OsPath), passwordArg, passwordArg);
    if (!doc->isOk()) {
      Error = doc->getErrorCode() == errEncrypted
                  ? u"das PDF ist durch ein Kennwort geschützt"
                  : u"keine lesbare PDF-Datei (beschädigt oder kein PDF)";
      return 0;
    }
    Doc = std::move(doc);
    Password = pw;
    return TheDocument;
  }

  int PageCount(int document) override { return Valid(document) ? Doc->getNumPages() : 0; }

  int FindPage(int document, int pageNumber) override {
    if (!Valid(document) || pageNumber < 1 || pageNumber > Doc->getNumPages()) return 0;
    return pageNumber;
  }

  std::u16string PageText(int document, int page, int /*option*/) override {
    if (!Valid(document) || page < 1 || page > Doc->getNumPages()) return {};
    // One text device for all pages, as pdftotext has: it caches colour
    // transforms between pages. The whole media box, uncropped.
    if (!TextOut) {
      TextOut = std::make_unique<TextOutputDev>(&AppendText, &PageBuffer, true, 0, false, false);
      if (!TextOut->isOk()) {
        TextOut.reset();
        throw std::runtime_error("poppler text device failed");
      }
    }
    PageBuffer.clear();
    Doc->displayPage(TextOut.get(), page, 72, 72, 0, true, false, false);
    std::string_view text = PageBuffer;
    if (!text.empty() && text.back() == '\f') text.remove_suffix(1);  // the page break
    return LayoutText(text);
  }

  int FormFieldCount(int document) override {
    if (!Valid(document)) return 0;
    ReadFields();
    return static_cast<int>(Fields.size());
  }

  std::u16string FormFieldTitle(int document, int position) override {
    const TField* field = FieldAt(document, position);
    return field ? field->Title : std::u16string();
  }

  std::u16string FormFieldValue(int document, int position) override {
    const TField* field = FieldAt(document, position);
    return field ? field->Value : std::u16string();
  }

  std::u16string LastError() const override { return Error; }

 private:
  bool Valid(int document) const { return document == TheDocument && Doc != nullptr; }

  // The QPDF view of the document, opened on first use; null when QPDF cannot
  // read the file.
  QPDF* Qpdf() {
    if (!QpdfTried) {
      QpdfTried = true;
      auto pdf = std::make_unique<QPDF>();
      pdf->setSuppressWarnings(true);
      pdf->processInputSource(std::make_shared<TBlockInputSource>(OsPath),
                              Password.empty() ? nullptr : Password.c_str());
      QpdfDoc = std::move(pdf);
    }
    return QpdfDoc.get();
  }

  void Close() {
    TextOut.reset();
    QpdfDoc.reset();
    QpdfTried = false;
    Doc.reset();
    Fields.clear();
    FieldsRead = false;
    Error.clear();
  }

  const TField* FieldAt(int document, int position) {
    if (!Valid(document)) return nullptr;
    ReadFields();
    if (position < 1 || position > static_cast<int>(Fields.size())) return nullptr;
    return &Fields[static_cast<size_t>(position - 1)];
  }

  // Whether the document has form fields at all, as poppler sees it; spares
  // documents without a form the second parse by QPDF.
  bool HasFieldArray() {
    Catalog* catalog = Doc->getCatalog();
    Object* acroForm = catalog ? catalog->getAcroForm() : nullptr;
    if (!acroForm || !acroForm->isDict()) return false;
    Object fields = acroForm->dictLookup("Fields");
    return fields.isArray() && fields.arrayGetLength() > 0;
  }

  void ReadFields() {
    if (FieldsRead) return;
    FieldsRead = true;
    if (!HasFieldArray()) return;
    try {
      if (QPDF* pdf = Qpdf()) Fields = WalkFields(*pdf);
    } catch (const std::exception& e) {
      // The page text is still worth showing when the form cannot be read.
      Error = u"Formularfelder nicht lesbar: " + FromUtf8(e.what());
    }
  }

  std::string OsPath;
  std::string Password;
  std::unique_ptr<PDFDoc> Doc;
  std::unique_ptr<TextOutputDev> TextOut;
  std::string PageBuffer;  // the text device writes the current page here
  std::unique_ptr<QPDF> QpdfDoc;
  bool QpdfTried = false;
  bool FieldsRead = false;
  std::vector<TField> Fields;
  std::u16string Error;
};

}  // namespace

std::unique_ptr<IPdfEngine> CreateDefaultPdfEngine() {
  return std::make_unique<TPopplerQpdfEngine>();
}

}  // namespace kv
