// The screen: a grid of cells, each a CP850 byte and a colour attribute.
// Everything the programs show is drawn here; a backend then shows the grid
// on a terminal or dumps it as text. Positions are row, column from the top
// left, 0-based. Drawing outside the grid is clipped, never an error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/colour.h"

namespace console {

struct Cell {
  uint8_t ch = ' ';
  Attr attr = kDefaultStandard;
  bool operator==(const Cell&) const = default;
};

enum class FrameType { Single = 1, Double = 2 };

class Screen {
 public:
  Screen(int rows = 25, int cols = 80);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Resizes and blanks every cell in `attr`.
  void resize(int rows, int cols, Attr attr = kDefaultStandard);

  const Cell& at(int row, int col) const { return cells_[size_t(row) * cols_ + col]; }
  const Cell* rowData(int row) const { return cells_.data() + size_t(row) * cols_; }
  bool inside(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }

  // Writes CP850 text from (row, col) to the right; what passes the last
  // column is cut.
  void write(int row, int col, std::string_view text, Attr attr);
  void put(int row, int col, uint8_t ch, Attr attr);

  // Blanks the rectangle (inclusive corners) in `attr`; the part outside the
  // grid is ignored, as is a rectangle whose corners are reversed.
  void clear(int top, int left, int bottom, int right, Attr attr);
  void fill(Attr attr) { clear(0, 0, rows_ - 1, cols_ - 1, attr); }

  // Draws a frame on the outermost rows and columns of the rectangle in the
  // CP850 line-drawing characters; with `clearInside` the inside is blanked
  // in the same colour. A rectangle one row high or one column wide becomes
  // a straight line.
  void frame(int top, int left, int bottom, int right, FrameType type, Attr attr, bool clearInside);

  // Moves the lines of the rectangle up by n (down when n < 0), blanking the
  // lines uncovered; n beyond the height blanks the whole rectangle.
  void scroll(int top, int left, int bottom, int right, int n, Attr attr);

  // The characters and colours of a rectangle as one value (two bytes per
  // cell, row by row); cells outside the grid are saved as blanks.
  std::string save(int top, int left, int bottom, int right) const;
  // Puts a saved value back on the same rectangle. A value shorter than the
  // rectangle restores only the cells it holds.
  void restore(int top, int left, int bottom, int right, std::string_view saved);

  // Row text (CP850), the whole width.
  std::string rowText(int row) const;
  bool operator==(const Screen&) const = default;

 private:
  int rows_, cols_;
  std::vector<Cell> cells_;
};

// The CP850 bytes of the frame characters.
namespace boxchar {
constexpr uint8_t kSingleTL = 0xDA, kSingleTR = 0xBF, kSingleBL = 0xC0, kSingleBR = 0xD9,
                  kSingleH = 0xC4, kSingleV = 0xB3;
constexpr uint8_t kDoubleTL = 0xC9, kDoubleTR = 0xBB, kDoubleBL = 0xC8, kDoubleBR = 0xBC,
                  kDoubleH = 0xCD, kDoubleV = 0xBA;
constexpr uint8_t kFullBlock = 0xDB;
}  // namespace boxchar

}  // namespace console
