// Refusing fonts whose CMap names poppler would turn into paths outside its
// data folder. A refused font's object becomes the number 0: poppler's font
// dictionary then holds no font under its name and draws nothing with it,
// and nothing else of the font is read.

#include "pdf/PdfFontNames.h"

#include <set>

#include <Catalog.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>

#include "util/CodePage.h"

namespace kv::poppler {
namespace {

// Real documents nest forms a few levels and reach a few thousand objects
// through their resources.
constexpr int MaxDepth = 32;
constexpr size_t MaxObjects = 250000;
// Embedded CMaps that use one another by /UseCMap; poppler follows such a
// chain without end when it loops.
constexpr int MaxCMapChain = 8;
// How much of an embedded CMap's content is looked through for `usecmap`,
// for one stream and for the document. poppler's tokenizer ends a name at
// '/', so past these bounds a name can at most say ".." (the folder
// itself), never climb further.
constexpr size_t MaxScanBytes = size_t{1} << 20;
constexpr size_t MaxScanTotal = size_t{32} << 20;
constexpr size_t MaxWarnings = 20;

enum class TFault { None, Name, Collection, Chain };

// Characters that end a token for poppler's PostScript tokenizer.
bool IsSpace(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool IsDelimiter(char c) {
  switch (c) {
    case '%':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
      return true;
    default:
      return false;
  }
}

// Whether CMap content names a CMap by an unsafe name before `usecmap`,
// split into tokens as poppler does.
bool UsesUnsafeCMap(std::string_view text) {
  std::string_view previous;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
      continue;
    }
    const size_t start = i++;
    if (c == '(') {
      for (int level = 1; i < text.size() && level > 0; ++i) {
        if (text[i] == '\\')
          ++i;
        else if (text[i] == '(')
          ++level;
        else if (text[i] == ')')
          --level;
      }
    } else if (c == '<') {
      while (i < text.size() && text[i] != '>') ++i;
      if (i < text.size()) ++i;
    } else if (c != '[' && c != ']') {
      while (i < text.size() && !IsSpace(text[i]) && !IsDelimiter(text[i])) ++i;
    }
    const std::string_view token = text.substr(start, std::min(i, text.size()) - start);
    if (token == "usecmap" && previous.size() > 0 && previous[0] == '/' &&
        !IsPlainName(previous.substr(1)))
      return true;
    previous = token;
  }
  return false;
}

// A font's name for a warning: printable ASCII, cut after 64 bytes.
std::u16string ShownName(std::string_view name) {
  std::u16string shown;
  for (char c : name.substr(0, 64)) shown += c > ' ' && c < 127 ? char16_t(c) : u'?';
  if (name.size() > 64) shown += u'…';
  return shown;
}

class TFontWalk {
 public:
  TFontWalk(PDFDoc& doc, std::vector<std::u16string>* warnings)
      : Doc(doc), Xref(doc.getXRef()), Warnings(warnings) {}

  void Run() {
    Catalog* catalog = Doc.getCatalog();
    if (!catalog || !catalog->isOk() || !Xref) return;
    if (Object* form = catalog->getAcroForm(); form && form->isDict())
      Resources(form->getDict()->lookupNF("DR"), TOwner{}, 0, 0);
    for (int number = 1; number <= Doc.getNumPages() && Budget(); ++number) {
      Page* page = catalog->getPage(number);
      if (!page) continue;
      // The page's own resources object, which poppler lays the page out with.
      Resources(*page->getResourceDictObject(), TOwner{}, number, 0);
      Object annots = page->getAnnotsObject();
      if (!annots.isArray()) continue;
      for (int i = 0; i < annots.arrayGetLength() && Budget(); ++i) {
        Object annot = Fetch(annots.arrayGetNF(i));
        if (!annot.isDict()) continue;
        Object appearances = annot.dictLookup("AP");
        if (!appearances.isDict()) continue;
        for (const char* kind : {"N", "R", "D"})
          Appearance(appearances.getDict()->lookupNF(kind), number, 1, true);
      }
    }
    if (Warnings && Unwarned > 0)
      Warnings->push_back(
          u"Weitere " + Utf8ToUtf16(std::to_string(Unwarned)) +
          u" Schriften werden nicht gelesen: ihre Kodierungsnamen sind unzulässig.");
  }

