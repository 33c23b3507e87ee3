// PDFs a careless or hostile writer makes, written byte by byte (a writer
// library would refuse or repair most of them). Each stays small on disk and
// blows up only in a reader without bounds.

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {
namespace {

// Objects numbered from 1 in the order they are added; Write() adds the
// cross-reference table and the trailer.
struct TRawPdf {
  std::vector<std::string> Objects;

  int Add(std::string body) {
    Objects.push_back(std::move(body));
    return static_cast<int>(Objects.size());
  }
  int AddStream(const std::string& dict, const std::string& data) {
    return Add("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
  }
  // Reserves a number to fill in later (for objects that point to each other).
  int Reserve() { return Add(""); }
  void Set(int number, std::string body) {
    Objects.at(static_cast<size_t>(number - 1)) = std::move(body);
  }

  void Write(const std::filesystem::path& file, const std::string& root) const {
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < Objects.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t offset : offsets) {
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root " + root +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << out;
  }
};

// Flate data of `count` repeats of `piece`, deflated as it goes.
std::string Deflate(const std::string& piece, size_t count) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  std::string out;
  std::string chunk;
  while (chunk.size() < (size_t{1} << 20)) chunk += piece;
  const size_t total = piece.size() * count;
  char buffer[65536];
  for (size_t done = 0; done < total || z.avail_in > 0;) {
    if (z.avail_in == 0) {
      size_t n = std::min(chunk.size(), total - done);
      z.next_in = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_in = static_cast<uInt>(n);
      done += n;
    }
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = deflate(&z, Z_FINISH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  deflateEnd(&z);
  return out;
}

std::string Ref(int number) {
  return std::to_string(number) + " 0 R";
}

// A catalog with one page per content stream and the given fields; returns
// the catalog's reference.
std::string Document(TRawPdf& pdf, const std::vector<int>& contents, const std::string& fields,
                     int xobject = 0) {
  const int font =
      pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int pages = pdf.Reserve();
  std::string kids;
  for (int content : contents)
    kids += Ref(pdf.Add("<< /Type /Page /Parent " + Ref(pages) +
                        " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + Ref(font) + " >>" +
                        (xobject ? " /XObject << /X " + Ref(xobject) + " >>" : "") +
                        " >> /Contents " + Ref(content) + " >>")) +
            " ";
  pdf.Set(pages,
          "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  std::string catalog = "<< /Type /Catalog /Pages " + Ref(pages);
  if (!fields.empty()) catalog += " /AcroForm << /Fields [" + fields + "] >>";
  return Ref(pdf.Add(catalog + " >>"));
}

// A form XObject that draws one line of text through nested forms: each
// level draws the one below `repeats[i]` times, moved a little each time
// (across the page first, then down it, then by a hair).
int NestedText(TRawPdf& pdf, int font, const std::vector<int>& repeats) {
  int below =
      pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 200 10] /Resources << /Font << /F1 " +
                        Ref(font) + " >> >>",
                    "BT /F1 4 Tf 0 2 Td (ABCDEFGHIJKLMNOPQRSTUVWXYZ) Tj ET");
  const char* steps[] = {"1 0 0 1 70 0 cm", "1 0 0 1 0 -7 cm", "1 0 0 1 0.01 0.01 cm"};
  for (size_t level = 0; level < repeats.size(); ++level) {
    std::string content = level == 0 ? "1 0 0 1 10 770 cm\n" : "";
    for (int i = 0; i < repeats[level]; ++i)
      content += "/X Do " + std::string(steps[std::min<size_t>(level, 2)]) + "\n";
    below = pdf.AddStream(
        "/Type /XObject /Subtype /Form /BBox [-10000 -10000 10000 10000] "
        "/Resources << /XObject << /X " +
            Ref(below) + " >> >>",
        content);
  }
  return below;
}

int TextPage(TRawPdf& pdf, const std::string& text) {
  return pdf.AddStream("", "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET");
}

}  // namespace

void WriteHostileFixtures(const std::filesystem::path& dir) {
  {
    // A text value that inflates to 1 GiB through two Flate passes.
    TRawPdf pdf;
    const std::string inner = Deflate(std::string(4096, 'A'), size_t{1} << 18);
    const int value = pdf.AddStream("/Filter [/FlateDecode /FlateDecode]", Deflate(inner, 1));
    const int field = pdf.Add("<< /T (Bombe) /FT /Tx /V " + Ref(value) + " >>");
    pdf.Write(dir / "bomb-value.pdf", Document(pdf, {TextPage(pdf, "Wert")}, Ref(field)));
  }
  {
    // One kid listed a million times under a parent with a long title.
    TRawPdf pdf;
    const int parent = pdf.Reserve();
    const int kid = pdf.Add("<< /T (k) /Parent " + Ref(parent) + " >>");
    std::string kids;
    kids.reserve(7000000);
    for (int i = 0; i < 1000000; ++i) kids += Ref(kid) + " ";
    pdf.Set(parent,
            "<< /T (" + std::string(2000, 'p') + ") /FT /Tx /V (v) /Kids [" + kids + "] >>");
    pdf.Write(dir / "kids-repeated.pdf", Document(pdf, {TextPage(pdf, "Kinder")}, Ref(parent)));
  }
  {
    // A /Kids chain 100,000 levels deep, one indirect object per level.
    TRawPdf pdf;
    constexpr int levels = 100000;
    const int first = pdf.Reserve();
    for (int i = 1; i < levels; ++i) pdf.Reserve();
    for (int i = 0; i < levels; ++i) {
      std::string body = "<< /T (x) /FT /Tx";
      if (i + 1 < levels) body += " /Kids [" + Ref(first + i + 1) + "]";
      pdf.Set(first + i, body + " >>");
    }
    pdf.Write(dir / "kids-deep.pdf", Document(pdf, {TextPage(pdf, "Tief")}, Ref(first)));
  }
  {
    // /Kids nested 5,000 deep as direct objects inside one field.
    TRawPdf pdf;
    std::string nested = "<< /T (x) /FT /Tx /V (innen) >>";
    for (int i = 0; i < 5000; ++i) nested = "<< /T (x) /Kids [" + nested + "] >>";
    const int field = pdf.Add(nested);
    const int other = pdf.Add("<< /T (Daneben) /FT /Tx /V (da) >>");
    pdf.Write(dir / "kids-direct.pdf",
              Document(pdf, {TextPage(pdf, "Direkt")}, Ref(field) + " " + Ref(other)));
  }
  {
    // The trailer's root names an object that does not exist.
    TRawPdf pdf;
    Document(pdf, {TextPage(pdf, "Wurzel")}, "");
    pdf.Write(dir / "broken-root.pdf", Ref(999));
  }
  {
    // A catalog without its page tree.
    TRawPdf pdf;
    pdf.Write(dir / "no-pages.pdf", Ref(pdf.Add("<< /Type /Catalog >>")));
  }
  {
    // A title with a no-break space (in UTF-16: 0xA0 of PDFDocEncoding is
    // the euro sign), as forms made by office programs have them.
    TRawPdf pdf;
    const std::string fields =
        Ref(pdf.Add(
            "<< /T <FEFF0050007200650069007300A0004E006500740074006F> /FT /Tx /V (12,50) >>")) +
        " " + Ref(pdf.Add("<< /T (Artikel) /FT /Tx /V (Hefte) >>")) + " " +
        Ref(pdf.Add("<< /T (Summe) /FT /Tx /V (12,50) >>"));
    pdf.Write(dir / "nbsp-title.pdf", Document(pdf, {TextPage(pdf, "Formular")}, fields));
  }
  {
    // A field whose value is 40,000 characters: a thousand rows of it make
    // an order larger than Korvesta's pipe takes.
    TRawPdf pdf;
    const std::string fields =
        Ref(pdf.Add("<< /T (Artikel) /FT /Tx /V (" + std::string(40000, 'x') + ") >>")) + " " +
        Ref(pdf.Add("<< /T (Summe) /FT /Tx /V (1) >>"));
    pdf.Write(dir / "long-value.pdf", Document(pdf, {TextPage(pdf, "Lang")}, fields));
  }
  {
    // NUL bytes inside a title and a value.
    TRawPdf pdf;
    const int field = pdf.Add("<< /T (Na\\000me) /FT /Tx /V (W\\000ert) >>");
    pdf.Write(dir / "nul.pdf", Document(pdf, {TextPage(pdf, "Nul")}, Ref(field)));
  }
  {
    // A readable first page, then a page that draws a line of text through
    // nested forms some forty million times, each copy a little apart: a
    // few KB that a text device without bounds turns into gigabytes.
    TRawPdf pdf;
    const int first = TextPage(pdf, "Erste Seite");
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int form = NestedText(pdf, font, {8, 100, 2000});
    pdf.Write(dir / "bomb-text.pdf", Document(pdf, {first, pdf.AddStream("", "/X Do")}, "", form));
  }
  {
    // One page whose one text operator shows a string that inflates to
    // 1.5 GiB: inside it poppler never calls back, so only a reader that can
    // be killed stops it early.
    TRawPdf pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int start = pdf.AddStream("", "BT /F1 12 Tf 72 700 Td (");
    const int bomb = pdf.AddStream("/Filter /FlateDecode", Deflate("A", size_t{3} << 29));
    const int end = pdf.AddStream("", ") Tj ET");
    const int pages = pdf.Reserve();
    const int page =
        pdf.Add("<< /Type /Page /Parent " + Ref(pages) +
                " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + Ref(font) +
                " >> >> /Contents [" + Ref(start) + " " + Ref(bomb) + " " + Ref(end) + "] >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + Ref(page) + "] /Count 1 >>");
    pdf.Write(dir / "bomb-page.pdf",
              Ref(pdf.Add("<< /Type /Catalog /Pages " + Ref(pages) + " >>")));
  }
  {
    // Forty pages of a few thousand words each: a load long enough to be
    // cancelled.
    TRawPdf pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int form = NestedText(pdf, font, {8, 100, 6});
    const int content = pdf.AddStream("", "/X Do");
    pdf.Write(dir / "slow.pdf", Document(pdf, std::vector<int>(40, content), "", form));
  }
}

}  // namespace fixtures
