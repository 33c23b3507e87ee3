// Reading an e-document: the XML through the checked layer of EDocXml, the
// root recognised by its namespace and local name, the lines mapped by the
// paths of each syntax. Elements below the root are found by local name
// only: writers choose their prefixes freely, and the paths are specific
// enough by themselves; elements that make an order line must be in their
// syntax's namespace as well. Every loop visits each element a bounded
// number of times, so that the cost grows with the document's size.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "edoc/EDocXml.h"
#include "edoc/EDocument.h"
#include "util/CodePage.h"
#include "util/EDocumentFiles.h"

namespace kv {
namespace {

using pugi::xml_node;

// The part after the first colon, so "ram:ID" and "ID" both give "ID"; a name without a prefix
// comes back whole.
std::string_view LocalName(const char* name) {
  std::string_view s(name);
  const size_t colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

// The first element child with that local name, whatever its prefix; an empty node when none, on
// which pugixml's lookups give empty nodes again, so chains of Child need no checks.
xml_node Child(xml_node node, std::string_view local) {
  for (xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child.name()) == local) return child;
  return {};
}

// A missing step yields the empty node for the whole path.
xml_node Path(xml_node node, std::initializer_list<std::string_view> steps) {
  for (std::string_view step : steps) {
    if (!node) break;
    node = Child(node, step);
  }
  return node;
}

// Calls f for each child element of that local name while f returns true.
template <typename F>
void ForEachChild(xml_node node, std::string_view local, F f) {
  for (xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child.name()) == local && !f(child)) return;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The element's character data, trimmed, in UTF-8. An element inside, where
// a value belongs, makes it unreadable: the text is empty then, and `shown`
// (when given) gets what stands there, the element's name in brackets.
std::string Value(xml_node node, bool* unreadable = nullptr, std::string* shown = nullptr) {
  // A missing element reads as empty and leaves unreadable and shown untouched.
  if (!node) return {};
  std::string text, element;
  const bool read = ElementText(node, text, element);
  if (unreadable) *unreadable = !read;
  if (read) return std::string(Trimmed(text));
  if (shown) *shown = std::string(Trimmed(text + "<" + element + ">"));
  return {};
}

// UTF-8 in the code page; `replaced` turns true when a character did not fit.
std::string InCodePage(std::string_view utf8, bool* replaced) {
  std::string text = Utf8ToAnsi(utf8);
  // Only tested when the process code page is not UTF-8 and the text has bytes of 0x80 or more;
  // the text counts as replaced when converting back differs from the original. replaced is only
  // ever set, never cleared, so one flag can collect several fields.
  if (replaced && ProcessCodePage() != CP_UTF8 &&
      std::any_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
      AnsiToUtf8(text) != utf8)
    *replaced = true;
  return text;
}

// The element's text in the code page, blanks and line breaks inside turned
// into single blanks (a name is one line of a table).
std::string Text(xml_node node, bool* replaced = nullptr, bool* unreadable = nullptr) {
  // Runs of blanks become one blank between words; Value has trimmed both ends, so "Schraube\n
  // M6" gives "Schraube M6".
  std::string text;
  bool blank = false;
  for (char c : Value(node, unreadable)) {
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (blank) text += ' ';
    blank = false;
    text += c;
  }
  return InCodePage(text, replaced);
}

std::string Attribute(xml_node node, const char* name) {
  return std::string(Trimmed(AttributeText(node, name)));
}

TEDocNumber Number(xml_node node) {
  TEDocNumber number;
  bool unreadable = false;
  std::string shown;
  // Raw is what stood in the document, in the code page, or the shown element when unreadable;
  // Value is set only for non-empty text and stays empty when Parse refuses it, as for "1,5".
  const std::string raw = Value(node, &unreadable, &shown);
  number.Raw = Utf8ToAnsi(unreadable ? shown : raw);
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
  // Eight or twelve characters are taken as digits as they stand, ten only as yyyy-mm-dd:
  // "2020-11-21" becomes "21.11.2020" and "202003311232" becomes "31.03.2020 12:32". Anything
  // else, eight non-digits included, is returned converted but unchanged.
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
  // Tested in this order, ignoring ASCII case, so an ID naming XRechnung and another standard
  // gives "XRechnung".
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
      // The UBL syntaxes end here.
      return "UBL";
  }
}

bool IsTrue(std::string_view raw) {
  // Only these two exact texts mean a charge; anything else, "TRUE" included, makes an allowance.
  return raw == "true" || raw == "1";
}

// An allowance (negative) or charge as a line of quantity 1.
TEDocLine AllowanceCharge(bool charge, xml_node reason, xml_node amount, xml_node rate) {
  TEDocLine line;
  line.Kind = charge ? TEDocLineKind::Charge : TEDocLineKind::Allowance;
  // With quantity 1 the amount is the line's price and its total.
  line.Quantity.Raw = "1";
  line.Quantity.Value = TDecimal::FromInteger(1);
  line.Name = Text(reason, &line.TextReplaced);
  if (line.Name.empty()) line.Name = charge ? "Zuschlag" : "Nachlass";
  line.Price = Number(amount);
  // Only the value is negated; Raw keeps the amount as written.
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
    // A price for a basis quantity becomes a unit price: 12.50 for a basis of 10 gives 1.25. A
    // basis of 1, of zero or one that does not parse leaves the price as it is; a failed division
    // leaves no value.
    if (line.Price.Value && basisNumber.Value && !basisNumber.Value->IsZero() &&
        !(*basisNumber.Value == TDecimal::FromInteger(1)))
      line.Price.Value = line.Price.Value->DividedBy(*basisNumber.Value, 6);
    return;
  }
  if (!lineTotal) return;
  // The line total already has the line's allowances subtracted, so the caller must not add them
  // again.
  allowancesInTotal = true;
  line.Price = Number(lineTotal);
  if (!line.Price.Value) return;
  // A total of zero is a unit price of zero whatever the quantity.
  if (line.Price.Value->IsZero()) return;
  // A total of 30 for a quantity of 4 gives 7.5.
  if (line.Quantity.Value && !line.Quantity.Value->IsZero())
    line.Price.Value = line.Price.Value->DividedBy(*line.Quantity.Value, 6);
  else
    line.Price.Value.reset();  // no quantity to divide by: not known
}