 private:
  // The indirect object that a direct one is part of: changed, it is stored
  // back into the cross-reference table, since poppler reads it anew each
  // time. None for the objects that poppler keeps (a page's resources, the
  // form dictionary): those are changed where they are.
  struct TOwner {
    const Object* Value = nullptr;
    Ref Number = Ref::INVALID();
  };

  bool Budget() { return Objects < MaxObjects; }

  // The object an entry names, each indirect object only once; null when
  // seen before or past the bound.
  Object Fetch(const Object& entry) {
    if (!Budget()) return Object(objNull);
    ++Objects;
    if (!entry.isRef()) return entry.copy();
    if (!Seen.insert(entry.getRef()).second) return Object(objNull);
    return entry.fetch(Xref);
  }

  void Resources(const Object& entry, const TOwner& owner, int page, int depth) {
    if (depth > MaxDepth) return;
    Object resources = Fetch(entry);
    if (!resources.isDict()) return;
    TOwner own = entry.isRef() ? TOwner{&resources, entry.getRef()} : owner;
    // A kept dictionary that several pages inherit is looked at once.
    if (own.Number == Ref::INVALID() && !Kept.insert(resources.getDict()).second) return;
    Dict* dict = resources.getDict();
    Fonts(dict->lookupNF("Font"), own, page, depth);
    for (const char* kind : {"XObject", "Pattern", "ExtGState"}) {
      Object named = Fetch(dict->lookupNF(kind));
      if (!named.isDict()) continue;
      for (int i = 0; i < named.dictGetLength() && Budget(); ++i) {
        const Object& value = named.dictGetValNF(i);
        if (kind[0] != 'E') {
          Form(value, page, depth + 1);
          continue;
        }
        // A soft mask's group is a form drawn with its own resources.
        Object state = Fetch(value);
        Object mask = state.isDict() ? state.dictLookup("SMask") : Object(objNull);
        if (mask.isDict()) Form(mask.getDict()->lookupNF("G"), page, depth + 1);
      }
    }
  }

  // A form XObject, a tiling pattern or a soft mask's group: a stream,
  // always indirect, with resources of its own.
  void Form(const Object& entry, int page, int depth) {
    if (!entry.isRef()) return;
    Object form = Fetch(entry);
    FormResources(form, entry.getRef(), page, depth);
  }

  void FormResources(const Object& form, Ref number, int page, int depth) {
    if (form.isStream())
      Resources(form.streamGetDict()->lookupNF("Resources"), TOwner{&form, number}, page, depth);
  }

  // An appearance: a form, or a dictionary of them by state.
  void Appearance(const Object& entry, int page, int depth, bool states) {
    Object target = Fetch(entry);
    if (target.isStream() && entry.isRef()) {
      FormResources(target, entry.getRef(), page, depth);
    } else if (states && target.isDict()) {
      for (int i = 0; i < target.dictGetLength() && Budget(); ++i)
        Appearance(target.dictGetValNF(i), page, depth, false);
    }
  }

  void Fonts(const Object& entry, const TOwner& owner, int page, int depth) {
    Object fonts = Fetch(entry);
    if (!fonts.isDict()) return;
    const TOwner own = entry.isRef() ? TOwner{&fonts, entry.getRef()} : owner;
    Dict* dict = fonts.getDict();
    bool changed = false;
    for (int i = 0; i < dict->getLength() && Budget(); ++i) {
      const Object& value = dict->getValNF(i);
      const bool indirect = value.isRef();
      const Ref ref = indirect ? value.getRef() : Ref::INVALID();
      Object font = Fetch(value);
      if (!font.isDict()) continue;
      const TFault fault = Check(font);
      if (fault != TFault::None) {
        Warn(font, dict->getKey(i), page, fault);
        const Object refused(0);
        if (indirect) {
          Xref->setModifiedObject(&refused, ref);
        } else {
          const std::string key = dict->getKey(i);
          dict->set(key.c_str(), refused.copy());
          changed = true;
        }
        continue;
      }
      if (font.dictLookup("Subtype").isName("Type3"))
        Resources(font.getDict()->lookupNF("Resources"), indirect ? TOwner{&font, ref} : own, page,
                  depth + 1);
    }
    if (changed && own.Number != Ref::INVALID()) Xref->setModifiedObject(own.Value, own.Number);
  }

