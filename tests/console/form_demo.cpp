// A small console program for the pseudo-terminal tests: a framed screen
// with accents and colours, a two-field entry form, then a key echo until
// Esc. With "wait" as argument it only draws and waits (for the signal
// test).
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/form.h"
#include "tables/xbase_text.h"

using namespace console;

int main(int argc, char** argv) {
  auto c = Console::open();
  Console::Activate active(*c);
  c->setMouseEvents(true);
  c->setColour("w+/b");
  c->clearScreen();
  c->frame(0, 0, 4, 44, FrameType::Double);
  c->say(1, 2, tables::CP("Tránsito Pesado En La Red"), "gr+/r");
  c->frame(5, 0, 8, 44, FrameType::Single);
  c->setCursor(CursorShape::Normal);
  if (argc > 1 && std::strcmp(argv[1], "wait") == 0) {
    c->say(2, 2, "Esperando");
    c->nextKey(Console::kForever);
    return 0;
  }
  MapVars vars;
  vars["RUBRO"] = tables::Value::text(" ");
  vars["DESDE"] = tables::Value::date(0);
  FormOptions opt;
  opt.confirm = true;
  Form f(*c, vars, opt);
  f.labelled(6, 2, "Rubro", "RUBRO", "@!");
  f.labelled(7, 2, "Desde", "DESDE");
  bool ok = f.read();
  c->say(10, 0,
         std::string("Form: ") + (ok ? "ok " : "esc ") + vars["RUBRO"].str() + " " +
             tables::dtoc(vars["DESDE"].date(), opt.dateStyle));
  int row = 11;
  while (true) {
    int k = c->nextKey(Console::kForever);
    if (k == key::kEsc) break;
    if (k == key::kMouseMove || k == key::kMouseMoveOutside) continue;
    c->clear(row, 0, row, c->maxCol());
    c->say(row++, 0, "Tecla: " + std::to_string(k) + " " + key::name(k) + ";");
    if (row > 22) row = 11;
  }
  c->clearScreen();
  c->say(0, 0, "Listo!", "g+/n");
  c->say(1, 0, tables::CP("Recorridos:   Año"));
  return 0;
}
