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

// Called only for numbers out of the long double range: double tells
// overflow (infinity) from underflow (zero or tiny) the same way.
static inline long double strtold_l(const char* text, char** end, locale_t locale) {
  return _strtod_l(text, end, locale);
}
