/*
 * Maps an order line's column names to and from the string members "Stock", "Text" and "Price" of
 * a stored JSON object.
 */
#include "parser/UColumns.h"

#include "json/UKVJSON.h"

namespace kv {

TColumns ColumnsOf(TKVJSON& stored) {
  // The braced list fills TColumns in declaration order, so reordering its members would swap
  // these values.
  return {stored.GetStringByName("Stock"), stored.GetStringByName("Text"),
          stored.GetStringByName("Price")};
}

void StoreColumns(TKVJSON& stored, const TColumns& columns) {
  stored.SetStringByName("Stock", columns.Stock);
  stored.SetStringByName("Text", columns.Text);
  stored.SetStringByName("Price", columns.Price);
}

}  // namespace kv
