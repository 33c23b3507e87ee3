#pragma once
// The XML layer under the e-document reader: bytes decoded to UTF-8 from the
// encoding they declare, parsed by pugixml without expanding any entity, and
// checked for what XML forbids but pugixml lets through (a second root,
// doubled attributes, prefixes never declared, references to unknown
// entities or forbidden characters, invalid UTF-8). Internal to kv_edoc.

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace kv {

enum class TXmlFailure { None, Dtd, Malformed, Encoding };

// Elements of one local name that count only in one namespace; met in any
// other they are foreign.
struct TXmlWatched {
  std::string_view Local, Namespace;
};

class TXmlDocument {
 public:
  // Decodes and parses the bytes; `inPlace`, when given, holds the same bytes
  // followed by a NUL (as a std::string's data) and is parsed where it is
  // (it must outlive this object). Error says why
  // (UTF-8) for anything but None.
  TXmlFailure Load(std::string_view bytes, char* inPlace);
  // Walks the whole tree once: namespaces, attributes, references and text.
  // Elements named in `watched` but in another namespace are noted as
  // foreign. Malformed with Error when the tree breaks a rule.
  TXmlFailure Check(const std::vector<TXmlWatched>& watched);

  pugi::xml_node Root() const { return Xml.document_element(); }
  // The root's namespace: outermost, it sees its own declarations only.
  const std::string& RootNamespace() const { return RootUri; }
  bool Foreign(pugi::xml_node node) const;

  std::string Error;

 private:
  TXmlFailure Fail(std::string reason, ptrdiff_t offset);

  pugi::xml_document Xml;
  std::string Buffer;  // decoded or copied bytes that pugixml parses in place
  size_t Skipped = 0;  // bytes before the parsed text (a byte-order mark)
  std::string RootUri;
  std::vector<const void*> ForeignNodes;  // sorted
};

// All character data of the element (text and CDATA sections joined,
// references replaced; comments and processing instructions are no part of
// it), in UTF-8. False when the element holds an element; `text` then has
// what came before it and `element` that element's name.
bool ElementText(pugi::xml_node node, std::string& text, std::string& element);
// The attribute's value in UTF-8, references replaced; empty when absent.
std::string AttributeText(pugi::xml_node node, const char* name);

}  // namespace kv
