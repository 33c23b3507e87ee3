/*
 * Turns a TEDocFound into one flat byte string and back. Counts and lengths are 32-bit values,
 * least significant byte first, and each text carries its length in front. TWriter only appends.
 * TReader consumes from the front and, after its first failure, keeps failing. DecodeEDocFound
 * reads the fields in exactly the order EncodeEDocFound writes them, so any field added to one
 * must be added at the same place in the other. A decode is kept only when it used every byte and
 * failed nowhere.
 */
#include "edoc/EDocWire.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace kv {
namespace {

// Every document has far fewer; a count past this is no document.
constexpr uint32_t MaxLines = 1u << 20;

class TWriter {
 public:
  void U8(uint8_t value) { Bytes += static_cast<char>(value); }
  void U32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) U8(static_cast<uint8_t>(value >> shift));
  }
  void Text(std::string_view text) {
    U32(static_cast<uint32_t>(text.size()));
    Bytes.append(text);
  }
  // A number is its raw text, then a presence byte, then (with a value only) the mantissa's bytes
  // as memory holds them and the scale in one byte. Unlike U32, the mantissa therefore goes in the
  // host's byte order.
  void Number(const TEDocNumber& number) {
    Text(number.Raw);
    U8(number.Value ? 1 : 0);
    if (!number.Value) return;
    const TInt128 mantissa = number.Value->Mantissa();
    char raw[sizeof mantissa];
    std::memcpy(raw, &mantissa, sizeof raw);
    Bytes.append(raw, sizeof raw);
    U8(static_cast<uint8_t>(number.Value->Scale()));
  }
  std::string Bytes;
};

class TReader {
 public:
  explicit TReader(std::string_view bytes) : Rest(bytes) {}
  uint8_t U8() {
    // Fail empties what is left, so every later read yields zero or an empty text and fails again.
    // Decoding can run on to its end without a check after each read, and Done reports the
    // outcome.
    if (Rest.empty()) return Fail(), 0;
    const auto value = static_cast<uint8_t>(Rest.front());
    Rest.remove_prefix(1);
    return value;
  }
  uint32_t U32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(U8()) << shift;
    return value;
  }
  bool Flag() {
    const uint8_t value = U8();
    // Only 0 and 1 are flags; any other byte fails the decode but still reads as false.
    if (value > 1) Fail();
    return value == 1;
  }
  std::string Text() {
    const uint32_t size = U32();
    // The length is checked against the bytes left before any text is made, so a forged length
    // never allocates more than the input holds.
    if (size > Rest.size()) return Fail(), std::string();
    std::string text(Rest.substr(0, size));
    Rest.remove_prefix(size);
    return text;
  }
  TEDocNumber Number() {
    TEDocNumber number;
    number.Raw = Text();
    if (!Flag()) return number;
    TInt128 mantissa = 0;
    if (Rest.size() < sizeof mantissa) return Fail(), number;
    std::memcpy(&mantissa, Rest.data(), sizeof mantissa);
    Rest.remove_prefix(sizeof mantissa);
    number.Value = TDecimal::FromParts(mantissa, U8());
    // FromParts refusing the mantissa and scale (an empty result) fails the whole decode.
    if (!number.Value) Fail();
    return number;
  }
  void Fail() {
    Good = false;
    Rest = {};
  }
  bool Done() const { return Good && Rest.empty(); }
  bool Good = true;

 private:
  std::string_view Rest;
};

// Accepts any value from 0 to last, so it presumes the enum's members are numbered without gaps
// and last is the highest.
template <typename E>
bool EnumOf(uint8_t value, E last, E& out) {
  if (value > static_cast<uint8_t>(last)) return false;
  out = static_cast<E>(value);
  return true;
}

}  // namespace

