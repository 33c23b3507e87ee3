// Writes the small PDFs the parser tests read, with QPDF, into the folder
// given as the only argument. Every fixture shows one thing the reader must
// get right; the tests hold what each one must give.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace fixtures {
void WriteHostileFixtures(const std::filesystem::path& dir);
}

namespace {

using Obj = QPDFObjectHandle;

Obj Parse(const std::string& text) {
  return Obj::parse(text);
}

// Appends a page showing the given lines (PDF string syntax, Helvetica 12)
// at the given positions, and returns it.
Obj AddTextPage(QPDF& pdf, const std::vector<std::pair<std::string, std::pair<int, int>>>& lines,
                const std::string& extraKeys = "") {
  std::string content;
  for (const auto& [text, at] : lines)
    content += "BT /F1 12 Tf " + std::to_string(at.first) + " " + std::to_string(at.second) +
               " Td (" + text + ") Tj ET\n";
  Obj font = pdf.makeIndirectObject(
      Parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  Obj page = Parse("<< /Type /Page /MediaBox [0 0 612 792] " + extraKeys + " >>");
  Obj resources = Obj::newDictionary();
  Obj fonts = Obj::newDictionary();
  fonts.replaceKey("/F1", font);
  resources.replaceKey("/Font", fonts);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", Obj::newStream(&pdf, content));
  page = pdf.makeIndirectObject(page);
  pdf.addPage(page, false);
  return pdf.getAllPages().back();
}

void Write(QPDF& pdf, const std::filesystem::path& file) {
  QPDFWriter writer(pdf, file.string().c_str());
  writer.setStaticID(true);
  writer.write();
}

// Builds a field tree: fields are indirect dictionaries; Kid() links a kid
// to its parent both ways.
struct TFormBuilder {
  QPDF& Pdf;
  Obj Page;
  Obj Fields = Obj::newArray();
  int NextY = 700;

  Obj Make(const std::string& dict) { return Pdf.makeIndirectObject(Parse(dict)); }

  // Gives the field a widget of its own on the page.
  Obj Widget(Obj field) {
    field.replaceKey("/Type", Obj::newName("/Annot"));
    field.replaceKey("/Subtype", Obj::newName("/Widget"));
    field.replaceKey("/Rect", Parse("[300 " + std::to_string(NextY) + " 500 " +
                                    std::to_string(NextY + 14) + "]"));
    field.replaceKey("/P", Page);
    NextY -= 20;
    if (!Page.hasKey("/Annots")) Page.replaceKey("/Annots", Obj::newArray());
    Page.getKey("/Annots").appendItem(field);
    return field;
  }
  Obj Top(Obj field) {
    Fields.appendItem(field);
    return field;
  }
  Obj Kid(Obj parent, Obj kid) {
    kid.replaceKey("/Parent", parent);
    if (!parent.hasKey("/Kids")) parent.replaceKey("/Kids", Obj::newArray());
    parent.getKey("/Kids").appendItem(kid);
    return kid;
  }
  void Finish() {
    Obj acroForm = Obj::newDictionary();
    acroForm.replaceKey("/Fields", Fields);
    Pdf.getRoot().replaceKey("/AcroForm", Pdf.makeIndirectObject(acroForm));
  }
};

void MakeForm(QPDF& pdf) {
  pdf.emptyPDF();
  Obj page = AddTextPage(pdf, {{"Bestellformular", {72, 740}}, {"Kunde:", {72, 700}}});
  TFormBuilder form{pdf, page};

  // Hierarchy with inherited type and value, and a widget-only kid.
  Obj kunde = form.Top(form.Make("<< /T (Kunde) /FT /Tx /V (Mustermann) >>"));
  form.Kid(kunde, form.Widget(form.Make("<< /T (Name) >>")));
  Obj ort = form.Kid(kunde, form.Make("<< /T (Ort) /V (Berlin) >>"));
  form.Kid(ort, form.Widget(form.Make("<< /F 4 >>")));

  // Check boxes: a value with two widgets, and one without a value.
  Obj bezahlt = form.Top(form.Make("<< /T (Bezahlt) /FT /Btn /V /Yes >>"));
  form.Kid(bezahlt, form.Widget(form.Make("<< /T (Widget1) /AS /Yes >>")));
  form.Kid(bezahlt, form.Widget(form.Make("<< /AS /Yes >>")));
  form.Top(form.Widget(form.Make("<< /T (Leer) /FT /Btn /AS /Off >>")));

  // Radio group: kids are its buttons.
  Obj versand = form.Top(form.Make("<< /T (Versand) /FT /Btn /Ff 49152 /V /Express >>"));
  form.Kid(versand, form.Widget(form.Make("<< /AS /Off >>")));
  form.Kid(versand, form.Widget(form.Make("<< /AS /Express >>")));

  // Multi-select list box with two chosen options.
  form.Top(form.Widget(form.Make(
      "<< /T (Farben) /FT /Ch /Ff 2097152 /Opt [(Rot) (Gr\\374n) (Blau)] /V [(Rot) (Blau)] >>")));

  // Multi-line text value.
  form.Top(form.Widget(form.Make("<< /T (Notiz) /FT /Tx /Ff 4096 /V (Zeile 1\\r\\nZeile 2) >>")));

  // A title with characters inside and outside Windows-1252 (UTF-16BE):
  // "Größe € Ω".
  form.Top(form.Widget(form.Make(
      "<< /T <FEFF0047007200F600DF0065002020AC002003A9> /FT /Tx /V <FEFF00E4002003A9> >>")));

  // Push button with kids (they are listed), signature, untyped field.
  Obj knopf = form.Top(form.Make("<< /T (Knopf) /FT /Btn /Ff 65536 /V (egal) >>"));
  form.Kid(knopf, form.Widget(form.Make("<< /T (Oben) >>")));
  form.Top(
      form.Widget(form.Make("<< /T (Unterschrift) /FT /Sig /V << /Type /Sig /Name (Erika) /M "
                            "(D:20240101120000Z) >> >>")));
  form.Top(form.Widget(form.Make("<< /T (Ohne) /V (x) >>")));

  // A field without a partial name and its kid.
  Obj namenlos = form.Top(form.Make("<< /FT /Tx /V (leer) >>"));
  form.Kid(namenlos, form.Widget(form.Make("<< /T (a) >>")));

  // Inherited choice type and a single chosen option given as a string.
  form.Top(form.Widget(form.Make("<< /T (Menge) /FT /Ch /Ff 131072 /V (12) >>")));
  form.Finish();
}

void MakeTwoPages(QPDF& pdf) {
  pdf.emptyPDF();
  AddTextPage(pdf, {{"Seite eins", {72, 720}},
                    {"Pos  Menge  Text", {72, 690}},
                    {"1", {72, 670}},
                    {"12", {110, 670}},
                    {"Schrauben M4", {160, 670}},
                    {"9,95 EUR", {420, 670}},
                    {"Ende der Seite", {72, 200}}});
  // Text outside a smaller, offset crop box, on a page turned by 90 degrees.
  AddTextPage(pdf,
              {{"Seite zwei \\(gedreht\\)", {72, 720}},
               {"au\\337erhalb links", {5, 400}},
               {"Gr\\366\\337e \\200 10", {200, 400}},
               {"ganz unten", {300, 10}}},
              "/CropBox [50 50 560 740] /Rotate 90");
}

void MakeOneField(QPDF& pdf) {
  pdf.emptyPDF();
  Obj page = AddTextPage(pdf, {{"Ein Feld", {72, 720}}});
  TFormBuilder form{pdf, page};
  form.Top(form.Widget(form.Make("<< /T (Einzig) /FT /Tx /V (1) >>")));
  form.Finish();
}

// /Kids that lead back to the field itself and to its parent.
void MakeLoop(QPDF& pdf) {
  pdf.emptyPDF();
  Obj page = AddTextPage(pdf, {{"Schleife", {72, 720}}});
  TFormBuilder form{pdf, page};
  Obj a = form.Top(form.Make("<< /T (A) /FT /Tx /V (1) >>"));
  Obj b = form.Kid(a, form.Make("<< /T (B) >>"));
  b.replaceKey("/Kids", Obj::newArray());
  b.getKey("/Kids").appendItem(a);
  b.getKey("/Kids").appendItem(b);
  form.Top(form.Make("<< /T (C) /FT /Tx /V (3) >>"));
  form.Finish();
}

// Button states whose names carry #xx escapes, and fields whose widgets sit
// on the second page, found through /P or only through the page's /Annots.
void MakeNamesAndPlaces(QPDF& pdf) {
  pdf.emptyPDF();
  AddTextPage(pdf, {{"Deckblatt", {72, 720}}});
  Obj page = AddTextPage(pdf, {{"Angaben", {72, 740}}});
  TFormBuilder form{pdf, page};
  Obj anrede = form.Top(form.Make("<< /T (Anrede) /FT /Btn /Ff 49152 /V /kein#20Eintrag >>"));
  form.Kid(anrede, form.Widget(form.Make("<< /AS /kein#20Eintrag >>")));
  form.Kid(anrede, form.Widget(form.Make("<< /AS /Off >>")));
  form.Top(form.Widget(form.Make("<< /T (Geschlecht) /FT /Btn /V /m#C3#A4nnlich >>")));
  Obj ort = form.Top(form.Make("<< /T (Ort) /FT /Tx /V (Berlin) >>"));
  form.Kid(ort, form.Widget(form.Make("<< /T (Zeile) >>")));
  Obj ohne = form.Top(form.Widget(form.Make("<< /T (OhneSeite) /FT /Tx >>")));
  ohne.removeKey("/P");
  form.Top(form.Make("<< /T (Versteckt) /FT /Tx /V (x) >>"));
  form.Finish();
}

// Appends a page with the given content, Helvetica as /F1 and Helvetica-Bold
// as /F2.
void AddContentPage(QPDF& pdf, const std::string& content, const std::string& extraKeys = "",
                    const std::string& mediaBox = "[0 0 612 792]") {
  Obj fonts = Obj::newDictionary();
  for (const auto& [name, base] : {std::pair{"/F1", "/Helvetica"}, {"/F2", "/Helvetica-Bold"}})
    fonts.replaceKey(name, pdf.makeIndirectObject(
                               Parse(std::string("<< /Type /Font /Subtype /Type1 /BaseFont ") +
                                     base + " /Encoding /WinAnsiEncoding >>")));
  Obj resources = Obj::newDictionary();
  resources.replaceKey("/Font", fonts);
  Obj page = Parse("<< /Type /Page /MediaBox " + mediaBox + " " + extraKeys + " >>");
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", Obj::newStream(&pdf, content));
  pdf.addPage(pdf.makeIndirectObject(page), false);
}

// Words as the layout text shows them: one printed in two fonts without a
// space between, a line turned a quarter (not upright: no words), and a
// page turned by /Rotate whose text is drawn turned back, so that it reads
// upright.
void MakeWords(QPDF& pdf) {
  pdf.emptyPDF();
  AddContentPage(pdf,
                 "BT /F1 12 Tf 72 700 Td (Menge  Bezeichnung  Preis) Tj ET\n"
                 "BT /F1 12 Tf 72 680 Td (3 ) Tj /F2 12 Tf (Fett) Tj /F1 12 Tf (druck  9,95) Tj "
                 "ET\n"
                 "BT /F1 12 Tf 0 1 -1 0 40 300 Tm (seitlich) Tj ET\n");
  AddContentPage(pdf, "BT /F1 12 Tf 0 1 -1 0 300 72 Tm (quer gedruckt) Tj ET\n", "/Rotate 90");
}

// A page of 20,001 words, one more than a page may give, then a page of
// three. Words of two letters in 12 points: poppler takes single letters
// spaced evenly for one word printed wide, and keeps no more than 50,000
// glyphs narrower than 3 points.
void MakeManyWords(QPDF& pdf) {
  pdf.emptyPDF();
  std::string line;
  for (int i = 0; i < 200; ++i) line += "ab ";
  std::string content = "BT /F1 12 Tf 14 TL 20 1420 Td\n";
  for (int i = 0; i < 100; ++i) content += "(" + line + ") Tj T*\n";
  content += "(ab) Tj ET\n";
  AddContentPage(pdf, content, "", "[0 0 3400 1450]");
  AddContentPage(pdf, "BT /F1 12 Tf 72 700 Td (drei kurze Worte) Tj ET\n");
}

}  // namespace

// A form whose values leave doubts: "1.000" with neither another amount nor
// titles of a known language to tell its decimal mark, and a price that is
// no number.
void MakeDoubtfulForm(QPDF& pdf) {
  pdf.emptyPDF();
  Obj page = AddTextPage(pdf, {{"Auftrag", {72, 740}}});
  TFormBuilder form{pdf, page};
  const char* fields[][2] = {{"q1", "1.000"}, {"t1", "Schrauben"}, {"p1", "12"},
                             {"q2", "2"},     {"t2", "Muttern"},   {"p2", "a. A."},
                             {"q3", "3"},     {"t3", "Scheiben"},  {"p3", "4"}};
  for (const auto& [title, value] : fields)
    form.Top(
        form.Widget(form.Make(std::string("<< /T (") + title + ") /FT /Tx /V (" + value + ") >>")));
  form.Finish();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_pdf_fixtures FOLDER\n";
    return 2;
  }
  try {
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    {
      QPDF pdf;
      MakeForm(pdf);
      Write(pdf, dir / "form.pdf");
    }
    {
      // The same form, readable without a password (owner password only).
      QPDF pdf;
      MakeForm(pdf);
      QPDFWriter writer(pdf, (dir / "form-owner.pdf").string().c_str());
      writer.setStaticID(true);
      writer.setR6EncryptionParameters("", "chef", true, true, true, true, true, true,
                                       qpdf_r3p_full, true);
      writer.write();
    }
    {
      QPDF pdf;
      MakeForm(pdf);
      QPDFWriter writer(pdf, (dir / "userpw.pdf").string().c_str());
      writer.setStaticID(true);
      writer.setR6EncryptionParameters("geheim", "chef", true, true, true, true, true, true,
                                       qpdf_r3p_full, true);
      writer.write();
    }
    {
      QPDF pdf;
      MakeTwoPages(pdf);
      Write(pdf, dir / "twopages.pdf");
    }
    {
      QPDF pdf;
      MakeOneField(pdf);
      Write(pdf, dir / "onefield.pdf");
    }
    {
      QPDF pdf;
      MakeLoop(pdf);
      Write(pdf, dir / "loop.pdf");
    }
    {
      QPDF pdf;
      MakeNamesAndPlaces(pdf);
      Write(pdf, dir / "names.pdf");
    }
    {
      QPDF pdf;
      MakeDoubtfulForm(pdf);
      Write(pdf, dir / "doubtful.pdf");
    }
    {
      QPDF pdf;
      MakeWords(pdf);
      Write(pdf, dir / "words.pdf");
    }
    {
      QPDF pdf;
      MakeManyWords(pdf);
      Write(pdf, dir / "manywords.pdf");
    }
    {
      // The form cut off in the middle, as an aborted download leaves it.
      std::ifstream in(dir / "form.pdf", std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::ofstream out(dir / "truncated.pdf", std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    {
      std::ofstream out(dir / "notapdf.pdf", std::ios::binary | std::ios::trunc);
      out << "Dies ist kein PDF.\n";
    }
    fixtures::WriteHostileFixtures(dir);
  } catch (const std::exception& e) {
    std::cerr << "make_pdf_fixtures: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
