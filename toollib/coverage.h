// The insurer plan's rules at the point of sale and the affiliate history:
// product filters (VA_EL_LOD), the prescription test (ES_PSI, ES_PSI2), the
// prescriber-licence requirement (OBLI_MAT, GET_MAT), the coverage test
// against an insurer's list (EN_VADE), the original price of a voucher item
// (GET_PP_ORI), and the history of an affiliate or a diagnosis as a table
// for the spreadsheet (CONS_X_AFI) or as a printed listing (CONS_X_AFIV),
// with its list form (LIST_PROD2).
//
// Values of the host: the plan of the sale as the current record under the
// alias LIQUIDA (TIPO, CODIGO, COMEN2, FAM_ADVE); the product as the current
// record of the selected area (or of the alias PRODUCTO when the selected
// area is no product table); the sale lines CANTID and CODIG2 (arrays) up
// to TOPEMAX; FILTXDESCU (the coverage list of the "V" filter), OOP,
// L_NEGRA and L_NORMAL.
//
// Tables, each opened shared in the first free area with its bag of the
// same name and closed again (the caller's alias is selected again):
//   filt_la filt_de filt_fa filt_mo   key str(filter,3) + the product's value
//   \tvl\vademecu\filt_<list>         key str(filter,3) + the caller's code
//   \tvl\vademecu\<list>              key str(codigo,7) (EN_VADE)
//   datoafi                           tags nroafil and diag
//   fto_ajba / fto_ajbd               the history, opened exclusively; made
//                                     when missing (historyFields())
// A filter table that is missing counts as a list without the product.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tables/value.h"
#include "tables/work_area.h"

namespace dazad {

// VA_EL_LOD: filter `filter` of kind "I" (include) or "E" (exclude) over the
// tables of `letters` (L, D, F, M, V). Filter 0 gives true; a kind other
// than I or E gives the number 0.
tables::Value VA_EL_LOD(double filter, std::string_view kind, std::string_view letters,
                        std::string_view code = {});
// Whether the current product (or, with `wholeSale`, any line of the sale
// not excluded by filter 997) needs a prescription.
bool ES_PSI(bool wholeSale = false);
// The current product, with the exclusion filter 997.
bool ES_PSI2();
// Whether the plan requires the prescriber's licence for this sale.
bool OBLI_MAT();
// The plan's first (1) or second (any other) licence word, in capitals.
std::string GET_MAT(double which);
// Whether the current product is in the insurer list `list` with a
// discount, a fixed amount or a surcharge (exactly `surcharge` when not 0).
bool EN_VADE(std::string_view list, double surcharge = 0);
// PREC_VTA of the current voucher item (alias COMPITEM), 0 without one.
double GET_PP_ORI();
// The history by affiliate or diagnosis to the spreadsheet / to the printer.
int CONS_X_AFI();
int CONS_X_AFIV();
// The list form: the values entered, each trimmed and followed by "__".
std::string LIST_PROD2();

// The product needs a prescription by its PSI and VL.
bool needsPrescription(std::string_view psi, std::string_view vl);
// The fields of fto_ajba and fto_ajbd when they have to be made.
std::vector<tables::FieldDef> historyFields();
// The values of a LIST_PROD2 text.
std::vector<std::string> splitList(std::string_view list);

}  // namespace dazad
