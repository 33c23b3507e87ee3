#pragma once
// Text, number and file-test helpers shared by every subsystem. Texts are
// 8-bit strings in the process code page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The text without leading and trailing characters of code 32 or below.
std::string Trim(std::string_view text);

// The ELF hash of the text's bytes; names a form layout.
uint32_t ElfHash(std::string_view text);

// UTF-8 bytes of UTF-16 text, each code unit encoded on its own (surrogate
// halves become three bytes each, as the JSON text has always been written).
std::string WideToUtf8(std::u16string_view text);

// Cuts the text at the separator. A limit n > 0 leaves the rest of the text in
// the n-th element; a fixed length > 0 pads or cuts the result to that size.
// The text ends at its first NUL.
std::vector<std::string> SplitText(std::string_view separator, std::string_view text,
                                   int32_t limit = 0, int32_t fixedLength = 0);

// Reads "[blanks][sign]digits[<separator>digits][E[sign]digits][blanks]" (at
// least one digit before the exponent) as the platform reads a float. False
// for any other text and on overflow; an underflow reads as 0.
bool TryStrToFloat(std::string_view text, char separator, long double& value);

// TryStrToFloat with the process decimal separator; 0 for what does not read.
// Never raises.
long double StrToFloatLenient(std::string_view text);

// Number text that no locale changes: the C runtime's current locale (which
// Qt switches to the user's on start) never decides a digit or a point.
// FormatFixed writes "-123.456000" with exactly `decimals` digits after a
// point, as "%.*f" does under the "C" locale.
std::string FormatFixed(double value, int decimals);

// Reads a whole text "[-]digits[.digits][e[sign]digits]" with a point, as
// strtod does under the "C" locale but without blanks, "+", hex or "inf".
bool ParseDecimal(std::string_view text, double& value);

// Replaces every occurrence of the pattern (ASCII letters matched without
// regard to case) by the replacement. The result ends at the first NUL.
void ReplaceAllText(std::string& text, std::string_view pattern, std::string_view replacement);

// True when a file (not a folder) is at the path, also when it cannot be
// opened or read. Empty and invalid names give false. This is the one
// file-exists test of the process.
bool FileExistsLenient(std::string_view path);

}  // namespace kv
