// The PDF engine that reads through the reader process: the caller of the
// interface sees the same answers as from poppler in process, but the
// library's work happens in a child that this engine can always end. A
// watcher thread looks every few milliseconds, for the child's whole life,
// at the cancel flag, the time budget and the memory (the child's resident
// memory and what the caller holds of the document), and kills the child
// when one of them says so, whatever the caller is doing meanwhile; the
// pages received until then stay. The XML of an e-document is parsed in
// the child too: only the model it gave crosses.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pdf/IPdfEngine.h"
#include "pdf/PdfReaderProtocol.h"
#include "pdf/PdfStopText.h"
#include "pdf/ReaderProcess.h"
#include "util/CodePage.h"

namespace kv {
namespace {

constexpr int TheDocument = 1;
// How often the engine looks at the cancel flag, the clock and the memory.
constexpr int WatchMs = 10;
// The reader keeps the time budget itself and stops between content
// operators with a message that names the page; the kill comes when it
// cannot (inside one operator that takes long).
constexpr double KillGraceSeconds = 0.5;
// The encoded e-document: its texts come from an XML file of at most the
// bound on one embedded file, and its lines add little.
constexpr size_t MaxEDocumentWireBytes = MaxEmbeddedFileBytes * 3;

enum class TStop { None, Cancelled, Time, Memory };

// Watches one reader process from its start to its end on a thread of its
// own. The owner stops the watcher before it kills, collects or restarts
// the process, so the kill here never meets a collected process.
class TWatcher {
 public:
  ~TWatcher() { Stop(); }

  void Start(TReaderProcess& process, const TPdfReadLimits& limits,
             std::chrono::steady_clock::time_point start, const std::atomic<long long>& ownBytes) {
    Stop();
    Tripped = TStop::None;
    Stopping = false;
    Thread = std::thread([this, &process, limits, start, &ownBytes] {
      std::unique_lock<std::mutex> lock(Mutex);
      while (!Stopping) {
        const TStop reason = Check(process, limits, start, ownBytes);
        if (reason != TStop::None) {
          Tripped = reason;
          process.Terminate();
          return;
        }
        Wake.wait_for(lock, std::chrono::milliseconds(WatchMs));
      }
    });
  }

  void Stop() {
    if (!Thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Stopping = true;
    }
    Wake.notify_all();
    Thread.join();
  }

  // Why the watcher ended the process, or None.
  TStop Reason() const { return Tripped; }

 private:
  static TStop Check(TReaderProcess& process, const TPdfReadLimits& limits,
                     std::chrono::steady_clock::time_point start,
                     const std::atomic<long long>& ownBytes) {
    if (limits.Cancel && limits.Cancel->load()) return TStop::Cancelled;
    if (limits.TimeLimitSeconds > 0 &&
        std::chrono::steady_clock::now() - start >
            std::chrono::duration<double>(limits.TimeLimitSeconds + KillGraceSeconds))
      return TStop::Time;
    if (limits.ProcessMemoryBytes > 0) {
      long long used = process.ResidentBytes() + ownBytes.load();
      if (limits.HeldBytes) used += limits.HeldBytes->load();
      if (used > limits.ProcessMemoryBytes) return TStop::Memory;
    }
    return TStop::None;
  }

