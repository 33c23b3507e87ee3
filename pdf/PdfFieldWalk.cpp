// The form's field tree, walked depth first through poppler's object layer:
// titles, values by field type, and each field's place. Bounded in depth,
// count and size.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

#include <Catalog.h>
#include <PDFDocEncoding.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>

#include "pdf/PdfEnginePoppler.h"
#include "util/TextUtils.h"

namespace kv::poppler {
namespace {

// Field flags of button fields.
constexpr long long FlagPushButton = 1LL << 16;

// Bounds of the field walk. Real forms nest a handful of levels and the
// largest of the corpus has about 1,500 fields. The depth bound also lies
// below the nesting at which poppler's parser silently cuts direct objects
// (250 levels of a dictionary in an array), so such a cut is always reported.
constexpr int MaxFieldDepth = 200;
constexpr size_t MaxFields = 100000;
// A field value is read up to this many bytes (4 MiB) and cut there.
constexpr size_t MaxValueBytes = size_t{4} << 20;
// Titles and values of all fields together, in UTF-16 code units (64 MiB):
// what the parser copies into its lists must stay bounded as well.
constexpr size_t MaxFieldTextUnits = size_t{32} << 20;
// Bound on nested arrays and dictionaries in a signature's text form.
constexpr int MaxUnparseDepth = 32;

bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || (more > 0 && c < 0xC2) ||
        i + static_cast<size_t>(more) >= bytes.size() + (more == 0 ? 1 : 0))
      return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0xC0) != 0x80)
        return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// PDFDocEncoding: Latin-1 apart from a few rows; codes the encoding leaves
// undefined become U+FFFD.
std::u16string FromPdfDoc(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    Unicode u = (c >= 0x18 && c <= 0x1F) || (c >= 0x7F && c <= 0xA0) ? pdfDocEncoding[c] : c;
    text += u == 0 && c != 0 ? u'\uFFFD' : static_cast<char16_t>(u);
  }
  return text;
}

// A PDF text string: UTF-16 with its byte order mark, UTF-8 with its mark,
// else PDFDocEncoding.
std::u16string TextString(std::string_view bytes) {
  auto at = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0xFF && at(1) == 0xFE))) {
    const bool big = at(0) == 0xFE;
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(big ? (at(i) << 8) | at(i + 1) : (at(i + 1) << 8) | at(i));
    return text;
  }
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
    return FromUtf8(bytes.substr(3));
  return FromPdfDoc(bytes);
}

std::string_view Bytes(const GooString* s) {
  return s ? std::string_view(s->c_str(), static_cast<size_t>(s->getLength())) : std::string_view();
}

// A PDF name as text. poppler has already turned its #xx escapes into bytes;
// those are UTF-8 in current writers, PDFDocEncoding in old ones.
std::u16string NameText(std::string_view name) {
  if (IsUtf8(name)) return FromUtf8(name);
  return FromPdfDoc(name);
}

std::string RealText(double value) {
  std::string text = FormatFixed(value, 6);
  // Trailing zeros go, one digit after the point stays.
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

const char HexDigits[] = "0123456789abcdef";

// The PDF syntax of a name, every byte outside the regular characters as #xx.
void AppendName(std::string& out, std::string_view name) {
  out += '/';
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126 || std::strchr("#()<>[]{}/%", ch) != nullptr) {
      out += '#';
      out += HexDigits[c >> 4];
      out += HexDigits[c & 15];
    } else {
      out += ch;
    }
  }
}

// A string in PDF syntax: hexadecimal when it holds control characters or
// mostly bytes outside ASCII, else literal with escapes.
void AppendString(std::string& out, std::string_view bytes) {
  size_t nonAscii = 0;
  bool hex = false;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c > 126)
      ++nonAscii;
    else if (c < 32 && !std::strchr("\n\r\t\b\f", ch))
      hex = true;
  }
  if (hex || 5 * nonAscii > bytes.size()) {
    out += '<';
    for (char ch : bytes) {
      out += HexDigits[static_cast<unsigned char>(ch) >> 4];
      out += HexDigits[static_cast<unsigned char>(ch) & 15];
    }
    out += '>';
    return;
  }
  out += '(';
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '(':
        out += "\\(";
        break;
      case ')':
        out += "\\)";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 32 || c > 126) {
          out += '\\';
          out += static_cast<char>('0' + (c >> 6));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += ch;
        }
    }
  }
  out += ')';
}

