#include "util/Settings.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>

#include <langinfo.h>
#include <locale.h>

namespace kv {
namespace {

// Asks the user's LC_NUMERIC locale without touching the process locale.
char SeparatorFromLocale() {
  char result = '.';
  locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    const char* point = nl_langinfo_l(RADIXCHAR, locale);
    if (point != nullptr && point[0] != '\0' && point[1] == '\0') result = point[0];
    freelocale(locale);
  }
  return result;
}

std::atomic<char>& Separator() {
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
