#pragma once
// Reads one PDF at a time: the text of every page as fixed-pitch lines and the
// interactive form fields with their titles and values. The main window owns
// one parser and calls LoadDocument once per document; everything else reads
// what the last LoadDocument left here. All texts are in the process code page.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "parser/IPdfEngine.h"
#include "parser/UCustomTextParser.h"
#include "util/StringList.h"

namespace kv {

class TPDFParser : public TCustomTextParser {
 public:
  // Uses the default engine (poppler for page text, QPDF for the form).
  TPDFParser();
  // The factory makes a fresh engine for every LoadDocument.
  explicit TPDFParser(TPdfEngineFactory engineFactory);
  ~TPDFParser() override;

  // The tool's parser: asks Korvesta for its data folder ("DBPATH") and keeps
  // the assignment files below it. Without an answer the folder stays empty.
  static std::unique_ptr<TPDFParser> CreateForHost(
      TPdfEngineFactory engineFactory = CreateDefaultPdfEngine);
  // "<data folder>TPDFParser.File.Setup<d>FormFieldSetup<d>", or empty for an
  // empty data folder.
  static std::string AssignmentFolderFor(const std::string& dataFolder);

  // Reads the document. Never raises: a failure ends the reading and keeps
  // what was gathered before it (DocumentOpened and LoadError tell the caller).
  void LoadDocument(const std::string& path);

  void Convert(const std::string& source, TStringList& lines, const std::string& description,
               uint8_t option) override;

  // The layout key: ELF hash of FieldTitles (0 for empty titles).
  uint32_t LayoutKey() const;

  std::string FileName;     // path given to the last LoadDocument
  std::string FieldTitles;  // field titles that make the layout key
  bool AssignmentFound = false;
  std::string AssignmentFileName;  // "<layout key>.json"
  std::string AssignmentFolder;    // folder of the assignment files, or empty
  TStringList TextLines;           // the page text, one entry per line
  TStringList FormFields;          // "title=value" per form field

  // False skips the page text (step 8) for callers that want the form only;
  // the text is the slow part of reading a large form.
  bool ReadPageText = true;

  // Whether the last LoadDocument opened the file, and the reason it did not
  // open or stopped early (empty when all went well).
  bool DocumentOpened = false;
  std::string LoadError;

 private:
  TPdfEngineFactory EngineFactory;
};

}  // namespace kv
