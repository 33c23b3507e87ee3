#pragma once
// E-invoices and e-orders read from their XML: CII (ZUGFeRD 2, Factur-X,
// XRechnung CII), ZUGFeRD 1.0, Order-X, UBL invoice, credit note and order.
// The reader recognises the document by its root, maps its line items,
// allowances and charges to order lines and keeps what a reader of the
// document wants to see (number, date, parties, totals). Texts are in the
// process code page. No DTD is read and no entity declared in one expanded.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edoc/Decimal.h"
#include "util/EDocumentFiles.h"

namespace kv {

// An XML file is read up to this size, an embedded one decoded up to it.
inline constexpr size_t MaxEDocumentBytes = size_t{16} << 20;
// A document with more order lines (items, allowances and charges) is refused.
inline constexpr size_t MaxEDocumentLines = 100000;

enum class TEDocSyntax { CII, ZUGFeRD1, OrderX, UBLInvoice, UBLCreditNote, UBLOrder };

// A number of the document: what the XML holds there (trimmed) and its value
// when it is a decimal number.
struct TEDocNumber {
  std::string Raw;
  std::optional<TDecimal> Value;
  bool Present() const { return !Raw.empty(); }
  // Written, but no decimal number.
  bool Unreadable() const { return Present() && !Value; }
};

enum class TEDocLineKind { Item, Allowance, Charge };

// One order line of the document. Price is the net unit price (per one unit
// of the quantity); an allowance or charge has quantity 1 and its amount,
// negative for an allowance.
struct TEDocLine {
  TEDocLineKind Kind = TEDocLineKind::Item;
  std::string Position;  // the item's line ID, empty for allowances and charges
  TEDocNumber Quantity;
  std::string UnitCode;  // as written, e.g. "H87"
  std::string Name;
  std::string BuyerNumber;   // the buyer's article number, else empty
  std::string SellerNumber;  // the seller's article number, else empty
  TEDocNumber Price;
  // The line's tax rate; none when the document gives none.
  TEDocNumber TaxRate;
  // The name or an article number held characters the code page cannot
  // hold; they are "?" there.
  bool TextReplaced = false;
  // The name's element held elements where its text belongs; Name is empty.
  bool NameUnreadable = false;
};

struct TEDocument {
  TEDocSyntax Syntax = TEDocSyntax::CII;
  std::string Kind;  // "XRechnung", "Factur-X", "ZUGFeRD", "Order-X", "CII", "UBL"
  bool Order = false;
  bool CreditNote = false;
  std::string TypeCode;  // as written: 380, 381, 220, ...
  std::string Id;
  std::string IssueDate;  // as people read it: 21.11.2020 (else as written)
  std::string Seller, Buyer;
  // The seller's identifiers as written: VAT ID, else a global ID with its
  // scheme (a GLN, say).
  std::string SellerVatId, SellerGlobalId, SellerGlobalScheme;
  std::string Currency;  // as written; empty when the document names none
  std::vector<TEDocLine> Lines;
  // Items that gave a line (allowances and charges not counted).
  int Items = 0;
  // Net (the sum check's total), tax and gross totals.
  TEDocNumber NetTotal, TaxTotal, GrossTotal;

  // "E-Rechnung" or "E-Bestellung".
  std::string KindWord() const { return Order ? "E-Bestellung" : "E-Rechnung"; }
  // "E-Rechnung (XRechnung)"
  std::string KindText() const { return KindWord() + " (" + Kind + ")"; }
  // A currency other than EUR, which Korvesta's prices do not carry.
  bool ForeignCurrency() const { return !Currency.empty() && Currency != "EUR"; }
};

// TooLarge: over MaxEDocumentBytes or MaxEDocumentLines. Encoding: declared
// in an encoding that is not read (UTF-8, UTF-16 with its byte-order mark,
// ISO-8859-1, ISO-8859-15 and Windows-1252 are).
enum class TEDocStatus { Read, NotXml, FileError, TooLarge, Dtd, Malformed, Unknown, Encoding };

struct TEDocReadResult {
  TEDocStatus Status = TEDocStatus::NotXml;
  std::unique_ptr<TEDocument> Document;  // when Read
  std::string Error;                     // why not, for the user; empty when Read
};

// Reads an e-document from XML bytes. A document type declaration is refused
// unread; malformed XML gives the parser's reason; a root that is no known
// e-document gives Unknown. A credit note is a UBL credit note, a document
// of a credit note's type code, or one whose net total is negative.
TEDocReadResult ReadEDocument(std::string_view bytes);
// The same without a copy of the bytes, which it changes.
TEDocReadResult ReadEDocumentInPlace(std::string& bytes);

// Reads the file (a regular file of at most MaxEDocumentBytes).
TEDocReadResult ReadEDocumentFile(const std::string& path);
// Whether the file is such a file, by what the file system says of it; false
// with the reason otherwise.
bool XmlFileReadable(const std::string& path, std::string& error);
// The bytes of such a file; false with the reason otherwise.
bool ReadXmlFileBytes(const std::string& path, std::string& bytes, std::string& error);
// Whether the file is a regular file whose first bytes look like XML
// (StartsLikeXml); false when it cannot be read.
bool FileStartsLikeXml(const std::string& path);

// An embedded file as the PDF's reader hands it over: its name (code page)
// and its bytes.
struct TEDocFile {
  std::string Name;
  std::string_view Bytes;
};

// The first file that holds a known e-document, those with a standard name
// (factur-x.xml, zugferd-invoice.xml, xrechnung.xml, order-x.xml, in any
// case) tried first; and the messages about XML files on the way that could
// not be read (each naming its file) when none does. Files that neither look
// like XML nor carry a standard name are passed over.
struct TEDocFound {
  std::unique_ptr<TEDocument> Document;
  std::string FileName;
  // Which of the files it is (its position in the list), -1 for none.
  int FileIndex = -1;
  std::string Messages;  // one per line
  // No document was read, but a file that holds or names one could not be
  // read (malformed, over a bound, an encoding not known): the PDF carries
  // an e-document the tool cannot read.
  bool Unreadable = false;
};
TEDocFound FindEDocument(const std::vector<TEDocFile>& files);

// An embedded file's name (UTF-16) in the code page, without NUL characters.
std::string EmbeddedName(const std::u16string& name);
// The e-document among a PDF's embedded files (each with a UTF-16 Name and
// its Bytes), and the bytes of the file it was read from, moved out.
template <typename File>
TEDocFound FindEmbeddedEDocument(std::vector<File>& embedded, std::string& bytes) {
  std::vector<TEDocFile> files;
  files.reserve(embedded.size());
  for (const File& file : embedded) files.push_back(TEDocFile{EmbeddedName(file.Name), file.Bytes});
  TEDocFound found = FindEDocument(files);
  bytes.clear();
  if (found.FileIndex >= 0 && static_cast<size_t>(found.FileIndex) < embedded.size())
    bytes = std::move(embedded[static_cast<size_t>(found.FileIndex)].Bytes);
  return found;
}

}  // namespace kv
