#include <algorithm>

#include "parser/IPdfEngine.h"
#include "util/CodePage.h"

namespace kv {

std::string EmbeddedFileName(const std::u16string& name) {
  std::string text = WideToAnsi(name);
  // A name with NUL would end early in every C string it passes through.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

}  // namespace kv
