#pragma once
// The window's plain texts for the user, in the process code page. The
// strip's links and markup are the window's own; these are what it says.

#include <string>
#include <string_view>

#include "pdf/IPdfEngine.h"
#include "session/Session.h"

namespace kv {

// "Auftrag muss auf "Bearbeiten" stehen!"
std::string RefusalText();
// Korvesta gave no data folder: nothing can be loaded or stored.
std::string HostSilentText();
std::string UnsavedColumnsText();
std::string NoLineText();
std::string UnreadableValuesText(int count);
std::string NotDeliveredText(std::string_view reason);
std::string UnconfirmedText();
// "3 Bestellzeilen an Korvesta übergeben, 14:05", from the second transfer
// of a document on with " (2. Übergabe)".
std::string DeliveredText(int lines, std::string_view time, int transfer = 1);
// While the lines are on their way, and when the window closes after them.
std::string TransferRunningText();
std::string TransferClosingText();
// The unsaved-columns question's buttons: store and send, or send what is
// in use (where does the transfer's from).
std::string ApplyAndTransferText();
std::string TransferInUseText(TLinesFrom from);
// The preview's footer: where the lines come from ("aus der Tabelle, Spalten
// erkannt").
std::string LinesFromText(TLinesFrom from);
// "Bestellzeilen aus der Tabelle, Spalten erkannt"
std::string LinesFromFooterText(TLinesFrom from);
// The preview of columns not stored: what the transfer uses instead.
std::string UnsavedPreviewText(TLinesFrom from);
// A document that gives no order line from anything.
std::string NothingFoundText();
std::string AssignmentSavedText();
std::string NoSuggestionText();
std::string UnknownErrorText();
// The one line the view shows for a document that could not be read; empty
// for a failure that says itself.
std::string UnreadableDocumentText(TPdfOpenFailure failure);
// "Die E-Rechnung im PDF ist nicht lesbar: <reason>"
std::string UnreadableEDocumentNote(std::string_view reason);
// Tooltips of a column's line.
std::string TableColumnInfo(std::string_view token);
std::string UnknownColumnInfo(bool table);
// "Seite 3 von 12 …" while the pages come.
std::string PageProgressText(int page, int pageCount);
std::string ViewCutText();
// A dropped file whose name the code page cannot hold.
std::string UnmappableFileNameText(std::string_view name);

}  // namespace kv
