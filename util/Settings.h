#pragma once
// Process-wide settings the system takes from the user's environment at start.

namespace kv {

// The decimal separator of the user's numeric locale (LC_NUMERIC), read once
// on first use; "," for German users.
char DecimalSeparator();
// For tests and start-up.
void SetDecimalSeparator(char separator);

}  // namespace kv
