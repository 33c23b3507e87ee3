// pdfkonv-reader: opens one PDF with poppler and writes what the tool reads
// from it to descriptor 3 in the frames of pdf/PdfReaderProtocol.h: the
// page count, the form fields (before any page), the embedded files, each
// page's text (and with --words its words) as soon as it is laid out, the
// warnings. It is started by the
// tool, never by a user; once the file is open it cannot open another, nor
// reach the network, nor start a program (Sandbox.h).
//
//   pdfkonv-reader [--time-limit-ms N] [--page-memory BYTES] [--workers N]
//                  [--in-memory BYTES] [--parent PID] [--codepage N] [--no-text] [--words]
//                  -- FILE
//   pdfkonv-reader [--parent PID] [--codepage N] --xml      (an XML file's bytes on descriptor 0)
//   pdfkonv-reader --sandbox-probe FILE   (tests: the restriction holds)

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "edoc/EDocWire.h"
#include "pdf/IPdfEngine.h"
#include "pdf/PdfReaderProtocol.h"
#include "pdf/reader/Sandbox.h"
#include "util/CodePage.h"

namespace kv {
namespace {

constexpr int FrameFd = 3;

struct TOptions {
  std::string Path;
  TPdfReadLimits Limits;
  long long Parent = 0;
  bool SandboxProbe = false;
  bool Xml = false;
};

bool Number(std::string_view text, long long& value) {
  const auto end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && at == end && value >= 0;
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
  options.Limits.TimeLimitSeconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    long long value = 0;
    auto next = [&]() { return i + 1 < argc && Number(argv[++i], value); };
    if (arg == "--") {
      if (i + 2 != argc) return false;
      options.Path = argv[i + 1];
      return true;
    } else if (arg == "--xml" && i + 1 == argc) {
      options.Xml = true;
      return true;
    } else if (arg == "--sandbox-probe") {
      options.SandboxProbe = true;
    } else if (arg == "--no-text") {
      options.Limits.PageText = false;
    } else if (arg == "--words") {
      options.Limits.PageWords = true;
    } else if (arg == "--time-limit-ms" && next()) {
      options.Limits.TimeLimitSeconds = static_cast<double>(value) / 1000;
    } else if (arg == "--page-memory" && next()) {
      options.Limits.MemoryLimitBytes = value;
    } else if (arg == "--workers" && next()) {
      options.Limits.TextWorkers = static_cast<int>(std::min(value, 256LL));
    } else if (arg == "--in-memory" && next()) {
      options.Limits.InMemoryBytes = value;
    } else if (arg == "--parent" && next()) {
      options.Parent = value;
    } else if (arg == "--codepage" && next()) {
      // Texts cross in the caller's code page, as if read in process.
      if (value != 1252 && value != 65001) return false;
      SetProcessCodePage(static_cast<int>(value));
    } else if (options.SandboxProbe && i + 1 == argc) {
      options.Path = argv[i];
      return true;
    } else {
      return false;
    }
  }
  return false;
}

// Writes whole frames; a caller that went away ends the reader (SIGPIPE).
// A frame past the caller's bound is not written: false then.
bool Send(const TFrameWriter& payload, TReaderFrame type) {
  const std::string frame = payload.Frame(type);
  if (frame.size() - FrameHeaderBytes > MaxFramePayload) return false;
  size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::write(FrameFd, frame.data() + done, frame.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(3);
    done += static_cast<size_t>(n);
  }
  return true;
}

// Warnings and messages are for people: one longer than a frame is cut.
void SendText(TReaderFrame type, std::u16string text) {
  constexpr size_t units = MaxFramePayload / 4;
  if (text.size() > units) text = text.substr(0, units) + u"\u2026";
  TFrameWriter out;
  out.Text(text);
  Send(out, type);
}

// Bytes in pieces of PieceBytes, each frame led by its piece's flag when
// the frame type has one.
void SendPieces(TReaderFrame type, std::string_view bytes, bool lastFlag) {
  size_t at = 0;
  do {
    TFrameWriter piece;
    const std::string_view part = bytes.substr(at, PieceBytes);
    if (lastFlag) piece.U8(at + part.size() >= bytes.size() ? 1 : 0);
    piece.Raw(part);
    Send(piece, type);
    at += PieceBytes;
  } while (at < bytes.size());
}

// A page's text in pieces of half a MiB of code units: a frame stays
// within its bound.
void SendPageText(int number, std::u16string_view text) {
  constexpr size_t units = PieceBytes / 2;
  size_t at = 0;
  do {
    TFrameWriter piece;
    piece.I32(number);
    const bool last = text.size() - at <= units;
    piece.U8(last ? 1 : 0);
    piece.Text(text.substr(at, units));
    Send(piece, TReaderFrame::PageText);
    at += units;
  } while (at < text.size());
}

void SendPageWords(int number, const TPdfPageWords& words) {
  const std::string bytes = EncodePageWords(words);
  size_t at = 0;
  do {
    TFrameWriter piece;
    piece.I32(number);
    const std::string_view part = std::string_view(bytes).substr(at, PieceBytes);
    piece.U8(at + part.size() >= bytes.size() ? 1 : 0);
    piece.Raw(part);
    Send(piece, TReaderFrame::PageWords);
    at += PieceBytes;
  } while (at < bytes.size());
}

void SendEDocument(const TEDocFound& found) {
  SendPieces(TReaderFrame::EDocument, EncodeEDocFound(found), true);
}

// An XML file's bytes on descriptor 0, read to one byte past the bound; a
// regular file is read at the size it has, without a larger buffer.
bool ReadInput(std::string& bytes) {
  struct stat status {};
  size_t want = MaxEDocumentBytes + 1;
  if (::fstat(0, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<unsigned long long>(status.st_size) < want)
    want = static_cast<size_t>(status.st_size) + 1;
  bytes.resize(want);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(0, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return true;
}

int RunXml() {
  std::string why;
  if (!ConfineReaderFiles("", why) || !RestrictReader(why)) {
    SendText(TReaderFrame::Fatal,
             u"Die E-Rechnung wird nicht gelesen: der Leseprozess kann sich nicht einschränken (" +
                 Utf8ToUtf16(why) + u").");
    return 1;
  }
  std::string bytes;
  TEDocFound found;
  if (!ReadInput(bytes)) {
    found.Messages = "Datei kann nicht gelesen werden";
  } else {
    TEDocReadResult read = ReadEDocumentInPlace(bytes);
    found.Document = std::move(read.Document);
    found.Messages = std::move(read.Error);
    found.FileIndex = found.Document ? 0 : -1;
    found.Unreadable = !found.Document;
  }
  bytes = std::string();
  SendEDocument(found);
  TFrameWriter done;
  done.U8(0);
  done.Text(u"");
  Send(done, TReaderFrame::Done);
  return 0;
}

const char* ErrnoName(int error) {
  return error == EPERM ? "EPERM" : error == 0 ? "erlaubt" : std::strerror(error);
}

// What the restricted reader may still do, for the sandbox test: each line
// names a call and the error it failed with.
int SandboxProbe() {
  errno = 0;
  const int fd = ::open("/etc/hostname", O_RDONLY | O_CLOEXEC);
  std::printf("open %s\n", ErrnoName(fd < 0 ? errno : 0));
  errno = 0;
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::printf("socket %s\n", ErrnoName(sock < 0 ? errno : 0));
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  errno = 0;
  ::execve("/bin/true", argv, environ);
  std::printf("execve %s\n", ErrnoName(errno));
  return 0;
}

int Run(const TOptions& options) {
  // Before the file is parsed: no name in it may reach another file.
  {
    std::string confined;
    if (!ConfineReaderFiles(options.Path, confined)) {
      SendText(TReaderFrame::Fatal,
               u"Die PDF-Datei wird nicht gelesen: der Leseprozess kann sich nicht einschränken (" +
                   Utf8ToUtf16(confined) + u").");
      return 1;
    }
  }
  std::unique_ptr<IPdfEngine> engine = CreateInProcessPdfEngine();
  engine->SetReadLimits(options.Limits);
  // Opening sets poppler up: its data files are read by now.
  const int document = engine->OpenDocument(Utf8ToUtf16(options.Path), u"");
  const int pages = document ? engine->PageCount(document) : 0;

  if (document) engine->LoadDataFiles(document);
  // Widgets and annotations without an appearance make poppler look for a
  // system font: the font configuration is read now, while files can still
  // be opened, and only then (it costs a few milliseconds).
  if (document && engine->MayNeedSystemFonts(document)) FcInit();

  std::string why;
  if (!RestrictReader(why)) {
    SendText(TReaderFrame::Fatal,
             u"Die PDF-Datei wird nicht gelesen: der Leseprozess kann sich nicht einschränken (" +
                 Utf8ToUtf16(why) + u").");
    return 1;
  }
  if (options.SandboxProbe) return SandboxProbe();

  {
    TFrameWriter open;
    open.U8(static_cast<uint8_t>(document ? TPdfOpenFailure::None : engine->OpenFailure()));
    open.I32(pages);
    open.Text(engine->LastError());
    Send(open, TReaderFrame::Open);
  }
  if (!document) return 0;

  const int fields = engine->FormFieldCount(document);
  const std::u16string afterFields = engine->LastError();
  int oversized = 0;
  for (int position = 1; position <= fields; ++position) {
    TFrameWriter field;
    field.Text(engine->FormFieldTitle(document, position));
    field.Text(engine->FormFieldValue(document, position));
    TPdfFieldPlace place;
    const bool placed = engine->FormFieldPlace(document, position, place);
    field.U8(placed ? 1 : 0);
    field.I32(place.Page);
    field.F64(place.Left);
    field.F64(place.Bottom);
    field.F64(place.Right);
    field.F64(place.Top);
    if (!Send(field, TReaderFrame::Field)) ++oversized;
  }
  std::u16string fieldWarnings = afterFields;
  if (oversized > 0)
    fieldWarnings += (fieldWarnings.empty() ? u"" : u"\n") +
                     Utf8ToUtf16(std::to_string(oversized)) +
                     u" Formularfelder sind zu groß für die Übergabe und werden ausgelassen.";
  SendText(TReaderFrame::FieldsEnd, fieldWarnings);

  {
    // The XML is parsed here, under the sandbox: only what it gave crosses.
    std::string bytes;
    std::vector<TPdfEmbeddedFile> embedded = engine->EmbeddedFiles(document);
    const TEDocFound found = FindEmbeddedEDocument(embedded, bytes);
    SendEDocument(found);
    if (!bytes.empty()) SendPieces(TReaderFrame::FileBytes, bytes, false);
  }
  SendText(TReaderFrame::FilesEnd, engine->LastError());

  std::u16string failure;
  if (options.Limits.PageText) try {
      if (options.Limits.PageWords)
        engine->PagesTextAndWords(document, PageTextLayout,
                                  [](int number, std::u16string text, TPdfPageWords words) {
                                    SendPageText(number, text);
                                    SendPageWords(number, words);
                                    return true;
                                  });
      else
        engine->PagesText(document, PageTextLayout, [](int number, std::u16string text) {
          SendPageText(number, text);
          return true;
        });
    } catch (const std::exception& e) {
      // As in process: the pages before the failing one stay, its reason is said.
      failure = Utf8ToUtf16(e.what());
    }
  std::u16string warnings = engine->LastError();
  if (!failure.empty()) warnings += (warnings.empty() ? u"" : u"\n") + failure;
  TFrameWriter done;
  done.U8(engine->TextStopped() ? 1 : 0);
  done.Text(warnings);
  Send(done, TReaderFrame::Done);
  return 0;
}

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  kv::TOptions options;
  if (!kv::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "pdfkonv-reader: wird vom PDF Konverter gestartet, nicht von Hand\n");
    return 2;
  }
  // The reader dies with its caller; one whose caller is gone already ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (options.Parent != 0 && ::getppid() != static_cast<pid_t>(options.Parent)) return 3;
  try {
    return options.Xml ? kv::RunXml() : kv::Run(options);
  } catch (...) {
    // What the engine raises after the fields: the caller sees the pipe end.
    return 4;
  }
}
