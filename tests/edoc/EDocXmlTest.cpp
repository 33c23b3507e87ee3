// Hostile and unusual XML: values split by comments and CDATA, what XML
// rejects and pugixml alone would take, line elements in foreign namespaces,
// declared encodings, characters the code page cannot hold, the bound on
// lines on large generated documents, and the choice among embedded files.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "edoc/EDocRows.h"
#include "edoc/EDocument.h"
#include "util/CodePage.h"

namespace kv {
namespace {

// Namespace declarations that Ubl puts on the Invoice root by default: the Invoice-2 default
// namespace plus the cac and cbc prefixes, so the cac:InvoiceLine elements from UblLine land in
// the aggregate namespace that line elements must be in.
const std::string UblNamespaces =
    "xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
    "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
    "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\"";

// A UBL invoice line; the quantity and name as raw XML content.
std::string UblLine(const std::string& quantity, const std::string& name = "Teil",
                    const std::string& price = "2") {
  // Quantity, name and price go in unescaped, so callers can put comments, CDATA, character
  // references, child elements or invalid bytes straight into the element content. The line ID is
  // 1 and the unit code is H87 every time.
  return "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode=\"H87\">" + quantity +
         "</cbc:InvoicedQuantity><cac:Item><cbc:Name>" + name +
         "</cbc:Name></cac:Item><cac:Price><cbc:PriceAmount>" + price +
         "</cbc:PriceAmount></cac:Price></cac:InvoiceLine>";
}

// Wraps a body in an Invoice root after a document ID of R-1. Passing a different namespaces
// string changes which namespace the unprefixed and prefixed elements fall into.
std::string Ubl(const std::string& body, const std::string& namespaces = UblNamespaces) {
  return "<Invoice " + namespaces + "><cbc:ID>R-1</cbc:ID>" + body + "</Invoice>";
}

// Each test starts with the process code page set to UTF-8, so names compare against UTF-8
// literals. TearDown sets Windows-1252 again even when a test switched code pages itself.
class EDocXml : public ::testing::Test {
 protected:
  void SetUp() override { SetProcessCodePage(CP_UTF8); }
  void TearDown() override { SetProcessCodePage(CP_WINDOWS_1252); }
};

// A value is all its character data; an element where a value belongs makes
// the value unreadable, never a part of it.
TEST_F(EDocXml, ValuesAreAllTheirCharacterData) {
  // Quantity is raw XML placed inside the quantity element. Raw is the text the reader keeps as
  // written. Value is the plain number text; an empty string means the value could not be read.
  struct Case {
    const char* Name;
    std::string Quantity;
    std::string Raw;
    const char* Value;  // "" for none
  } cases[] = {
      {"comment inside", "1<!-- Menge -->00", "100", "100"},
      {"processing instruction inside", "1<?satz x?>00", "100", "100"},
      {"CDATA inside", "1<![CDATA[0]]>0", "100", "100"},
      {"only CDATA with blanks", "<![CDATA[ 12.5 ]]>", "12.5", "12.5"},
      {"character reference inside", "1&#48;0", "100", "100"},
      {"an element after text", "1<b>2</b>", "1<b>", ""},
      {"only an element", "<cbc:Menge>3</cbc:Menge>", "<cbc:Menge>", ""},
  };
  // For "1<!-- Menge -->00" the comment is dropped and the pieces join, so Raw and Value are both
  // "100". For "1<b>2</b>" Raw stops at the child's start tag ("1<b>") and there is no Value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TEDocReadResult read = ReadEDocument(Ubl(UblLine(c.Quantity)));
    ASSERT_TRUE(read.Document) << read.Error;
    const TEDocNumber& quantity = read.Document->Lines.at(0).Quantity;
    EXPECT_EQ(quantity.Raw, c.Raw);
    EXPECT_EQ(quantity.Value ? quantity.Value->PlainText() : "", c.Value);
    // The quantity counts as present even when unreadable, so an element in the content is
    // reported rather than treated as a missing quantity.
    EXPECT_TRUE(quantity.Present());
    // The row's quantity is marked unreadable exactly in the cases whose expected Value is empty.
    EXPECT_EQ(EDocumentRows(*read.Document, ',', "19").at(0).Quantity.Unreadable,
              std::string(c.Value).empty());
  }

