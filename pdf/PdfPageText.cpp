// Page text: each page laid out by poppler's text device in physical layout
// over the media box, byte for byte what `pdftotext -layout` gives, on
// several threads at once when asked, handed over in page order.

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <Catalog.h>
#include <Page.h>
#include <Stream.h>

#include "pdf/PageRanges.h"
#include "pdf/PdfEnginePoppler.h"
#include "pdf/PdfStopText.h"

namespace kv::poppler {
namespace {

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

// A character of a word as UTF-16, as the layout text's UTF-8 gives it
// (U+FFFD for what is no character).
void AppendUnit(std::u16string& text, Unicode u) {
  if (u < 0x10000 && (u < 0xD800 || u > 0xDFFF)) {
    text += static_cast<char16_t>(u);
  } else if (u >= 0x10000 && u <= 0x10FFFF) {
    text += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
    text += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
  } else {
    text += u'\uFFFD';
  }
}

bool Finite(const TPdfWord& word) {
  return std::isfinite(word.Left) && std::isfinite(word.Top) && std::isfinite(word.Right) &&
         std::isfinite(word.Bottom);
}

}  // namespace

void TPopplerEngine::TReader::GatherWords(int page, TPdfPageWords& words,
                                          std::u16string& cut) const {
  words = {};
  cut.clear();
  const bool turned = Doc->getPageRotate(page) % 180 != 0;
  words.Width =
      static_cast<float>(turned ? Doc->getPageMediaHeight(page) : Doc->getPageMediaWidth(page));
  words.Height =
      static_cast<float>(turned ? Doc->getPageMediaWidth(page) : Doc->getPageMediaHeight(page));
  size_t units = 0;
  TPdfWord joined;
  bool open = false;
  auto close = [&] {
    if (!open) return true;
    open = false;
    // Past the float range: poppler keeps glyphs that start on the page,
    // however far they reach.
    if (!Finite(joined)) return true;
    units += joined.Text.size();
    if (words.Words.size() == MaxPageWords || units > MaxPageWordUnits) {
      cut = WordsCutText(page, units > MaxPageWordUnits);
      words.Words = std::vector<TPdfWord>();
      words.Cut = true;
      return false;
    }
    words.Words.push_back(std::move(joined));
    return true;
  };
  for (const TextFlow* flow = TextOut->getFlows(); flow; flow = flow->getNext())
    for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext())
      for (const TextLine* line = block->getLines(); line; line = line->getNext()) {
        for (const TextWord* word = line->getWords(); word; word = word->getNext()) {
          if (word->getRotation() != 0) break;  // a line has one rotation
          double left = 0, top = 0, right = 0, bottom = 0;
          word->getBBox(&left, &top, &right, &bottom);
          const auto [low, high] = std::minmax(left, right);  // glyphs drawn right to left
          if (!open) {
            joined = TPdfWord{{},
                              static_cast<float>(low),
                              static_cast<float>(top),
                              static_cast<float>(high),
                              static_cast<float>(bottom)};
            open = true;
          } else {
            joined.Left = std::min(joined.Left, static_cast<float>(low));
            joined.Top = std::min(joined.Top, static_cast<float>(top));
            joined.Right = std::max(joined.Right, static_cast<float>(high));
            joined.Bottom = std::max(joined.Bottom, static_cast<float>(bottom));
          }
          for (int i = 0; i < word->getLength(); ++i) AppendUnit(joined.Text, *word->getChar(i));
          if (word->getSpaceAfter() && !close()) return;
        }
        if (!close()) return;
      }
}

bool TPopplerEngine::TReader::LayOut(int page, std::u16string& text, TPdfPageWords* words,
                                     std::u16string* wordsCut) {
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
  if (words) GatherWords(page, *words, *wordsCut);
  return true;
}

std::u16string TPopplerEngine::PageText(int document, int page, int /*option*/) {
  if (!Valid(document) || page < 1 || page > Doc->getNumPages()) return {};
  // The field walk decides first whether poppler may read the form itself.
  ReadFields();
  if (Stop != TStop::None) return {};
  std::u16string text;
  if (!Main.LayOut(page, text)) ReportStop(page);
  return text;
}