// The name, article numbers and flags of an item's product.
void ItemTexts(TEDocLine& line, xml_node name, xml_node buyerNumber, xml_node sellerNumber) {
  bool unreadable = false;
  // TextReplaced collects over all three texts; only the name reports being unreadable, which
  // keeps such a line from being taken for a note.
  line.Name = Text(name, &line.TextReplaced, &unreadable);
  line.NameUnreadable = unreadable;
  line.BuyerNumber = Text(buyerNumber, &line.TextReplaced);
  line.SellerNumber = Text(sellerNumber, &line.TextReplaced);
}

// The document being read and the bound on its lines.
struct TContext {
  const TXmlDocument& Xml;
  TEDocument& Doc;
  bool TooMany = false;

  // False, and nothing added, past MaxEDocumentLines.
  bool Add(TEDocLine line) {
    // The bound counts every line, allowances and charges included.
    if (Doc.Lines.size() >= MaxEDocumentLines) {
      TooMany = true;
      return false;
    }
    if (line.Kind == TEDocLineKind::Item) ++Doc.Items;
    Doc.Lines.push_back(std::move(line));
    return true;
  }
  // f for each child that makes lines and is in its syntax's namespace,
  // until the bound is passed.
  template <typename F>
  void ForEachLine(xml_node node, std::string_view local, F f) {
    ForEachChild(node, local, [&](xml_node child) {
      // Foreign children are skipped and the loop goes on; it stops only after a line was refused,
      // so nothing past the bound is read.
      if (!Xml.Foreign(child)) f(child);
      return !TooMany;
    });
  }
};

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

// ZUGFeRD 1 uses one summation element for the header and for each line.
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