  // The first name joins the text on both sides of a comment and takes CDATA literally, so "&" and
  // "<Mutter>" stay as written. The second name has an element before its text, which makes the
  // whole name unreadable.
  TEDocReadResult names =
      ReadEDocument(Ubl(UblLine("1", "Schrau<!-- x -->ben <![CDATA[M4 & <Mutter>]]>") +
                        UblLine("1", "<cbc:Sprache>de</cbc:Sprache>Schraube")));
  ASSERT_TRUE(names.Document) << names.Error;
  EXPECT_EQ(names.Document->Lines.at(0).Name, "Schrauben M4 & <Mutter>");
  const TEDocLine& structured = names.Document->Lines.at(1);
  // An unreadable name comes out empty rather than as the trailing text "Schraube".
  EXPECT_EQ(structured.Name, "");
  EXPECT_TRUE(structured.NameUnreadable);
  const std::vector<TEDocRow> rows = EDocumentRows(*names.Document, ',', "19");
  // Only the row built from the unreadable name is flagged, through DescriptionUnreadable.
  EXPECT_FALSE(rows.at(0).Flagged());
  EXPECT_TRUE(rows.at(1).DescriptionUnreadable);
  EXPECT_TRUE(rows.at(1).Flagged());
}

// Each case is a document that XML forbids but a lenient parser such as pugixml might accept. Each
// one has to be refused as Malformed with a German reason.
TEST_F(EDocXml, MalformedWhatXmlRejects) {
  const std::string line = UblLine("1");
  struct Case {
    const char* Name;
    std::string Xml;
    // An empty-looking reason cannot be used here, because every reason is compared as the start
    // of the error text.
    std::string Reason;  // after "Die E-Rechnung ist kein lesbares XML: "
  } cases[] = {
      {"two roots", Ubl(line) + "<Invoice/>", "mehr als ein Wurzelelement"},
      {"text after the root", Ubl(line) + "x", "Text außerhalb des Wurzelelements"},
      {"CDATA before the root", "<![CDATA[x]]>" + Ubl(line), "Text außerhalb des Wurzelelements"},
      {"a declaration not at the start", " <?xml version=\"1.0\"?>" + Ubl(line),
       "XML-Deklaration nicht am Anfang"},
      {"a declaration after the root", Ubl(line) + "<?xml version=\"1.0\"?>",
       "XML-Deklaration nicht am Anfang"},
      {"an attribute twice", Ubl("<cbc:Note a=\"1\" a=\"2\"/>" + line), "Attribut \"a\" doppelt"},
      {"an attribute twice under two prefixes",
       Ubl("<cbc:Note xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:a=\"1\" q:a=\"2\"/>" + line),
       "Attribut \"a\" doppelt"},
      {"a namespace declared twice", Ubl("<cbc:Note xmlns:p=\"urn:x\" xmlns:p=\"urn:y\"/>"),
       "Attribut \"p\" doppelt"},
      {"an element prefix never declared", Ubl("<x:Note/>" + line),
       "Namensraum-Präfix \"x\" nicht deklariert"},
      {"an attribute prefix never declared", Ubl("<cbc:Note x:a=\"1\"/>" + line),
       "Namensraum-Präfix \"x\" nicht deklariert"},
      {"a prefix declared on a sibling only", Ubl("<p:Note xmlns:p=\"urn:x\"/><p:Note/>" + line),
       "Namensraum-Präfix \"p\" nicht deklariert"},
      {"a prefix bound to nothing", Ubl("<cbc:Note xmlns:p=\"\"/>"),
       "Namensraum-Präfix \"p\" ohne Namensraum"},
      {"a reference to NUL", Ubl(UblLine("1&#0;00")),
       "Zeichenreferenz \"&#0;\" auf kein in XML erlaubtes Zeichen"},
      {"a reference to a control character", Ubl(UblLine("1&#x1B;")),
       "Zeichenreferenz \"&#x1B;\" auf kein in XML erlaubtes Zeichen"},
      {"a reference to U+FFFE", Ubl(UblLine("1&#xFFFE;")),
       "Zeichenreferenz \"&#xFFFE;\" auf kein in XML erlaubtes Zeichen"},
      {"a reference past Unicode", Ubl(UblLine("&#99999999999;")),
       "Zeichenreferenz \"&#99999999999;\" auf kein in XML erlaubtes Zeichen"},
      {"an undeclared entity", Ubl(UblLine("1", "A &foo; B")),
       "nicht deklarierte Entität \"&foo;\""},
      {"an undeclared entity in an attribute",
       Ubl("<cac:InvoiceLine><cbc:InvoicedQuantity unitCode=\"&stk;\">1</cbc:InvoicedQuantity>"
           "</cac:InvoiceLine>"),
       "nicht deklarierte Entität \"&stk;\""},
      {"a lone ampersand", Ubl(UblLine("1", "A & B")), "\"&\" ohne Entität oder Zeichenreferenz"},
      {"a raw control character",
       Ubl(UblLine("1\x01"
                   "00")),
       "ein in XML verbotenes Steuerzeichen"},
      {"a raw NUL",
       Ubl(UblLine(std::string("1\0"
                               "00",
                               4))),
       "ein in XML verbotenes Steuerzeichen"},
      {"Latin-1 bytes in UTF-8",
       Ubl(UblLine("1",
                   "Gr\xF6\xDF"
                   "e")),
       "ungültiges UTF-8"},
      {"an overlong form", Ubl(UblLine("1", "\xC0\xAF")), "ungültiges UTF-8"},
      {"a surrogate in UTF-8", Ubl(UblLine("1", "\xED\xA0\x80")), "ungültiges UTF-8"},
      {"U+FFFF raw", Ubl(UblLine("1", "\xEF\xBF\xBF")), "ein in XML verbotenes Zeichen"},
      {"\"<\" in an attribute", Ubl("<cbc:Note a=\"<\"/>"), "\"<\" im Wert des Attributs \"a\""},
      {"\"]]>\" in text", Ubl(UblLine("1", "a]]>b")), "\"]]>\" im Text"},
      // What the XML parser itself finds, said in German too.
      {"an end tag that does not match", Ubl("<cbc:Note>x</cbc:Nope>"),
       "Start- und Endtag passen nicht zusammen (bei Byte "},
      {"a broken comment", Ubl("<!-- x"), "Kommentar nicht lesbar (bei Byte "},
      {"a broken start tag", Ubl("<cbc:Note a=1/>"), "Attribut nicht lesbar (bei Byte "},
  };
  // The error is compared only up to the length of the expected start. Parser-detected faults
  // continue with a byte position after "(bei Byte ", which the cases leave unchecked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TEDocReadResult read = ReadEDocument(c.Xml);
    EXPECT_EQ(read.Status, TEDocStatus::Malformed);
    EXPECT_FALSE(read.Document);
    const std::string start = "Die E-Rechnung ist kein lesbares XML: " + c.Reason;
    EXPECT_EQ(read.Error.substr(0, start.size()), start);
  }

