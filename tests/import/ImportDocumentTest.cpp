// The process-wide import document: skeleton, sections and lines.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ImportTestSupport.h"
#include "import/UKorvesta_JSON.h"
#include "import/UKorvesta_JSON_Import.h"

namespace kv {
namespace {

using test::ImportTest;
using test::TakeText;

// The output of a document that has no lines: an empty Parts array and one empty address object.
constexpr char kEmpty[] = R"({"Order":[{"Parts":[],"Adress":[{}]}]})";

// The example fill has to come out with exactly the expected bytes, member order included.
TEST_F(ImportTest, ExampleComesOutByteForByte) {
  test::FillExample();
  EXPECT_EQ(TakeText(), test::kExampleText);
}

// The first CurrentDocument call builds the skeleton. Its list and object fields point into the
// tree owned by RootObject, and they match the members found by name. No line exists until
// StartLine.
TEST_F(ImportTest, FieldsPointIntoTheTreeTheRootOwns) {
  TJSON& d = TJSON::CurrentDocument();
  EXPECT_EQ(TJSON::DocumentRoot(), d.RootObject.get());
  EXPECT_EQ(d.RootObject->MemberByName(u"Order"), d.OrderList);
  EXPECT_EQ(d.OrderList->GetChild(0), d.OrderObject);
  EXPECT_EQ(d.OrderObject->MemberByName(u"Parts"), d.PartsList);
  EXPECT_EQ(d.OrderObject->MemberByName(u"Adress"), d.AddressList);
  EXPECT_EQ(d.AddressList->GetChild(0), d.AddressObject);
  EXPECT_EQ(d.CurrentLine, nullptr);
  for (TKVJSON* object : {d.RootObject.get(), d.OrderObject, d.AddressObject})
    EXPECT_TRUE(object->UseIndex);
  // StartLine appends a new object to Parts and makes it the current line, with indexing on like
  // the skeleton's objects.
  TJSON::StartLine();
  EXPECT_EQ(d.PartsList->GetChild(0), d.CurrentLine);
  EXPECT_TRUE(d.CurrentLine->UseIndex);
  EXPECT_EQ(&TJSON::CurrentDocument(), &d);  // one document until the output
}

// Fill works on the current document, and Text is the expected output. TakeText leaves no document
// behind, so each case starts from a fresh skeleton.
struct DocumentCase {
  const char* Name;
  std::function<void()> Fill;
  std::string Text;
};

// The cases show these rules. Touching the document alone gives kEmpty. Setting a member a second
// time replaces its value in its first place. Sections 3 and 255 change nothing. Line members
// written before any StartLine are dropped. Order members come after Adress, and the last boolean
// written wins. The single input byte for a non-ASCII character comes out as two UTF-8 bytes.
const DocumentCase kDocumentCases[] = {
    {"Empty", [] { TJSON::CurrentDocument(); }, kEmpty},
    {"TwoLinesWithoutMembers",
     [] {
       TJSON::StartLine();
       TJSON::StartLine();
     },
     R"({"Order":[{"Parts":[{},{}],"Adress":[{}]}]})"},
    {"LineMemberSetTwiceKeepsItsPlace",
     [] {
       TJSON::StartLine();
       TJSON::SetSectionString(SectionLine, "Quantity", "1");
       TJSON::SetSectionString(SectionLine, "Description1", "a");
       TJSON::SetSectionString(SectionLine, "Quantity", "2");
     },
     R"({"Order":[{"Parts":[{"Quantity":"2","Description1":"a"}],"Adress":[{}]}]})"},
    {"NewLineBecomesSectionTwo",
     [] {
       TJSON::StartLine();
       TJSON::SetSectionString(SectionLine, "A", "1");
       TJSON::StartLine();
       TJSON::SetSectionString(SectionLine, "B", "2");
     },
     R"({"Order":[{"Parts":[{"A":"1"},{"B":"2"}],"Adress":[{}]}]})"},
    {"SectionThreeChangesNothing",
     [] {
       TJSON::StartLine();
       TJSON::SetSectionString(3, "X", "y");
       TJSON::SetSectionBoolean(3, "B", true);
       TJSON::SetSectionString(255, "X", "y");
     },
     R"({"Order":[{"Parts":[{}],"Adress":[{}]}]})"},
    {"SectionTwoBeforeAnyLineIsIgnored",
     [] {
       TJSON::SetSectionString(SectionLine, "X", "y");
       TJSON::SetSectionBoolean(SectionLine, "B", true);
     },
     kEmpty},
    {"SectionsZeroAndOne",
     [] {
       TJSON::SetSectionString(SectionAddress, "Name", "M\xFCller");
       TJSON::SetSectionBoolean(SectionOrder, "AppendMode", true);
       TJSON::SetSectionBoolean(SectionOrder, "AppendMode", false);
     },
     "{\"Order\":[{\"Parts\":[],\"Adress\":[{\"Name\":\"M\xC3\xBCller\"}],\"AppendMode\":false}]}"},
    {"NonAsciiLineTextAsUtf8",
     [] {
       TJSON::StartLine();
       TJSON::SetSectionString(SectionLine, "Description1", "\xE4");
     },
     "{\"Order\":[{\"Parts\":[{\"Description1\":\"\xC3\xA4\"}],\"Adress\":[{}]}]}"},
};

TEST_F(ImportTest, DocumentCases) {
  for (const DocumentCase& c : kDocumentCases) {
    SCOPED_TRACE(c.Name);
    c.Fill();
    EXPECT_EQ(TakeText(), c.Text);
  }
}

// A second output with nothing filled overwrites "stale" with empty text. The next setter then
// builds a fresh skeleton that has no current line.
TEST_F(ImportTest, OutputFreesTheDocumentAndTheNextCallStartsAfresh) {
  test::FillExample();
  EXPECT_EQ(TakeText(), test::kExampleText);
  std::string text = "stale";
  TJSON::OutputDocument({}, OutputToText, text);
  EXPECT_EQ(text, "");  // no document: empty text
  TJSON::SetSectionBoolean(SectionOrder, "AppendMode", true);
  EXPECT_EQ(TJSON::CurrentDocument().CurrentLine, nullptr);
  EXPECT_EQ(TakeText(), R"({"Order":[{"Parts":[],"Adress":[{}],"AppendMode":true}]})");
}

// Two conversions with no output in between add to one document. Both lines appear, and the order
// ends with AppendMode true followed by the Description.
TEST_F(ImportTest, ConversionWithoutOutputKeepsAddingToTheSameDocument) {
  test::FillLikeConversion({{"1", "a", "1", "19"}});
  test::FillLikeConversion({{"2", "b", "2", "19"}});
  const std::string text = TakeText();
  EXPECT_NE(text.find(R"("Description1":"a")"), std::string::npos);
  EXPECT_NE(text.find(R"("Description1":"b")"), std::string::npos);
  EXPECT_NE(text.find(R"("AppendMode":true}],"Description":"PDF"})"), std::string::npos);
}

// Two threads filling documents at once: each one's output holds its own
// lines only, as long as each holds the document for its fill.
TEST_F(ImportTest, FillersOnTwoThreadsKeepTheirLinesApart) {
  // Each round keeps the Hold for the whole fill and output, so no other thread's StartLine or
  // output can interleave with this round.
  auto fill = [](const std::string& tag, std::vector<std::string>& outputs) {
    for (int round = 0; round < 200; ++round) {
      const auto hold = TJSON::Hold();
      for (int line = 0; line < 3; ++line) {
        TJSON::StartLine();
        TJSON::SetSectionString(SectionLine, "Text", tag);
      }
      std::string text;
      TJSON::OutputDocument("", OutputToText, text);
      outputs.push_back(std::move(text));
    }
  };
  std::vector<std::string> a, b;
  std::thread first(fill, "Erster", std::ref(a));
  // The main thread fills while the other thread runs, so the two fills overlap.
  fill("Zweiter", b);
  first.join();
  // Every output has to hold exactly its three lines, and none of them may contain the other
  // thread's tag.
  for (const auto& [outputs, tag] : {std::pair{&a, "Erster"}, std::pair{&b, "Zweiter"}}) {
    for (const std::string& text : *outputs) {
      size_t count = 0;
      for (size_t at = text.find("\"Text\""); at != std::string::npos;
           at = text.find("\"Text\"", at + 1))
        ++count;
      ASSERT_EQ(count, 3u) << text;
      ASSERT_EQ(text.find(std::string(tag) == "Erster" ? "Zweiter" : "Erster"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kv
