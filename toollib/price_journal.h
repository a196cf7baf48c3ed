// The price-change journal `log_pre.dbf`: one record per change of a
// product's sale price, cost, margin, offers or department, with the old
// and new value, the operator, the business date and the time. The writer
// also stamps the product's FEC_ACTU for products outside the official
// price manual.
//
// Layout of the table (createPriceJournal writes it):
//   CODIGO N(7,0), FECHA D, HORA C(8), VENDEDOR N(4,0), LISTA C(4),
//   VENTA_VIE/VENTA_NUE N(12,2), COSTO_VIE/COSTO_NUE N(12,2),
//   MARGEN_VIE/MARGEN_NUE N(7,2), OFE1_VIE/OFE1_NUE N(12,2),
//   OFE2_VIE/OFE2_NUE N(12,2), DET C(2), DEPTO_VIE/DEPTO_NUE N(4,0).
#pragma once
#include <string>
#include <string_view>

#include "tables/value.h"

namespace dazad {

// Writes one journal entry. `item` is compared by its beginning with VENTA,
// COSTO, MARGEN, OFERTA1, OFERTA2 and DEPTO; offer values are texts of one
// kind character followed by the amount. When the caller's current table is
// the product master (alias beginning with PRODUCTO) and the product's
// CODIGO2 is 0 or above 70000, FEC_ACTU of its current record (which the
// caller holds locked) becomes the business date.
void IN_LOG_PRE(double codigo, std::string_view item, const tables::Value& oldValue,
                const tables::Value& newValue, double vendedor, std::string_view lista = {});

// Writes an empty journal table `dir`/log_pre.dbf.
void createPriceJournal(const std::string& dir);

}  // namespace dazad