  // What XML allows of the same kinds.
  for (const std::string& xml :
       {Ubl("<cbc:Note xml:lang=\"de\" a=\"1\" b=\"&lt;&#x20AC;\"/>" + line),
        Ubl("<p:Note xmlns:p=\"urn:x\"><p:x/></p:Note><p:Note xmlns:p=\"urn:y\"/>" + line),
        "<?xml version=\"1.0\"?>\n<!-- vorn -->" + Ubl(line) + "<!-- hinten --><?pi x?>\n"}) {
    // These three documents must all read. xml:lang needs no declaration of the xml prefix. One
    // prefix may be bound to different namespaces on sibling elements. A declaration at the very
    // start may be followed by comments and processing instructions, and more can come after the
    // root.
    TEDocReadResult read = ReadEDocument(xml);
    EXPECT_EQ(read.Status, TEDocStatus::Read) << xml << "\n" << read.Error;
  }
}

// Only elements in their syntax's namespace make lines, however the prefixes
// are bound; one elsewhere is passed over.
TEST_F(EDocXml, LineElementsOnlyInTheirNamespace) {
  // The aggregate namespace is used below as a default namespace, which shows that the namespace
  // decides a line element and the prefix does not.
  const std::string cac =
      "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";
  // An unclosed CII head. Each case appends items and then closes the transaction and the root
  // itself.
  const std::string cii =
      "<rsm:CrossIndustryInvoice "
      "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
      "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
      "ReusableAggregateBusinessInformationEntity:100\"><rsm:SupplyChainTradeTransaction>";
  // Builds a CII line item under a chosen prefix, with an optional declaration binding that prefix
  // on the item itself. The product and its name always stay under ram.
  auto ciiItem = [](const std::string& prefix, const std::string& name,
                    const std::string& declaration = "") {
    return "<" + prefix + ":IncludedSupplyChainTradeLineItem" + declaration +
           "><ram:SpecifiedTradeProduct><ram:Name>" + name +
           "</ram:Name></ram:SpecifiedTradeProduct></" + prefix +
           ":IncludedSupplyChainTradeLineItem>";
  };
  struct Case {
    const char* Name;
    std::string Xml;
    std::vector<std::string> Names;
  } cases[] = {
      {"UBL line under another prefix bound elsewhere",
       Ubl(UblLine("1", "echt") + "<x:InvoiceLine xmlns:x=\"urn:fremd\"><cbc:InvoicedQuantity>1</"
                                  "cbc:InvoicedQuantity><cac:Item><cbc:Name>fremd</cbc:Name></"
                                  "cac:Item></x:InvoiceLine>"),
       {"echt"}},
      {"UBL line in the root's default namespace",
       Ubl("<InvoiceLine><cbc:InvoicedQuantity>1</cbc:InvoicedQuantity><cac:Item><cbc:Name>fremd"
           "</cbc:Name></cac:Item></InvoiceLine>"),
       {}},
      {"UBL line in its namespace as the default",
       Ubl("<InvoiceLine xmlns=\"" + cac +
           "\"><cbc:InvoicedQuantity>1</cbc:InvoicedQuantity><cac:Item><cbc:Name>echt</cbc:Name>"
           "</cac:Item></InvoiceLine>"),
       {"echt"}},
      {"UBL allowance in another namespace",
       Ubl("<AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:Amount>5</"
           "cbc:Amount></AllowanceCharge>" +
           UblLine("1", "echt")),
       {"echt"}},
      {"CII item under a prefix rebound inside",
       cii + ciiItem("ram", "echt") + "<a xmlns:ram=\"urn:fremd\"/>" + ciiItem("ram", "auch echt") +
           "<rsm:X xmlns:ram=\"urn:fremd\"/></rsm:SupplyChainTradeTransaction></"
           "rsm:CrossIndustryInvoice>",
       {"echt", "auch echt"}},
      {"CII item of another version",
       cii +
           ciiItem("v", "fremd",
                   " xmlns:v=\"urn:un:unece:uncefact:data:standard:"
                   "ReusableAggregateBusinessInformationEntity:12\"") +
           ciiItem("ram", "echt") + "</rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>",
       {"echt"}},
  };
  // Only Item-kind lines are collected, in document order. In the default-namespace case the
  // Invoice-2 namespace is not the aggregate one, so no name is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TEDocReadResult read = ReadEDocument(c.Xml);
    ASSERT_TRUE(read.Document) << read.Error;
    std::vector<std::string> names;
    for (const TEDocLine& line : read.Document->Lines)
      if (line.Kind == TEDocLineKind::Item) names.push_back(line.Name);
    // In the rebinding case, the ram rebinding on the sibling elements <a> and <rsm:X> reaches
    // only those elements. The second item therefore keeps the outer binding and counts.
    EXPECT_EQ(names, c.Names);
  }
}

