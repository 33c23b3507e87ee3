#pragma once
// The PDF engine the parser reads through: open a document, its pages' layout
// text and its form fields. Documents and pages are integer handles that the
// engine hands out; 0 means none. Handles die with the engine instance, so the
// parser makes a fresh instance per document. All texts are UTF-16.

#include <functional>
#include <memory>
#include <string>

namespace kv {

// The page-text option that gives fixed-pitch layout text, every line ended
// by CR LF.
inline constexpr int PageTextLayout = 7;

class IPdfEngine {
 public:
  virtual ~IPdfEngine() = default;

  // Document handle, or 0 when the file is missing, unreadable, damaged or
  // needs a password; LastError() then says why.
  virtual int OpenDocument(const std::u16string& path, const std::u16string& password) = 0;
  virtual int PageCount(int document) = 0;
  // Page handle for page 1..PageCount, or 0.
  virtual int FindPage(int document, int pageNumber) = 0;
  // Layout text of the page; empty for a page without content.
  virtual std::u16string PageText(int document, int page, int option) = 0;
  // Number of form fields, 0 without an interactive form. Positions run from 1.
  virtual int FormFieldCount(int document) = 0;
  // Fully qualified name and value text; empty outside 1..FormFieldCount.
  virtual std::u16string FormFieldTitle(int document, int position) = 0;
  virtual std::u16string FormFieldValue(int document, int position) = 0;
  // Why the last failing operation failed (German, for the user), or empty.
  virtual std::u16string LastError() const = 0;
};

using TPdfEngineFactory = std::function<std::unique_ptr<IPdfEngine>()>;

// The engine of this platform: poppler for page text, QPDF for the form.
std::unique_ptr<IPdfEngine> CreateDefaultPdfEngine();

}  // namespace kv
