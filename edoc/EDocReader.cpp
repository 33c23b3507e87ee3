// Reading an e-document: the XML through pugixml, the root recognised by its
// namespace and local name, the lines mapped by the paths of each syntax.
// Elements below the root are found by local name only: writers choose their
// prefixes freely, and the paths are specific enough by themselves.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include <pugixml.hpp>

#include "edoc/EDocument.h"
#include "util/CodePage.h"

namespace kv {
namespace {

using pugi::xml_node;

std::string_view LocalName(const char* name) {
  std::string_view s(name);
  const size_t colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

xml_node Child(xml_node node, std::string_view local) {
  for (xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child.name()) == local) return child;
  return {};
}

xml_node Path(xml_node node, std::initializer_list<std::string_view> steps) {
  for (std::string_view step : steps) {
    if (!node) break;
    node = Child(node, step);
  }
  return node;
}

template <typename F>
void ForEachChild(xml_node node, std::string_view local, F f) {
  for (xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child.name()) == local) f(child);
}

std::string_view Trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The element's text, trimmed, as UTF-8.
std::string_view RawText(xml_node node) {
  return node ? Trimmed(node.text().get()) : std::string_view();
}

// The element's text in the code page, blanks and line breaks inside turned
// into single blanks (a name is one line of a table).
std::string Text(xml_node node) {
  std::string text;
  bool blank = false;
  for (char c : RawText(node)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank) text += ' ';
    blank = false;
    text += c;
  }
  return Utf8ToAnsi(text);
}