void TPopplerEngine::PagesText(int document, int option, const TPageTextSink& sink) {
  ReadPages(
      document, option,
      [&sink](int number, std::u16string text, TPdfPageWords) {
        return sink(number, std::move(text));
      },
      false);
}

void TPopplerEngine::PagesTextAndWords(int document, int option, const TPageTextWordsSink& sink) {
  ReadPages(document, option, sink, Limits.PageWords);
}

bool TPopplerEngine::HandOver(const TPageTextWordsSink& sink, int page, std::u16string text,
                              TPdfPageWords words, const std::u16string& wordsCut) {
  if (!wordsCut.empty()) AddWarning(wordsCut);
  return sink(page, std::move(text), std::move(words));
}

void TPopplerEngine::ReadPagesOnOneThread(int count, const TPageTextWordsSink& sink, bool words) {
  // A stop before the first page was said where it happened.
  if (Stop != TStop::None) return;
  for (int number = 1; number <= count; ++number) {
    std::u16string text;
    TPdfPageWords pageWords;
    std::u16string wordsCut;
    if (!Main.LayOut(number, text, words ? &pageWords : nullptr, &wordsCut)) {
      ReportStop(number);
      return;
    }
    if (!HandOver(sink, number, std::move(text), std::move(pageWords), wordsCut)) return;
  }
}

// Contiguous ranges of pages, one per worker, each worker with a document
// and text device of its own (poppler's objects are not shared between
// threads). The calling thread lays out the first range with the fields'
// document and hands its pages over as they come, then the other ranges'
// pages in order as their workers finish them.
void TPopplerEngine::ReadPages(int document, int /*option*/, const TPageTextWordsSink& sink,
                               bool words) {
  if (!Valid(document)) return;
  ReadFields();
  const int count = Doc->getNumPages();
  int workers = Limits.TextWorkers > 0 ? Limits.TextWorkers
                                       : static_cast<int>(std::thread::hardware_concurrency());
  workers = std::min(workers, count);
  if (workers <= 1 || Stop != TStop::None) {
    ReadPagesOnOneThread(count, sink, words);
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
        threads.Start([this, &slots, w, first, last, count, words] {
          ReadRange(w, first, last, count, words, slots);
        });
      }
    } catch (const std::system_error&) {
      // No further thread to be had: the workers started leave their
      // pages, and the calling thread reads them all.
      oneThread = true;
    }
    if (!oneThread) {
      for (; next < firsts[1]; ++next) {
        TPageSlot slot;
        if (!Main.LayOut(next, slot.Text, words ? &slot.Words : nullptr, &slot.WordsCut)) break;
        if (!HandOver(sink, next, std::move(slot.Text), std::move(slot.Words), slot.WordsCut)) {
          sinkEnded = true;
          break;
        }
      }
      for (; !sinkEnded && next >= firsts[1] && next <= count; ++next) {
        TPageSlot slot = slots.Take(next);
        if (slot.State == TSlotState::Failed) failure = slot.Failure;
        if (slot.State != TSlotState::Done) break;
        if (!HandOver(sink, next, std::move(slot.Text), std::move(slot.Words), slot.WordsCut))
          sinkEnded = true;
      }
    }
    threads.Finish(oneThread || next <= count);
  }
  PageBaselines.assign(1, NoBaseline);
  if (oneThread) {
    ReadPagesOnOneThread(count, sink, words);
    return;
  }
  if (failure) std::rethrow_exception(failure);
  if (!sinkEnded && Stop != TStop::None && next <= count) ReportStop(next);
}

// A worker: pages first..last with a document of its own on the same file.
void TPopplerEngine::ReadRange(int worker, int first, int last, int count, bool words,
                               TPageSlots& slots) {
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
      if (!reader.LayOut(page, slot.Text, words ? &slot.Words : nullptr, &slot.WordsCut)) break;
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
  for (; page <= last; ++page) {
    TPageSlot stopped;
    stopped.State = TSlotState::Stopped;
    slots.Put(page, std::move(stopped));
  }
}

}  // namespace kv::poppler