void ReadCiiSeller(xml_node seller, TEDocument& doc) {
  doc.Seller = Text(Child(seller, "Name"));
  // Only a registration whose ID has scheme "VA" gives the VAT ID, and the first such one ends the
  // search.
  ForEachChild(seller, "SpecifiedTaxRegistration", [&](xml_node registration) {
    const xml_node id = Child(registration, "ID");
    if (Attribute(id, "schemeID") != "VA") return true;
    doc.SellerVatId = Text(id);
    return false;
  });
  const xml_node global = Child(seller, "GlobalID");
  doc.SellerGlobalId = Text(global);
  doc.SellerGlobalScheme = Utf8ToAnsi(Attribute(global, "schemeID"));
}

void ReadCii(TContext& context, xml_node root) {
  TEDocument& doc = context.Doc;
  // A copy, so the Order-X quantity name does not touch the constants.
  TCiiNames names = doc.Syntax == TEDocSyntax::ZUGFeRD1 ? Zugferd1Names : CiiNames;
  if (doc.Syntax == TEDocSyntax::OrderX) names.Quantity = "RequestedQuantity";
  doc.Kind = KindFromId(
      Value(Path(root, {names.Context, "GuidelineSpecifiedDocumentContextParameter", "ID"})),
      doc.Syntax);
  const xml_node header = Child(root, names.Header);
  doc.Id = Text(Child(header, "ID"));
  doc.IssueDate = DateText(Value(Path(header, {"IssueDateTime", "DateTimeString"})));
  doc.TypeCode = Text(Child(header, "TypeCode"));
  const xml_node transaction = Child(root, names.Transaction);
  const xml_node agreement = Child(transaction, names.Agreement);
  ReadCiiSeller(Child(agreement, "SellerTradeParty"), doc);
  doc.Buyer = Text(Path(agreement, {"BuyerTradeParty", "Name"}));
  const xml_node settlement = Child(transaction, names.Settlement);
  // Kept in UTF-8 as written, to compare with the currencyID attributes below; the document
  // currency falls back to the order currency.
  const std::string invoiceCurrency = Value(Child(settlement, "InvoiceCurrencyCode"));
  doc.Currency = Utf8ToAnsi(invoiceCurrency);
  if (doc.Currency.empty()) doc.Currency = Text(Child(settlement, "OrderCurrencyCode"));

  auto allowanceOf = [&](xml_node node) {
    return AllowanceCharge(IsTrue(Value(Path(node, {"ChargeIndicator", "Indicator"}))),
                           Child(node, "Reason"), Child(node, "ActualAmount"),
                           Child(Child(node, "CategoryTradeTax"), names.Rate));
  };

  context.ForEachLine(transaction, "IncludedSupplyChainTradeLineItem", [&](xml_node item) {
    const xml_node lineDocument = Child(item, "AssociatedDocumentLineDocument");
    const std::string status = Value(Child(lineDocument, "LineStatusReasonCode"));
    // Group and information lines are left out, together with their allowances.
    if (status == "GROUP" || status == "INFORMATION") return;
    const xml_node product = Child(item, "SpecifiedTradeProduct");
    const xml_node quantity = Path(item, {names.LineDelivery, names.Quantity});
    const xml_node name = Child(product, "Name");
    TEDocLine line;
    ItemTexts(line, name, Child(product, "BuyerAssignedID"), Child(product, "SellerAssignedID"));
    // An item with neither quantity nor name makes no line; a name holding an element still
    // counts, so that line is kept and flagged.
    if (!quantity && line.Name.empty() && !line.NameUnreadable) return;  // a note
    line.Position = Text(Child(lineDocument, "LineID"));
    line.Quantity = Number(quantity);
    line.UnitCode = Utf8ToAnsi(Attribute(quantity, "unitCode"));
    const xml_node net = Path(item, {names.LineAgreement, "NetPriceProductTradePrice"});
    const xml_node lineSettlement = Child(item, names.LineSettlement);
    bool allowancesInTotal = false;
    ItemPrice(line, Child(net, "ChargeAmount"), Child(net, "BasisQuantity"),
              Path(lineSettlement, {names.LineSummation, "LineTotalAmount"}), allowancesInTotal);
    line.TaxRate = Number(Child(Child(lineSettlement, "ApplicableTradeTax"), names.Rate));
    // Copied before the line is moved into Add, for its allowances.
    const TEDocNumber itemRate = line.TaxRate;
    // The line's allowances follow only when the line was added and its price came from the net
    // price; a price from the line total has them inside already. Each takes the item's tax rate
    // in place of its own.
    if (!context.Add(std::move(line)) || allowancesInTotal) return;
    context.ForEachLine(lineSettlement, "SpecifiedTradeAllowanceCharge", [&](xml_node node) {
      TEDocLine extra = allowanceOf(node);
      extra.TaxRate = itemRate;
      context.Add(std::move(extra));
    });
  });
  // Header allowances and charges, then logistics service charges as charges, come after all
  // items.
  context.ForEachLine(settlement, "SpecifiedTradeAllowanceCharge",
                      [&](xml_node node) { context.Add(allowanceOf(node)); });
  context.ForEachLine(settlement, "SpecifiedLogisticsServiceCharge", [&](xml_node node) {
    context.Add(AllowanceCharge(true, Child(node, "Description"), Child(node, "AppliedAmount"),
                                Child(Child(node, "AppliedTradeTax"), names.Rate)));
  });
  const xml_node summation = Child(settlement, names.Summation);
  doc.NetTotal = Number(Child(summation, "TaxBasisTotalAmount"));
  // The tax total may come twice, the second in the tax currency; the one in
  // the invoice's currency counts.
  doc.TaxTotal = Number(Child(summation, "TaxTotalAmount"));
  // When no element has the invoice currency, the first TaxTotalAmount stays; without an invoice
  // currency, elements without currencyID match.
  ForEachChild(summation, "TaxTotalAmount", [&](xml_node node) {
    if (Attribute(node, "currencyID") != invoiceCurrency || Value(node).empty()) return true;
    doc.TaxTotal = Number(node);
    return false;
  });
  doc.GrossTotal = Number(Child(summation, "GrandTotalAmount"));
}