TEDocNumber Number(xml_node node) {
  TEDocNumber number;
  const std::string_view raw = RawText(node);
  number.Raw = Utf8ToAnsi(raw);
  if (!raw.empty()) number.Value = TDecimal::Parse(raw);
  return number;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// 20201121 (CII format 102) or 2020-11-21 (UBL) as 21.11.2020, with the
// time of day after it for 202003311232 (format 203); anything else as
// written.
std::string DateText(std::string_view raw) {
  std::string digits;
  if (raw.size() == 8 || raw.size() == 12)
    digits = raw;
  else if (raw.size() == 10 && raw[4] == '-' && raw[7] == '-')
    digits = std::string(raw.substr(0, 4)) + std::string(raw.substr(5, 2)) +
             std::string(raw.substr(8, 2));
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return Utf8ToAnsi(raw);
  std::string text = digits.substr(6, 2) + "." + digits.substr(4, 2) + "." + digits.substr(0, 4);
  if (digits.size() == 12) text += " " + digits.substr(8, 2) + ":" + digits.substr(10, 2);
  return text;
}

std::string KindFromId(std::string_view id, TEDocSyntax syntax) {
  const std::string lower = Lower(id);
  if (lower.find("xrechnung") != std::string::npos) return "XRechnung";
  if (lower.find("factur-x") != std::string::npos) return "Factur-X";
  if (lower.find("zugferd") != std::string::npos) return "ZUGFeRD";
  switch (syntax) {
    case TEDocSyntax::OrderX:
      return "Order-X";
    case TEDocSyntax::ZUGFeRD1:
      // Its own root names the standard even where the profile ID does not.
      return "ZUGFeRD";
    case TEDocSyntax::CII:
      return "CII";
    default:
      return "UBL";
  }
}

bool IsTrue(std::string_view raw) {
  return raw == "true" || raw == "1";
}

// An allowance (negative) or charge as a line of quantity 1.
TEDocLine AllowanceCharge(bool charge, xml_node reason, xml_node amount, xml_node rate) {
  TEDocLine line;
  line.Kind = charge ? TEDocLineKind::Charge : TEDocLineKind::Allowance;
  line.Quantity.Raw = "1";
  line.Quantity.Value = TDecimal::FromInteger(1);
  line.Name = Text(reason);
  if (line.Name.empty()) line.Name = charge ? "Zuschlag" : "Nachlass";
  line.Price = Number(amount);
  if (!charge && line.Price.Value) line.Price.Value = line.Price.Value->Negated();
  line.TaxRate = Number(rate);
  return line;
}

// The net unit price of an item: price / basis, else line total / quantity.
// Sets whether the line's own allowances are inside the price already.
void ItemPrice(TEDocLine& line, xml_node price, xml_node basis, xml_node lineTotal,
               bool& allowancesInTotal) {
  allowancesInTotal = false;
  if (price) {
    line.Price = Number(price);
    const TEDocNumber basisNumber = Number(basis);
    if (line.Price.Value && basisNumber.Value && !basisNumber.Value->IsZero() &&
        !(*basisNumber.Value == TDecimal::FromInteger(1)))
      line.Price.Value = line.Price.Value->DividedBy(*basisNumber.Value, 6);
    return;
  }
  if (!lineTotal) return;
  allowancesInTotal = true;
  line.Price = Number(lineTotal);
  if (!line.Price.Value) return;
  if (line.Price.Value->IsZero()) return;
  if (line.Quantity.Value && !line.Quantity.Value->IsZero())
    line.Price.Value = line.Price.Value->DividedBy(*line.Quantity.Value, 6);
  else
    line.Price.Value.reset();  // no quantity to divide by: not known
}

// Element names that differ between the CII family's members.
struct TCiiNames {
  std::string_view Context, Header, Transaction, Agreement, Settlement, Summation;
  std::string_view LineAgreement, LineDelivery, Quantity, LineSettlement, LineSummation, Rate;
};

constexpr TCiiNames CiiNames{"ExchangedDocumentContext",
                             "ExchangedDocument",
                             "SupplyChainTradeTransaction",
                             "ApplicableHeaderTradeAgreement",
                             "ApplicableHeaderTradeSettlement",
                             "SpecifiedTradeSettlementHeaderMonetarySummation",
                             "SpecifiedLineTradeAgreement",
                             "SpecifiedLineTradeDelivery",
                             "BilledQuantity",
                             "SpecifiedLineTradeSettlement",
                             "SpecifiedTradeSettlementLineMonetarySummation",
                             "RateApplicablePercent"};

constexpr TCiiNames Zugferd1Names{"SpecifiedExchangedDocumentContext",
                                  "HeaderExchangedDocument",
                                  "SpecifiedSupplyChainTradeTransaction",
                                  "ApplicableSupplyChainTradeAgreement",
                                  "ApplicableSupplyChainTradeSettlement",
                                  "SpecifiedTradeSettlementMonetarySummation",
                                  "SpecifiedSupplyChainTradeAgreement",
                                  "SpecifiedSupplyChainTradeDelivery",
                                  "BilledQuantity",
                                  "SpecifiedSupplyChainTradeSettlement",
                                  "SpecifiedTradeSettlementMonetarySummation",
                                  "ApplicablePercent"};

void ReadCii(xml_node root, TEDocument& doc) {
  TCiiNames names = doc.Syntax == TEDocSyntax::ZUGFeRD1 ? Zugferd1Names : CiiNames;
  if (doc.Syntax == TEDocSyntax::OrderX) names.Quantity = "RequestedQuantity";
  doc.Kind = KindFromId(
      RawText(Path(root, {names.Context, "GuidelineSpecifiedDocumentContextParameter", "ID"})),
      doc.Syntax);
  const xml_node header = Child(root, names.Header);
  doc.Id = Text(Child(header, "ID"));
  doc.IssueDate = DateText(RawText(Path(header, {"IssueDateTime", "DateTimeString"})));
  doc.CreditNote = RawText(Child(header, "TypeCode")) == "381";
  const xml_node transaction = Child(root, names.Transaction);
  const xml_node agreement = Child(transaction, names.Agreement);
  doc.Seller = Text(Path(agreement, {"SellerTradeParty", "Name"}));
  doc.Buyer = Text(Path(agreement, {"BuyerTradeParty", "Name"}));
  const xml_node settlement = Child(transaction, names.Settlement);
  doc.Currency = Text(Child(settlement, "InvoiceCurrencyCode"));
  if (doc.Currency.empty()) doc.Currency = Text(Child(settlement, "OrderCurrencyCode"));

  auto rateOf = [&](xml_node tax) { return Number(Child(tax, names.Rate)); };
  auto allowanceOf = [&](xml_node node) {
    return AllowanceCharge(IsTrue(RawText(Path(node, {"ChargeIndicator", "Indicator"}))),
                           Child(node, "Reason"), Child(node, "ActualAmount"),
                           Child(Child(node, "CategoryTradeTax"), names.Rate));
  };

  ForEachChild(transaction, "IncludedSupplyChainTradeLineItem", [&](xml_node item) {
    const xml_node lineDocument = Child(item, "AssociatedDocumentLineDocument");
    const std::string_view status = RawText(Child(lineDocument, "LineStatusReasonCode"));
    if (status == "GROUP" || status == "INFORMATION") return;
    const xml_node product = Child(item, "SpecifiedTradeProduct");
    const xml_node quantity = Path(item, {names.LineDelivery, names.Quantity});
    TEDocLine line;
    line.Name = Text(Child(product, "Name"));
    if (!quantity && line.Name.empty()) return;  // a note
    line.Position = Text(Child(lineDocument, "LineID"));
    line.Quantity = Number(quantity);
    line.UnitCode = Utf8ToAnsi(Trimmed(quantity.attribute("unitCode").value()));
    line.BuyerNumber = Text(Child(product, "BuyerAssignedID"));
    const xml_node net = Path(item, {names.LineAgreement, "NetPriceProductTradePrice"});
    const xml_node lineSettlement = Child(item, names.LineSettlement);
    bool allowancesInTotal = false;
    ItemPrice(line, Child(net, "ChargeAmount"), Child(net, "BasisQuantity"),
              Path(lineSettlement, {names.LineSummation, "LineTotalAmount"}), allowancesInTotal);
    line.TaxRate = rateOf(Child(lineSettlement, "ApplicableTradeTax"));
    const TEDocNumber itemRate = line.TaxRate;
    doc.Lines.push_back(std::move(line));
    ++doc.Items;
    if (allowancesInTotal) return;
    ForEachChild(lineSettlement, "SpecifiedTradeAllowanceCharge", [&](xml_node node) {
      TEDocLine extra = allowanceOf(node);
      extra.TaxRate = itemRate;
      doc.Lines.push_back(std::move(extra));
    });
  });
  ForEachChild(settlement, "SpecifiedTradeAllowanceCharge",
               [&](xml_node node) { doc.Lines.push_back(allowanceOf(node)); });
  ForEachChild(settlement, "SpecifiedLogisticsServiceCharge", [&](xml_node node) {
    doc.Lines.push_back(AllowanceCharge(true, Child(node, "Description"),
                                        Child(node, "AppliedAmount"),
                                        Child(Child(node, "AppliedTradeTax"), names.Rate)));
  });
  const xml_node summation = Child(settlement, names.Summation);
  doc.NetTotal = Number(Child(summation, "TaxBasisTotalAmount"));
  // The tax total may come twice, the second in the tax currency.
  doc.TaxTotal = Number(Child(summation, "TaxTotalAmount"));
  ForEachChild(summation, "TaxTotalAmount", [&](xml_node node) {
    if (RawText(node) != "" && Trimmed(node.attribute("currencyID").value()) ==
                                   RawText(Child(settlement, "InvoiceCurrencyCode")))
      doc.TaxTotal = Number(node);
  });
  doc.GrossTotal = Number(Child(summation, "GrandTotalAmount"));
}

std::string UblPartyName(xml_node party) {
  party = Child(party, "Party");
  std::string name = Text(Path(party, {"PartyName", "Name"}));
  if (name.empty()) name = Text(Path(party, {"PartyLegalEntity", "RegistrationName"}));
  return name;
}

void ReadUbl(xml_node root, TEDocument& doc) {
  doc.Kind = KindFromId(RawText(Child(root, "CustomizationID")), doc.Syntax);
  doc.Id = Text(Child(root, "ID"));
  doc.IssueDate = DateText(RawText(Child(root, "IssueDate")));
  doc.Currency = Text(Child(root, "DocumentCurrencyCode"));
  if (doc.Order) {
    doc.Seller = UblPartyName(Child(root, "SellerSupplierParty"));
    doc.Buyer = UblPartyName(Child(root, "BuyerCustomerParty"));
  } else {
    doc.Seller = UblPartyName(Child(root, "AccountingSupplierParty"));
    doc.Buyer = UblPartyName(Child(root, "AccountingCustomerParty"));
  }
  auto allowanceOf = [&](xml_node node) {
    return AllowanceCharge(IsTrue(RawText(Child(node, "ChargeIndicator"))),
                           Child(node, "AllowanceChargeReason"), Child(node, "Amount"),
                           Path(node, {"TaxCategory", "Percent"}));
  };
  auto readLine = [&](xml_node item, std::string_view quantityName) {
    const xml_node product = Child(item, "Item");
    const xml_node quantity = Child(item, quantityName);
    TEDocLine line;
    line.Name = Text(Child(product, "Name"));
    if (!quantity && line.Name.empty()) return;
    line.Position = Text(Child(item, "ID"));
    line.Quantity = Number(quantity);
    line.UnitCode = Utf8ToAnsi(Trimmed(quantity.attribute("unitCode").value()));
    line.BuyerNumber = Text(Path(product, {"BuyersItemIdentification", "ID"}));
    const xml_node price = Child(item, "Price");
    bool allowancesInTotal = false;
    ItemPrice(line, Child(price, "PriceAmount"), Child(price, "BaseQuantity"),
              Child(item, "LineExtensionAmount"), allowancesInTotal);
    line.TaxRate = Number(Path(product, {"ClassifiedTaxCategory", "Percent"}));
    if (!line.TaxRate.Present()) {
      const xml_node subtotal = Path(item, {"TaxTotal", "TaxSubtotal"});
      line.TaxRate = Number(Child(subtotal, "Percent"));
      if (!line.TaxRate.Present())
        line.TaxRate = Number(Path(subtotal, {"TaxCategory", "Percent"}));
    }
    const TEDocNumber itemRate = line.TaxRate;
    doc.Lines.push_back(std::move(line));
    ++doc.Items;
    if (allowancesInTotal) return;
    ForEachChild(item, "AllowanceCharge", [&](xml_node node) {
      TEDocLine extra = allowanceOf(node);
      extra.TaxRate = itemRate;
      doc.Lines.push_back(std::move(extra));
    });
  };
  xml_node totals;
  switch (doc.Syntax) {
    case TEDocSyntax::UBLOrder:
      ForEachChild(root, "OrderLine",
                   [&](xml_node line) { readLine(Child(line, "LineItem"), "Quantity"); });
      totals = Child(root, "AnticipatedMonetaryTotal");
      break;
    case TEDocSyntax::UBLCreditNote:
      ForEachChild(root, "CreditNoteLine",
                   [&](xml_node line) { readLine(line, "CreditedQuantity"); });
      totals = Child(root, "LegalMonetaryTotal");
      break;
    default:
      ForEachChild(root, "InvoiceLine", [&](xml_node line) { readLine(line, "InvoicedQuantity"); });
      totals = Child(root, "LegalMonetaryTotal");
      break;
  }
  ForEachChild(root, "AllowanceCharge",
               [&](xml_node node) { doc.Lines.push_back(allowanceOf(node)); });
  doc.NetTotal = Number(Child(totals, "TaxExclusiveAmount"));
  // The first tax total is in the document's currency.
  doc.TaxTotal = Number(Path(root, {"TaxTotal", "TaxAmount"}));
  doc.GrossTotal = Number(Child(totals, "TaxInclusiveAmount"));
}

struct TRootKind {
  std::string_view Local, Namespace;
  TEDocSyntax Syntax;
};

constexpr TRootKind RootKinds[] = {
    {"CrossIndustryInvoice", "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
     TEDocSyntax::CII},
    {"CrossIndustryDocument", "urn:ferd:CrossIndustryDocument:invoice:1p0", TEDocSyntax::ZUGFeRD1},
    {"SCRDMCCBDACIOMessageStructure",
     "urn:un:unece:uncefact:data:SCRDMCCBDACIOMessageStructure:100", TEDocSyntax::OrderX},
    {"Invoice", "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", TEDocSyntax::UBLInvoice},
    {"CreditNote", "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2",
     TEDocSyntax::UBLCreditNote},
    {"Order", "urn:oasis:names:specification:ubl:schema:xsd:Order-2", TEDocSyntax::UBLOrder},
};

// The namespace of the root element: the root is outermost, so its own
// declarations are all that is in scope.
std::string_view RootNamespace(xml_node root) {
  const std::string_view name = root.name();
  const size_t colon = name.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  return root.attribute(attribute.c_str()).value();
}

}  // namespace

