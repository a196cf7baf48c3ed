// Reading the payment connectors' answers: fields of "||"-separated texts,
// the QR order's identifier and state, refunded amounts, on well-formed,
// short and malformed answers (xBase rules, never a crash).
#include "toollib/payments.h"

#include <gtest/gtest.h>

namespace {

// Fields are the texts between "||" separators, trimmed of blanks and counted from 1; n of 0 or
// less, or past the last field, gives "". A leading "||" starts no field ("||A||B||C" gives "A"
// first), but "A||||C" has an empty second field. In "A|||B" the first "||" splits, so field 2
// keeps the third pipe as "|B".
TEST(PaymentAnswers, DoublePipeFields) {
  struct Case {
    std::string text;
    int n;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"A||B||C", 1, "A"},   {"A||B||C", 3, "C"},       {"A||B||C", 4, ""}, {"||A||B||C", 1, "A"},
      {"A||B||C||", 3, "C"}, {"  A  || B ||C", 2, "B"}, {"A", 1, "A"},      {"", 1, ""},
      {"A||B", 0, ""},       {"A||B", -3, ""},          {"A|||B", 2, "|B"}, {"||", 1, ""},
      {"|", 1, ""},          {"A||||C", 2, ""},         {"A||||C", 3, "C"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dazad::GET_INF_DOBLE_PIPE(c.text, c.n), c.field) << c.text << " " << c.n;
}

TEST(PaymentAnswers, QrOrderIdentifierAndState) {
  // The order's identifier is the text before the first "|".
  EXPECT_EQ(dazad::qrOrderId("ORD-1|x|y"), "ORD-1");
  EXPECT_EQ(dazad::qrOrderId("ORD-1"), "");  // no "|": nothing before it
  EXPECT_EQ(dazad::qrOrderId("|x"), "");
  EXPECT_EQ(dazad::qrOrderId(""), "");
  struct Case {
    std::string answer, state;
  };
  // The state starts after the eighth "|" and ends two characters before the tenth, upper-cased.
  // Single pipes therefore keep one of theirs: "a|b|...|h|400|i|j" gives "400|".
  const std::vector<Case> cases = {
      {"id||a||b||c||closed||e", "CLOSED"},
      {"id||a||b||c||400||", "400"},
      {"id||a||b||c||OPENED", ""},  // no 10th "|": negative length
      {"id||a||b||c||||", ""},
      {"||||||||", ""},
      {"x", ""},
      {"", ""},
      {"|||||||||||||||", ""},
      {"a|b|c|d|e|f|g|h|400|i|j", "400|"},
  };
  for (const Case& c : cases) EXPECT_EQ(dazad::qrOrderStatus(c.answer), c.state) << c.answer;
}

TEST(PaymentAnswers, RefundedAmounts) {
  struct Case {
    std::string answer;
    long long cents;
  };
  // Commas are dropped, blanks and a leading odd byte skipped, trailing words ignored, and the
  // amount rounded to cents ("12.345" gives 1235). Text that reads as no number, or a 40-digit
  // one, gives 0.
  const std::vector<Case> cases = {
      {"1,234.50\r\n", 123450},
      {"1234.5", 123450},
      {"  12.345", 1235},
      {"\x1a"
       "7",
       700},
      {"", 0},
      {"error", 0},
      {"-3.00", -300},
      {std::string(40, '9'), 0},
      {"12.50 pesos", 1250},
  };
  for (const Case& c : cases) EXPECT_EQ(dazad::refundAmountCents(c.answer), c.cents) << c.answer;
}

}  // namespace
