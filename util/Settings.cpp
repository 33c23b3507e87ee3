/*
 * Reads the decimal separator from the user's numeric locale, or on Windows from the user's
 * regional settings, once on first use. It keeps it in one process-wide atomic that
 * SetDecimalSeparator may overwrite.
 */
#include "util/Settings.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace kv {
namespace {

// Asks the user's LC_NUMERIC locale (on Windows the user's regional
// settings) without touching the process locale.
char SeparatorFromLocale() {
  char result = '.';
#ifdef _WIN32
  wchar_t point[8] = {};
  // The returned count includes the terminating null, so 2 means a single character; a longer or
  // non-ASCII separator leaves '.'.
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, point, 8) == 2 && point[0] < 0x80)
    result = static_cast<char>(point[0]);
  return result;
#else
  locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    const char* point = nl_langinfo_l(RADIXCHAR, locale);
    // A radix text of more than one byte, such as a multibyte character, also keeps '.'.
    if (point != nullptr && point[0] != '\0' && point[1] == '\0') result = point[0];
    freelocale(locale);
  }
  return result;
#endif
}

std::atomic<char>& Separator() {
  // Initialised once, thread-safely; an early SetDecimalSeparator still reads the locale first and
  // then overwrites it.
  static std::atomic<char> separator{SeparatorFromLocale()};
  return separator;
}

}  // namespace

char DecimalSeparator() {
  return Separator().load();
}

void SetDecimalSeparator(char separator) {
  Separator() = separator;
}

}  // namespace kv
