// The PDF engine that reads through the reader process: the caller of the
// interface sees the same answers as from poppler in process, but the
// library's work happens in a child that this engine can always end. While
// it waits for frames it looks every few milliseconds at the cancel flag,
// the time budget and the child's resident memory, and kills the child when
// one of them says so; the pages received until then stay.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "parser/IPdfEngine.h"
#include "parser/PdfReaderProtocol.h"
#include "parser/PdfStopText.h"
#include "parser/ReaderProcess.h"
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

class TReaderEngine final : public IPdfEngine {
 public:
  void SetReadLimits(const TPdfReadLimits& limits) override {
    Limits = limits;
    Start = std::chrono::steady_clock::now();
  }

  int OpenDocument(const std::u16string& path, const std::u16string& /*password*/) override {
    // The reader opens without a password: the tool never has one.
    Reset();
    std::vector<std::string> args;
    auto number = [](long long value) { return std::to_string(value); };
    args = {
        "--time-limit-ms",
        number(Limits.TimeLimitSeconds > 0
                   ? std::max<long long>(1, std::llround(Limits.TimeLimitSeconds * 1000))
                   : 0),
        // The limit on the whole reader replaces the bound on the growth
        // while a page is laid out: with many page threads their stacks
        // and arenas alone would trip that.
        "--page-memory",
        number(Limits.ProcessMemoryBytes > 0 ? 0 : std::max<long long>(Limits.MemoryLimitBytes, 0)),
        "--workers", number(Limits.TextWorkers), "--in-memory", number(Limits.InMemoryBytes),
        "--parent", number(static_cast<long long>(CurrentProcessId()))};
    if (!Limits.PageText) args.push_back("--no-text");
    args.push_back("--");
    args.push_back(Utf16ToUtf8(path));
    const std::string program = ReaderProgramPath();
    std::string why;
    if (!Process.Start(program, args, why)) {
      Phase = TPhase::Ended;
      return Fail(u"Die PDF-Datei konnte nicht gelesen werden: das Leseprogramm " +
                  Utf8ToUtf16(program) + u" lässt sich nicht starten (" + Utf8ToUtf16(why) + u").");
    }
    Receive(TPhase::Opened, nullptr);
    if (!Opened) {
      Process.Kill();
      return 0;
    }
    return TheDocument;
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
      TPageTextSink keep = [this](int number, std::u16string text) {
        Kept[number] = std::move(text);
        return true;
      };
      Receive(TPhase::Ended, &keep, page);
    }
    auto found = Kept.find(page);
    if (found == Kept.end()) return {};
    std::u16string text = std::move(found->second);
    Kept.erase(found);
    return text;
  }

  void PagesText(int document, int /*option*/, const TPageTextSink& sink) override {
    if (!Valid(document)) return;
    for (auto& [number, text] : Kept)
      if (!sink(number, std::move(text))) {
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

  std::vector<TPdfEmbeddedFile> EmbeddedFiles(int document) override {
    if (!Valid(document)) return {};
    Receive(TPhase::FilesRead, nullptr);
    return std::move(Files);
  }

  std::u16string LastError() const override {
    if (ReaderError.empty()) return OwnError;
    if (OwnError.empty()) return ReaderError;
    return ReaderError + u'\n' + OwnError;
  }

 private:
  // What has arrived, in the order the reader sends it.
  enum class TPhase { Starting, Opened, FieldsRead, FilesRead, Ended };
  enum class TStop { None, Cancelled, Time, Memory };

  struct TField {
    std::u16string Title;
    std::u16string Value;
    bool HasPlace = false;
    TPdfFieldPlace Place;
  };

  void Reset() {
    Process.Kill();
    Phase = TPhase::Starting;
    Opened = false;
    Pages = 0;
    Received = 0;
    Fields.clear();
    Files.clear();
    Kept.clear();
    PagePiece.clear();
    In.clear();
    ReaderError.clear();
    OwnError.clear();
    Failure = TPdfOpenFailure::None;
    Stop = TStop::None;
    ReaderStopped = false;
    FilesBytes = 0;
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
    Process.Kill();
    Phase = TPhase::Ended;
  }

  // Reads frames until `until` has arrived (or the reader ended), handing
  // page texts to the sink; with stopAfter, only until that page came.
  // Frames beyond what is wanted wait in In for the next call.
  void Receive(TPhase until, const TPageTextSink* sink, int stopAfter = 0) {
    auto wanted = [&] { return Phase < until && (stopAfter == 0 || Received < stopAfter); };
    auto nextWatch = std::chrono::steady_clock::now();
    char buffer[65536];
    for (;;) {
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
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextWatch) {
        nextWatch = now + std::chrono::milliseconds(WatchMs);
        if (Watch(now)) return;
      }
      const long n = Process.Read(buffer, sizeof buffer, WatchMs);
      if (n < 0) continue;
      if (n == 0) {
        ReaderGone();
        return;
      }
      In.append(buffer, static_cast<size_t>(n));
    }
  }

  // False for a frame that makes no sense where it came.
  bool Handle(TReaderFrame type, std::string_view payload, const TPageTextSink* sink) {
    TFrameReader in(payload);
    switch (type) {
      case TReaderFrame::Open: {
        Failure = static_cast<TPdfOpenFailure>(in.U8());
        Pages = std::max(in.I32(), 0);
        ReaderError = in.Text();
        if (!in.Ok() || Phase != TPhase::Starting) return false;
        Opened = Failure == TPdfOpenFailure::None;
        Phase = Opened ? TPhase::Opened : TPhase::Ended;
        if (!Opened) Process.Wait();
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
      case TReaderFrame::File:
        Files.push_back(TPdfEmbeddedFile{in.Text(), {}});
        return in.Ok() && Phase == TPhase::FieldsRead;
      case TReaderFrame::FileBytes: {
        const std::string_view bytes = in.Rest();
        FilesBytes += bytes.size();
        if (Files.empty() || Phase != TPhase::FieldsRead ||
            Files.back().Bytes.size() + bytes.size() > MaxEmbeddedFileBytes ||
            FilesBytes > MaxEmbeddedTotalBytes)
          return false;
        Files.back().Bytes.append(bytes);
        return true;
      }
      case TReaderFrame::FilesEnd:
        ReaderError = in.Text();
        if (!in.Ok() || Phase != TPhase::FieldsRead) return false;
        Phase = TPhase::FilesRead;
        return true;
      case TReaderFrame::PageText: {
        const int number = in.I32();
        const bool last = in.U8() != 0;
        PagePiece += in.Text();
        if (!in.Ok() || Phase != TPhase::FilesRead || number != Received + 1) return false;
        if (!last) return true;
        Received = number;
        std::u16string text = std::move(PagePiece);
        PagePiece.clear();
        if (sink && !(*sink)(number, std::move(text))) End();
        return true;
      }
      case TReaderFrame::Done:
        ReaderStopped = in.U8() != 0;
        ReaderError = in.Text();
        if (!in.Ok() || Phase != TPhase::FilesRead) return false;
        Phase = TPhase::Ended;
        Process.Wait();
        return true;
      case TReaderFrame::Fatal:
        Fail(in.Text());
        if (Phase != TPhase::Starting) {
          // Only before the document opened does the reader give up so.
          return false;
        }
        Phase = TPhase::Ended;
        Process.Wait();
        return true;
    }
    return false;
  }

  // The pipe ended (or said something that cannot be) before the reader
  // said it was done: it ended unexpectedly, or was made to.
  void ReaderGone(bool nonsense = false) {
    if (nonsense)
      Process.Kill();
    else
      Process.Wait();
    Phase = TPhase::Ended;
    if (!Opened) {
      if (OwnError.empty()) Fail(ReaderEndedText);
      return;
    }
    ReaderStopped = true;
    AddWarning(ReaderEndedText);
  }

  // Ends the reader when the cancel flag, the time budget or the memory
  // limit says so; true then.
  bool Watch(std::chrono::steady_clock::time_point now) {
    TStop reason = TStop::None;
    if (Limits.Cancel && Limits.Cancel->load())
      reason = TStop::Cancelled;
    else if (Limits.TimeLimitSeconds > 0 &&
             now - Start >
                 std::chrono::duration<double>(Limits.TimeLimitSeconds + KillGraceSeconds))
      reason = TStop::Time;
    else if (Limits.ProcessMemoryBytes > 0 && Process.ResidentBytes() > Limits.ProcessMemoryBytes)
      reason = TStop::Memory;
    if (reason == TStop::None) return false;
    End();
    Stop = reason;
    const int next = Received + 1;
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
      return true;
    }
    switch (reason) {
      case TStop::Cancelled:
        AddWarning(Phase < TPhase::FieldsRead
                       ? u"Das Laden wurde beim Lesen der Formularfelder abgebrochen."
                       : CancelledAfterText(Received, Pages));
        break;
      case TStop::Time:
        AddWarning(TimeStopText(next, Pages, Limits.TimeLimitSeconds));
        break;
      default:
        AddWarning(MemoryStopText(next, Pages, Limits.ProcessMemoryBytes));
    }
    return true;
  }

  TPdfReadLimits Limits;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  TReaderProcess Process;
  std::string In;  // bytes read, not yet a whole frame
  TPhase Phase = TPhase::Starting;
  bool Opened = false;
  int Pages = 0;
  int Received = 0;  // the last page whose text came whole
  std::u16string PagePiece;
  std::map<int, std::u16string> Kept;  // pages received for PageText
  std::vector<TField> Fields;
  std::vector<TPdfEmbeddedFile> Files;
  size_t FilesBytes = 0;
  std::u16string ReaderError;  // the reader's engine's warnings, as it last sent them
  std::u16string OwnError;     // what this side adds
  TPdfOpenFailure Failure = TPdfOpenFailure::None;
  TStop Stop = TStop::None;
  bool ReaderStopped = false;
};

}  // namespace

std::unique_ptr<IPdfEngine> CreateDefaultPdfEngine() {
  return std::make_unique<TReaderEngine>();
}

}  // namespace kv
