#pragma once
// Korvesta's order-import document in memory: a root with one order, its
// lines ("Parts") and one address block ("Adress").
//
// One document serves the whole process. It is created by the first call of
// any class-level operation below and freed by OutputDocument, so the next
// call starts an empty skeleton again. Any thread, one filler at a time: a
// filler holds Hold() from its first operation to OutputDocument, so that no
// other thread's lines join its document (each operation locks on its own too).
//
// RootObject owns the tree; the other fields point into it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "json/UKVJSON.h"

namespace kv {

// Output flags: write a file, return the text; both may be given.
inline constexpr uint8_t OutputToFile = 1;
inline constexpr uint8_t OutputToText = 2;

// Sections of the setters; any other number selects nothing.
inline constexpr uint8_t SectionAddress = 0;
inline constexpr uint8_t SectionOrder = 1;
inline constexpr uint8_t SectionLine = 2;

class TJSON {
 public:
  TJSON();
  virtual ~TJSON();
  TJSON(const TJSON&) = delete;
  TJSON& operator=(const TJSON&) = delete;

  std::unique_ptr<TKVJSON> RootObject;
  TKVSONList* OrderList = nullptr;
  TKVJSON* OrderObject = nullptr;  // section 1
  TKVSONList* PartsList = nullptr;
  TKVJSON* CurrentLine = nullptr;  // section 2; nullptr until the first StartLine
  TKVSONList* AddressList = nullptr;
  TKVJSON* AddressObject = nullptr;  // section 0

  // The document's lock, for a whole fill; taken again by the same thread
  // inside it.
  static std::unique_lock<std::recursive_mutex> Hold();

  static TJSON& CurrentDocument();
  static TKVJSON* DocumentRoot();
  // Appends a new empty line to "Parts"; it becomes section 2.
  static void StartLine();
  // Sets or appends the member on the section's object; an existing member
  // keeps its place. Texts are in the process code page.
  static void SetSectionString(uint8_t section, std::string_view name, std::string_view value);
  static void SetSectionBoolean(uint8_t section, std::string_view name, bool value);

  // Text := empty; then, when a document exists, writes it to fileName (flag
  // 1 and a name given) and/or returns its UTF-8 text (flag 2), and frees it
  // whatever happened. The file appears under its name only when complete.
  static void OutputDocument(const std::string& fileName, uint8_t flags, std::string& text);
};

}  // namespace kv
