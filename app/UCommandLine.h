#pragma once
// Reading the command line as Korvesta passes it: parameter 1 the order's edit
// state, parameter 4 the PDF path, parameter 8 the monitor number. Parameters
// are counted from 1 and are 8-bit texts of the process code page.

#include <string>
#include <string_view>
#include <vector>

namespace kv {

using TParams = std::vector<std::string>;

// Parameter n (from 1), or the empty text when it is absent.
std::string ParamStr(const TParams& params, int n);

// A decimal integer with optional leading blanks and sign and nothing after
// the digits; false for anything else, also for values beyond 32 bits.
bool TryStrToInt(std::string_view text, int& value);

// The edit state: low 8 bits of parameter 1, 0 when absent or not a number.
int ReadEditState(const TParams& params);
// Only orders being edited may be converted.
bool EditStateAccepted(int editState);
// Parameter 4 up to its first line break, where "<br>" in any case counts as
// one; not trimmed.
std::string ReadPdfPath(const TParams& params);
// Parameter 8, -1 when absent or not a number.
int ReadMonitorNumber(const TParams& params);

}  // namespace kv
