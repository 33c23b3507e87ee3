// Embedded files through poppler's object layer. poppler's own name tree
// sorts its entries and saves a stream whole; here the tree is walked in its
// order and each stream decoded in pieces, so that a small file that inflates
// to gigabytes costs no more than the bound.

#include "pdf/PdfEmbeddedFiles.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Object.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <UTF.h>
#include <XRef.h>
#include <goo/GooString.h>

#include "util/CodePage.h"
#include "util/EDocumentFiles.h"

namespace kv {
namespace {

// Real name trees are one or two levels deep; the bounds only stop loops
// and hostile trees. Past MaxTreeNodes nodes and MaxFiles files only the
// files with a standard e-document name are still taken, up to the scan's
// own bounds.
constexpr int MaxTreeDepth = 32;
constexpr size_t MaxTreeNodes = 10000;
constexpr size_t MaxFiles = 1000;
constexpr size_t MaxScannedNodes = 100000;
constexpr size_t MaxScannedEntries = 100000;

std::u16string TextOf(const GooString* text) {
  if (!text) return {};
  Unicode* ucs4 = nullptr;
  const int length = TextStringToUCS4(text->toStr(), &ucs4);
  std::u16string out;
  for (int i = 0; i < length; ++i) {
    const Unicode u = ucs4[i];
    if (u >= 0x10000 && u <= 0x10FFFF) {
      out += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(u > 0xFFFF ? 0xFFFD : u);
    }
  }
  gfree(ucs4);
  return out;
}

std::u16string Number(size_t value) {
  return Utf8ToUtf16(std::to_string(value));
}

bool EndsWithXml(const std::u16string& name) {
  if (name.size() < 4) return false;
  std::u16string end = name.substr(name.size() - 4);
  for (char16_t& c : end)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return end == u".xml";
}

// First the file specifications are gathered in the tree's order, without
// decoding anything; then the streams are decoded, those with a standard
// name first, so that no other attachment uses up the bounds before them.
class TReader {
 public:
  TReader(PDFDoc& doc, std::vector<std::u16string>& warnings)
      : XRefs(doc.getXRef()), Warnings(warnings) {}

  std::vector<TPdfEmbeddedFile> Read() {
    Object catalog = XRefs->getCatalog();
    if (!catalog.isDict()) return {};
    Object names = catalog.dictLookup("Names");
    if (names.isDict()) {
      const Object& tree = names.dictLookupNF("EmbeddedFiles");
      WalkTree(tree, 0);
    }
    Object associated = catalog.dictLookup("AF");
    if (associated.isArray()) {
      for (int i = 0; i < associated.arrayGetLength() && !ScanStopped; ++i)
        Gather(associated.arrayGetNF(i), nullptr, false);
    }
    if (TreeCut)
      Warnings.push_back(
          u"Der Namensbaum der eingebetteten Dateien ist zu tief oder zu gro\u00DF; "
          u"ein Teil wurde nicht gelesen.");
    if (FilesCut)
      Warnings.push_back(u"Das PDF hat mehr als " + Number(MaxFiles) +
                         u" eingebettete Dateien; die weiteren wurden nicht gelesen.");

    std::vector<size_t> order;
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < Candidates.size(); ++i)
        if (Candidates[i].Standard == (pass == 0)) order.push_back(i);
    std::vector<std::pair<size_t, TPdfEmbeddedFile>> read;
    for (size_t index : order) {
      TCandidate& candidate = Candidates[index];
      TPdfEmbeddedFile file;
      file.Name = std::move(candidate.Name);
      Object stream = candidate.Stream.fetch(XRefs);
      if (!stream.isStream() || !ReadStream(stream.getStream(), file)) {
        if (Stopped) break;
        continue;
      }
      read.emplace_back(index, std::move(file));
    }
    // Handed over in the tree's order.
    std::sort(read.begin(), read.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TPdfEmbeddedFile> files;
    files.reserve(read.size());
    for (auto& [index, file] : read) files.push_back(std::move(file));
    return files;
  }

 private:
  struct TCandidate {
    std::u16string Name;
    Object Stream;  // the stream's entry, a reference as a rule
    bool Standard = false;
  };

  // An entry that may be a reference: fetched, and false when the object
  // was met before (a loop).
  bool Fetch(const Object& entry, Object& out) {
    if (entry.isRef()) {
      if (!Seen.insert(entry.getRef()).second) return false;
      out = entry.fetch(XRefs);
    } else {
      out = entry.copy();
    }
    return true;
  }

