#pragma once
// Invoices for the table report: each e-invoice XML printed as a table in one
// of a few supplier layouts (turn by turn), written as a PDF that embeds the
// XML, so that its page text can be read against its own lines.

#include <string>
#include <vector>

namespace kv::bench {

// Writes "<folder>/made__<name>.pdf" for every XML that holds item lines;
// returns how many.
int MakeInvoices(const std::string& folder, const std::vector<std::string>& xmlFiles);

}  // namespace kv::bench
