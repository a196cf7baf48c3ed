// Keys of the later 32-bit tables' currency and datetime fields: how they are
// encoded, ordered and shown to a technician.
#include "tables/cdx_key_codec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tables/xbase_text.h"

using namespace tables;
using namespace tables::cdx;

namespace {

std::string stored(int32_t day, uint32_t ms) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &day, 4);  // little-endian like the files
  std::memcpy(s.data() + 4, &ms, 4);
  return s;
}

TEST(CdxKeyCodec, DateTimeKeysShowAndOrderByDayAndTime) {
  const Date day = makeDate(2024, 3, 15);
  struct Case {
    std::string stored;
    const char* shown;
  } cases[] = {
      {stored(day, 0), "20240315 00:00:00"},
      {stored(day, 13 * 3600000 + 5 * 60000 + 9000), "20240315 13:05:09"},
      {stored(day, 1), "20240315 00:00:00.001"},
      {stored(day, 86399999), "20240315 23:59:59.999"},
      {std::string(8, ' '), ""},  // appended by a writer that blanks fields
      {stored(0, 0), ""},
      {stored(-5, 100), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(keyToText(dateTimeFieldKey(c.stored), 'T'), c.shown);
  }
  // Keys order as the instants do, the time of day inside the day.
  EXPECT_LT(dateTimeFieldKey(stored(day, 0)), dateTimeFieldKey(stored(day, 1)));
  EXPECT_LT(dateTimeFieldKey(stored(day, 86399999)), dateTimeFieldKey(stored(day + 1, 0)));
  EXPECT_LT(dateTimeFieldKey(std::string(8, ' ')), dateTimeFieldKey(stored(1, 0)));
  // A date sought in a datetime tag is its midnight; read as a date, a
  // datetime key is its day.
  EXPECT_EQ(encodeKey(Value::date(day), 'T', 8, "t"), dateTimeFieldKey(stored(day, 0)));
  EXPECT_EQ(decodeDate(dateTimeFieldKey(stored(day, 86399999))), day);
  EXPECT_THROW(encodeKey(Value::number(1), 'T', 8, "t"), std::exception);
}

TEST(CdxKeyCodec, CurrencyKeysShowTheirFourDecimals) {
  struct Case {
    double v;
    const char* shown;
  } cases[] = {{12.5, "12.5000"}, {-0.0001, "-0.0001"}, {0, "0.0000"}, {-0.0, "0.0000"}};
  for (const Case& c : cases) {
    EXPECT_EQ(keyToText(encodeKey(Value::number(c.v), 'Y', 8, "t"), 'Y'), c.shown);
  }
  EXPECT_LT(encodeKey(Value::number(-1), 'Y', 8, "t"), encodeKey(Value::number(0.5), 'Y', 8, "t"));
  EXPECT_EQ(keyFiller('Y'), 0);
  EXPECT_EQ(keyFiller('T'), 0);
}

}  // namespace