  std::thread Thread;
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Stopping = false;
  std::atomic<TStop> Tripped{TStop::None};
};

// The reader's arguments for a PDF, from the bounds of its load.
std::vector<std::string> ReaderArgs(const TPdfReadLimits& limits, const std::u16string& path) {
  auto number = [](long long value) { return std::to_string(value); };
  std::vector<std::string> args = {
      "--time-limit-ms",
      number(limits.TimeLimitSeconds > 0
                 ? std::max<long long>(1, std::llround(limits.TimeLimitSeconds * 1000))
                 : 0),
      // The limit on the whole reader replaces the bound on the growth
      // while a page is laid out: with many page threads their stacks
      // and arenas alone would trip that.
      "--page-memory",
      number(limits.ProcessMemoryBytes > 0 ? 0 : std::max<long long>(limits.MemoryLimitBytes, 0)),
      "--workers", number(limits.TextWorkers), "--in-memory", number(limits.InMemoryBytes),
      "--parent", number(static_cast<long long>(CurrentProcessId())), "--codepage",
      number(ProcessCodePage())};
  if (!limits.PageText) args.push_back("--no-text");
  // The words of a page follow its text, each page's before the next.
  if (limits.PageText && limits.PageWords) args.push_back("--words");
  args.push_back("--");
  args.push_back(Utf16ToUtf8(path));
  return args;
}

// A reader started before its load, watched until an engine takes it.
struct TWaitingReader {
  std::string Program;
  std::vector<std::string> Args;
  TReaderProcess Process;
  std::atomic<long long> NoBytes{0};
  TWatcher Watcher;  // after Process: stopped before the process is killed
};

std::mutex WaitingLock;
std::unique_ptr<TWaitingReader> WaitingReader;

// The waiting reader started for this program and these arguments, or none.
std::unique_ptr<TWaitingReader> TakeWaitingReader(const std::string& program,
                                                  const std::vector<std::string>& args) {
  std::unique_ptr<TWaitingReader> taken;
  {
    const std::lock_guard<std::mutex> lock(WaitingLock);
    if (!WaitingReader || WaitingReader->Program != program || WaitingReader->Args != args)
      return nullptr;
    taken = std::move(WaitingReader);
  }
  taken->Watcher.Stop();
  // One its watcher ended is of no use: the load starts its own, which says why.
  if (taken->Watcher.Reason() != TStop::None) return nullptr;
  return taken;
}

class TReaderEngine final : public IPdfEngine {
 public:
  ~TReaderEngine() override { Watcher.Stop(); }

  void SetReadLimits(const TPdfReadLimits& limits) override {
    Limits = limits;
    Start = std::chrono::steady_clock::now();
  }

  int OpenDocument(const std::u16string& path, const std::u16string& /*password*/) override {
    // The reader opens without a password: the tool never has one.
    Reset();
    const std::vector<std::string> args = ReaderArgs(Limits, path);
    WordsComing = Limits.PageText && Limits.PageWords;
    const std::string program = ReaderProgramPath();
    std::string why;
    if (std::unique_ptr<TWaitingReader> waiting = TakeWaitingReader(program, args)) {
      // Started ahead for this very load: watched from here on as any other.
      Process.Swap(waiting->Process);
      Watcher.Start(Process, Limits, Start, BytesIn);
    } else if (!StartReader(program, args, {}, why)) {
      Phase = TPhase::Ended;
      return Fail(u"Die PDF-Datei konnte nicht gelesen werden: das Leseprogramm " +
                  Utf8ToUtf16(program) + u" lässt sich nicht starten (" + Utf8ToUtf16(why) + u").");
    }
    Receive(TPhase::Opened, nullptr);
    if (!Opened) {
      End();
      return 0;
    }
    return TheDocument;
  }

  bool ReadXmlFile(const std::string& path, TEDocumentReading& reading) override {
    Reset();
    XmlMode = true;
    const std::string program = ReaderProgramPath();
    std::string why;
    if (!StartReader(program,
                     {"--parent", std::to_string(static_cast<long long>(CurrentProcessId())),
                      "--codepage", std::to_string(ProcessCodePage()), "--xml"},
                     path, why)) {
      Phase = TPhase::Ended;
      reading = {};
      reading.Stopped = u"Die E-Rechnung konnte nicht gelesen werden: das Leseprogramm " +
                        Utf8ToUtf16(program) + u" lässt sich nicht starten (" + Utf8ToUtf16(why) +
                        u").";
      return true;
    }
    Opened = true;  // frames of an XML file need no open document
    Phase = TPhase::FieldsRead;
    Receive(TPhase::Ended, nullptr);
    End();
    reading = std::move(Reading);
    if (reading.Encoded.empty() && reading.Stopped.empty()) reading.Stopped = LastError();
    return true;
  }

  bool ReadEmbeddedDocument(int document, TEDocumentReading& reading) override {
    reading = {};
    if (!Valid(document)) return true;
    Receive(TPhase::FilesRead, nullptr);
    reading = std::move(Reading);
    Reading = {};
    return true;
  }

