// Korvesta's drag record: its layout, the row line and the encoders.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dragdrop/UDragDropKVFormat.h"

namespace kv {
namespace {

// Text is returned as the field's text. The value "(fails)" makes FieldText throw instead.
struct TFakeField {
  TFieldType Type;
  bool Null = false;
  std::string Text;
  bool Boolean = false;
};

// A dataset of fixed fields. The at() calls throw std::out_of_range for an index the builder
// should never ask for.
class TFakeDataSet : public IDragDataSet {
 public:
  explicit TFakeDataSet(std::vector<TFakeField> fields) : Fields(std::move(fields)) {}
  int FieldDefCount() const override { return static_cast<int>(Fields.size()); }
  TFieldType FieldType(int i) const override { return Fields.at(i).Type; }
  bool FieldIsNull(int i) const override { return Fields.at(i).Null; }
  std::string FieldText(int i) const override {
    if (Fields.at(i).Text == "(fails)") throw std::runtime_error("no text");
    return Fields.at(i).Text;
  }
  bool FieldBoolean(int i) const override { return Fields.at(i).Boolean; }

 private:
  std::vector<TFakeField> Fields;
};

// The record is 64177 bytes, so it is kept on the heap, and it starts cleared.
std::unique_ptr<TDragDataRecord> NewRecord() {
  auto record = std::make_unique<TDragDataRecord>();
  record->Clear();
  return record;
}

bool AllZero(std::string_view bytes) {
  return bytes.find_first_not_of('\0') == std::string_view::npos;
}

TEST(DragDataRecord, ZeroRecordWithoutDataSet) {
  auto record = NewRecord();
  // Filling the record with 'x' first means only a full clear by the builder can make it all zero.
  std::memset(record.get(), 'x', sizeof(TDragDataRecord));
  EXPECT_EQ(BuildDataSetRecord(*record, nullptr, "aux1", "aux2"), 0);
  // The sizes add up: 21 tag + 64001 row + 51 + 32 caller texts + 72 zero bytes = 64177.
  EXPECT_EQ(record->View().size(), 64177u);
  EXPECT_TRUE(AllZero(record->View()));
}

TEST(DragDataRecord, RowOfExactly64001BytesHasNoNulBeforeAuxText1) {
  // Quotes and the closing comma make the line three bytes longer.
  const std::string value(64001 - 3, 'v');
  const TFakeDataSet dataSet({{TFieldType::ftString, false, value}});
  auto record = NewRecord();
  EXPECT_EQ(BuildDataSetRecord(*record, &dataSet, "Artikel", "Lager"), 1);
  const std::string_view bytes = record->View();
  EXPECT_EQ(bytes.substr(0, 21), std::string_view("TkbmMemTable\0\0\0\0\0\0\0\0\0", 21));
  EXPECT_EQ(bytes.substr(21, 64001), "\"" + value + "\",");
  EXPECT_EQ(bytes.substr(64022, 8), std::string_view("Artikel\0", 8));
  EXPECT_EQ(bytes.substr(64073, 6), std::string_view("Lager\0", 6));
  // Everything after the second caller text, from 64073 + 32 = 64105, stays zero.
  EXPECT_TRUE(AllZero(bytes.substr(64105)));
}

TEST(DragDataRecord, LongRowAndCallerTextsAreCut) {
  const TFakeDataSet dataSet({{TFieldType::ftString, false, std::string(70000, 'v')}});
  auto record = NewRecord();
  BuildDataSetRecord(*record, &dataSet, std::string(60, 'a'), std::string(40, 'b'));
  const std::string_view bytes = record->View();
  // A 70000-byte value is cut at the field size. What is kept is the opening quote and 64000
  // bytes, with no closing quote or comma.
  EXPECT_EQ(bytes.substr(21, 64001), "\"" + std::string(64000, 'v'));
  EXPECT_EQ(bytes.substr(64022, 51), std::string(51, 'a'));
  // The caller texts are cut to their field sizes, 60 to 51 bytes and 40 to 32 bytes, without a
  // terminator.
  EXPECT_EQ(bytes.substr(64073, 32), std::string(32, 'b'));
  EXPECT_TRUE(AllZero(bytes.substr(64105)));
}

TEST(DragDataRecord, CallbackFillsTheRecordAndTheTagAndTextsWin) {
  const TFakeDataSet dataSet({{TFieldType::ftString, false, "unused"}});
  auto record = NewRecord();
  // With a callback, the builder returns its result and writes no row line of its own. The tag and
  // caller texts are still written after the callback runs.
  const int result =
      BuildDataSetRecord(*record, &dataSet, "ab", "", [](const IDragDataSet&, TDragDataRecord& r) {
        std::memset(r.TypeTag, 'T', sizeof(r.TypeTag));
        std::memcpy(r.RowText, "own", 3);
        std::memcpy(r.AuxText1, "xyz", 3);
        return 42;
      });
  EXPECT_EQ(result, 42);
  const std::string_view bytes = record->View();
  EXPECT_EQ(bytes.substr(0, 21), std::string_view("TkbmMemTable\0\0\0\0\0\0\0\0\0", 21));
  EXPECT_EQ(bytes.substr(21, 4), std::string_view("own\0", 4));
  // Only the caller text's own bytes are written; the rest keeps the callback's.
  EXPECT_EQ(bytes.substr(64022, 4), std::string_view("abz\0", 4));
}

TEST(DragDataRecord, FailingFieldPropagates) {
  const TFakeDataSet dataSet({{TFieldType::ftInteger, false, "(fails)"}});
  auto record = NewRecord();
  // An exception from a field's text leaves BuildDataSetRecord unchanged and uncaught.
  EXPECT_THROW(BuildDataSetRecord(*record, &dataSet, "", ""), std::runtime_error);
}

// Each non-null value is double-quoted, and the values are joined by commas with one trailing
// comma. A null value is empty, so no fields gives ",".
TEST(DataSetRowLine, ValuesByType) {
  const struct {
    const char* Name;
    std::vector<TFakeField> Fields;
    std::string Expected;
  } cases[] = {
      {"Bolt, 12, true, null",
       {{TFieldType::ftString, false, "Bolt"},
        {TFieldType::ftInteger, false, "12"},
        {TFieldType::ftBoolean, false, "", true},
        {TFieldType::ftString, true, "ignored"}},
       "\"Bolt\",\"12\",\"True\",,"},
      {"empty string and null",
       {{TFieldType::ftString, false, ""},
        {TFieldType::ftInteger, true, ""},
        {TFieldType::ftFloat, false, "1,5"}},
       "\"\",,\"1,5\","},
      {"false", {{TFieldType::ftBoolean, false, "", false}}, "\"False\","},
      {"no fields", {}, ","},
      {"memo escaped, not encoded", {{TFieldType::ftMemo, false, "a\r\nb"}}, "\"a%c%nb\","},
      {"wide string escaped", {{TFieldType::ftWideString, false, "5%"}}, "\"5%%\","},
      {"blob encoded", {{TFieldType::ftBlob, false, "abc"}}, "\"A)V8\","},
      {"bytes encoded", {{TFieldType::ftBytes, false, "\xFF"}}, "\"_#\","},
      {"quotes doubled", {{TFieldType::ftString, false, "7\" Rohr"}}, "\"7\"\" Rohr\","},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Memo and wide strings are escaped; blobs and bytes are 6-bit encoded; other types are taken
    // as their text.
    EXPECT_EQ(DataSetRowLine(TFakeDataSet(c.Fields)), c.Expected);
  }
}

TEST(Encoders, EscapeText) {
  // '%' becomes "%%", CR becomes "%c", LF becomes "%n" and NUL becomes "%0".
  EXPECT_EQ(EscapeText("50%\r\n"), "50%%%c%n");
  EXPECT_EQ(EscapeText(std::string_view("a\0b", 3)), "a%0b");
  EXPECT_EQ(EscapeText("plain"), "plain");
  EXPECT_EQ(EscapeText(""), "");
}

TEST(Encoders, Encode6Bit) {
  // Each 6 bits becomes a character by adding 32 (a space). For "abc", the 24 bits 0x636261, taken
  // from the low end, give 33, 9, 54 and 24, which are 'A', ')', 'V' and '8'.
  EXPECT_EQ(Encode6Bit("abc"), "A)V8");
  EXPECT_EQ(Encode6Bit("\xFF"), "_#");
  EXPECT_EQ(Encode6Bit(""), "");
  for (std::size_t n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    const std::string encoded = Encode6Bit(std::string(n, '\0'));
    // The output is ceil(8n / 6) characters: for example 2 for one byte and 3 for two.
    EXPECT_EQ(encoded.size(), (4 * n + 2) / 3);
    EXPECT_EQ(encoded, std::string(encoded.size(), ' '));
  }
  EXPECT_EQ(Encode6Bit("a").size(), 2u);
  EXPECT_EQ(Encode6Bit("ab").size(), 3u);
  // Bits run least significant first across the byte boundary.
  EXPECT_EQ(Encode6Bit(std::string_view("\0\x01", 2)), " $ ");
}

TEST(Encoders, QuoteText) {
  EXPECT_EQ(QuoteText("a\"b", '"'), "\"a\"\"b\"");
  EXPECT_EQ(QuoteText("", '"'), "\"\"");
  // A NUL quote character turns quoting off and leaves the text as it is.
  EXPECT_EQ(QuoteText("a\"b", '\0'), "a\"b");
  // Any quote character but NUL quotes with double quotes.
  EXPECT_EQ(QuoteText("it's", '\''), "\"it's\"");
}

}  // namespace
}  // namespace kv
