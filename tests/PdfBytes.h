#pragma once
// The bytes of a small PDF written by hand for a test: the objects as given
// (object n is objects[n - 1]), a correct cross-reference table and a
// trailer naming the catalog. Header only, so that any test program can use
// it without a library.

#include <cstdio>
#include <string>
#include <vector>

namespace kv::test {

inline std::string PdfOfObjects(const std::vector<std::string>& objects, int root = 1) {
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  offsets.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " +
         std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A one-page PDF: object 1 the catalog with the given entries, objects 4
// and up as given.
inline std::string OnePagePdf(const std::string& catalogExtra,
                              const std::vector<std::string>& objects) {
  std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
  all.insert(all.end(), objects.begin(), objects.end());
  return PdfOfObjects(all);
}

}  // namespace kv::test