bool StartsLikeXml(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const size_t start = bytes.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && bytes[start] == '<';
}

namespace {

// Parses the bytes in place when `mutableBytes` is given (they are changed
// then), else from a copy that pugixml makes.
TEDocReadResult Read(std::string_view bytes, char* mutableBytes) {
  TEDocReadResult result;
  if (!StartsLikeXml(bytes)) {
    result.Status = TEDocStatus::NotXml;
    result.Error = "Die Datei ist kein XML.";
    return result;
  }
  if (bytes.size() > MaxEDocumentBytes) {
    result.Status = TEDocStatus::TooLarge;
    result.Error = Utf8ToAnsi("Die E-Rechnung ist größer als 16 MiB und wird nicht gelesen.");
    return result;
  }
  pugi::xml_document xml;
  // The predefined entities and character references only: pugixml knows no
  // others and never reads a DTD; parse_doctype keeps the declaration as a
  // node, so that it is seen and refused.
  constexpr unsigned Options = pugi::parse_default | pugi::parse_doctype;
  const pugi::xml_parse_result parsed =
      mutableBytes ? xml.load_buffer_inplace(mutableBytes, bytes.size(), Options)
                   : xml.load_buffer(bytes.data(), bytes.size(), Options);
  for (xml_node node = xml.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      result.Status = TEDocStatus::Dtd;
      result.Error = Utf8ToAnsi("Die E-Rechnung enthält eine DTD und wird nicht gelesen.");
      return result;
    }
  }
  if (!parsed) {
    result.Status = TEDocStatus::Malformed;
    result.Error = Utf8ToAnsi("Die E-Rechnung ist kein lesbares XML: ") + parsed.description() +
                   " (bei Byte " + std::to_string(parsed.offset) + ")";
    return result;
  }
  const xml_node root = xml.document_element();
  const std::string_view local = LocalName(root.name());
  const std::string_view ns = RootNamespace(root);
  const auto kind =
      std::find_if(std::begin(RootKinds), std::end(RootKinds),
                   [&](const TRootKind& k) { return k.Local == local && k.Namespace == ns; });
  if (kind == std::end(RootKinds)) {
    result.Status = TEDocStatus::Unknown;
    result.Error = Utf8ToAnsi("Das XML ist keine bekannte E-Rechnung oder E-Bestellung (Wurzel ") +
                   Utf8ToAnsi(local) + ")";
    return result;
  }
  auto doc = std::make_unique<TEDocument>();
  doc->Syntax = kind->Syntax;
  doc->Order = kind->Syntax == TEDocSyntax::OrderX || kind->Syntax == TEDocSyntax::UBLOrder;
  doc->CreditNote = kind->Syntax == TEDocSyntax::UBLCreditNote;
  if (kind->Syntax == TEDocSyntax::CII || kind->Syntax == TEDocSyntax::ZUGFeRD1 ||
      kind->Syntax == TEDocSyntax::OrderX)
    ReadCii(root, *doc);
  else
    ReadUbl(root, *doc);
  result.Status = TEDocStatus::Read;
  result.Document = std::move(doc);
  return result;
}

}  // namespace