// Encodes UTF-8 text as UTF-16 with a byte-order mark. Each code unit from Utf8ToUtf16 is written
// as two bytes, so a character outside the BMP becomes a surrogate pair of four bytes. For
// example, 0x00E4 becomes "\xE4\x00" little-endian or "\x00\xE4" big-endian.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(utf8)) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

TEST_F(EDocXml, DeclaredEncodings) {
  // Prepends a declaration naming the encoding. The name bytes pass through unchanged, so they
  // must already be in that encoding.
  auto declared = [](const std::string& encoding, const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>" + Ubl(UblLine("1", name));
  };
  // The UTF-16 little-endian case has no declaration and is read by its mark alone. The
  // lone-surrogate case inserts the unit 0xD800 at byte 40; that offset is even and past the
  // 2-byte mark, so it lies on a code unit boundary.
  struct Case {
    const char* Name;
    std::string Bytes;
    TEDocStatus Status;
    std::string NameOrError;  // the line's name when read, else the start of the error
  } cases[] = {
      {"UTF-16 little-endian", Utf16(Ubl(UblLine("1", "Größe 𝄞")), false), TEDocStatus::Read,
       "Größe 𝄞"},
      {"UTF-16 big-endian, declared",
       Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + Ubl(UblLine("1", "Größe")), true),
       TEDocStatus::Read, "Größe"},
      {"ISO-8859-1",
       declared("ISO-8859-1",
                "Gr\xF6\xDF"
                "e \xA4"),
       TEDocStatus::Read, "Größe ¤"},
      {"latin1 in lower case", declared("latin1", "\xE4"), TEDocStatus::Read, "ä"},
      {"ISO-8859-15", declared("ISO-8859-15", "\xA4 \xBD"), TEDocStatus::Read, "€ œ"},
      {"windows-1252", declared("windows-1252", "\x80 \x84\x93"), TEDocStatus::Read, "€ „“"},
      {"UTF-8 declared", declared("utf-8", "Größe"), TEDocStatus::Read, "Größe"},
      {"another encoding", declared("Shift_JIS", "x"), TEDocStatus::Encoding,
       "Die E-Rechnung ist in der Kodierung Shift_JIS geschrieben, die nicht gelesen wird."},
      {"EBCDIC", declared("IBM037", "x"), TEDocStatus::Encoding,
       "Die E-Rechnung ist in der Kodierung IBM037 geschrieben"},
      {"UTF-16 declared without its mark", declared("UTF-16", "x"), TEDocStatus::Malformed,
       "Die E-Rechnung ist kein lesbares XML: die Kodierung UTF-16 ohne Byte-Order-Mark"},
      {"a mark that contradicts the declaration", "\xEF\xBB\xBF" + declared("ISO-8859-1", "x"),
       TEDocStatus::Malformed,
       "Die E-Rechnung ist kein lesbares XML: die Kodierung ISO-8859-1 "
       "passt nicht zur Byte-Order-Mark"},
      {"a lone surrogate in UTF-16",
       Utf16(Ubl(UblLine("1", "x")), false).insert(40, std::string("\x00\xD8", 2)),
       TEDocStatus::Malformed, "Die E-Rechnung ist kein lesbares XML: ungültiges UTF-16"},
      {"a name no encoding has", declared("8bit", "x"), TEDocStatus::Malformed,
       "Die E-Rechnung ist kein lesbares XML: kein gültiger Name einer Kodierung"},
  };
  // Every case has to be recognised as XML first, including refused encodings and malformed ones.
  // Recognition must not depend on decoding succeeding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(StartsLikeXml(c.Bytes));
    TEDocReadResult read = ReadEDocument(c.Bytes);
    EXPECT_EQ(read.Status, c.Status);
    // A read document is checked by its first line's name. A refusal is checked by the start of
    // its error.
    if (read.Document)
      EXPECT_EQ(read.Document->Lines.at(0).Name, c.NameOrError);
    else
      EXPECT_EQ(read.Error.substr(0, c.NameOrError.size()), c.NameOrError);
  }
  // A UTF-16 little-endian mark followed by "%P" is not taken as XML, and neither is the mark with
  // nothing after it.
  EXPECT_FALSE(StartsLikeXml("\xFF\xFE%\0P\0"));
  EXPECT_FALSE(StartsLikeXml("\xFF\xFE"));

  // A UTF-16 file on its own is XML, read as one.
  const std::string path = ::testing::TempDir() + "edoc-utf16.xml";
  {
    // Binary mode writes the mark and the zero bytes unchanged. The inner scope closes the file
    // before it is read back.
    std::ofstream out(path, std::ios::binary);
    // The big-endian text starts with a newline before the root and has no declaration.
    out << Utf16("\n" + Ubl(UblLine("3")), true);
  }
  EXPECT_TRUE(FileStartsLikeXml(path));
  TEDocReadResult file = ReadEDocumentFile(path);
  ASSERT_TRUE(file.Document) << file.Error;
  EXPECT_EQ(file.Document->Lines.at(0).Quantity.Raw, "3");
  // Removes the temporary file so that repeated runs start without it.
  std::remove(path.c_str());
}

