#pragma once
// A PDF engine that answers from a script: every test of what reads through
// TPDFParser (the parser's rules, e-documents, the session, the window) runs
// without a PDF library. The script outlives the engines made from it; each
// load makes a fresh engine over the same script.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pdf/IPdfEngine.h"

namespace kv::test {

// What a scripted engine answers. A page without text has handle 0; a page or
// field at ThrowAt... makes the engine raise.
struct TScript {
  // A document of one page holding this text.
  void SetPageText(std::u16string text) { Pages = {std::move(text)}; }

  bool Opens = true;
  std::u16string OpenError = u"kaputt";
  TPdfOpenFailure Failure = TPdfOpenFailure::None;  // when it does not open
  std::vector<std::optional<std::u16string>> Pages;
  std::vector<std::pair<std::u16string, std::u16string>> Fields;
  int ThrowAtPage = 0;
  int ThrowAtField = 0;
  // The page at which the engine stops the text itself (as at its time or
  // memory bound), leaving StopWarning.
  int StopAtPage = 0;
  std::u16string StopWarning = u"Der Seitentext endet hier.";
  // Called in OpenDocument, whether the document opens or not.
  std::function<void()> OnOpen;
  // Called with each page number whose text is asked for.
  std::function<void(int)> OnPageText;
  // Set when the engine could not read the field tree whole.
  std::u16string FieldError;
  // The document's embedded files.
  std::vector<TPdfEmbeddedFile> Embedded;
  // Filled by the engine.
  std::vector<std::u16string> OpenedPaths;
  int Instances = 0;
};

class TScriptedEngine : public IPdfEngine {
 public:
  explicit TScriptedEngine(TScript& script) : Script(script) { ++Script.Instances; }
  int OpenDocument(const std::u16string& path, const std::u16string& password) override {
    EXPECT_TRUE(password.empty());
    Script.OpenedPaths.push_back(path);
    if (Script.OnOpen) Script.OnOpen();
    return Script.Opens ? 7 : 0;
  }
  int PageCount(int document) override {
    EXPECT_EQ(document, 7);
    return static_cast<int>(Script.Pages.size());
  }
  int FindPage(int, int pageNumber) override {
    if (pageNumber == Script.ThrowAtPage) throw std::runtime_error("Seite kaputt");
    return Script.Pages.at(static_cast<size_t>(pageNumber - 1)) ? 100 + pageNumber : 0;
  }
  std::u16string PageText(int, int page, int option) override {
    EXPECT_EQ(option, 7);
    if (Script.OnPageText) Script.OnPageText(page - 100);
    if (page - 100 == Script.StopAtPage) {
      Stopped = true;
      return {};
    }
    return *Script.Pages.at(static_cast<size_t>(page - 101));
  }
  bool TextStopped() const override { return Stopped; }
  int FormFieldCount(int) override { return static_cast<int>(Script.Fields.size()); }
  std::u16string FormFieldTitle(int, int position) override {
    if (position == Script.ThrowAtField) throw std::runtime_error("Feld kaputt");
    return Script.Fields.at(static_cast<size_t>(position - 1)).first;
  }
  std::u16string FormFieldValue(int, int position) override {
    return Script.Fields.at(static_cast<size_t>(position - 1)).second;
  }
  std::vector<TPdfEmbeddedFile> EmbeddedFiles(int) override { return Script.Embedded; }
  std::u16string LastError() const override {
    if (!Script.Opens) return Script.OpenError;
    if (!Stopped) return Script.FieldError;
    return Script.FieldError + (Script.FieldError.empty() ? u"" : u"\n") + Script.StopWarning;
  }
  TPdfOpenFailure OpenFailure() const override {
    return Script.Opens ? TPdfOpenFailure::None : Script.Failure;
  }

 private:
  TScript& Script;
  bool Stopped = false;
};

}  // namespace kv::test