TEDocReadResult ReadEDocument(std::string_view bytes) {
  return Read(bytes, nullptr);
}

TEDocReadResult ReadEDocumentInPlace(std::string& bytes) {
  return Read(bytes, bytes.data());
}

bool ReadXmlFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  std::error_code failure;
  const std::filesystem::path osPath(AnsiToOsPath(path));
  const std::filesystem::file_status status = std::filesystem::status(osPath, failure);
  if (!std::filesystem::exists(status)) {
    error = "Datei nicht gefunden";
  } else if (!std::filesystem::is_regular_file(status)) {
    error = Utf8ToAnsi("keine gewöhnliche Datei");
  } else if (const uintmax_t size = std::filesystem::file_size(osPath, failure);
             failure || size > MaxEDocumentBytes) {
    error = failure ? "Datei kann nicht gelesen werden"
                    : Utf8ToAnsi("Die E-Rechnung ist größer als 16 MiB und wird nicht gelesen.");
  } else {
    // One byte more than the size asks for: a file grown meanwhile is read
    // on to the bound and refused past it.
    std::ifstream in(osPath, std::ios::binary);
    bytes.resize(static_cast<size_t>(size) + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    size_t got = static_cast<size_t>(in.gcount());
    while (got == bytes.size() && got <= MaxEDocumentBytes && in) {
      bytes.resize(std::min(bytes.size() * 2, MaxEDocumentBytes + 1));
      in.read(bytes.data() + got, static_cast<std::streamsize>(bytes.size() - got));
      got += static_cast<size_t>(in.gcount());
    }
    bytes.resize(got);
    if (!in.bad() && bytes.size() <= MaxEDocumentBytes) return true;
    bytes.clear();
    error = in.bad() ? "Datei kann nicht gelesen werden"
                     : Utf8ToAnsi("Die E-Rechnung ist größer als 16 MiB und wird nicht gelesen.");
  }
  return false;
}