// Texts are given out in the code page; a character it cannot hold is
// flagged where it is replaced.
TEST_F(EDocXml, CharactersTheCodePageCannotHold) {
  // Switches to Windows-1252 so that characters outside that code page have to be replaced.
  // TearDown restores the code page regardless.
  SetProcessCodePage(CP_WINDOWS_1252);
  // Line one uses only characters that Windows-1252 holds. Line two adds two CJK characters. Line
  // three puts a Greek capital omega into the buyer's item identification rather than the name.
  TEDocReadResult read =
      ReadEDocument(Ubl(UblLine("1", "Größe € „x“") + UblLine("1", "Dübel 漢字") +
                        "<cac:InvoiceLine><cbc:InvoicedQuantity>1</cbc:InvoicedQuantity><cac:Item>"
                        "<cbc:Name>Teil</cbc:Name><cac:BuyersItemIdentification><cbc:ID>Ω-1</"
                        "cbc:ID></cac:BuyersItemIdentification></cac:Item></cac:InvoiceLine>"));
  ASSERT_TRUE(read.Document) << read.Error;
  const std::vector<TEDocLine>& lines = read.Document->Lines;
  // The expected name comes from the same conversion, so the Windows-1252 bytes are compared
  // rather than the UTF-8 literal.
  EXPECT_EQ(lines.at(0).Name, Utf8ToAnsi("Größe € „x“"));
  EXPECT_FALSE(lines.at(0).TextReplaced);
  // The u-umlaut survives as a single byte, and each of the two CJK characters becomes one "?".
  EXPECT_EQ(lines.at(1).Name,
            "D\xFC"
            "bel ??");
  EXPECT_TRUE(lines.at(1).TextReplaced);
  // Replacement also covers the buyer number, and it sets the line's TextReplaced flag even though
  // the name itself converted cleanly.
  EXPECT_EQ(lines.at(2).BuyerNumber, "?-1");
  EXPECT_TRUE(lines.at(2).TextReplaced);
  const std::vector<TEDocRow> rows = EDocumentRows(*read.Document, ',', "19");
  EXPECT_FALSE(rows.at(0).TextReplaced);
  // The replacement carries over to the row, which is then flagged.
  EXPECT_TRUE(rows.at(1).TextReplaced);
  EXPECT_TRUE(rows.at(1).Flagged());

  // Under UTF-8 the same name keeps every character and nothing is marked as replaced.
  SetProcessCodePage(CP_UTF8);
  TEDocReadResult utf8 = ReadEDocument(Ubl(UblLine("1", "Dübel 漢字")));
  ASSERT_TRUE(utf8.Document);
  EXPECT_EQ(utf8.Document->Lines.at(0).Name, "Dübel 漢字");
  EXPECT_FALSE(utf8.Document->Lines.at(0).TextReplaced);
}

