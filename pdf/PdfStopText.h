#pragma once
// How a stopped page text is said to the user, the same whether the page
// text was laid out in this process or in the reader process.

#include <string>

namespace kv {

// "Das Laden wurde nach Seite 3 von 14 abgebrochen."; before the first page
// CancelledBeforeFirstPageText().
std::u16string CancelledAfterText(int pagesDone, int pageCount);
// "Der Seitentext endet vor Seite 4 von 14: das Zeitlimit von 30 s ist
// überschritten."
std::u16string TimeStopText(int page, int pageCount, double seconds);
// "Der Seitentext endet vor Seite 4 von 14: die Seite braucht mehr als
// 512 MiB Speicher."
std::u16string MemoryStopText(int page, int pageCount, long long bytes);
// Where a reading stopped: the phase it was in, named in the stop's text.
enum class TReadPhase { Fields, EDocument, PageText };
// Why a time or memory stop ended a phase other than the page text:
// "Die Formularfelder sind nicht ganz gelesen: das Zeitlimit von 30 s ist
// überschritten." / "Die E-Rechnung ist nicht gelesen: ... braucht mehr als
// 1024 MiB Speicher."
std::u16string PhaseTimeStopText(TReadPhase phase, double seconds);
std::u16string PhaseMemoryStopText(TReadPhase phase, long long bytes);

// Why a page's words were left out (its table is read from its text alone):
// "Seite 12: mehr als 20.000 Wörter, die Tabelle wird nur aus dem Seitentext
// gelesen."; with longText, the words' text was past its bound instead.
std::u16string WordsCutText(int page, bool longText);

// Seconds as the user reads them: "30", "2,5".
std::u16string SecondsText(double seconds);

// A reader process that ended without being asked to (a signal, an abort).
inline constexpr char16_t ReaderEndedText[] =
    u"Die PDF-Datei konnte nicht gelesen werden: der Leseprozess wurde unerwartet beendet.";

}  // namespace kv
