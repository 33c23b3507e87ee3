#pragma once
// poppler in this process, one engine in three files by job:
// PdfEnginePoppler.cpp opens the document and keeps the limits,
// PdfPageText.cpp lays out the page text (on several threads),
// PdfFieldWalk.cpp walks the form's field tree. Not for use outside them.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <Object.h>
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>
#include <goo/gfile.h>

#include "pdf/IPdfEngine.h"
#include "pdf/PdfFontNames.h"
#include "util/CodePage.h"

namespace kv::poppler {

inline constexpr int TheDocument = 1;

inline std::u16string FromUtf8(std::string_view text) {
  return Utf8ToUtf16(text);
}

inline std::u16string Number(long long value) {
  return FromUtf8(std::to_string(value));
}

// Resident memory of this process, or 0 when unknown.
long long ResidentBytes();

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

  // Null when the file cannot be opened once more. Every document opened
  // here has its unsafe fonts refused before anyone reads a font of it;
  // their warnings go to `warnings` when given.
  TOpenDoc Open(const std::optional<GooString>& password,
                std::vector<std::u16string>* warnings = nullptr) const {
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
    if (open.Doc->isOk()) RefuseUnsafeFonts(*open.Doc, warnings);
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

  int OpenDocument(const std::u16string& path, const std::u16string& password) override;

  TPdfOpenFailure OpenFailure() const override { return Failure; }

  int PageCount(int document) override {
    return Valid(document) ? std::max(Doc->getNumPages(), 0) : 0;
  }

  int FindPage(int document, int pageNumber) override {
    if (!Valid(document) || pageNumber < 1 || pageNumber > Doc->getNumPages()) return 0;
    return pageNumber;
  }

  std::u16string PageText(int document, int page, int /*option*/) override;

  // Contiguous ranges of pages, one per worker, each worker with a document
  // and text device of its own (poppler's objects are not shared between
  // threads). The calling thread lays out the first range with the fields'
  // document and hands its pages over as they come, then the other ranges'
  // pages in order as their workers finish them.
  void PagesText(int document, int option, const TPageTextSink& sink) override;

  // The same with each page's words, gathered from the text device's page
  // while it is still there (see TReader::GatherWords).
  void PagesTextAndWords(int document, int option, const TPageTextWordsSink& sink) override;

  bool TextStopped() const override { return Stop != TStop::None; }

  int FormFieldCount(int document) override;

  std::u16string FormFieldTitle(int document, int position) override;

  std::u16string FormFieldValue(int document, int position) override;

  bool FormFieldPlace(int document, int position, TPdfFieldPlace& place) override;

  std::u16string LastError() const override { return Error; }

  // The CMaps and CID-to-Unicode tables of the document's composite fonts
  // (poppler-data's files), as far as the pages' own font resources name
  // them. poppler keeps four of each kind once read; more are not loaded.
  void LoadDataFiles(int document) override;
  bool MayNeedSystemFonts(int document) override;

  std::vector<TPdfEmbeddedFile> EmbeddedFiles(int document) override;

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
    // or a page before it ended the text. With words, the page's words too,
    // and why they were cut (empty when they were not).
    bool LayOut(int page, std::u16string& text, TPdfPageWords* words = nullptr,
                std::u16string* wordsCut = nullptr);

    // The upright words of the page just laid out, in poppler's reading
    // order (flows, blocks, lines), each as the layout text shows it: the
    // text device's words of one line that no space parts are one word
    // there (a change of font inside a word), so they are joined here.
    void GatherWords(int page, TPdfPageWords& words, std::u16string& cut) const;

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
    TPdfPageWords Words;
    std::u16string WordsCut;  // the warning when its words were cut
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

  // The pages' text, with their words when `words` is set, to the sink.
  void ReadPages(int document, int option, const TPageTextWordsSink& sink, bool words);
  // Every page on the calling thread, as IPdfEngine::PagesText reads them.
  void ReadPagesOnOneThread(int count, const TPageTextWordsSink& sink, bool words);
  // Hands a page over; a cut of its words is said first.
  bool HandOver(const TPageTextWordsSink& sink, int page, std::u16string text, TPdfPageWords words,
                const std::u16string& wordsCut);

  // A worker: pages first..last with a document of its own on the same file.
  void ReadRange(int worker, int first, int last, int count, bool words, TPageSlots& slots);

  bool Cancelled() const { return Limits.Cancel && Limits.Cancel->load(std::memory_order_relaxed); }

  // Whether the reading must stop, on any thread; the first reason stays.
  bool LimitReached(std::chrono::steady_clock::time_point& nextMemoryCheck);

  bool SetStop(TStop reason) {
    TStop none = TStop::None;
    Stop.compare_exchange_strong(none, reason);
    return true;
  }

  // What resident memory was when the oldest page now being laid out began:
  // all pages in progress share the bound, and memory kept from pages
  // already done does not count against it.
  long long OldestBaseline();

  void ReportStop(int page);

  int Fail(TPdfOpenFailure failure, std::u16string reason);

  void AddWarning(const std::u16string& warning);

  bool Valid(int document) const { return document == TheDocument && Doc != nullptr; }

  void Close();

  const TField* FieldAt(int document, int position);

  void ReadFields();

  // Lists the fields depth first in /Fields and /Kids order, every field
  // before its kids. Kids of check boxes and radio buttons are their widgets
  // and are left out; every other kid is a field of its own, also a
  // widget-only kid. Each /Kids array is read entry by entry as the walk
  // reaches it, so the walk holds one frame per level, not the whole tree.
  // False when the walk met a bound: it stopped there, or met more /Kids
  // entries (repeated ones included) than any real form has.
  bool WalkFields(Object top);

  void WarnCut(const TField& field);

  // Reads at most MaxValueBytes of the stream, in pieces, so that a value
  // that inflates to gigabytes is never decoded whole.
  std::string StreamBytes(Stream* stream, const TField& field);

  std::string_view Limited(std::string_view bytes, const TField& field);

  // The value entry of a field as text, decided by its type: strings and
  // names as they read, arrays (several chosen options) joined by CR.
  std::u16string ValueText(const Object& value, const TField& field, int depth);

  static bool ReadRect(const Object& node, TPdfFieldPlace& place);

  // The page of a widget: its /P entry, else the page whose /Annots lists it.
  int PageOf(const Object& widget, Ref widgetRef);

  bool PlaceWidget(const Object& widget, Ref widgetRef, TPdfFieldPlace& place);

  // The field's own widget, or for a check box or radio group the first of
  // its widget kids (they are not listed as fields).
  void PlaceField(TField& field, const Object& node, Ref nodeRef, const Object* widgetKids);

  // A field without a widget of its own takes the first one below it.
  void PassPlaceUp(int parent, const TPdfFieldPlace& place);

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
  std::unique_ptr<std::map<Ref, int>> AnnotPages;   // widget → page, built when first needed
  std::unique_ptr<std::map<Ref, int>> PageNumbers;  // page object → its first number, likewise
  std::u16string Error;
  TPdfOpenFailure Failure = TPdfOpenFailure::None;
};

}  // namespace kv::poppler