// Concatenates count copies of part. Reserving first avoids repeated reallocation on the
// multi-megabyte strings built below, and a count of zero gives an empty string.
std::string Repeated(const std::string& part, size_t count) {
  std::string out;
  out.reserve(part.size() * count);
  for (size_t i = 0; i < count; ++i) out += part;
  return out;
}

// Large generated documents: read in full or refused for their lines, never
// rescanned per element.
TEST_F(EDocXml, LargeDocuments) {
  // One ordinary line item, followed by an opened header settlement. Each document closes it with
  // ciiTail.
  const std::string ciiHead =
      "<rsm:CrossIndustryInvoice "
      "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
      "xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
      "ReusableAggregateBusinessInformationEntity:100\"><rsm:SupplyChainTradeTransaction>"
      "<ram:IncludedSupplyChainTradeLineItem><ram:SpecifiedTradeProduct><ram:Name>Teil</ram:Name>"
      "</ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeDelivery><ram:BilledQuantity>1</"
      "ram:BilledQuantity></ram:SpecifiedLineTradeDelivery></ram:IncludedSupplyChainTradeLineItem>"
      "<ram:ApplicableHeaderTradeSettlement>";
  const std::string ciiTail =
      "</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction></"
      "rsm:CrossIndustryInvoice>";
  // Many tax totals, the one in the invoice's currency last.
  TEDocReadResult taxes = ReadEDocument(
      ciiHead + Repeated("<ram:Note/>", 20000) +
      "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>"
      "<ram:SpecifiedTradeSettlementHeaderMonetarySummation>" +
      Repeated("<ram:TaxTotalAmount currencyID=\"USD\">1.00</ram:TaxTotalAmount>", 20000) +
      "<ram:TaxTotalAmount currencyID=\"EUR\">0.95</ram:TaxTotalAmount>"
      "</ram:SpecifiedTradeSettlementHeaderMonetarySummation>" +
      ciiTail);
  // The document has 20000 notes ahead of the currency code and 20000 USD tax totals ahead of the
  // EUR one. The reader still has to pick the total whose currencyID matches the invoice currency,
  // even though it comes last.
  ASSERT_TRUE(taxes.Document) << taxes.Error;
  EXPECT_EQ(taxes.Document->TaxTotal.Raw, "0.95");

  // Empty allowances in the line namespace: up to the bound, one more, and
  // 16 MiB of them.
  const std::string head =
      "<i:Invoice xmlns:i=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
      "xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\">";
  // The head binds the default namespace to the aggregate namespace, so each empty
  // "<AllowanceCharge/>" counts as a line.
  const std::string empty = "<AllowanceCharge/>";
  auto allowances = [&](size_t count) { return head + Repeated(empty, count) + "</i:Invoice>"; };
  // Exactly MaxEDocumentLines allowances still read, one more is refused as TooLarge, and the
  // limit is checked with no item lines at all.
  TEDocReadResult most = ReadEDocument(allowances(MaxEDocumentLines));
  ASSERT_TRUE(most.Document) << most.Error;
  EXPECT_EQ(most.Document->Lines.size(), MaxEDocumentLines);
  TEDocReadResult tooMany = ReadEDocument(allowances(MaxEDocumentLines + 1));
  EXPECT_EQ(tooMany.Status, TEDocStatus::TooLarge);
  EXPECT_EQ(tooMany.Error,
            "Die E-Rechnung hat mehr als 100.000 Bestellzeilen und wird nicht gelesen.");
  // Subtracts the head and the 12 bytes of "</i:Invoice>" and divides by the 18-byte element,
  // rounding down. The document therefore fits within MaxEDocumentBytes, and any refusal comes
  // from the line count rather than the size.
  std::string bomb = allowances((MaxEDocumentBytes - head.size() - 12) / empty.size());
  ASSERT_LE(bomb.size(), MaxEDocumentBytes);
  TEDocReadResult refused = ReadEDocumentInPlace(bomb);
  EXPECT_EQ(refused.Status, TEDocStatus::TooLarge);
  EXPECT_FALSE(refused.Document);

  // As deep as it is long.
  TEDocReadResult deep =
      ReadEDocument(Ubl(Repeated("<cbc:Note>", 200000) + Repeated("</cbc:Note>", 200000)));
  // 200000 nested Note elements have to read without failing on depth.
  EXPECT_EQ(deep.Status, TEDocStatus::Read) << deep.Error;
}

