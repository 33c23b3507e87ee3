/*
 * Builds the window's German texts for the user from UTF-8 literals, each converted by Utf8ToAnsi
 * into the process code page before it is returned. Where a text depends on its input, counts
 * choose the singular or plural form, and TLinesFrom or TPdfOpenFailure values choose one phrase
 * each. The None cases give an empty string or a general fallback. Strings from the caller
 * (reason, time, token, file name) are joined on as they are, without conversion, between the
 * converted parts.
 */
#include "session/SessionTexts.h"

#include "parser/UCustomTextParser.h"
#include "util/CodePage.h"

namespace kv {

std::string RefusalText() {
  // The window shows this in a message box and then closes, when the edit state from the command
  // line is not accepted.
  return Utf8ToAnsi(u8"Auftrag muss auf \"Bearbeiten\" stehen!");
}

std::string HostSilentText() {
  return Utf8ToAnsi(
      u8"Korvesta antwortet nicht: Zuweisungen können weder geladen noch gespeichert werden.");
}

std::string UnsavedColumnsText() {
  return Utf8ToAnsi(u8"Die Spalten sind nicht gespeichert. Jetzt anwenden und übernehmen?");
}

std::string NoLineText() {
  return Utf8ToAnsi(u8"Die Übernahme ergibt keine Bestellzeile; es wird nichts gesendet.");
}

// Only a count of exactly 1 gets the singular sentence. Every other count, including 0 and
// negatives, takes the plural form with the number in front.
std::string UnreadableValuesText(int count) {
  if (count == 1)
    return Utf8ToAnsi(u8"1 Wert ist nicht lesbar und wird leer übernommen. Trotzdem übernehmen?");
  // For example, count 2 gives "2 Werte sind nicht lesbar und werden leer übernommen. Trotzdem
  // übernehmen?".
  return std::to_string(count) +
         Utf8ToAnsi(u8" Werte sind nicht lesbar und werden leer übernommen. Trotzdem übernehmen?");
}

std::string NotDeliveredText(std::string_view reason) {
  // Wraps the not-received text of the parser header with the reason copied into a std::string,
  // then adds that the window stays open.
  return NotReceivedText(std::string(reason)) + Utf8ToAnsi(u8" Das Fenster bleibt offen.");
}

std::string UnconfirmedText() {
  // Same pattern as NotDeliveredText: the unconfirmed-delivery text from the parser header,
  // followed by the note that the window stays open.
  return UnconfirmedDeliveryText() + Utf8ToAnsi(u8" Das Fenster bleibt offen.");
}

std::string DeliveredText(int lines, std::string_view time, int transfer) {
  std::string text = std::to_string(lines) +
                     (lines == 1 ? Utf8ToAnsi(u8" Bestellzeile") : Utf8ToAnsi(u8" Bestellzeilen")) +
                     Utf8ToAnsi(u8" an Korvesta übergeben, ") + std::string(time);
  // A transfer number of 1 or less adds nothing. The header's default of 1 therefore leaves the
  // first hand-over without a number.
  if (transfer > 1) text += " (" + std::to_string(transfer) + Utf8ToAnsi(u8". Übergabe)");
  return text;
}

std::string TransferRunningText() {
  return Utf8ToAnsi(u8"Übergabe läuft …");
}

std::string TransferClosingText() {
  return Utf8ToAnsi(u8"Übergabe läuft, das Fenster schließt danach");
}

std::string ApplyAndTransferText() {
  return Utf8ToAnsi(u8"Anwenden und übernehmen");
}

std::string TransferInUseText(TLinesFrom from) {
  // Each source of lines names what the button will send. None breaks out to the empty string
  // below.
  switch (from) {
    case TLinesFrom::Assignment:
      return Utf8ToAnsi(u8"Gespeicherte Zuweisung übernehmen");
    case TLinesFrom::TableStored:
      return Utf8ToAnsi(u8"Gespeicherte Spalten übernehmen");
    case TLinesFrom::TableDetected:
      return Utf8ToAnsi(u8"Erkannte Spalten übernehmen");
    case TLinesFrom::EDocument:
      return Utf8ToAnsi(u8"Zeilen der E-Rechnung übernehmen");
    case TLinesFrom::None:
      break;
  }
  // Reached for None and for any value outside the listed enumerators.
  return {};
}

std::string LinesFromText(TLinesFrom from) {
  switch (from) {
    case TLinesFrom::EDocument:
      return Utf8ToAnsi(u8"aus der E-Rechnung");
    case TLinesFrom::TableDetected:
      return Utf8ToAnsi(u8"aus der Tabelle, Spalten erkannt");
    case TLinesFrom::TableStored:
      return Utf8ToAnsi(u8"aus der Tabelle, Spalten gespeichert");
    case TLinesFrom::Assignment:
      return Utf8ToAnsi(u8"aus der gespeicherten Zuweisung");
    case TLinesFrom::None:
      break;
  }
  return {};
}

std::string LinesFromFooterText(TLinesFrom from) {
  // With no source of lines the footer stays empty, instead of showing a bare "Bestellzeilen".
  if (from == TLinesFrom::None) return {};
  // Example: TableDetected gives "Bestellzeilen aus der Tabelle, Spalten erkannt". The prefix is
  // plain ASCII and is joined without Utf8ToAnsi.
  return "Bestellzeilen " + LinesFromText(from);
}

std::string UnsavedPreviewText(TLinesFrom from) {
  switch (from) {
    case TLinesFrom::Assignment:
      return Utf8ToAnsi(
          u8"Nicht gespeichert: ohne Anwenden verwendet die Übernahme die gespeicherte Zuweisung");
    case TLinesFrom::TableStored:
      return Utf8ToAnsi(
          u8"Nicht gespeichert: ohne Anwenden verwendet die Übernahme die gespeicherten Spalten");
    case TLinesFrom::TableDetected:
      return Utf8ToAnsi(
          u8"Nicht gespeichert: ohne Anwenden verwendet die Übernahme die erkannten Spalten");
    case TLinesFrom::EDocument:
    case TLinesFrom::None:
      break;
  }
  // EDocument and None share this fallback: without applying, nothing is transferred.
  return Utf8ToAnsi(u8"Nicht gespeichert: ohne Anwenden wird nichts übernommen");
}

std::string NothingFoundText() {
  return Utf8ToAnsi(
      u8"Kein Formular, keine Tabelle mit Menge, Bezeichnung und Preis, keine E-Rechnung "
      u8"gefunden");
}

std::string AssignmentSavedText() {
  return Utf8ToAnsi(u8"Zuweisung gespeichert");
}

std::string NoSuggestionText() {
  return Utf8ToAnsi(
      u8"Kein Vorschlag: Namen und Lage der Formularfelder lassen keine Bestellzeilen erkennen.");
}

std::string UnknownErrorText() {
  return Utf8ToAnsi(u8"Unbekannter Fehler");
}

std::string UnreadableDocumentText(TPdfOpenFailure failure) {
  switch (failure) {
    case TPdfOpenFailure::Password:
      return Utf8ToAnsi(u8"Die PDF-Datei ist kennwortgeschützt und kann nicht gelesen werden.");
    case TPdfOpenFailure::Damaged:
      return Utf8ToAnsi(u8"Die PDF-Datei ist beschädigt und kann nicht gelesen werden.");
    case TPdfOpenFailure::NotPdf:
      return Utf8ToAnsi(u8"Die Datei ist keine PDF-Datei und kann nicht gelesen werden.");
    // Covers None and every other failure value with an empty string, the case the header
    // describes as a failure that says itself.
    default:
      return {};
  }
}

std::string UnreadableEDocumentNote(std::string_view reason) {
  return Utf8ToAnsi(u8"Die E-Rechnung im PDF ist nicht lesbar: ") + std::string(reason);
}

std::string TableColumnInfo(std::string_view token) {
  return Utf8ToAnsi(u8"Spalte der Tabelle: ") + std::string(token);
}

std::string UnknownColumnInfo(bool table) {
  // With table true, the tooltip also says that no table header has this name, not only that no
  // field has it.
  return table ? Utf8ToAnsi(u8"Keine Überschrift der Tabelle und kein Feld dieses Namens")
               : Utf8ToAnsi(u8"Kein Feld dieses Namens");
}

// Page and page count are printed as given. Nothing checks that page is at most pageCount.
std::string PageProgressText(int page, int pageCount) {
  return Utf8ToAnsi(u8"Seite ") + std::to_string(page) + Utf8ToAnsi(u8" von ") +
         std::to_string(pageCount) + Utf8ToAnsi(u8" …");
}

std::string ViewCutText() {
  return Utf8ToAnsi(
      u8"… Die Ansicht endet hier: der Seitentext ist länger, als sie zeigt. Die "
      u8"Zwischenablage enthält ihn ganz.");
}

std::string UnmappableFileNameText(std::string_view name) {
  // The name is set between quotes unconverted, since it is the very text the code page could not
  // map.
  return Utf8ToAnsi(u8"Der Dateiname \"") + std::string(name) +
         Utf8ToAnsi(u8"\" enthält Zeichen, die in der Codepage nicht darstellbar sind.");
}

}  // namespace kv
