// Field lookup lists of the point-of-sale forms: a function key on a field
// (F1, and F2, F3, F5, F6, F7 on the customer field) opens the list of the
// values the field may take, drawn from the table that holds them; the
// operator finds the entry by typing its first letters and takes it with
// Enter, and the value is typed into the field for him through the keyboard
// buffer (Home, the value, Enter, with Delete, Backspace or Left keys where
// an old value must go first). Esc types nothing.
//
// LAB8 chooses the case by the name of the form field being edited (upper
// case) or by the mode text it is called with. The cases are one table
// (lookupCases()): table, bag and order, columns, box, keys typed; the few
// that need more (the customer register, the insurer registers, the
// accounts, the plans, the rates, the plan groups, the field-list table)
// add a routine of their own. A table that cannot be opened is said and
// nothing is typed; F1 stays bound to LAB8.
//
// LEDIT8 is the list's control: incremental search on the controlling
// order (Backspace takes a letter back), F3 switches the account order, F12
// prints the insurer's drug list through the print output (print_list.h).
//
// Filters built from values of the host (the supplier's tax number, the
// plan) are compiled conditions that compare with the value as a value:
// nothing of the value ever becomes expression text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dazad {

// The lookup for the field being edited, or for `mode`. Returns 0.
int LAB8(std::string_view mode = {});
// The list's control routine: 0 close, 1 go on, 2 redraw.
int LEDIT8(int status, int column);

// The names (fields and mode texts, upper case) that LAB8 serves.
std::vector<std::string> lookupNames();

// The key codes a case types for `value` ("H" Home, "E" End, "L" Left, "D"
// Delete, "B" Backspace, "Y" Ctrl+Y (clears to the end), "R" Enter in
// `before`; `after` is typed as it is,
// "\r" being Enter).
std::vector<int> typedKeys(std::string_view before, std::string_view value, std::string_view after);

}  // namespace dazad
