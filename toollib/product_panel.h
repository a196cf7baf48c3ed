// The product panel of the sale screen (SPEED_STAT) and its parts: the
// stock column of every branch (GET_STOCKS, XEDIT15), the twelve-month
// table per branch (SPEED2, 40 rows when the branches do not fit in 25),
// the insurer/private split (SPEED3), the thirty-day strip (DIARIA), the
// active ingredients (GET_MULTI), the category codes (GET_CATES), and the
// helpers the panel's lines are made of (GET_ULTCPA, GET_ULTVTA,
// GET_VENXSUC, GET_TIRAS, CALC_MES, GET_LISTA4, GEN_DESCX, GET_PRO).
//
// Read-only throughout: every table is opened shared (its bag of the same
// name, or the one named) in a free area, sought and closed, and never
// written; a table another program holds exclusively is one attempt and a
// message, never a wait. Tables reused when the host has them open (deptos,
// pareto, formas, laborats) keep their current record.
//
// Branches: sucursal (ID_SUC, NOM_CORTO, DIRECTORIO; bag sucursal). The
// figures of another branch come from consolid (bag consolid, key
// str(codigo,7)+str(id_suc,2)) when consolid.dbf exists, else from the
// branch's own product table DIRECTORIO (a DOS path allowed; tag codigo).
// The daily statistics: day_stat (key str(codigo,7)+dtos(fecha), CANTID)
// and diaria.mem (a memory file whose date variable DIARIA says up to when
// they were generated).
//
// Settings: cierre_mes, costo_f1, descu_drog, url_ab, abm_prod (the
// product-maintenance program, default "abmprod.exe"). Host values: VDDR,
// PERFIL2, ID_SUC2, REDO_REF; hooks SETINGS, WAPI_SHELLEXECUTE, P_PUBLICO,
// OPENXLIST, CLOSEXLIST. Environment: VORANE, ZUL.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "tables/value.h"

namespace dazad {

// The panel for product `code` (7-character text) of the table under
// `alias`. Returns 0.
int SPEED_STAT(std::string_view code, std::string_view alias = "producto", bool stocks = true,
               bool remote = false);
int SPEED2();
int SPEED3();
int DIARIA();
int GET_STOCKS();
int GET_MULTI();
int GET_CATES();
// The last purchase / last ticket sale of a product, "  /  /  " when none.
std::string GET_ULTCPA(std::string_view code);
std::string GET_ULTVTA(std::string_view code);
// A field of the product for the branch of the current sucursal record.
double GET_VENXSUC(std::string_view field);
// Stock ("S") or price (anything else) of a product sold by the strip.
double GET_TIRAS(std::string_view codvarx, std::string_view what = "S");
std::string CALC_MES(tables::Date d, std::string_view form = "L");
std::string GET_LISTA4(std::string_view alias = "producto");
std::string GEN_DESCX(std::string_view alias = "producto");
double GET_PRO();

// The strip marker of a CODVARX text ("REF:" or "REF_P:"), read.
struct StripMarker {
  bool present = false;  // a marker is there
  bool valid = false;    // and it reads as one
  std::string why;       // what is wrong with it (CP850)
  double code = 0;       // the product holding the stock
  double units = 0;      // units per strip
  double percent = 0;    // [percentage]
  double braceCode = 0;  // {code...}
  double factor = 0;     // {...factor}
};
StripMarker parseStripMarker(std::string_view codvarx);

// The date variable `name` of a memory file (FoxPro .mem), if it holds one.
std::optional<tables::Date> readMemDate(const std::string& path, std::string_view name);

}  // namespace dazad