std::string UblPartyName(xml_node party) {
  // The trading name first, the registered legal name when there is none.
  std::string name = Text(Path(party, {"PartyName", "Name"}));
  if (name.empty()) name = Text(Path(party, {"PartyLegalEntity", "RegistrationName"}));
  return name;
}

void ReadUblSeller(xml_node party, TEDocument& doc) {
  doc.Seller = UblPartyName(party);
  // The VAT scheme's company ID; one without a named scheme when none is.
  ForEachChild(party, "PartyTaxScheme", [&](xml_node scheme) {
    const std::string name = Value(Path(scheme, {"TaxScheme", "ID"}));
    // A scheme named VAT wins and ends the search; a scheme without a name is taken only while no
    // VAT ID is known and the search goes on, so a later VAT scheme still replaces it.
    if (name != "VAT" && !(name.empty() && doc.SellerVatId.empty())) return true;
    doc.SellerVatId = Text(Child(scheme, "CompanyID"));
    return name != "VAT";
  });
  xml_node global = Child(party, "EndpointID");
  // An EndpointID with text is used; otherwise the first PartyIdentification ID with a schemeID,
  // or the first ID at all when none has one.
  if (Value(global).empty()) {
    global = {};
    ForEachChild(party, "PartyIdentification", [&](xml_node identification) {
      const xml_node id = Child(identification, "ID");
      if (!global) global = id;
      if (Attribute(id, "schemeID").empty()) return true;
      global = id;
      return false;
    });
  }
  doc.SellerGlobalId = Text(global);
  doc.SellerGlobalScheme = Utf8ToAnsi(Attribute(global, "schemeID"));
}

