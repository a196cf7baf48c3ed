// Fuzzes the entry form's templates and the colour texts, both read from
// tables and settings (outside input). The input is: a byte choosing the
// variable's type and the form's options, then the template, the variable's
// starting text, a colour text and the label's colour text, each ended by
// a NUL byte, then the keys typed (a byte each; bytes from 0xE0 up are the
// editing and moving keys). The form is read on a headless console on the
// virtual clock; Esc then Enter end the keys. Nothing may crash, hang or
// write outside the screen.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/colour.h"
#include "console/console.h"
#include "console/error.h"
#include "console/form.h"
#include "console/headless_backend.h"
#include "console/keys.h"
#include "tables/error.h"
#include "tables/value.h"

namespace {

std::string_view part(const uint8_t*& p, const uint8_t* end) {
  const uint8_t* start = p;
  while (p < end && *p) ++p;
  std::string_view s(reinterpret_cast<const char*>(start), size_t(p - start));
  if (p < end) ++p;
  return s;
}

int keyOf(uint8_t b) {
  using namespace console::key;
  static const int moving[] = {
      kLeft,  kRight, kHome, kEnd,      kBackspace, kDel, kIns,       kEnter,   kUp,    kDown,
      kCtrlY, kPgDn,  kPgUp, kCtrlLeft, kTab,       kEsc, kCtrlRight, kCtrlEnd, kCtrlW, kCtrlHome};
  if (b >= 0xE0) return moving[(b - 0xE0) % (sizeof moving / sizeof moving[0])];
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  const std::string picture(part(p, end));
  const std::string start(part(p, end));
  const std::string colour(part(p, end));
  const std::string labelColour(part(p, end));

  std::vector<console::ScriptItem> keys;
  for (; p < end && keys.size() < 512; ++p)
    keys.push_back({console::ScriptItem::Key, keyOf(*p), 0});
  for (int i = 0; i < 3; ++i) {
    keys.push_back({console::ScriptItem::Key, console::key::kEsc, 0});
    keys.push_back({console::ScriptItem::Key, console::key::kEnter, 0});
  }

  tables::Value v;
  switch (data[0] & 3) {
    case 0:
      v = tables::Value::text(start);
      break;
    case 1:
      v = tables::Value::number(std::strtod(start.c_str(), nullptr));
      break;
    case 2:
      v = tables::Value::date(tables::Date(std::strtol(start.c_str(), nullptr, 10)));
      break;
    default:
      v = tables::Value::logical(!start.empty() && (start[0] & 1));
  }
  try {
    auto b = std::make_unique<console::HeadlessBackend>(true);
    b->setScript(std::move(keys));
    console::Console c(std::move(b), 25, data[0] & 4 ? 102 : 80);
    c.setColour(colour);
    (void)console::parseColourText(labelColour);
    (void)console::colourName(console::parseColourSlot(labelColour));
    c.say(1, 0, "Etiqueta", labelColour);
    console::MapVars vars;
    vars["V"] = v;
    vars["W"] = tables::Value::text(start);
    console::FormOptions opt;
    opt.confirm = data[0] & 8;
    opt.escape = !(data[0] & 16);
    console::Form f(c, vars, opt);
    const int col = (data[0] >> 5) * 10;
    f.labelled(3, col, "Campo:", "V", picture, {}, {}, labelColour);
    f.get(5, col, "W", picture);
    f.read();
  } catch (const console::ConsoleError&) {
  } catch (const tables::RuntimeError&) {
  }
  return 0;
}
