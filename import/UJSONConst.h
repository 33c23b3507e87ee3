#pragma once
// The fixed member names of Korvesta's order-import document, as 8-bit texts;
// they become UTF-16 names where the tree takes them.

#include <array>
#include <cstddef>
#include <string_view>

namespace kv {

// Positions in JSONConstNames.
enum TJSONConstName : std::size_t { jcAdress, jcOrder, jcParts };

inline constexpr std::array<std::string_view, 3> JSONConstNames{"Adress", "Order", "Parts"};

}  // namespace kv