  TPdfOpenFailure OpenFailure() const override { return Failure; }

  int PageCount(int document) override { return Valid(document) ? Pages : 0; }

  int FindPage(int document, int pageNumber) override {
    return Valid(document) && pageNumber >= 1 && pageNumber <= Pages ? pageNumber : 0;
  }

  // Pages come in order only: asking for one keeps those before it.
  std::u16string PageText(int document, int page, int /*option*/) override {
    if (!Valid(document) || page < 1 || page > Pages) return {};
    if (Kept.find(page) == Kept.end() && Received < page) {
      TPageTextWordsSink keep = [this](int number, std::u16string text, TPdfPageWords words) {
        Kept[number] = {std::move(text), std::move(words)};
        return true;
      };
      Receive(TPhase::Ended, &keep, page);
    }
    auto found = Kept.find(page);
    if (found == Kept.end()) return {};
    std::u16string text = std::move(found->second.first);
    Kept.erase(found);
    return text;
  }

  void PagesText(int document, int option, const TPageTextSink& sink) override {
    PagesTextAndWords(document, option, [&sink](int number, std::u16string text, TPdfPageWords) {
      return sink(number, std::move(text));
    });
  }

  void PagesTextAndWords(int document, int /*option*/, const TPageTextWordsSink& sink) override {
    if (!Valid(document)) return;
    for (auto& [number, page] : Kept)
      if (!sink(number, std::move(page.first), std::move(page.second))) {
        Kept.clear();
        End();
        return;
      }
    Kept.clear();
    Receive(TPhase::Ended, &sink);
  }

  bool TextStopped() const override { return Stop != TStop::None || ReaderStopped; }

