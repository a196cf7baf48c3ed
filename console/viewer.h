// A scrolling text viewer over a rectangle of the screen, read-only or
// editable. Lines end with CR LF (or LF) in the text. Keys: the arrows,
// PgUp, PgDn, Home, End, Ctrl+Home, Ctrl+End move; Esc leaves and discards
// any change; Ctrl+W leaves and keeps the changes of an editable text; in an
// editable text printable keys insert, Enter splits a line, Backspace and
// Del delete (joining lines at their ends). Bound keys run their routines.
//
// While it runs, the viewer shows in the program's call chain under its
// routine name (Console::setRoutineHook), so that the key wait can tell a
// viewer is open; its keys come through the console's key reader
// (Console::readKey), the program's own key wait when the host installed one.
#pragma once
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

struct ViewerOptions {
  bool editable = false;
  std::string routine = "READTEXT";
};

struct ViewerResult {
  std::string text;    // the edited text when kept, else the text given
  bool saved = false;  // left with Ctrl+W in an editable viewer
  int lastKey = 0;
};

ViewerResult viewText(Console& c, std::string_view text, int top, int left, int bottom, int right,
                      const ViewerOptions& opt = {});

}  // namespace console
