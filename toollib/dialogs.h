// The library's message boxes and one-field questions. Every box saves the
// screen rows it covers and gives them back before it returns (except a
// CARTEL_1 left up on purpose), and waits through TECLA_N so the
// program-wide keys work while a box is up.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "tables/value.h"

namespace dazad {

// The text trimmed, preceded by (centre - half its length) blanks (none when
// negative).
std::string MEDIO(std::string_view text, double centre);
// Writes the text (trimmed, cut to 78) at `row`, from column centre - half
// its length, in `colour` (the current one when empty). Returns 0.
int MEDIO_1(std::string_view text, double centre, int row, std::string_view colour = {});

// The question box. With no template it asks yes/no ("S", "N", "1", "0")
// and returns a logical; with a template it returns the answer typed (the
// starting answer after Esc). Absent answer: Esc is off and the answer
// starts as one blank. `where`: "1" row 2, "2" row 11, "3" row 22, other
// texts the absolute value of their number. The validity text may name the
// answer "es_ok" and call the program's routines.
struct Cartel1G {
  std::optional<tables::Value> answer;
  std::string where = "2";
  std::optional<std::string> picture;
  std::string valid = ".t.";
  bool noEscape = false;
  std::string colour = "gr+/r";
  std::string remark;
};
tables::Value CARTEL_1G(std::string_view question, const Cartel1G& opt = {});
// Yes/no shorthand.
bool CARTEL_1G_yes(std::string_view question, std::string_view colour = "gr+/r");

// The timed message: a box on row 2, 12 or 22 ("1", "2", "3"), coloured by
// the clock's second, up at least one second and then until a key or
// `seconds` more (0: until a key). With `leave` it stays until CARTEL_12.
void CARTEL_1(std::string_view text, bool leave = false, std::string_view where = "2",
              bool beep = true, double seconds = 5);
void CARTEL_12();
// The colour of a CARTEL_1 opened at that second of the minute.
const char* cartel1Colour(int second);

// Short message on rows 11 to 13 for up to one second.
void CARTEL_0(std::string_view text);

// Three-line alarm on rows 10 to 14, closed by an ordinary key (code 1 to
// 999), or only by `key` when given.
void CARTEL_3(std::string_view l1, std::string_view l2, std::string_view l3,
              std::string_view colour = {}, int key = 0);

}  // namespace dazad