void ReadUbl(TContext& context, xml_node root) {
  TEDocument& doc = context.Doc;
  doc.Kind = KindFromId(Value(Child(root, "CustomizationID")), doc.Syntax);
  doc.Id = Text(Child(root, "ID"));
  doc.IssueDate = DateText(Value(Child(root, "IssueDate")));
  // Only the first of the three codes that has text is kept.
  for (std::string_view code : {"InvoiceTypeCode", "CreditNoteTypeCode", "OrderTypeCode"})
    if (doc.TypeCode.empty()) doc.TypeCode = Text(Child(root, code));
  doc.Currency = Text(Child(root, "DocumentCurrencyCode"));
  // Orders name the parties differently from invoices and credit notes.
  ReadUblSeller(
      Path(root, {doc.Order ? "SellerSupplierParty" : "AccountingSupplierParty", "Party"}), doc);
  doc.Buyer = UblPartyName(
      Path(root, {doc.Order ? "BuyerCustomerParty" : "AccountingCustomerParty", "Party"}));
  auto allowanceOf = [&](xml_node node) {
    return AllowanceCharge(IsTrue(Value(Child(node, "ChargeIndicator"))),
                           Child(node, "AllowanceChargeReason"), Child(node, "Amount"),
                           Path(node, {"TaxCategory", "Percent"}));
  };
  auto readLine = [&](xml_node item, std::string_view quantityName) {
    // Skips an OrderLine without LineItem and a line element outside the UBL namespace; for orders
    // ForEachLine checked the OrderLine, and this checks its LineItem.
    if (!item || context.Xml.Foreign(item)) return;
    const xml_node product = Child(item, "Item");
    const xml_node quantity = Child(item, quantityName);
    TEDocLine line;
    ItemTexts(line, Child(product, "Name"), Path(product, {"BuyersItemIdentification", "ID"}),
              Path(product, {"SellersItemIdentification", "ID"}));
    if (!quantity && line.Name.empty() && !line.NameUnreadable) return;
    line.Position = Text(Child(item, "ID"));
    line.Quantity = Number(quantity);
    line.UnitCode = Utf8ToAnsi(Attribute(quantity, "unitCode"));
    const xml_node price = Child(item, "Price");
    bool allowancesInTotal = false;
    ItemPrice(line, Child(price, "PriceAmount"), Child(price, "BaseQuantity"),
              Child(item, "LineExtensionAmount"), allowancesInTotal);
    line.TaxRate = Number(Path(product, {"ClassifiedTaxCategory", "Percent"}));
    // The rate is looked for in the item's tax category, then in the line's tax subtotal, then in
    // that subtotal's category.
    if (!line.TaxRate.Present()) {
      const xml_node subtotal = Path(item, {"TaxTotal", "TaxSubtotal"});
      line.TaxRate = Number(Child(subtotal, "Percent"));
      if (!line.TaxRate.Present())
        line.TaxRate = Number(Path(subtotal, {"TaxCategory", "Percent"}));
    }
    const TEDocNumber itemRate = line.TaxRate;
    if (!context.Add(std::move(line)) || allowancesInTotal) return;
    context.ForEachLine(item, "AllowanceCharge", [&](xml_node node) {
      TEDocLine extra = allowanceOf(node);
      extra.TaxRate = itemRate;
      context.Add(std::move(extra));
    });
  };
  // Orders hold their lines in OrderLine/LineItem and anticipated totals; credit notes and
  // invoices differ only in line and quantity names.
  xml_node totals;
  switch (doc.Syntax) {
    case TEDocSyntax::UBLOrder:
      context.ForEachLine(root, "OrderLine",
                          [&](xml_node line) { readLine(Child(line, "LineItem"), "Quantity"); });
      totals = Child(root, "AnticipatedMonetaryTotal");
      break;
    case TEDocSyntax::UBLCreditNote:
      context.ForEachLine(root, "CreditNoteLine",
                          [&](xml_node line) { readLine(line, "CreditedQuantity"); });
      totals = Child(root, "LegalMonetaryTotal");
      break;
    default:
      context.ForEachLine(root, "InvoiceLine",
                          [&](xml_node line) { readLine(line, "InvoicedQuantity"); });
      totals = Child(root, "LegalMonetaryTotal");
      break;
  }
  // Document-level allowances and charges are direct children of the root; those inside lines were
  // read with their line.
  context.ForEachLine(root, "AllowanceCharge",
                      [&](xml_node node) { context.Add(allowanceOf(node)); });
  doc.NetTotal = Number(Child(totals, "TaxExclusiveAmount"));
  // The first tax total is in the document's currency.
  doc.TaxTotal = Number(Path(root, {"TaxTotal", "TaxAmount"}));
  doc.GrossTotal = Number(Child(totals, "TaxInclusiveAmount"));
}

