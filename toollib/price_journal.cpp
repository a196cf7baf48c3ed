#include "toollib/price_journal.h"

#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::ctx;
using tables::Frame;
using tables::Value;

static double asNumber(const Value& v) {
  if (v.isNumber()) return v.num();
  if (v.isText()) return tables::val(v.str());
  return 0;
}

static std::string asText(const Value& v) {
  if (v.isText()) return v.str();
  if (v.isNumber()) return tables::str(v.num(), 10, 2);
  return {};
}

void IN_LOG_PRE(double codigo, std::string_view item, const Value& oldValue,
                const Value& newValue, double vendedor, std::string_view lista) {
  Frame f("IN_LOG_PRE");
  std::string callerAlias = glue::currentAlias();
  {
    glue::KeepAlias keep;
    ctx().areas().select(0);
    f.line(__LINE__);
    if (NETUSE("log_pre")) {
      // The append retries (and logs its refusals) rather than losing the
      // entry when another terminal holds the append lock for a moment.
      f.line(__LINE__);
      APENDIZAR();
      auto& wa = ctx().areas().current();
      std::string it = tables::upperAscii(item);
      auto is = [&](std::string_view name) { return it.compare(0, name.size(), name) == 0; };
      auto offer = [&](const char* vie, const char* nue) {
        std::string o = asText(oldValue), n = asText(newValue);
        wa.put(vie, Value::number(tables::val(o.size() > 1 ? std::string_view(o).substr(1) : "")));
        wa.put(nue, Value::number(tables::val(n.size() > 1 ? std::string_view(n).substr(1) : "")));
        std::string det;
        det += o.empty() ? ' ' : o[0];
        det += n.empty() ? ' ' : n[0];
        wa.put("DET", Value::text(det));
      };
      if (is("VENTA")) {
        wa.put("VENTA_VIE", Value::number(asNumber(oldValue)));
        wa.put("VENTA_NUE", Value::number(asNumber(newValue)));
      } else if (is("COSTO")) {
        wa.put("COSTO_VIE", Value::number(asNumber(oldValue)));
        wa.put("COSTO_NUE", Value::number(asNumber(newValue)));
      } else if (is("MARGEN")) {
        wa.put("MARGEN_VIE", Value::number(asNumber(oldValue)));
        wa.put("MARGEN_NUE", Value::number(asNumber(newValue)));
      } else if (is("OFERTA1")) {
        offer("OFE1_VIE", "OFE1_NUE");
      } else if (is("OFERTA2")) {
        offer("OFE2_VIE", "OFE2_NUE");
      } else if (is("DEPTO")) {
        wa.put("DEPTO_VIE", oldValue.isText() ? Value::number(asNumber(oldValue)) : oldValue);
        wa.put("DEPTO_NUE", newValue.isText() ? Value::number(asNumber(newValue)) : newValue);
      }
      wa.put("VENDEDOR", Value::number(vendedor));
      f.line(__LINE__);
      wa.put("FECHA", Value::date(DATE1()));
      wa.put("HORA", Value::text(timeText()));
      wa.put("CODIGO", Value::number(codigo));
      wa.put("LISTA", Value::text(lista));
      glue::close();
    }
  }
  std::string up = tables::upperAscii(callerAlias);
  if (up.compare(0, 8, "PRODUCTO") == 0) {
    auto& wa = ctx().areas().current();
    double c2 = wa.get("CODIGO2").num();
    if (c2 > 70000 || c2 == 0) {
      f.line(__LINE__);
      wa.put("FEC_ACTU", Value::date(DATE1()));
    }
  }
}

void createPriceJournal(const std::string& dir) {
  std::string base = dir.empty() ? std::string(".") : dir;
  if (base.back() != '/') base += '/';
  std::vector<tables::FieldDef> fields = {
      {"CODIGO", 'N', 7, 0, 0},      {"FECHA", 'D', 8, 0, 0},      {"HORA", 'C', 8, 0, 0},
      {"VENDEDOR", 'N', 4, 0, 0},    {"LISTA", 'C', 4, 0, 0},      {"VENTA_VIE", 'N', 12, 2, 0},
      {"VENTA_NUE", 'N', 12, 2, 0},  {"COSTO_VIE", 'N', 12, 2, 0}, {"COSTO_NUE", 'N', 12, 2, 0},
      {"MARGEN_VIE", 'N', 7, 2, 0},  {"MARGEN_NUE", 'N', 7, 2, 0}, {"OFE1_VIE", 'N', 12, 2, 0},
      {"OFE1_NUE", 'N', 12, 2, 0},   {"OFE2_VIE", 'N', 12, 2, 0},  {"OFE2_NUE", 'N', 12, 2, 0},
      {"DET", 'C', 2, 0, 0},         {"DEPTO_VIE", 'N', 4, 0, 0},  {"DEPTO_NUE", 'N', 4, 0, 0},
  };
  tables::WorkArea::createTable(ctx(), base + "log_pre.dbf", fields);
}

}  // namespace dazad