// The text form of an object in PDF syntax, dictionary keys sorted, indirect
// objects inside it as references. Stops growing at `limit` bytes.
void Unparse(std::string& out, const Object& object, int depth, size_t limit) {
  if (out.size() > limit) return;
  if (object.isBool()) {
    out += object.getBool() ? "true" : "false";
  } else if (object.isInt()) {
    out += std::to_string(object.getInt());
  } else if (object.isInt64()) {
    out += std::to_string(object.getInt64());
  } else if (object.isReal()) {
    out += RealText(object.getReal());
  } else if (object.isString()) {
    AppendString(out, Bytes(object.getString()));
  } else if (object.isName()) {
    AppendName(out, object.getName());
  } else if (object.isRef()) {
    out += std::to_string(object.getRef().num) + " " + std::to_string(object.getRef().gen) + " R";
  } else if (depth >= MaxUnparseDepth) {
    out += "null";
  } else if (object.isArray()) {
    out += "[ ";
    for (int i = 0; i < object.arrayGetLength() && out.size() <= limit; ++i) {
      Unparse(out, object.arrayGetNF(i), depth + 1, limit);
      out += ' ';
    }
    out += ']';
  } else if (object.isDict()) {
    Dict* dict = object.getDict();
    std::vector<std::pair<std::string_view, int>> keys;
    for (int i = 0; i < dict->getLength(); ++i) keys.emplace_back(dict->getKey(i), i);
    std::sort(keys.begin(), keys.end());
    out += "<< ";
    for (const auto& [key, index] : keys) {
      const Object& value = dict->getValNF(index);
      if (value.isNull() || out.size() > limit) continue;
      AppendName(out, key);
      out += ' ';
      Unparse(out, value, depth + 1, limit);
      out += ' ';
    }
    out += ">>";
  } else {
    out += "null";
  }
}

}  // namespace

int TPopplerEngine::FormFieldCount(int document) {
  if (!Valid(document)) return 0;
  ReadFields();
  return static_cast<int>(Fields.size());
}

std::u16string TPopplerEngine::FormFieldTitle(int document, int position) {
  const TField* field = FieldAt(document, position);
  if (!field) return {};
  // Built from the partial names up the tree, so that no full title is
  // kept per field.
  std::u16string title(field->TitleLength, u'.');
  size_t end = title.size();
  for (const TField* at = field;; at = &Fields[static_cast<size_t>(at->Parent)]) {
    end -= at->Partial.size();
    std::copy(at->Partial.begin(), at->Partial.end(), title.begin() + static_cast<ptrdiff_t>(end));
    if (at->Parent < 0) break;
    --end;  // the "." before it
  }
  return title;
}

std::u16string TPopplerEngine::FormFieldValue(int document, int position) {
  const TField* field = FieldAt(document, position);
  return field ? field->Value : std::u16string();
}

bool TPopplerEngine::FormFieldPlace(int document, int position, TPdfFieldPlace& place) {
  const TField* field = FieldAt(document, position);
  if (!field || !field->HasPlace) return false;
  place = field->Place;
  return true;
}

const TField* TPopplerEngine::FieldAt(int document, int position) {
  if (!Valid(document)) return nullptr;
  ReadFields();
  if (position < 1 || position > static_cast<int>(Fields.size())) return nullptr;
  return &Fields[static_cast<size_t>(position - 1)];
}