constexpr std::string_view CiiLines100 =
    "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100";
constexpr std::string_view UblLines =
    "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";

struct TRootKind {
  std::string_view Local, Namespace;
  TEDocSyntax Syntax;
  // The namespace of the elements that make order lines.
  std::string_view Lines;
};

// A root is recognised only when both its local name and its namespace match an entry; the last
// field gives the line elements' namespace, which differs between the CII-family roots.
constexpr TRootKind RootKinds[] = {
    {"CrossIndustryInvoice", "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
     TEDocSyntax::CII, CiiLines100},
    {"CrossIndustryDocument", "urn:ferd:CrossIndustryDocument:invoice:1p0", TEDocSyntax::ZUGFeRD1,
     "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:12"},
    {"SCRDMCCBDACIOMessageStructure",
     "urn:un:unece:uncefact:data:SCRDMCCBDACIOMessageStructure:100", TEDocSyntax::OrderX,
     "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:128"},
    {"Invoice", "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2", TEDocSyntax::UBLInvoice,
     UblLines},
    {"CreditNote", "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2",
     TEDocSyntax::UBLCreditNote, UblLines},
    {"Order", "urn:oasis:names:specification:ubl:schema:xsd:Order-2", TEDocSyntax::UBLOrder,
     UblLines},
};

// The elements that make order lines, each in its syntax's namespace.
std::vector<TXmlWatched> LineElements(const TRootKind& kind) {
  // The watched names depend only on the family; the namespace comes from the root kind.
  const bool ubl = kind.Syntax == TEDocSyntax::UBLInvoice ||
                   kind.Syntax == TEDocSyntax::UBLCreditNote ||
                   kind.Syntax == TEDocSyntax::UBLOrder;
  static constexpr std::string_view Ubl[] = {"InvoiceLine", "CreditNoteLine", "OrderLine",
                                             "LineItem", "AllowanceCharge"};
  static constexpr std::string_view Cii[] = {"IncludedSupplyChainTradeLineItem",
                                             "SpecifiedTradeAllowanceCharge",
                                             "SpecifiedLogisticsServiceCharge"};
  std::vector<TXmlWatched> watched;
  using TNames = std::span<const std::string_view>;
  for (std::string_view local : ubl ? TNames(Ubl) : TNames(Cii))
    watched.push_back({local, kind.Lines});
  return watched;
}

// Type codes of credit notes (and of documents that correct like them).
bool IsCreditNoteCode(std::string_view code) {
  static constexpr std::string_view Codes[] = {"81",  "83",  "261", "262", "296", "308",
                                               "381", "396", "420", "458", "532"};
  // The code must match exactly; Text has already trimmed it.
  return std::find(std::begin(Codes), std::end(Codes), code) != std::end(Codes);
}

}  // namespace

