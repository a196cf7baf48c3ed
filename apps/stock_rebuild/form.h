// The stock rebuild's entry form: the warning line, the reset modes, the
// window of dates and times and the one-letter options, edited as the entry
// routine's dynamic variables. Letters turn to upper case as they are typed
// and a one-letter field cannot be left until its value is accepted.
#pragma once
#include "apps/stock_rebuild/settings.h"

namespace lurko {

// Creates the settings' dynamic variables (private to the caller's routine)
// with the values of `s`, shows the form and edits them. True when the form
// was left normally (then `s` holds the values edited), false with Esc.
bool editSettings(Settings& s);

}  // namespace lurko
