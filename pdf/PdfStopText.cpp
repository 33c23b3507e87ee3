/*
 * Builds the German texts shown to the user when a reading is stopped or cancelled. Small helpers
 * turn numbers into UTF-16, group thousands with dots and write seconds with a decimal comma, and
 * each public function joins fixed phrases around those numbers. Memory amounts are shown in whole
 * MiB by shifting the byte count right by 20.
 */
#include "pdf/PdfStopText.h"

#include <algorithm>
#include <cmath>

#include "pdf/IPdfEngine.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

namespace kv {
namespace {

std::u16string Number(long long value) {
  return Utf8ToUtf16(std::to_string(value));
}

// 20000 as "20.000".
std::u16string GroupedNumber(unsigned long long value) {
  // A dot goes before each digit that starts a group of three counted from the right: for "20000"
  // (5 digits), i = 2 leaves 3 digits, which gives "20.000".
  const std::string digits = std::to_string(value);
  std::u16string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += u'.';
    grouped += static_cast<char16_t>(digits[i]);
  }
  return grouped;
}

}  // namespace

std::u16string WordsCutText(int page, bool longText) {
  return u"Seite " + Number(page) + u": " +
         (longText ? u"der Text der Wörter ist länger als " + GroupedNumber(MaxPageWordUnits) +
                         u" Zeichen"
                   : u"mehr als " + GroupedNumber(MaxPageWords) + u" Wörter") +
         u", die Tabelle wird nur aus dem Seitentext gelesen.";
}

std::u16string SecondsText(double seconds) {
  // Whole seconds below 1e9 are formatted with 0 decimals and all other values with 1; the point
  // then becomes a comma, so 2.5 shows as "2,5".
  std::string text = FormatFixed(seconds, seconds == std::floor(seconds) && seconds < 1e9 ? 0 : 1);
  std::replace(text.begin(), text.end(), '.', ',');
  return Utf8ToUtf16(text);
}

std::u16string CancelledAfterText(int pagesDone, int pageCount) {
  // Zero or a negative count of finished pages takes the text for a cancel before the first page.
  if (pagesDone <= 0) return CancelledBeforeFirstPageText();
  return u"Das Laden wurde nach Seite " + Number(pagesDone) + u" von " + Number(pageCount) +
         u" abgebrochen.";
}

static std::u16string PhaseLead(TReadPhase phase) {
  return phase == TReadPhase::Fields ? u"Die Formularfelder sind nicht ganz gelesen: "
                                     : u"Die E-Rechnung ist nicht gelesen: ";
}

std::u16string PhaseTimeStopText(TReadPhase phase, double seconds) {
  return PhaseLead(phase) + u"das Zeitlimit von " + SecondsText(seconds) + u" s ist überschritten.";
}

std::u16string PhaseMemoryStopText(TReadPhase phase, long long bytes) {
  // 1073741824 bytes >> 20 gives 1024; the shift truncates, so 1.5 MiB shows as 1.
  return PhaseLead(phase) + u"das Lesen braucht mehr als " + Number(bytes >> 20) +
         u" MiB Speicher.";
}

std::u16string TimeStopText(int page, int pageCount, double seconds) {
  return u"Der Seitentext endet vor Seite " + Number(page) + u" von " + Number(pageCount) +
         u": das Zeitlimit von " + SecondsText(seconds) + u" s ist überschritten.";
}

std::u16string MemoryStopText(int page, int pageCount, long long bytes) {
  return u"Der Seitentext endet vor Seite " + Number(page) + u" von " + Number(pageCount) +
         u": die Seite braucht mehr als " + Number(bytes >> 20) + u" MiB Speicher.";
}

}  // namespace kv