std::string EncodeEDocFound(const TEDocFound& found) {
  TWriter out;
  out.Text(found.FileName);
  // FileIndex + 1 stores an index of -1 as 0 in the unsigned field; decoding subtracts the 1
  // again.
  out.U32(static_cast<uint32_t>(found.FileIndex + 1));
  out.Text(found.Messages);
  out.U8(found.Unreadable ? 1 : 0);
  out.U8(found.Document ? 1 : 0);
  if (!found.Document) return std::move(out.Bytes);
  const TEDocument& doc = *found.Document;
  out.U8(static_cast<uint8_t>(doc.Syntax));
  for (const std::string* text :
       {&doc.Kind, &doc.TypeCode, &doc.Id, &doc.IssueDate, &doc.Seller, &doc.Buyer,
        &doc.SellerVatId, &doc.SellerGlobalId, &doc.SellerGlobalScheme, &doc.Currency})
    out.Text(*text);
  out.U8(doc.Order ? 1 : 0);
  out.U8(doc.CreditNote ? 1 : 0);
  out.U32(static_cast<uint32_t>(doc.Items));
  for (const TEDocNumber* number : {&doc.NetTotal, &doc.TaxTotal, &doc.GrossTotal})
    out.Number(*number);
  out.U32(static_cast<uint32_t>(doc.Lines.size()));
  for (const TEDocLine& line : doc.Lines) {
    out.U8(static_cast<uint8_t>(line.Kind));
    for (const std::string* text :
         {&line.Position, &line.UnitCode, &line.Name, &line.BuyerNumber, &line.SellerNumber})
      out.Text(*text);
    out.Number(line.Quantity);
    out.Number(line.Price);
    out.Number(line.TaxRate);
    out.U8(line.TextReplaced ? 1 : 0);
    out.U8(line.NameUnreadable ? 1 : 0);
  }
  return std::move(out.Bytes);
}

bool DecodeEDocFound(std::string_view bytes, TEDocFound& found) {
  found = TEDocFound();
  TReader in(bytes);
  TEDocFound read;
  read.FileName = in.Text();
  const uint32_t index = in.U32();
  // An index past int's range cannot have come from EncodeEDocFound, since it started as an int
  // plus one.
  if (index > static_cast<uint32_t>(std::numeric_limits<int>::max()))
    in.Fail();
  else
    read.FileIndex = static_cast<int>(index) - 1;
  read.Messages = in.Text();
  read.Unreadable = in.Flag();
  if (in.Flag()) {
    auto doc = std::make_unique<TEDocument>();
    if (!EnumOf(in.U8(), TEDocSyntax::UBLOrder, doc->Syntax)) in.Fail();
    for (std::string* text :
         {&doc->Kind, &doc->TypeCode, &doc->Id, &doc->IssueDate, &doc->Seller, &doc->Buyer,
          &doc->SellerVatId, &doc->SellerGlobalId, &doc->SellerGlobalScheme, &doc->Currency})
      *text = in.Text();
    doc->Order = in.Flag();
    doc->CreditNote = in.Flag();
    const uint32_t items = in.U32();
    for (TEDocNumber* number : {&doc->NetTotal, &doc->TaxTotal, &doc->GrossTotal})
      *number = in.Number();
    const uint32_t lines = in.U32();
    // Both counts are checked before reserve, so a forged count cannot reserve a huge vector. A
    // document never has more items than lines.
    if (items > lines || lines > MaxLines) in.Fail();
    doc->Items = static_cast<int>(items);
    if (in.Good) doc->Lines.reserve(lines);
    // The loop stops at the first failure rather than reading on through the emptied input.
    for (uint32_t i = 0; i < lines && in.Good; ++i) {
      TEDocLine& line = doc->Lines.emplace_back();
      if (!EnumOf(in.U8(), TEDocLineKind::Charge, line.Kind)) in.Fail();
      for (std::string* text :
           {&line.Position, &line.UnitCode, &line.Name, &line.BuyerNumber, &line.SellerNumber})
        *text = in.Text();
      line.Quantity = in.Number();
      line.Price = in.Number();
      line.TaxRate = in.Number();
      line.TextReplaced = in.Flag();
      line.NameUnreadable = in.Flag();
    }
    read.Document = std::move(doc);
  }
  // Only a read that failed nowhere and used every byte is moved into found; otherwise found stays
  // the default value set at the start.
  if (!in.Done()) return false;
  found = std::move(read);
  return true;
}

}  // namespace kv
