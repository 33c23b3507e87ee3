/*
 * Fills the fixed-size drag record from a dataset's current row. Each field is rendered by its
 * type (string fields escaped, raw bytes packed into printable characters, booleans as True or
 * False), quoted and joined with commas, then cut to RowText. BuildDataSetRecord clears the record
 * and writes the row, or lets a callback fill it. It then writes the type tag and both auxiliary
 * texts. Nothing added is NUL-terminated beyond the zeros that Clear leaves.
 */
#include "dragdrop/UDragDropKVFormat.h"

#include <algorithm>
#include <cstring>

#include "util/TextUtils.h"

namespace kv {
namespace {

// Copied without its terminator; the zeroed tag field supplies the end.
constexpr char TypeTagText[] = "TkbmMemTable";

bool IsStringType(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
      return true;
    default:
      return false;
  }
}

bool IsRawByteType(TFieldType type) {
  switch (type) {
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
      return true;
    default:
      return false;
  }
}

// Copies at most size bytes and adds no NUL, so a text of exactly size bytes fills the field with
// no terminator.
void CopyCut(char* field, std::size_t size, std::string_view text) {
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

}  // namespace

void TDragDataRecord::Clear() {
  // Zeroes the whole object byte by byte, every text field included.
  std::memset(this, 0, sizeof(*this));
}

std::string EscapeText(std::string_view text) {
  // The explicit length 4 keeps the NUL in the set; without it the view would end before the NUL.
  if (text.find_first_of(std::string_view("\0\n\r%", 4)) == std::string_view::npos)
    return std::string(text);
  std::string result;
  result.reserve(text.size() + 8);
  for (const char c : text) {
    switch (c) {
      case '\0':
        // Each special character becomes "%" and a letter. For example, "a%b" followed by LF
        // becomes "a%%b%n", so the row holds no line breaks or NULs.
        result += "%0";
        break;
      case '\n':
        result += "%n";
        break;
      case '\r':
        result += "%c";
        break;
      case '%':
        result += "%%";
        break;
      default:
        result += c;
    }
  }
  return result;
}

// Packs the bits lowest first, six at a time, and adds 32 to each group, giving characters from 32
// to 95. For example, "A" (65) gives 1 and then the leftover 1, which is "!!". n bytes give
// ceil(8n/6) characters.
std::string Encode6Bit(std::string_view text) {
  std::string result;
  result.reserve((4 * text.size() + 2) / 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    bits |= static_cast<uint32_t>(static_cast<unsigned char>(c)) << count;
    count += 8;
    while (count >= 6) {
      result += static_cast<char>((bits & 63) + 32);
      bits >>= 6;
      count -= 6;
    }
  }
  if (count > 0) result += static_cast<char>((bits & 63) + 32);
  return result;
}

std::string QuoteText(std::string_view text, char quote) {
  // A NUL quote character means no quoting at all.
  if (quote == '\0') return std::string(text);
  std::string inner(text);
  // Inner quotes are doubled, so a"b becomes "a""b".
  ReplaceAllText(inner, "\"", "\"\"");
  return '"' + inner + '"';
}

// Null fields leave an empty slot, and the line always ends with a comma. For example, "x", null
// and true give "x",,"True",.
std::string DataSetRowLine(const IDragDataSet& dataSet) {
  std::string line;
  std::string_view separator;
  const int count = dataSet.FieldDefCount();
  for (int i = 0; i < count; ++i) {
    line += separator;
    if (!dataSet.FieldIsNull(i)) {
      const TFieldType type = dataSet.FieldType(i);
      std::string value;
      if (IsStringType(type)) {
        value = EscapeText(dataSet.FieldText(i));
      } else if (IsRawByteType(type)) {
        value = Encode6Bit(dataSet.FieldText(i));
      } else if (type == TFieldType::ftBoolean) {
        value = dataSet.FieldBoolean(i) ? "True" : "False";
      } else {
        value = dataSet.FieldText(i);
      }
      line += QuoteText(value, '"');
    }
    separator = ",";
  }
  line += ',';
  return line;
}

void DataSetRowToText(const IDragDataSet& dataSet, TDragDataRecord& record) {
  CopyCut(record.RowText, sizeof(record.RowText), DataSetRowLine(dataSet));
}

int BuildDataSetRecord(TDragDataRecord& record, const IDragDataSet* dataSet,
                       std::string_view auxText1, std::string_view auxText2,
                       const TFillRecordEvent& onFillRecord) {
  // Cleared first, so a null dataset returns 0 with an all-zero record and no tag.
  record.Clear();
  if (dataSet == nullptr) return 0;
  int result = 1;
  if (onFillRecord) {
    // The callback replaces the row text, and its return value becomes the result.
    result = onFillRecord(*dataSet, record);
  } else {
    DataSetRowToText(*dataSet, record);
  }
  // The tag and both auxiliary texts are written after the callback, so they overwrite anything it
  // put there.
  std::memset(record.TypeTag, 0, sizeof(record.TypeTag));
  std::memcpy(record.TypeTag, TypeTagText, sizeof(TypeTagText) - 1);
  CopyCut(record.AuxText1, sizeof(record.AuxText1), auxText1);
  CopyCut(record.AuxText2, sizeof(record.AuxText2), auxText2);
  return result;
}

}  // namespace kv