namespace {

// Parses the bytes in place when `mutableBytes` is given (they are changed
// then), else from a copy.
TEDocReadResult Read(std::string_view bytes, char* mutableBytes) {
  TEDocReadResult result;
  // A file that does not start like XML, or one over MaxEDocumentBytes, is refused before any
  // parsing.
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
  TXmlDocument xml;
  auto failed = [&](TXmlFailure failure) {
    // Every failure kind other than DTD and encoding counts as malformed; the XML layer's message
    // becomes the error.
    result.Status = failure == TXmlFailure::Dtd        ? TEDocStatus::Dtd
                    : failure == TXmlFailure::Encoding ? TEDocStatus::Encoding
                                                       : TEDocStatus::Malformed;
    result.Error = Utf8ToAnsi(xml.Error);
    return std::move(result);
  };
  if (const TXmlFailure failure = xml.Load(bytes, mutableBytes); failure != TXmlFailure::None)
    return failed(failure);
  const xml_node root = xml.Root();
  const std::string_view local = LocalName(root.name());
  const auto kind = std::find_if(
      std::begin(RootKinds), std::end(RootKinds),
      [&](const TRootKind& k) { return k.Local == local && k.Namespace == xml.RootNamespace(); });
  const bool known = kind != std::end(RootKinds);
  // Runs for an unknown root as well, with nothing watched, so a failure of Check is reported in
  // preference to Unknown.
  if (const TXmlFailure failure =
          xml.Check(known ? LineElements(*kind) : std::vector<TXmlWatched>());
      failure != TXmlFailure::None)
    return failed(failure);
  if (!known) {
    result.Status = TEDocStatus::Unknown;
    result.Error = Utf8ToAnsi("Das XML ist keine bekannte E-Rechnung oder E-Bestellung (Wurzel ") +
                   Utf8ToAnsi(local) + ")";
    return result;
  }
  auto doc = std::make_unique<TEDocument>();
  doc->Syntax = kind->Syntax;
  // Order-X and UBL orders are orders; only the UBL credit-note root is a credit note from the
  // start, others may become one below.
  doc->Order = kind->Syntax == TEDocSyntax::OrderX || kind->Syntax == TEDocSyntax::UBLOrder;
  doc->CreditNote = kind->Syntax == TEDocSyntax::UBLCreditNote;
  TContext context{xml, *doc};
  if (kind->Syntax == TEDocSyntax::CII || kind->Syntax == TEDocSyntax::ZUGFeRD1 ||
      kind->Syntax == TEDocSyntax::OrderX)
    ReadCii(context, root);
  else
    ReadUbl(context, root);
  // Past the line bound the whole document is refused, not read in part; the bound is written with
  // thousands dots.
  if (context.TooMany) {
    result.Status = TEDocStatus::TooLarge;
    result.Error = "Die " + doc->KindWord() + " hat mehr als " +
                   TDecimal::FromInteger(MaxEDocumentLines).GermanText(0) +
                   " Bestellzeilen und wird nicht gelesen.";
    return result;
  }
  // A listed type code or a negative net total marks a credit note in any syntax.
  if (IsCreditNoteCode(doc->TypeCode) || (doc->NetTotal.Value && doc->NetTotal.Value->IsNegative()))
    doc->CreditNote = true;
  result.Status = TEDocStatus::Read;
  result.Document = std::move(doc);
  return result;
}

}  // namespace

TEDocReadResult ReadEDocument(std::string_view bytes) {
  // Parses from a copy and leaves bytes unchanged.
  return Read(bytes, nullptr);
}

TEDocReadResult ReadEDocumentInPlace(std::string& bytes) {
  // The XML layer parses the string's own buffer and changes it, so the string no longer holds the
  // file's content afterwards.
  return Read(bytes, bytes.data());
}

bool XmlFileReadable(const std::string& path, std::string& error) {
  std::error_code failure;
  const std::filesystem::path osPath(AnsiToOsPath(path));
  const std::filesystem::file_status status = std::filesystem::status(osPath, failure);
  // A failed status query reads as a missing file, since exists() is false then.
  if (!std::filesystem::exists(status)) {
    error = "Datei nicht gefunden";
  } else if (!std::filesystem::is_regular_file(status)) {
    error = Utf8ToAnsi("keine gewöhnliche Datei");
  } else if (const uintmax_t size = std::filesystem::file_size(osPath, failure);
             failure || size > MaxEDocumentBytes) {
    // A size that cannot be read refuses the file as unreadable; one over the bound refuses it
    // with the size message.
    error = failure ? "Datei kann nicht gelesen werden"
                    : Utf8ToAnsi("Die E-Rechnung ist größer als 16 MiB und wird nicht gelesen.");
  } else {
    return true;
  }
  return false;
}

