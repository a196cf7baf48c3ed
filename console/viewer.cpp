/*
 * Runs a modal loop that draws a window of lines split from the text, reads one key per pass, and
 * moves or edits until Esc or Ctrl+W returns. splitLines and joinLines convert between the text
 * and its line vector. The top of each pass clamps row, col and the scroll offsets again, so key
 * handlers may push row and col out of range freely. The guard from enterRoutine lives for the
 * whole call.
 */
#include "console/viewer.h"

#include <algorithm>
#include <vector>

namespace console {

namespace {

// Splits on LF and drops a CR only when an LF follows it. There is always at least one line: ""
// gives one empty line, and "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  lines.push_back(cur);
  return lines;
}

// Puts CR LF between lines and none after the last, so text given with LF alone comes back with CR
// LF.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

}  // namespace

ViewerResult viewText(Console& c, std::string_view text, int top, int left, int bottom, int right,
                      const ViewerOptions& opt) {
  ViewerResult res;
  res.text = std::string(text);
  // An inverted rectangle returns the given text without reading a key.
  if (bottom < top || right < left) return res;
  auto routine = c.enterRoutine(opt.routine);
  std::vector<std::string> lines = splitLines(text);
  const int height = bottom - top + 1, width = right - left + 1;
  int row = 0, col = 0, firstRow = 0, firstCol = 0;
  bool changed = false;

  while (true) {
    // splitLines never returns an empty vector, so the clamp range is valid.
    row = std::clamp(row, 0, int(lines.size()) - 1);
    if (!opt.editable) {
      // Read-only: the cursor is the top line; keep it within the text.
      int maxFirst = std::max(0, int(lines.size()) - height);
      // Example: 30 lines in a 10-row window stop row at 20, so the last screen stays full.
      row = std::min(row, maxFirst);
      firstRow = row;
    } else {
      col = std::clamp(col, 0, int(lines[size_t(row)].size()));
      if (row < firstRow) firstRow = row;
      if (row >= firstRow + height) firstRow = row - height + 1;
    }
    if (col < firstCol) firstCol = col;
    // Example: width 10 and col 12 give firstCol 3, which puts the cursor in the last column.
    if (col >= firstCol + width) firstCol = col - width + 1;
    for (int r = 0; r < height; ++r) {
      size_t li = size_t(firstRow + r);
      std::string shown;
      if (li < lines.size() && size_t(firstCol) < lines[li].size())
        shown = lines[li].substr(size_t(firstCol), size_t(width));
      // Rows are padded to the full width so that whatever was in the rectangle before is
      // overwritten.
      shown.resize(size_t(width), ' ');
      c.draw(top + r, left, shown, c.attr());
    }
    c.placeCursor(top + (opt.editable ? row - firstRow : 0),
                  left + (opt.editable ? col - firstCol : 0));

    routine.line(__LINE__);
    int k = c.readKey(Console::kForever);
    res.lastKey = k;
    // A key that a binding handles is consumed and the view is redrawn; key 0 is never offered to
    // bindings.
    if (k != 0 && c.runBinding(k)) continue;
    // Cases that insert into or erase from lines use this reference before they change the vector.
    std::string& line = lines[size_t(row)];
    switch (k) {
      case key::kEsc:
        return res;
      case key::kCtrlW:
        // In a read-only viewer, or when nothing changed, Ctrl+W returns the given text with saved
        // false.
        if (opt.editable && changed) {
          res.text = joinLines(lines);
          res.saved = true;
        }
        return res;
      case key::kUp:
        --row;
        break;
      case key::kDown:
        ++row;
        break;
      case key::kPgUp:
        row -= height;
        break;
      case key::kPgDn:
        row += height;
        break;
      case key::kCtrlPgUp:
      case key::kCtrlHome:
        row = 0;
        col = 0;
        break;
      case key::kCtrlPgDn:
        row = int(lines.size()) - 1;
        break;
      case key::kLeft:
        if (col > 0) --col;
        break;
      case key::kRight:
        // Read-only: col is the view's left edge and stops once the line's end is in view.
        // Example: width 10 and a 15-character line stop col at 6.
        if (opt.editable ? col < int(line.size()) : col + width < int(line.size()) + 1) ++col;
        break;
      case key::kHome:
        col = 0;
        break;
      case key::kEnd:
        // Read-only End scrolls so the line's tail ends at the right edge: 15 characters in width
        // 10 give col 5.
        col = opt.editable ? int(line.size()) : std::max(0, int(line.size()) - width);
        break;
      case key::kEnter:
        if (opt.editable) {
          std::string rest = line.substr(size_t(col));
          line.erase(size_t(col));
          // The text after the cursor becomes a new line below the cursor's line.
          lines.insert(lines.begin() + row + 1, rest);
          ++row;
          col = 0;
          changed = true;
        } else {
          ++row;
        }
        break;
      case key::kBackspace:
        if (!opt.editable) break;
        if (col > 0) {
          line.erase(size_t(--col), 1);
          changed = true;
        } else if (row > 0) {
          // Backspace at column 0 joins the line onto the previous one, with the cursor at the
          // join.
          col = int(lines[size_t(row - 1)].size());
          lines[size_t(row - 1)] += line;
          lines.erase(lines.begin() + row);
          --row;
          changed = true;
        }
        break;
      case key::kDel:
        if (!opt.editable) break;
        if (col < int(line.size())) {
          line.erase(size_t(col), 1);
          changed = true;
        } else if (row + 1 < int(lines.size())) {
          line += lines[size_t(row + 1)];
          lines.erase(lines.begin() + row + 1);
          changed = true;
        }
        break;
      default:
        // Bytes 32 to 255 other than 127 insert one character; any other code is ignored.
        if (opt.editable && k >= 32 && k <= 255 && k != 127) {
          line.insert(size_t(col++), 1, char(k));
          changed = true;
        }
    }
  }
}

}  // namespace console