void TPopplerEngine::ReadFields() {
  if (FieldsRead) return;
  FieldsRead = true;
  Catalog* catalog = Doc->getCatalog();
  Object* acroForm = catalog && catalog->isOk() ? catalog->getAcroForm() : nullptr;
  if (!acroForm || !acroForm->isDict()) return;
  Object top = acroForm->dictLookup("Fields");
  if (!top.isArray() || top.arrayGetLength() == 0) return;
  bool bounded = true;
  try {
    bounded = WalkFields(std::move(top));
  } catch (const std::exception& e) {
    // The page text is still worth showing when the form cannot be read.
    AddWarning(u"Formularfelder nicht lesbar: " + FromUtf8(e.what()));
  }
  // Laying out a page with widgets makes poppler build its own model of
  // the whole field tree, without any bound and outside the abort
  // callback's reach. A tree that needed a bound here is hidden from it;
  // the widgets still draw their appearances.
  if (!bounded) {
    *acroForm = Object(objNull);
    HideForm = true;
  }
}

// Lists the fields depth first in /Fields and /Kids order, every field
// before its kids. Kids of check boxes and radio buttons are their widgets
// and are left out; every other kid is a field of its own, also a
// widget-only kid. Each /Kids array is read entry by entry as the walk
// reaches it, so the walk holds one frame per level, not the whole tree.
// False when the walk met a bound: it stopped there, or met more /Kids
// entries (repeated ones included) than any real form has.
bool TPopplerEngine::WalkFields(Object top) {
  XRef* xref = Doc->getXRef();
  std::set<Ref> seen;  // a field met twice (a loop in /Kids) is listed once
  std::vector<TFrame> frames;
  frames.push_back(TFrame{std::move(top), 0, -1, 0, TInherited{}});
  size_t textUnits = 0;
  bool tooDeep = false;
  bool damaged = false;
  size_t entries = 0;

  while (!frames.empty()) {
    TFrame& frame = frames.back();
    if (frame.Next >= frame.Kids.arrayGetLength()) {
      frames.pop_back();
      continue;
    }
    if (Cancelled()) {
      AddWarning(u"Das Laden wurde beim Lesen der Formularfelder abgebrochen.");
      return false;
    }
    const Object& entry = frame.Kids.arrayGetNF(frame.Next++);
    ++entries;
    Object node;
    Ref nodeRef = Ref::INVALID();
    if (entry.isRef()) {
      nodeRef = entry.getRef();
      if (!seen.insert(nodeRef).second) continue;
      node = entry.fetch(xref);
    } else {
      node = entry.copy();
    }
    if (!node.isDict()) {
      // A kid that poppler could not read (nested past its parser's
      // limit, or a broken object) is a damage the user should hear of.
      if (node.isError() || node.isNull()) damaged = true;
      continue;
    }

    if (Fields.size() >= MaxFields) {
      AddWarning(u"Das Formular hat mehr als " + Number(static_cast<long long>(MaxFields)) +
                 u" Felder; die weiteren Felder wurden nicht gelesen.");
      return false;
    }

    TInherited inherited = frame.Inherited;
    const int parent = frame.Parent;
    const int depth = frame.Depth;
    Object type = node.dictLookup("FT");
    if (type.isName()) inherited.FieldType = type.getName();
    Object flags = node.dictLookup("Ff");
    if (flags.isInt()) inherited.Flags = flags.getInt();
    if (flags.isInt64()) inherited.Flags = flags.getInt64();
    Object value = node.dictLookup("V");
    if (!value.isNull()) inherited.Value = std::make_shared<const Object>(std::move(value));

    const bool button = inherited.FieldType == "Btn";
    const bool stateButton = button && (inherited.Flags & FlagPushButton) == 0;

    TField field;
    field.Parent = parent;
    Object partial = node.dictLookup("T");
    if (partial.isString()) field.Partial = TextString(Bytes(partial.getString()));
    field.TitleLength = field.Partial.size();
    if (parent >= 0) field.TitleLength += Fields[static_cast<size_t>(parent)].TitleLength + 1;

    const Object* fieldValue = inherited.Value.get();
    if (inherited.FieldType == "Tx" || inherited.FieldType == "Ch") {
      if (fieldValue) field.Value = ValueText(*fieldValue, field, 0);
    } else if (stateButton) {
      field.Value = fieldValue ? ValueText(*fieldValue, field, 0) : std::u16string(u"Off");
    } else if (inherited.FieldType == "Sig") {
      if (fieldValue && fieldValue->isDict()) {
        std::string text;
        Unparse(text, *fieldValue, 0, MaxValueBytes);
        if (text.size() > MaxValueBytes) {
          text.resize(MaxValueBytes);
          WarnCut(field);
        }
        field.Value = FromUtf8(text);
      }
    }

    textUnits += field.TitleLength + field.Value.size();
    if (textUnits > MaxFieldTextUnits) {
      AddWarning(u"Titel und Werte der Formularfelder sind zusammen länger als " +
                 Number(static_cast<long long>(MaxFieldTextUnits >> 20)) +
                 u" Mi Zeichen; die weiteren Felder wurden nicht gelesen.");
      return false;
    }

    Object kids = node.dictLookup("Kids");
    PlaceField(field, node, nodeRef, stateButton && kids.isArray() ? &kids : nullptr);
    const int index = static_cast<int>(Fields.size());
    if (field.HasPlace) PassPlaceUp(field.Parent, field.Place);
    Fields.push_back(std::move(field));

    if (!stateButton && kids.isArray() && kids.arrayGetLength() > 0) {
      if (depth + 1 >= MaxFieldDepth) {
        tooDeep = true;
        continue;
      }
      // `frame` may move with the vector; nothing below uses it.
      frames.push_back(TFrame{std::move(kids), 0, index, depth + 1, std::move(inherited)});
    }
  }
  if (tooDeep)
    AddWarning(u"Das Formular ist tiefer als " + Number(MaxFieldDepth) +
               u" Ebenen verschachtelt; die tieferen Felder wurden nicht gelesen.");
  if (damaged) AddWarning(u"Ein Teil der Formularfelder ist beschädigt und wurde nicht gelesen.");
  return !tooDeep && entries <= MaxFields;
}