bool ReadXmlFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  if (!XmlFileReadable(path, error)) return false;
  std::error_code failure;
  const std::filesystem::path osPath(AnsiToOsPath(path));
  const uintmax_t size = std::filesystem::file_size(osPath, failure);
  // One byte more than the size asks for: a file grown meanwhile is read on
  // to the bound and refused past it.
  std::ifstream in(osPath, std::ios::binary);
  // When the size could not be read the buffer starts empty, and the loop below still reads the
  // file.
  bytes.resize(failure ? size_t{0} : static_cast<size_t>(size) + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  size_t got = static_cast<size_t>(in.gcount());
  while (got == bytes.size() && got <= MaxEDocumentBytes && in) {
    // Doubles the buffer, to at least 4096 bytes and never beyond one byte over the bound; the
    // loop ends at end of file, on a failed read, or once more than MaxEDocumentBytes bytes are
    // in.
    bytes.resize(std::min(std::max<size_t>(bytes.size() * 2, 4096), MaxEDocumentBytes + 1));
    in.read(bytes.data() + got, static_cast<std::streamsize>(bytes.size() - got));
    got += static_cast<size_t>(in.gcount());
  }
  bytes.resize(got);
  // Stopping at end of file sets failbit, not badbit, so the read still succeeds; more bytes than
  // the bound refuse the file.
  if (!in.bad() && bytes.size() <= MaxEDocumentBytes) return true;
  bytes.clear();
  error = in.bad() ? "Datei kann nicht gelesen werden"
                   : Utf8ToAnsi("Die E-Rechnung ist größer als 16 MiB und wird nicht gelesen.");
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
  // Only the first 4096 bytes are tested; a shorter file is tested whole, one that cannot be
  // opened as empty.
  return StartsLikeXml(std::string_view(head, static_cast<size_t>(in.gcount())));
}

TEDocReadResult ReadEDocumentFile(const std::string& path) {
  std::string bytes;
  TEDocReadResult result;
  if (!ReadXmlFileBytes(path, bytes, result.Error)) {
    result.Status = TEDocStatus::FileError;
    return result;
  }
  // Parses the bytes in place, since nothing else uses them.
  return ReadEDocumentInPlace(bytes);
}

std::string EmbeddedName(const std::u16string& name) {
  std::string text = WideToAnsi(name);
  // A name with NUL would end early in every C string it passes through.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

TEDocFound FindEDocument(const std::vector<TEDocFile>& files) {
  TEDocFound found;
  // The files with a standard name first, each group in the files' order.
  std::vector<size_t> order;
  order.reserve(files.size());
  // Two passes keep the files' order inside each group, so a standard-named file late in the list
  // is still tried first.
  for (size_t i = 0; i < files.size(); ++i)
    if (IsStandardEDocumentName(files[i].Name)) order.push_back(i);
  for (size_t i = 0; i < files.size(); ++i)
    if (!IsStandardEDocumentName(files[i].Name)) order.push_back(i);
  for (size_t index : order) {
    const TEDocFile& file = files[index];
    const bool standard = IsStandardEDocumentName(file.Name);
    // A standard-named file is always tried; any other only when it starts like XML.
    if (!standard && !StartsLikeXml(file.Bytes)) continue;
    TEDocReadResult read = ReadEDocument(file.Bytes);
    if (read.Document) {
      found.Document = std::move(read.Document);
      found.FileName = file.Name;
      found.FileIndex = static_cast<int>(index);
      // The first readable document wins; messages from files tried before it are dropped.
      found.Messages.clear();
      found.Unreadable = false;
      return found;
    }
    if (read.Status == TEDocStatus::Unknown) continue;  // some other XML attachment
    if (!found.Messages.empty()) found.Messages += "\n";
    found.Messages += "\"" + file.Name + "\": " + read.Error;
    // Unreadable stays true only when no later file yields a document.
    found.Unreadable = true;
  }
  return found;
}

}  // namespace kv
