/*
 * Draws into the grid that Screen holds row-major, cols_ cells per row, so cell (r, c) sits at
 * index r * cols_ + c. Every drawing method clips to the grid: put and write drop cells outside
 * it, while clear and scroll first clamp their rectangle. frame, save and restore work cell by
 * cell through put, clear, inside and at.
 */
#include "console/screen.h"

#include <algorithm>

namespace console {

Screen::Screen(int rows, int cols) : rows_(0), cols_(0) { resize(rows, cols); }

void Screen::resize(int rows, int cols, Attr attr) {
  // Sizes below 1 are raised to 1, so the grid always has at least cell (0, 0).
  rows_ = std::max(1, rows);
  cols_ = std::max(1, cols);
  cells_.assign(size_t(rows_) * cols_, Cell{' ', attr});
}

void Screen::put(int row, int col, uint8_t ch, Attr attr) {
  if (!inside(row, col)) return;
  cells_[size_t(row) * cols_ + col] = Cell{ch, attr};
}

void Screen::write(int row, int col, std::string_view text, Attr attr) {
  if (row < 0 || row >= rows_) return;
  for (size_t i = 0; i < text.size(); ++i) {
    // The column is summed in long so a large col plus the index cannot overflow int; a negative
    // col skips leading characters, e.g. col -2 with "abcd" writes "cd" at columns 0 and 1.
    long c = long(col) + long(i);
    if (c >= cols_) break;
    if (c >= 0) cells_[size_t(row) * cols_ + c] = Cell{uint8_t(text[i]), attr};
  }
}

void Screen::clear(int top, int left, int bottom, int right, Attr attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) cells_[size_t(r) * cols_ + c] = Cell{' ', attr};
}

void Screen::frame(int top, int left, int bottom, int right, FrameType type, Attr attr,
                   bool clearInside) {
  if (bottom < top || right < left) return;
  using namespace boxchar;
  const bool dbl = type == FrameType::Double;
  const uint8_t h = dbl ? kDoubleH : kSingleH, v = dbl ? kDoubleV : kSingleV;
  // A one-row or one-column rectangle gets only straight line characters, with no corners, and
  // clearInside has no effect on it.
  if (top == bottom) {
    for (int c = left; c <= right; ++c) put(top, c, h, attr);
    return;
  }
  if (left == right) {
    for (int r = top; r <= bottom; ++r) put(r, left, v, attr);
    return;
  }
  // For a rectangle two rows high or two columns wide the inner range is reversed, so clear blanks
  // nothing.
  if (clearInside) clear(top + 1, left + 1, bottom - 1, right - 1, attr);
  for (int c = left + 1; c < right; ++c) {
    put(top, c, h, attr);
    put(bottom, c, h, attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    put(r, left, v, attr);
    put(r, right, v, attr);
  }
  put(top, left, dbl ? kDoubleTL : kSingleTL, attr);
  put(top, right, dbl ? kDoubleTR : kSingleTR, attr);
  put(bottom, left, dbl ? kDoubleBL : kSingleBL, attr);
  put(bottom, right, dbl ? kDoubleBR : kSingleBR, attr);
}

void Screen::scroll(int top, int left, int bottom, int right, int n, Attr attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  if (bottom < top || right < left || n == 0) return;
  const int height = bottom - top + 1;
  // A shift by the height or more would move every line out, so the rectangle is simply blanked,
  // e.g. height 5 with n = 5 or n = -7.
  if (n >= height || -n >= height) {
    clear(top, left, bottom, right, attr);
    return;
  }
  auto copyRow = [&](int from, int to) {
    std::copy(cells_.begin() + size_t(from) * cols_ + left,
              cells_.begin() + size_t(from) * cols_ + right + 1,
              cells_.begin() + size_t(to) * cols_ + left);
  };
  if (n > 0) {
    // Copying runs from the top down so each source row is read before it is overwritten: with
    // rows 0..4 and n = 2, rows 2..4 go to 0..2 and rows 3..4 are then blanked.
    for (int r = top; r + n <= bottom; ++r) copyRow(r + n, r);
    clear(bottom - n + 1, left, bottom, right, attr);
  } else {
    // Copying runs from the bottom up for the same reason: n = -2 copies rows 2, 1, 0 to 4, 3, 2
    // and then blanks rows 0..1 (top to top - n - 1).
    for (int r = bottom; r + n >= top; --r) copyRow(r + n, r);
    clear(top, left, top - n - 1, right, attr);
  }
}

std::string Screen::save(int top, int left, int bottom, int right) const {
  std::string out;
  if (bottom < top || right < left) return out;
  out.reserve(size_t(bottom - top + 1) * (right - left + 1) * 2);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      // The rectangle is not clipped, so the value always holds width times height cells, with
      // default blank cells for positions outside the grid.
      Cell cell = inside(r, c) ? at(r, c) : Cell{};
      out.push_back(char(cell.ch));
      out.push_back(char(cell.attr));
    }
  return out;
}

void Screen::restore(int top, int left, int bottom, int right, std::string_view saved) {
  size_t i = 0;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      // Stops at the first cell the value cannot fill; cells outside the grid still use up their
      // two bytes, because put drops them, so positions line up with what save wrote.
      if (i + 2 > saved.size()) return;
      put(r, c, uint8_t(saved[i]), Attr(saved[i + 1]));
      i += 2;
    }
}

std::string Screen::rowText(int row) const {
  std::string s;
  if (row < 0 || row >= rows_) return s;
  s.reserve(cols_);
  for (int c = 0; c < cols_; ++c) s.push_back(char(at(row, c).ch));
  return s;
}

}  // namespace console