void TPopplerEngine::WarnCut(const TField& field) {
  std::u16string title = field.Partial.empty() ? u"ohne Namen" : u"\"" + field.Partial + u"\"";
  AddWarning(u"Der Wert des Feldes " + title + u" ist länger als " +
             Number(static_cast<long long>(MaxValueBytes >> 20)) +
             u" MiB und wurde dort abgeschnitten.");
}

// Reads at most MaxValueBytes of the stream, in pieces, so that a value
// that inflates to gigabytes is never decoded whole.
std::string TPopplerEngine::StreamBytes(Stream* stream, const TField& field) {
  std::string bytes;
  if (!stream) return bytes;
  stream->reset();
  unsigned char buffer[16384];
  for (;;) {
    int n = stream->doGetChars(static_cast<int>(sizeof buffer), buffer);
    if (n <= 0) break;
    size_t room = MaxValueBytes - bytes.size();
    if (static_cast<size_t>(n) > room) {
      bytes.append(reinterpret_cast<const char*>(buffer), room);
      WarnCut(field);
      break;
    }
    bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
  stream->close();
  return bytes;
}

std::string_view TPopplerEngine::Limited(std::string_view bytes, const TField& field) {
  if (bytes.size() <= MaxValueBytes) return bytes;
  WarnCut(field);
  return bytes.substr(0, MaxValueBytes);
}

// The value entry of a field as text, decided by its type: strings and
// names as they read, arrays (several chosen options) joined by CR.
std::u16string TPopplerEngine::ValueText(const Object& value, const TField& field, int depth) {
  if (value.isString()) return TextString(Limited(Bytes(value.getString()), field));
  if (value.isName()) return NameText(value.getName());
  if (value.isStream()) {
    // Long text values may be given as a stream of text-string bytes.
    return TextString(StreamBytes(value.getStream(), field));
  }
  if (value.isArray() && depth == 0) {
    std::u16string joined;
    for (int i = 0; i < value.arrayGetLength(); ++i) {
      if (i > 0) joined += u'\r';
      joined += ValueText(value.arrayGet(i), field, depth + 1);
      if (joined.size() > MaxValueBytes) {
        joined.resize(MaxValueBytes);
        WarnCut(field);
        break;
      }
    }
    return joined;
  }
  if (value.isInt() || value.isInt64() || value.isReal() || value.isBool()) {
    std::string text;
    Unparse(text, value, 0, MaxValueBytes);
    return FromUtf8(text);
  }
  return {};
}

bool TPopplerEngine::ReadRect(const Object& node, TPdfFieldPlace& place) {
  Object subtype = node.dictLookup("Subtype");
  if (!subtype.isNull() && !subtype.isName("Widget")) return false;
  Object rect = node.dictLookup("Rect");
  if (!rect.isArray() || rect.arrayGetLength() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    Object n = rect.arrayGet(i);
    if (!n.isNum() || !std::isfinite(n.getNum())) return false;
    v[i] = n.getNum();
  }
  place.Left = std::min(v[0], v[2]);
  place.Right = std::max(v[0], v[2]);
  place.Bottom = std::min(v[1], v[3]);
  place.Top = std::max(v[1], v[3]);
  return true;
}

// The page of a widget: its /P entry, else the page whose /Annots lists it.
int TPopplerEngine::PageOf(const Object& widget, Ref widgetRef) {
  Catalog* catalog = Doc->getCatalog();
  const Object& pageEntry = widget.dictLookupNF("P");
  if (pageEntry.isRef()) {
    // poppler's findPage looks through every page, once per widget: with a
    // page per field that made the walk quadratic.
    if (!PageNumbers) {
      PageNumbers = std::make_unique<std::map<Ref, int>>();
      for (int number = 1; number <= Doc->getNumPages(); ++number)
        if (const Ref* ref = catalog->getPageRef(number)) PageNumbers->emplace(*ref, number);
    }
    auto found = PageNumbers->find(pageEntry.getRef());
    if (found != PageNumbers->end()) return found->second;
  }
  if (widgetRef == Ref::INVALID()) return 0;
  if (!AnnotPages) {
    AnnotPages = std::make_unique<std::map<Ref, int>>();
    for (int number = 1; number <= Doc->getNumPages(); ++number) {
      Page* page = catalog->getPage(number);
      if (!page) continue;
      Object annots = page->getAnnotsObject();
      if (!annots.isArray()) continue;
      for (int i = 0; i < annots.arrayGetLength(); ++i) {
        const Object& annot = annots.arrayGetNF(i);
        if (annot.isRef()) AnnotPages->emplace(annot.getRef(), number);
      }
    }
  }
  auto found = AnnotPages->find(widgetRef);
  return found == AnnotPages->end() ? 0 : found->second;
}

bool TPopplerEngine::PlaceWidget(const Object& widget, Ref widgetRef, TPdfFieldPlace& place) {
  TPdfFieldPlace candidate;
  if (!ReadRect(widget, candidate)) return false;
  candidate.Page = PageOf(widget, widgetRef);
  if (candidate.Page == 0) return false;
  place = candidate;
  return true;
}

// The field's own widget, or for a check box or radio group the first of
// its widget kids (they are not listed as fields).
void TPopplerEngine::PlaceField(TField& field, const Object& node, Ref nodeRef,
                                const Object* widgetKids) {
  field.HasPlace = PlaceWidget(node, nodeRef, field.Place);
  if (field.HasPlace || !widgetKids) return;
  XRef* xref = Doc->getXRef();
  const int count = std::min(widgetKids->arrayGetLength(), 64);
  for (int i = 0; i < count && !field.HasPlace; ++i) {
    const Object& entry = widgetKids->arrayGetNF(i);
    Object kid = entry.fetch(xref);
    if (kid.isDict())
      field.HasPlace =
          PlaceWidget(kid, entry.isRef() ? entry.getRef() : Ref::INVALID(), field.Place);
  }
}

// A field without a widget of its own takes the first one below it.
void TPopplerEngine::PassPlaceUp(int parent, const TPdfFieldPlace& place) {
  while (parent >= 0 && !Fields[static_cast<size_t>(parent)].HasPlace) {
    TField& up = Fields[static_cast<size_t>(parent)];
    up.Place = place;
    up.HasPlace = true;
    parent = up.Parent;
  }
}

}  // namespace kv::poppler
