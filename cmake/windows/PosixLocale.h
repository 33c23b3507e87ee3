// The POSIX locale calls the core uses to read numbers in the C locale,
// on the C runtime of MinGW-w64. The Windows cross build includes this in
// every file.
#pragma once

#include <locale.h>
#include <stdlib.h>

typedef _locale_t locale_t;
// newlocale here takes the category itself.
#define LC_NUMERIC_MASK LC_NUMERIC

static inline locale_t newlocale(int category, const char* name, locale_t) {
  return _create_locale(category, name);
}

static inline void freelocale(locale_t locale) {
  _free_locale(locale);
}

// MinGW-w64's own strtold keeps the full long double range and precision;
// it reads "." as the separator while the C runtime's locale stays "C", and
// nothing in the core changes that.
static inline long double strtold_l(const char* text, char** end, locale_t) {
  return __mingw_strtold(text, end);
}
