// Embedded files through poppler's object layer. poppler's own name tree
// sorts its entries and saves a stream whole; here the tree is walked in its
// order and each stream decoded in pieces, so that a small file that inflates
// to gigabytes costs no more than the bound.

#include "parser/PdfEmbeddedFiles.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <Object.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <UTF.h>
#include <XRef.h>
#include <goo/GooString.h>

#include "util/CodePage.h"

namespace kv {
namespace {

// Real name trees are one or two levels deep; the bounds only stop loops
// and hostile trees.
constexpr int MaxTreeDepth = 32;
constexpr size_t MaxTreeNodes = 10000;
constexpr size_t MaxFiles = 1000;

// Converts a PDF text string through poppler's UCS-4 form into UTF-16; null gives an empty text. A
// code point above U+FFFF becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800
// + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. Anything past U+10FFFF becomes U+FFFD.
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
  // The UCS-4 buffer comes from poppler's allocator and is released with its gfree.
  gfree(ucs4);
  return out;
}

std::u16string Number(size_t value) {
  return Utf8ToUtf16(std::to_string(value));
}

class TReader {
 public:
  TReader(PDFDoc& doc, std::vector<std::u16string>& warnings)
      : XRefs(doc.getXRef()), Warnings(warnings) {}

  // Walks the /EmbeddedFiles name tree, then the catalog's /AF array. Both share Seen, so a file
  // specification reached by reference from both places is read only once. Files come back in the
  // order they were met.
  std::vector<TPdfEmbeddedFile> Read() {
    Object catalog = XRefs->getCatalog();
    if (!catalog.isDict()) return {};
    Object names = catalog.dictLookup("Names");
    if (names.isDict()) {
      // Taken without fetching, so that Fetch can record the tree root's reference in Seen.
      const Object& tree = names.dictLookupNF("EmbeddedFiles");
      WalkTree(tree, 0);
    }
    Object associated = catalog.dictLookup("AF");
    if (associated.isArray()) {
      for (int i = 0; i < associated.arrayGetLength() && !Stopped; ++i)
        AddFile(associated.arrayGetNF(i), nullptr);
    }
    // Only one warning is added for a cut tree, however many nodes were skipped.
    if (TreeCut)
      Warnings.push_back(
          u"Der Namensbaum der eingebetteten Dateien ist zu tief oder zu gro\u00DF; "
          u"ein Teil wurde nicht gelesen.");
    return std::move(Files);
  }

 private:
  // An entry that may be a reference: fetched, and false when the object
  // was met before (a loop).
  bool Fetch(const Object& entry, Object& out) {
    // Only indirect objects can form a loop, so only their references are recorded. A direct entry
    // is copied and never counts as seen.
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
    if (Stopped || !Fetch(entry, node) || !node.isDict()) return;
    // The depth test and the node count apply only to nodes that are dictionaries. The count
    // covers the whole walk, so the 10,001st node and every node after it are skipped.
    if (depth >= MaxTreeDepth || ++Nodes > MaxTreeNodes) {
      TreeCut = true;
      return;
    }
    Object names = node.dictLookup("Names");
    if (names.isArray()) {
      // Entries come in key-value pairs. A trailing key without a value is dropped by the i + 1
      // bound.
      for (int i = 0; i + 1 < names.arrayGetLength() && !Stopped; i += 2) {
        Object key = names.arrayGet(i);
        AddFile(names.arrayGetNF(i + 1), key.isString() ? key.getString() : nullptr);
      }
    }
    Object kids = node.dictLookup("Kids");
    if (kids.isArray()) {
      for (int i = 0; i < kids.arrayGetLength() && !Stopped; ++i)
        WalkTree(kids.arrayGetNF(i), depth + 1);
    }
  }

  void AddFile(const Object& entry, const GooString* key) {
    Object spec;
    if (!Fetch(entry, spec) || !spec.isDict()) return;
    // Once the bound is reached, Stopped ends every loop, so this warning is added only once.
    if (Files.size() >= MaxFiles) {
      Stopped = true;
      Warnings.push_back(u"Das PDF hat mehr als " + Number(MaxFiles) +
                         u" eingebettete Dateien; die weiteren wurden nicht gelesen.");
      return;
    }
    Object embedded = spec.dictLookup("EF");
    if (!embedded.isDict()) return;
    // The /UF stream is preferred over /F. It is copied because the lookup only gives a reference
    // into the dictionary.
    Object streamEntry = embedded.dictLookupNF("UF").copy();
    if (streamEntry.isNull()) streamEntry = embedded.dictLookupNF("F").copy();
    Object stream;
    if (!Fetch(streamEntry, stream) || !stream.isStream()) return;

    TPdfEmbeddedFile file;
    Object name = spec.dictLookup("UF");
    if (!name.isString()) name = spec.dictLookup("F");
    if (name.isString()) file.Name = TextOf(name.getString());
    // The name-tree key is the fallback name. /AF entries have no key, so they may stay unnamed.
    if (file.Name.empty()) file.Name = TextOf(key);
    if (!ReadStream(stream.getStream(), file)) return;
    Files.push_back(std::move(file));
  }

  // Decodes the stream in pieces up to the bounds; false when it was left out.
  bool ReadStream(Stream* stream, TPdfEmbeddedFile& file) {
    if (!stream) return false;
    stream->reset();
    unsigned char buffer[16384];
    bool tooLarge = false;
    for (;;) {
      const int n = stream->doGetChars(static_cast<int>(sizeof buffer), buffer);
      if (n <= 0) break;
      // The test runs before appending, so Bytes never grows past MaxEmbeddedFileBytes. A file
      // exactly at the bound is kept. A file that is too large is skipped without stopping the
      // walk.
      if (file.Bytes.size() + static_cast<size_t>(n) > MaxEmbeddedFileBytes) {
        tooLarge = true;
        break;
      }
      file.Bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    stream->close();
    const std::u16string named = u"Die eingebettete Datei \"" + file.Name + u"\"";
    if (tooLarge) {
      Warnings.push_back(named + u" ist entpackt gr\u00F6\u00DFer als " +
                         Number(MaxEmbeddedFileBytes >> 20) + u" MiB und wurde nicht gelesen.");
      return false;
    }
    // The running total keeps the files already accepted. It drops this file and sets Stopped, so
    // no later file is decoded.
    if (Total + file.Bytes.size() > MaxEmbeddedTotalBytes) {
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
  std::vector<TPdfEmbeddedFile> Files;
  std::set<Ref> Seen;
  size_t Nodes = 0;
  size_t Total = 0;
  bool TreeCut = false;
  bool Stopped = false;
};

}  // namespace

std::vector<TPdfEmbeddedFile> ReadEmbeddedFiles(PDFDoc& doc,
                                                std::vector<std::u16string>& warnings) {
  // Each call uses a new reader, so Seen, the counters and the bounds all start from zero.
  return TReader(doc, warnings).Read();
}

}  // namespace kv
