#pragma once
// The record that every drag of the tool carries under the clipboard format
// "CF_KVDragDropData", and the encoders of its row line. Korvesta reads this
// layout byte for byte, so the offsets are fixed by static_assert below.
// Plain C++: texts are 8-bit strings in the process code page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kv {

inline constexpr const char* KVDragDropFormatName = "CF_KVDragDropData";
inline constexpr std::size_t DragDataRecordSize = 64177;

// Text fields are padded with NUL bytes; a text that fills its field has no
// terminating NUL.
struct TDragDataRecord {
  char TypeTag[21];
  char RowText[64001];
  char AuxText1[51];
  char AuxText2[32];
  char Reserved[72];

  // All bytes zero.
  void Clear();
  const char* Bytes() const { return TypeTag; }
  std::string_view View() const { return {TypeTag, DragDataRecordSize}; }
};

static_assert(sizeof(TDragDataRecord) == DragDataRecordSize);
static_assert(offsetof(TDragDataRecord, RowText) == 21);
static_assert(offsetof(TDragDataRecord, AuxText1) == 64022);
static_assert(offsetof(TDragDataRecord, AuxText2) == 64073);
static_assert(offsetof(TDragDataRecord, Reserved) == 64105);

// Field types of a dataset, as the data layer names them. Only the groups
// matter to the row line: strings, raw bytes, Boolean and everything else.
enum class TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftFMTBcd,
};

// What a drag needs of a dataset: the field definitions and the current row.
// Field i of the row stands at the position of definition i.
class IDragDataSet {
 public:
  virtual ~IDragDataSet() = default;
  virtual int FieldDefCount() const = 0;
  virtual TFieldType FieldType(int index) const = 0;
  virtual bool FieldIsNull(int index) const = 0;
  // The field's standard text form (numbers and dates as the data layer
  // formats them); for raw-byte types the raw bytes.
  virtual std::string FieldText(int index) const = 0;
  virtual bool FieldBoolean(int index) const = 0;
};

// Fills the record in place of the row line; the result is kept, not read.
using TFillRecordEvent = std::function<int(const IDragDataSet& dataSet, TDragDataRecord& record)>;

// Every NUL becomes "%0", LF "%n", CR "%c" and "%" "%%".
std::string EscapeText(std::string_view text);
// Packs the bytes six bits to a character (bits least significant first,
// each group v becomes the character v + 32): n bytes give (4n + 2) / 3.
std::string Encode6Bit(std::string_view text);
// Doubles every double quote and encloses the text in double quotes; with
// quote NUL the text is returned unchanged.
std::string QuoteText(std::string_view text, char quote);

// The current row as one line of quoted values, each followed by ",", cut
// to the size of RowText; the rest of RowText stays as it was.
void DataSetRowToText(const IDragDataSet& dataSet, TDragDataRecord& record);
// The line DataSetRowToText writes, uncut.
std::string DataSetRowLine(const IDragDataSet& dataSet);

// The record of a dataset drag: all zero without a dataset; otherwise the
// row (by onFillRecord when given), the type tag and the two caller texts.
// Returns what onFillRecord gave, 1 without it and 0 without a dataset.
int BuildDataSetRecord(TDragDataRecord& record, const IDragDataSet* dataSet,
                       std::string_view auxText1, std::string_view auxText2,
                       const TFillRecordEvent& onFillRecord = {});

}  // namespace kv