TEST_F(EDocXml, WhichEmbeddedFileIsTheDocument) {
  // The Order document has a UBL root that is not an invoice. The broken text has a mismatched end
  // tag. The other text is well-formed XML with an unknown root. The UTF-16 text is the invoice in
  // little-endian with a mark.
  const std::string invoice = Ubl(UblLine("1"));
  const std::string order =
      "<Order xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Order-2\"/>";
  const std::string broken = "<Invoice><a></Invoice>";
  const std::string other = "<?xml version=\"1.0\"?><Rechnungsdaten/>";
  const std::string utf16 = Utf16(invoice, false);
  // Index is the chosen file, or -1 when none is chosen. Messages is compared as a prefix, so an
  // empty string checks nothing.
  struct Case {
    const char* Name;
    std::vector<TEDocFile> Files;
    int Index;
    bool Unreadable;
    std::string Messages;
  } cases[] = {
      {"the standard name before the others",
       {{"bestellung.xml", order}, {"anhang.pdf", "%PDF-1.7"}, {"FACTUR-X.XML", invoice}},
       2,
       false,
       ""},
      {"another XML when the standard one is broken",
       {{"zugferd-invoice.xml", broken}, {"kopie.xml", invoice}},
       1,
       false,
       ""},
      {"a broken standard one",
       {{"factur-x.xml", broken}, {"notiz.xml", other}},
       -1,
       true,
       "\"factur-x.xml\": Die E-Rechnung ist kein lesbares XML: Start- und Endtag passen nicht "
       "zusammen"},
      {"a standard name that holds no XML",
       {{"xrechnung.xml", "%PDF-1.7"}},
       -1,
       true,
       "\"xrechnung.xml\": Die Datei ist kein XML."},
      {"an unknown encoding",
       {{"rechnung.xml", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a/>"}},
       -1,
       true,
       "\"rechnung.xml\": Die E-Rechnung ist in der Kodierung KOI8-R geschrieben"},
      {"another XML and other files only",
       {{"notiz.xml", other}, {"bild.png", "\x89PNG"}},
       -1,
       false,
       ""},
      {"an embedded UTF-16 document", {{"order-x.xml", utf16}}, 0, false, ""},
  };
  // The cases cover these rules. A standard name wins regardless of its position and letter case.
  // A broken standard file gives way to another XML that reads. A broken or non-XML standard file
  // with no fallback is unreadable, and its name is quoted in the message. Unrelated XML alone
  // yields no document but is not unreadable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TEDocFound found = FindEDocument(c.Files);
    EXPECT_EQ(found.FileIndex, c.Index);
    EXPECT_EQ(found.Document != nullptr, c.Index >= 0);
    // The found name is checked only when a file was chosen.
    if (c.Index >= 0) EXPECT_EQ(found.FileName, c.Files[static_cast<size_t>(c.Index)].Name);
    EXPECT_EQ(found.Unreadable, c.Unreadable);
    EXPECT_EQ(found.Messages.substr(0, c.Messages.size()), c.Messages);
  }
}

}  // namespace
}  // namespace kv
