// Reads one PDF made from the fuzzer's bytes as the tool does: open, every
// form field with its title, value and place, then the page text of the
// first pages, with a short time budget and a small memory bound.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pdf/IPdfEngine.h"
#include "util/CodePage.h"

namespace {

// The document lives in a memory file that poppler opens by path.
int MemoryFile() {
  static const int fd = ::memfd_create("fuzz.pdf", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = MemoryFile();
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::u16string path = kv::Utf8ToUtf16("/proc/self/fd/" + std::to_string(fd));

  // poppler itself is fuzzed, in this process: a reader process could not
  // open the memory file by its /proc/self path.
  std::unique_ptr<kv::IPdfEngine> engine = kv::CreateInProcessPdfEngine();
  kv::TPdfReadLimits limits;
  limits.TimeLimitSeconds = 2;
  limits.MemoryLimitBytes = 256LL << 20;
  engine->SetReadLimits(limits);
  const int document = engine->OpenDocument(path, u"");
  if (document == 0) return 0;
  size_t seen = 0;
  const int fields = engine->FormFieldCount(document);
  for (int position = 1; position <= fields + 1; ++position) {
    seen += engine->FormFieldTitle(document, position).size();
    seen += engine->FormFieldValue(document, position).size();
    kv::TPdfFieldPlace place;
    if (engine->FormFieldPlace(document, position, place)) seen += static_cast<size_t>(place.Page);
  }
  const int pages = engine->PageCount(document);
  for (int number = 1; number <= pages && number <= 4 && !engine->TextStopped(); ++number) {
    if (int page = engine->FindPage(document, number))
      seen += engine->PageText(document, page, kv::PageTextLayout).size();
  }
  seen += engine->LastError().size();
  return seen == static_cast<size_t>(-1) ? 1 : 0;
}
