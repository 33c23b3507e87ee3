#pragma once
// The screen-wide busy cursor of the load cycle. There is no nesting count:
// one EndBusyCursor restores the default cursor whatever came before.

namespace kv {

void BeginBusyCursor();
void EndBusyCursor();
bool BusyCursorShown();

}  // namespace kv