  void WalkTree(const Object& entry, int depth) {
    Object node;
    if (ScanStopped || !Fetch(entry, node) || !node.isDict()) return;
    if (depth >= MaxTreeDepth || ++Nodes > MaxScannedNodes) {
      TreeCut = true;
      return;
    }
    const bool late = Nodes > MaxTreeNodes;
    if (late) TreeCut = true;
    Object names = node.dictLookup("Names");
    if (names.isArray()) {
      for (int i = 0; i + 1 < names.arrayGetLength() && !ScanStopped; i += 2) {
        Object key = names.arrayGet(i);
        Gather(names.arrayGetNF(i + 1), key.isString() ? key.getString() : nullptr, late);
      }
    }
    Object kids = node.dictLookup("Kids");
    if (kids.isArray()) {
      for (int i = 0; i < kids.arrayGetLength() && !ScanStopped; ++i)
        WalkTree(kids.arrayGetNF(i), depth + 1);
    }
  }

  // Notes a file specification's name and stream; past the bounds only one
  // with a standard name.
  void Gather(const Object& entry, const GooString* key, bool standardOnly) {
    if (++Entries > MaxScannedEntries) {
      ScanStopped = true;
      TreeCut = true;
      return;
    }
    Object spec;
    if (!Fetch(entry, spec) || !spec.isDict()) return;
    Object embedded = spec.dictLookup("EF");
    if (!embedded.isDict()) return;
    Object streamEntry = embedded.dictLookupNF("UF").copy();
    if (streamEntry.isNull()) streamEntry = embedded.dictLookupNF("F").copy();
    TCandidate candidate;
    Object name = spec.dictLookup("UF");
    if (!name.isString()) name = spec.dictLookup("F");
    if (name.isString()) candidate.Name = TextOf(name.getString());
    if (candidate.Name.empty()) candidate.Name = TextOf(key);
    candidate.Standard = IsStandardEDocumentName(Utf16ToUtf8(candidate.Name));
    if (!candidate.Standard) {
      if (standardOnly) return;
      if (Others >= MaxFiles) {
        FilesCut = true;
        return;
      }
    }
    // The same stream twice is read once.
    if (streamEntry.isRef() && !Seen.insert(streamEntry.getRef()).second) return;
    if (!streamEntry.isRef() && !streamEntry.isStream()) return;
    if (!candidate.Standard) ++Others;
    candidate.Stream = std::move(streamEntry);
    Candidates.push_back(std::move(candidate));
  }

  // Decodes the stream in pieces up to the bounds; false when it was left
  // out. A file that neither is named .xml nor starts like XML is left out
  // after its first piece, without a word: it holds no e-document, and only
  // the others count against the total.
  bool ReadStream(Stream* stream, TPdfEmbeddedFile& file) {
    if (!stream) return false;
    stream->reset();
    unsigned char buffer[16384];
    const bool xmlByName = EndsWithXml(file.Name);
    bool tooLarge = false, overTotal = false, checked = xmlByName;
    for (;;) {
      const int n = stream->doGetChars(static_cast<int>(sizeof buffer), buffer);
      if (n <= 0) break;
      if (file.Bytes.size() + static_cast<size_t>(n) > MaxEmbeddedFileBytes) {
        tooLarge = true;
        break;
      }
      file.Bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      // Judged on its first KiB (blanks may come before the "<").
      if (!checked && file.Bytes.size() >= 1024) {
        if (!StartsLikeXml(file.Bytes)) break;
        checked = true;
      }
      if (checked && Total + file.Bytes.size() > MaxEmbeddedTotalBytes) {
        overTotal = true;
        break;
      }
    }
    stream->close();
    if (!checked && !StartsLikeXml(file.Bytes)) return false;
    if (!tooLarge && Total + file.Bytes.size() > MaxEmbeddedTotalBytes) overTotal = true;
    const std::u16string named = u"Die eingebettete Datei \"" + file.Name + u"\"";
    if (tooLarge) {
      Warnings.push_back(named + u" ist entpackt gr\u00F6\u00DFer als " +
                         Number(MaxEmbeddedFileBytes >> 20) + u" MiB und wurde nicht gelesen.");
      return false;
    }
    if (overTotal) {
      Stopped = true;
      Warnings.push_back(u"Die eingebetteten Dateien sind zusammen gr\u00F6\u00DFer als " +
                         Number(MaxEmbeddedTotalBytes >> 20) + u" MiB; die Datei \"" + file.Name +
                         u"\" und die weiteren wurden nicht gelesen.");
      return false;
    }
    Total += file.Bytes.size();
    return true;
  }

  XRef* XRefs;
  std::vector<std::u16string>& Warnings;
  std::vector<TCandidate> Candidates;
  std::set<Ref> Seen;
  size_t Nodes = 0;
  size_t Entries = 0;
  size_t Others = 0;
  size_t Total = 0;
  bool TreeCut = false;
  bool FilesCut = false;
  bool ScanStopped = false;
  bool Stopped = false;
};

}  // namespace

std::vector<TPdfEmbeddedFile> ReadEmbeddedFiles(PDFDoc& doc,
                                                std::vector<std::u16string>& warnings) {
  return TReader(doc, warnings).Read();
}

}  // namespace kv
