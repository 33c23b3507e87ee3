#pragma once
// Reads one document through a fresh PDF engine: a PDF's page text as lines,
// its form fields with their places and the titles that make its layout key,
// and the e-document among its embedded files; or an XML file (one whose
// content starts with "<" after an optional UTF-8 byte-order mark and white
// space) as an e-document, whose readable rendering is its page text. A load
// gives one TLoadedDocument and never raises: a failure ends the reading and
// keeps what was gathered before it, and the outcome says how it ended, so
// that no caller reads a message's text to decide. All texts are in the
// process code page. No Qt.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edoc/EDocument.h"
#include "pdf/IPdfEngine.h"
#include "util/StringList.h"

namespace kv {

// How a load ended.
enum class TLoadResult {
  Ok,         // read to the end; Warnings may still name parts left out
  NotOpened,  // the file did not open: OpenFailure and Error say why
  // The reading failed after the file opened (Error says why); what was
  // read before the failure stays.
  Failed,
  // The user cancelled it before the page text's last page; the last
  // warning says after which page.
  Cancelled,
  // The page text ended before its last page otherwise: the time budget,
  // the memory bound, or a reader process that ended; a warning says which.
  Stopped,
};

struct TLoadOutcome {
  TLoadResult Result = TLoadResult::NotOpened;
  // Why the file did not open: None when it opened, and when no engine
  // could be made (Error says so then).
  TPdfOpenFailure OpenFailure = TPdfOpenFailure::None;
  // For the user: why the file did not open, or why the reading failed;
  // empty otherwise.
  std::string Error;
  // For the user, one per entry: the parts left out (fields not read whole,
  // an embedded file over its bound, the pages after a stop).
  std::vector<std::string> Warnings;

  bool Opened() const { return Result != TLoadResult::NotOpened; }
  bool TextStopped() const {
    return Result == TLoadResult::Cancelled || Result == TLoadResult::Stopped;
  }
  // Error when the file did not open or the reading failed, else the
  // warnings one per line; empty when all went well.
  std::string Text() const;
};

// The bounds and hooks of one load, as the parser's settings of the same
// names give them.
struct TLoadSettings {
  double TimeLimitSeconds = 30;  // the page text's, in seconds (0: none)
  int TextWorkers = 0;           // 0: one per core
  long long MemoryLimitMiB = 1024;
  bool ReadPageText = true;  // false: the form only; the words come with the text
  // Set from any thread to stop the load soon; read here, never cleared.
  const std::atomic<bool>* Cancel = nullptr;
  // Grows by what the load holds of the document (page text, lines, words,
  // fields) in bytes, as it comes.
  std::atomic<long long>* HeldBytes = nullptr;
  // Called on the loading thread with each page's text (beginning with its
  // CR LF) as soon as it has come, in page order, before it joins the lines.
  std::function<void(int pageNumber, int pageCount, const std::string& text)> PageArrived;
  // False: the page text without its words (nobody reads a table from it).
  bool ReadWords = true;
};

// What one load read, and how it ended.
struct TLoadedDocument {
  TLoadOutcome Outcome;
  TStringList TextLines;            // the page text, one entry per line
  std::vector<int> PageFirstLines;  // where each page's lines begin (none for an XML file)
  // The words of each page with their boxes, one entry per entry of
  // PageFirstLines, read with the page text.
  std::vector<TPdfPageWords> PageWords;
  TStringList FormFields;                   // "title=value" per form field with a title
  std::vector<TPdfFieldPlace> FieldPlaces;  // parallel to FormFields
  // The titles of every field but the last, joined: what makes the layout
  // key. Read only once the file opened.
  std::string FieldTitles;
  // The field tree was read whole: the layout key is to be trusted.
  bool FieldsComplete = false;

  // The first embedded file that holds an e-document, or the XML file
  // itself; none when there is none.
  std::unique_ptr<TEDocument> EDocument;
  std::string EDocumentFile;   // the embedded file's name, or the XML file's path
  std::string EDocumentBytes;  // the embedded file's bytes as read (none for an XML file)
  // Naming the file, one per line: why an XML file (embedded or given) was
  // not read, or why the e-document gives no order lines.
  std::string EDocumentMessage;
  // The PDF carries an e-document that could not be read.
  bool EDocumentUnreadable = false;
  bool XmlFile = false;  // the document was an XML file rather than a PDF
};

// The engine's bounds for a load with these settings.
TPdfReadLimits ReadLimitsOf(const TLoadSettings& settings);

class TDocumentReader {
 public:
  // The factory makes a fresh engine for every load.
  TDocumentReader(TPdfEngineFactory engineFactory, TLoadSettings settings);

  TLoadedDocument Load(const std::string& path);

 private:
  void LoadPdf(const std::string& path, TLoadedDocument& document);
  void LoadXml(const std::string& path, TLoadedDocument& document);
  // A fresh engine with the load's bounds; raises when there is none.
  std::unique_ptr<IPdfEngine> NewEngine();
  bool CancelRequested() const { return Settings.Cancel && Settings.Cancel->load(); }
  void Hold(long long bytes) {
    if (Settings.HeldBytes) *Settings.HeldBytes += bytes;
  }

  TPdfEngineFactory EngineFactory;
  TLoadSettings Settings;
};

}  // namespace kv