  TFault Check(const Object& font) {
    const Object& encodingEntry = font.getDict()->lookupNF("Encoding");
    Object encoding = encodingEntry.fetch(Xref);
    if (encoding.isName() && !IsPlainName(encoding.getName())) return TFault::Name;
    if (font.dictLookup("Subtype").isName("Type0")) {
      Object descendants = font.dictLookup("DescendantFonts");
      Object cidFont = descendants.isArray() && descendants.arrayGetLength() > 0
                           ? descendants.arrayGet(0)
                           : Object(objNull);
      Object info = cidFont.isDict() ? cidFont.dictLookup("CIDSystemInfo") : Object(objNull);
      for (const char* key : {"Registry", "Ordering"}) {
        Object part = info.isDict() ? info.dictLookup(key) : Object(objNull);
        if (part.isString() && !IsPlainName(part.getString()->toStr())) return TFault::Collection;
      }
    }
    if (encoding.isStream()) {
      std::set<Ref> chain;
      if (encodingEntry.isRef()) chain.insert(encodingEntry.getRef());
      if (const TFault fault = CMapChain(encoding, chain, 0); fault != TFault::None) return fault;
    }
    Object toUnicode = font.dictLookup("ToUnicode");
    if (toUnicode.isStream() && UnsafeContent(toUnicode)) return TFault::Name;
    return TFault::None;
  }

  // An embedded CMap and those it uses.
  TFault CMapChain(const Object& cMap, std::set<Ref>& chain, int level) {
    if (level >= MaxCMapChain) return TFault::Chain;
    if (UnsafeContent(cMap)) return TFault::Name;
    const Object& useEntry = cMap.streamGetDict()->lookupNF("UseCMap");
    if (useEntry.isRef() && !chain.insert(useEntry.getRef()).second) return TFault::Chain;
    Object used = useEntry.fetch(Xref);
    if (used.isName()) return IsPlainName(used.getName()) ? TFault::None : TFault::Name;
    if (used.isStream()) return CMapChain(used, chain, level + 1);
    return TFault::None;
  }

  bool UnsafeContent(const Object& stream) {
    if (Scanned >= MaxScanTotal) return false;
    Stream* str = stream.getStream();
    if (!str) return false;
    str->reset();
    std::string text;
    const size_t bound = std::min(MaxScanBytes, MaxScanTotal - Scanned);
    unsigned char buffer[4096];
    while (text.size() < bound) {
      const int n =
          str->doGetChars(static_cast<int>(std::min(sizeof buffer, bound - text.size())), buffer);
      if (n <= 0) break;
      text.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    str->close();
    Scanned += text.size();
    return UsesUnsafeCMap(text);
  }

  void Warn(const Object& font, const char* key, int page, TFault fault) {
    if (!Warnings) return;
    if (Warned == MaxWarnings) {
      ++Unwarned;
      return;
    }
    ++Warned;
    Object baseFont = font.dictLookup("BaseFont");
    std::u16string text =
        u"Schrift " + ShownName(baseFont.isName() ? baseFont.getName() : key) +
        (page > 0 ? u" auf Seite " + Utf8ToUtf16(std::to_string(page)) : u" des Formulars") +
        u" wird nicht gelesen: ";
    switch (fault) {
      case TFault::Collection:
        text += u"der Name ihrer Zeichensammlung ist unzulässig.";
        break;
      case TFault::Chain:
        text += u"ihre Kodierung verweist im Kreis oder zu tief.";
        break;
      default:
        text += u"ihr Kodierungsname ist unzulässig.";
    }
    Warnings->push_back(std::move(text));
  }

  PDFDoc& Doc;
  XRef* Xref;
  std::vector<std::u16string>* Warnings;
  std::set<Ref> Seen;
  std::set<const Dict*> Kept;
  size_t Objects = 0;
  size_t Scanned = 0;
  size_t Warned = 0;
  size_t Unwarned = 0;
};

}  // namespace

bool IsPlainName(std::string_view name) {
  return !name.empty() && name.size() <= 127 &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

void RefuseUnsafeFonts(PDFDoc& doc, std::vector<std::u16string>* warnings) {
  TFontWalk(doc, warnings).Run();
}

}  // namespace kv::poppler
