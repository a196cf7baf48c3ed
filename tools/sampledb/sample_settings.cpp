// The business date, the settings and the access tables.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// ---- business date, settings ----------------------------------------------
void Generator::smallTables() {
  // fec_sys.dbf holds one row: the business date today_.
  DbfBuilder fd(path("fec_sys.dbf"), {{"FECHA", 'D', 8, 0}});
  fd.setD("FECHA", today_);
  fd.add();
  done(fd, "fec_sys.dbf", 0);

  DbfBuilder ini(path("ini.dbf"),
                 {{"NOMBRE", 'C', 15, 0}, {"TERMINAL", 'N', 2, 0}, {"VALOR", 'C', 100, 0}});
  // Names are kept in lower case and uppercased with upperAscii when written. Every one of these
  // rows has TERMINAL 0.
  static const char* entries[][2] = {
      {"ajuste_video", "S"},   {"filt_cbx_alp", "S"},      {"actu_vta_p", "00120045"},
      {"tolbanex", "ADP"},     {"labs_prio_a", "0012"},    {"labs_prio_d", ""},
      {"labs_prio_p", "0101"}, {"tbx_drg_pri", "DDS"},     {"cierre_mes", "N"},
      {"costo_f1", "S"},       {"descu_drog", "31.03"},    {"dias_venc_tz", "365"},
      {"posicion_iva", "F"},   {"calculadora", "calc.exe"}};
  for (auto& e : entries) {
    ini.set("NOMBRE", tables::upperAscii(e[0]));
    ini.set("TERMINAL", 0L);
    ini.set("VALOR", e[1]);
    ini.add();
  }
  // This extra row sets AJUSTE_VIDEO to N for terminal 7 alone, while the terminal 0 row above has
  // S.
  ini.set("NOMBRE", "AJUSTE_VIDEO");
  ini.set("TERMINAL", 7L);
  ini.set("VALOR", "N");
  ini.add();
  done(ini, "ini.dbf", 0);
}

void Generator::accessTables() {
  Fields af = {{"TAREA", 'N', 4, 0}, {"DESCRIP", 'C', 40, 0}, {"PALABRA", 'C', 10, 0}};
  // This adds eleven one-character profile columns, PERFIL_A through PERFIL_K, between PALABRA and
  // CRC_31.
  for (char c = 'A'; c <= 'K'; ++c) af.push_back({std::string("PERFIL_") + c, 'C', 1, 0});
  af.push_back({"CRC_31", 'N', 12, 0});
  DbfBuilder acc(path("acceso.dbf"), af);
  // Each description starts with its task number in four digits, for example 120 gives
  // "0120Salir...". The rows are not in task order.
  static const std::pair<int, const char*> tasks[] = {{0, "0000General"},
                                                      {120, "0120Salir del sistema (Alt+C)"},
                                                      {109, "0109Cambiar contraseña"},
                                                      {47, "0047Reservada"},
                                                      {2, "0002Editar clientes"},
                                                      {8, "0008Panel de ventas"}};
  for (auto& t : tasks) {
    acc.set("TAREA", long(t.first));
    acc.set("DESCRIP", CP(t.second));
    // Only PERFIL_A is marked for every task. setCheckValue runs after all of the row's fields are
    // set and before add().
    acc.set("PERFIL_A", "X");
    setCheckValue(acc);
    acc.add();
  }
  done(acc, "acceso.dbf", 0);
  DbfBuilder ac2(path("acceso2.dbf"), {{"NUM", 'N', 4, 0},
                                       {"NOMBRE", 'C', 30, 0},
                                       {"CLAVE", 'C', 10, 0},
                                       {"PERFILES", 'C', 20, 0},
                                       {"ITEMS", 'C', 200, 0},
                                       {"HABI_CAJ", 'C', 1, 0},
                                       {"SUC_HABI", 'C', 40, 0},
                                       {"CRC_31", 'N', 12, 0}});
  // User 1 gets profiles "A K" and ITEMS filled to its full 200 characters; users 2 to 25 get
  // profile B and empty ITEMS. Every fourth user (4, 8, …, 24) gets HABI_CAJ S.
  for (long k = 1; k <= 25; ++k) {
    ac2.set("NUM", k);
    ac2.set("NOMBRE", CP(std::string(r_.pick(kNames)) + " " + r_.pick(kSurnames)));
    ac2.set("PERFILES", k == 1 ? "A K" : "B");
    ac2.set("HABI_CAJ", k % 4 == 0 ? "S" : " ");
    ac2.set("ITEMS", k == 1 ? std::string(200, 'X') : std::string());
    setCheckValue(ac2);
    ac2.add();
  }
  done(ac2, "acceso2.dbf", 0);
}

}  // namespace sampledb
