#pragma once
// The process code page: every 8-bit text of the system is in it. Windows-1252
// by default, mapped exactly as Windows maps it; UTF-8 (65001) when the
// environment variable KV_ANSI_CODEPAGE or, on Windows, the system says so. Characters
// the code page cannot hold become the default character "?".

#include <string>
#include <string_view>

// windows.h names the same value as a macro.
#ifdef CP_UTF8
#undef CP_UTF8
#endif

namespace kv {

// Byte-order marks: bytes, not text.
inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view Utf16LeByteOrderMark = "\xFF\xFE";
inline constexpr std::string_view Utf16BeByteOrderMark = "\xFE\xFF";

inline constexpr int CP_WINDOWS_1252 = 1252;
inline constexpr int CP_UTF8 = 65001;

// The code page in use, fixed on first use: KV_ANSI_CODEPAGE when set (65001
// gives UTF-8, any other value 1252), else the system's.
int ProcessCodePage();
// The system's ANSI code page as this layer maps it: on Windows GetACP (65001
// gives UTF-8, every other value the 1252 table), elsewhere 1252.
int SystemCodePage();
// For tests and start-up: 1252 or 65001; anything else is taken as 1252.
void SetProcessCodePage(int codePage);

// 8-bit text in the process code page to UTF-16.
std::u16string AnsiToWide(std::string_view text);
// UTF-16 to the process code page; unmappable characters become "?".
std::string WideToAnsi(std::u16string_view text);

// Conversions for one explicit code page (1252 or 65001).
std::u16string CodePageToWide(std::string_view text, int codePage);
std::string WideToCodePage(std::u16string_view text, int codePage);

// Well-formed UTF-8 (as the OS and Qt speak it) to and from UTF-16. Invalid
// UTF-8 sequences become U+FFFD; lone surrogates are written as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Between the process code page and standard UTF-8.
std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
// A user text written as a UTF-8 literal (u8"..."), in the process code page.
inline std::string Utf8ToAnsi(std::u8string_view text) {
  return Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// An 8-bit path in the process code page in the form the OS calls take
// (UTF-8 bytes; the Windows file calls widen them to UTF-16).
std::string AnsiToOsPath(std::string_view path);
// A path as the OS returned it, back to the process code page.
std::string OsPathToAnsi(std::string_view path);

// Upper case by the locale rules of the code page (letters of Latin-1 and
// Latin Extended-A included), as directory listings want it.
std::string AnsiUpperCase(std::string_view text);

}  // namespace kv
