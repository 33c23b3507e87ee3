/*
 * Reads the command line that Korvesta passes. Parameters are fetched by position counted from 1,
 * with a strict decimal parser underneath, and each reader falls back to a fixed default when its
 * parameter is absent or not a number.
 */
#include "app/UCommandLine.h"

#include <limits>

#include "util/StringList.h"
#include "util/TextUtils.h"

namespace kv {

std::string ParamStr(const TParams& params, int n) {
  if (n < 1 || static_cast<size_t>(n) > params.size()) return {};
  return params[static_cast<size_t>(n - 1)];
}

bool TryStrToInt(std::string_view text, int& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
    // The bound is INT_MAX + 1 so that "-2147483648" still parses; the positive case is rejected
    // after the sign is applied.
    if (result > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) result = -result;
  if (result > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(result);
  return true;
}

int ReadEditState(const TParams& params) {
  int value = 0;
  if (!TryStrToInt(ParamStr(params, 1), value)) return 0;
  // Only the low byte counts: 258 gives 2, which is accepted.
  return value & 0xFF;
}

bool EditStateAccepted(int editState) {
  return editState == 2 || editState == 6;
}

std::string ReadPdfPath(const TParams& params) {
  std::string text = ParamStr(params, 4);
  ReplaceAllText(text, "<br>", "\r\n");
  TStringList lines;
  lines.SetText(text);
  // An empty parameter has no lines and gives the empty path.
  return lines.Count() > 0 ? lines[0] : std::string();
}

int ReadMonitorNumber(const TParams& params) {
  int value = -1;
  if (!TryStrToInt(ParamStr(params, 8), value)) return -1;
  return value;
}

}  // namespace kv