bool FileStartsLikeXml(const std::string& path) {
  std::error_code failure;
  const std::filesystem::path osPath(AnsiToOsPath(path));
  // Never a pipe or device: opening one could block.
  if (!std::filesystem::is_regular_file(osPath, failure)) return false;
  std::ifstream in(osPath, std::ios::binary);
  char head[4096];
  in.read(head, sizeof head);
  return StartsLikeXml(std::string_view(head, static_cast<size_t>(in.gcount())));
}

TEDocReadResult ReadEDocumentFile(const std::string& path) {
  std::string bytes;
  TEDocReadResult result;
  if (!ReadXmlFileBytes(path, bytes, result.Error)) {
    result.Status = TEDocStatus::FileError;
    return result;
  }
  return ReadEDocumentInPlace(bytes);
}

TEDocFound FindEDocument(const std::vector<TEDocFile>& files) {
  TEDocFound found;
  for (const TEDocFile& file : files) {
    if (!StartsLikeXml(file.Bytes)) continue;
    TEDocReadResult read = ReadEDocument(file.Bytes);
    if (read.Document) {
      found.Document = std::move(read.Document);
      found.FileName = file.Name;
      found.Messages.clear();
      return found;
    }
    if (read.Status == TEDocStatus::Unknown) continue;  // some other XML attachment
    if (!found.Messages.empty()) found.Messages += "\n";
    found.Messages += "\"" + file.Name + "\": " + read.Error;
  }
  return found;
}

}  // namespace kv
