#pragma once
// poppler turns a composite font's CMap name (its /Encoding name, an
// embedded CMap's /UseCMap or `usecmap`) into a file name under its data
// folder and opens it, before and while laying out pages. A name that climbs
// out of that folder ("/..#2F..#2Fetc") would make the reader open any file,
// a FIFO among them. So before poppler reads a font, every font the document
// can draw with is looked at and one whose names are not plain is taken out
// of the document's objects: poppler then never loads it.

#include <string>
#include <string_view>
#include <vector>

class PDFDoc;

namespace kv::poppler {

// A name that poppler may join to a folder: not empty, at most 127 bytes,
// no '/', '\\', NUL and no "..".
bool IsPlainName(std::string_view name);

// Looks through the fonts of the pages, their form XObjects, patterns and
// soft masks, the annotations' appearances, Type3 fonts' resources and the
// form's default resources (bounded in depth and count; each object once)
// and refuses every font with a name that is not plain. One German line per
// refused font goes to `warnings` when given. Called on every open document
// before any page or CMap is read, since each document has its own objects.
void RefuseUnsafeFonts(PDFDoc& doc, std::vector<std::u16string>* warnings);

}  // namespace kv::poppler