  int FormFieldCount(int document) override {
    if (!Valid(document)) return 0;
    Receive(TPhase::FieldsRead, nullptr);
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

  bool FormFieldPlace(int document, int position, TPdfFieldPlace& place) override {
    const TField* field = FieldAt(document, position);
    if (!field || !field->HasPlace) return false;
    place = field->Place;
    return true;
  }

  // The embedded files stay in the reader, which reads the e-document among
  // them itself (ReadEmbeddedDocument).
  std::vector<TPdfEmbeddedFile> EmbeddedFiles(int /*document*/) override { return {}; }

  std::u16string LastError() const override {
    if (ReaderError.empty()) return OwnError;
    if (OwnError.empty()) return ReaderError;
    return ReaderError + u'\n' + OwnError;
  }

 private:
  // What has arrived, in the order the reader sends it.
  enum class TPhase { Starting, Opened, FieldsRead, FilesRead, Ended };

  struct TField {
    std::u16string Title;
    std::u16string Value;
    bool HasPlace = false;
    TPdfFieldPlace Place;
  };

  bool StartReader(const std::string& program, const std::vector<std::string>& args,
                   const std::string& inputPath, std::string& why) {
    if (!Process.Start(program, args, why, inputPath)) return false;
    Watcher.Start(Process, Limits, Start, BytesIn);
    return true;
  }

  // The reader ended by itself: collect it.
  void Collect() {
    Watcher.Stop();
    Process.Wait();
  }

  void Reset() {
    Watcher.Stop();
    Process.Kill();
    XmlMode = false;
    EDocDone = false;
    Reading = {};
    BytesIn = 0;
    Phase = TPhase::Starting;
    Opened = false;
    Pages = 0;
    Received = 0;
    Fields.clear();
    Kept.clear();
    PagePiece.clear();
    WordsComing = false;
    PendingPage = 0;
    PendingText.clear();
    WordsPiece.clear();
    In.clear();
    ReaderError.clear();
    OwnError.clear();
    Failure = TPdfOpenFailure::None;
    Stop = TStop::None;
    ReaderStopped = false;
  }

  int Fail(std::u16string reason) {
    Failure = TPdfOpenFailure::Damaged;
    OwnError = std::move(reason);
    return 0;
  }

  void AddWarning(const std::u16string& warning) {
    if (!OwnError.empty()) OwnError += u'\n';
    OwnError += warning;
  }

  bool Valid(int document) const { return document == TheDocument && Opened; }

  const TField* FieldAt(int document, int position) {
    if (!Valid(document)) return nullptr;
    Receive(TPhase::FieldsRead, nullptr);
    if (position < 1 || position > static_cast<int>(Fields.size())) return nullptr;
    return &Fields[static_cast<size_t>(position - 1)];
  }

  // The reader is no longer wanted: nothing it says from here on counts.
  void End() {
    Watcher.Stop();
    Process.Kill();
    Phase = TPhase::Ended;
  }

  // Reads frames until `until` has arrived (or the reader ended), handing
  // page texts to the sink; with stopAfter, only until that page came.
  // Frames beyond what is wanted wait in In for the next call.
  void Receive(TPhase until, const TPageTextWordsSink* sink, int stopAfter = 0) {
    auto wanted = [&] { return Phase < until && (stopAfter == 0 || Received < stopAfter); };
    char buffer[65536];
    for (;;) {
      // A cancel counts as soon as it is seen here, also when the reader was
      // quicker than the watcher's first look.
      if (wanted() && Limits.Cancel && Limits.Cancel->load()) {
        Stopped(TStop::Cancelled);
        return;
      }
      size_t used = 0;
      while (wanted() && In.size() - used >= FrameHeaderBytes) {
        const auto* header = reinterpret_cast<const unsigned char*>(In.data() + used);
        const uint32_t length = header[1] | (header[2] << 8) | (header[3] << 16) |
                                (static_cast<uint32_t>(header[4]) << 24);
        if (length > MaxFramePayload) {
          ReaderGone(true);
          return;
        }
        if (In.size() - used < FrameHeaderBytes + length) break;
        const std::string_view payload(In.data() + used + FrameHeaderBytes, length);
        const auto type = static_cast<TReaderFrame>(header[0]);
        used += FrameHeaderBytes + length;
        if (!Handle(type, payload, sink)) {
          ReaderGone(true);
          return;
        }
      }
      In.erase(0, used);
      if (!wanted()) return;
      if (Watcher.Reason() != TStop::None) {
        Stopped(Watcher.Reason());
        return;
      }
      const long n = Process.Read(buffer, sizeof buffer, WatchMs);
      if (n < 0) continue;
      if (n == 0) {
        if (Watcher.Reason() != TStop::None)
          Stopped(Watcher.Reason());
        else
          ReaderGone();
        return;
      }
      BytesIn += n;
      In.append(buffer, static_cast<size_t>(n));
    }
  }

  // False for a frame that makes no sense where it came.
  bool Handle(TReaderFrame type, std::string_view payload, const TPageTextWordsSink* sink) {
    TFrameReader in(payload);
    switch (type) {
      case TReaderFrame::Open: {
        Failure = static_cast<TPdfOpenFailure>(in.U8());
        Pages = std::max(in.I32(), 0);
        ReaderError = in.Text();
        if (!in.Ok() || Phase != TPhase::Starting) return false;
        Opened = Failure == TPdfOpenFailure::None;
        Phase = Opened ? TPhase::Opened : TPhase::Ended;
        if (!Opened) Collect();
        return true;
      }
      case TReaderFrame::Field: {
        TField field;
        field.Title = in.Text();
        field.Value = in.Text();
        field.HasPlace = in.U8() != 0;
        field.Place.Page = in.I32();
        field.Place.Left = in.F64();
        field.Place.Bottom = in.F64();
        field.Place.Right = in.F64();
        field.Place.Top = in.F64();
        Fields.push_back(std::move(field));
        return in.Ok() && Phase == TPhase::Opened;
      }
      case TReaderFrame::FieldsEnd:
        ReaderError = in.Text();
        if (!in.Ok() || Phase != TPhase::Opened) return false;
        Phase = TPhase::FieldsRead;
        return true;
      case TReaderFrame::EDocument: {
        const bool last = in.U8() != 0;
        const std::string_view piece = in.Rest();
        if (!in.Ok() || Phase != TPhase::FieldsRead || EDocDone ||
            Reading.Encoded.size() + piece.size() > MaxEDocumentWireBytes)
          return false;
        Reading.Encoded.append(piece);
        EDocDone = last;
        return true;
      }
      case TReaderFrame::FileBytes: {
        const std::string_view bytes = in.Rest();
        if (Phase != TPhase::FieldsRead || !EDocDone ||
            Reading.FileBytes.size() + bytes.size() > MaxEmbeddedFileBytes)
          return false;
        Reading.FileBytes.append(bytes);
        return true;
      }
      case TReaderFrame::FilesEnd:
        ReaderError = in.Text();
        if (!in.Ok() || Phase != TPhase::FieldsRead || !EDocDone || XmlMode) return false;
        Phase = TPhase::FilesRead;
        return true;
      case TReaderFrame::PageText: {
        const int number = in.I32();
        const bool last = in.U8() != 0;
        PagePiece += in.Text();
        if (!in.Ok() || Phase != TPhase::FilesRead || XmlMode || number != Received + 1 ||
            PendingPage != 0)
          return false;
        if (!last) return true;
        std::u16string text = std::move(PagePiece);
        PagePiece.clear();
        if (WordsComing) {
          // Handed over with its words.
          PendingPage = number;
          PendingText = std::move(text);
          return true;
        }
        Received = number;
        if (sink && !(*sink)(number, std::move(text), TPdfPageWords{})) End();
        return true;
      }
      case TReaderFrame::PageWords: {
        const int number = in.I32();
        const bool last = in.U8() != 0;
        const std::string_view piece = in.Rest();
        if (!in.Ok() || !WordsComing || PendingPage == 0 || number != PendingPage ||
            WordsPiece.size() + piece.size() > MaxPageWordsBytes)
          return false;
        WordsPiece.append(piece);
        if (!last) return true;
        TPdfPageWords words;
        if (!DecodePageWords(WordsPiece, words)) return false;
        WordsPiece = std::string();
        PendingPage = 0;
        Received = number;
        std::u16string text = std::move(PendingText);
        PendingText.clear();
        if (sink && !(*sink)(number, std::move(text), std::move(words))) End();
        return true;
      }
      case TReaderFrame::Done:
        ReaderStopped = in.U8() != 0;
        ReaderError = in.Text();
        if (!in.Ok() || Phase != (XmlMode ? TPhase::FieldsRead : TPhase::FilesRead) ||
            (XmlMode && !EDocDone) || PendingPage != 0)
          return false;
        Phase = TPhase::Ended;
        Collect();
        return true;
      case TReaderFrame::Fatal:
        Fail(in.Text());
        if (Phase != TPhase::Starting) {
          // Only before the document opened does the reader give up so.
          return false;
        }
        Phase = TPhase::Ended;
        Collect();
        return true;
    }
    return false;
  }

  // The pipe ended (or said something that cannot be) before the reader
  // said it was done: it ended unexpectedly, or was made to.
  void ReaderGone(bool nonsense = false) {
    const TPhase phase = Phase;
    if (nonsense)
      End();
    else
      Collect();
    Phase = TPhase::Ended;
    if (phase == TPhase::FieldsRead && !EDocDone) {
      // Whatever the reader met in the embedded files ended it: the
      // e-document it may hold was not read.
      Reading = {};
      Reading.Stopped = ReaderEndedText;
    }
    if (!Opened) {
      if (OwnError.empty()) {
        Fail(ReaderEndedText);
        Failure = TPdfOpenFailure::ReaderEnded;
      }
      return;
    }
    ReaderStopped = true;
    AddWarning(ReaderEndedText);
  }

  // The watcher ended the reader: says why, naming the phase it was in.
  void Stopped(TStop reason) {
    const TPhase phase = Phase;
    End();
    Stop = reason;
    if (!Opened) {
      switch (reason) {
        case TStop::Cancelled:
          Fail(CancelledBeforeFirstPageText());
          break;
        case TStop::Time:
          Fail(u"Die PDF-Datei konnte nicht gelesen werden: das Zeitlimit von " +
               SecondsText(Limits.TimeLimitSeconds) + u" s ist überschritten.");
          break;
        default:
          Fail(u"Die PDF-Datei konnte nicht gelesen werden: das Lesen braucht mehr als " +
               Utf8ToUtf16(std::to_string(Limits.ProcessMemoryBytes >> 20)) + u" MiB Speicher.");
      }
      return;
    }
    if (phase < TPhase::FilesRead) {
      const TReadPhase read =
          phase < TPhase::FieldsRead ? TReadPhase::Fields : TReadPhase::EDocument;
      std::u16string text;
      switch (reason) {
        case TStop::Cancelled:
          text = read == TReadPhase::Fields
                     ? u"Das Laden wurde beim Lesen der Formularfelder abgebrochen."
                     : u"Das Laden wurde beim Lesen der E-Rechnung abgebrochen.";
          break;
        case TStop::Time:
          text = PhaseTimeStopText(read, Limits.TimeLimitSeconds);
          break;
        default:
          text = PhaseMemoryStopText(read, Limits.ProcessMemoryBytes);
      }
      if (read == TReadPhase::EDocument && !EDocDone) {
        Reading = {};
        Reading.Stopped = text;
      }
      AddWarning(text);
      return;
    }
    // Every page came: what was cut is the reader's last word, not text.
    if (Received >= Pages) return;
    const int next = Received + 1;
    switch (reason) {
      case TStop::Cancelled:
        AddWarning(CancelledAfterText(Received, Pages));
        break;
      case TStop::Time:
        AddWarning(TimeStopText(next, Pages, Limits.TimeLimitSeconds));
        break;
      default:
        AddWarning(MemoryStopText(next, Pages, Limits.ProcessMemoryBytes));
    }
  }

  TPdfReadLimits Limits;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  TReaderProcess Process;
  std::string In;  // bytes read, not yet a whole frame
  TPhase Phase = TPhase::Starting;
  bool Opened = false;
  int Pages = 0;
  int Received = 0;  // the last page whose text (and words) came whole
  std::u16string PagePiece;
  // Asked for words: each page's text waits here for its words.
  bool WordsComing = false;
  int PendingPage = 0;
  std::u16string PendingText;
  std::string WordsPiece;  // the pieces of PendingPage's words so far
  // Pages received for PageText, with their words.
  std::map<int, std::pair<std::u16string, TPdfPageWords>> Kept;
  std::vector<TField> Fields;
  bool XmlMode = false;               // reading an XML file's bytes, not a PDF
  bool EDocDone = false;              // the e-document's frames came whole
  TEDocumentReading Reading;          // what the reader made of the embedded files or the XML file
  std::atomic<long long> BytesIn{0};  // bytes read from the reader, all held here in some form
  TWatcher Watcher;
  std::u16string ReaderError;  // the reader's engine's warnings, as it last sent them
  std::u16string OwnError;     // what this side adds
  TPdfOpenFailure Failure = TPdfOpenFailure::None;
  TStop Stop = TStop::None;
  bool ReaderStopped = false;
};

}  // namespace

TPrestartedReader::TPrestartedReader(const std::u16string& path, const TPdfReadLimits& limits) {
  auto waiting = std::make_unique<TWaitingReader>();
  waiting->Program = ReaderProgramPath();
  waiting->Args = ReaderArgs(limits, path);
  std::string why;
  // A reader that does not start is started again by the load, which says why.
  if (!waiting->Process.Start(waiting->Program, waiting->Args, why)) return;
  // Nobody cancels a load that has not begun, and it holds nothing yet.
  TPdfReadLimits watched = limits;
  watched.Cancel = nullptr;
  watched.HeldBytes = nullptr;
  waiting->Watcher.Start(waiting->Process, watched, std::chrono::steady_clock::now(),
                         waiting->NoBytes);
  const std::lock_guard<std::mutex> lock(WaitingLock);
  WaitingReader = std::move(waiting);
}

TPrestartedReader::~TPrestartedReader() {
  std::unique_ptr<TWaitingReader> left;
  {
    const std::lock_guard<std::mutex> lock(WaitingLock);
    left = std::move(WaitingReader);
  }
  // Its watcher stops, then the process is killed and collected.
}

bool TPrestartedReader::Waiting() {
  const std::lock_guard<std::mutex> lock(WaitingLock);
  return WaitingReader != nullptr;
}

std::unique_ptr<IPdfEngine> CreateDefaultPdfEngine() {
  return std::make_unique<TReaderEngine>();
}

}  // namespace kv
