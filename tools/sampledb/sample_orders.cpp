// The order log, the order template and order files of several ages.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// ---- order log, order template and order files ----------------------------
void Generator::orderLogAndFiles() {
  // The template and every order file written below share this layout.
  Fields orderFields = {{"CODIGO", 'C', 7, 0}, {"DESCRIP", 'C', 40, 0}, {"CANTID", 'N', 6, 0}};
  DbfBuilder tmpl(path("ped_stru.dbf"), orderFields);
  // The template is finished with no rows, so it holds only the structure.
  done(tmpl, "ped_stru.dbf", 0);

  DbfBuilder lp(path("log_ped.dbf"), {{"FECHA", 'D', 8, 0},
                                      {"HORA", 'C', 8, 0},
                                      {"ARCHIVO", 'C', 12, 0},
                                      {"PROVEEDOR", 'C', 20, 0},
                                      {"CODIGO", 'C', 7, 0},
                                      {"DESCRIP", 'C', 40, 0},
                                      {"CANTID", 'N', 6, 0},
                                      {"VENDEDOR", 'N', 4, 0},
                                      {"OBS", 'M', 10, 0}});
  lp.setStructuralIndex(o_.withIndexes);
  // Writes at least 60 log rows, or one per ten products when that is more.
  const long n = std::max(60L, o_.products / 10);
  uint32_t deleted = 0;
  static const char* notes[] = {
      "Pedido urgente, cliente espera en mostrador.", "Faltante en droguería: reintentar mañana.",
      "Confirmado por teléfono con el viajante. Entrega en 48 h.",
      "Reemplazar por genérico si no hay stock (consultar al farmacéutico)."};
  for (long k = 0; k < n; ++k) {
    const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
    // Spreads the rows evenly over the 120 days ending today. With n=60, k=0 gives today-119 and
    // k=59 gives today-119+118 = today-1. The integer division keeps every date at or before
    // today.
    Date fecha = today_ - Date(119) + Date(k * 120 / n);
    // One row in a hundred gets an empty date, while ARCHIVO is still built from the computed
    // date.
    lp.setD("FECHA", r_.chance(0.01) ? 0 : fecha);
    lp.set("HORA", timeText(r_.range(8 * 3600, 20 * 3600)));
    lp.set("ARCHIVO", "ped" + tables::dtos(fecha).substr(3) + ".pdt");
    lp.set("PROVEEDOR", CP(r_.pick(kSuppliers)));
    lp.set("CODIGO", tables::str(double(p.codigo), 7, 0));
    lp.set("DESCRIP", p.descrip);
    lp.set("CANTID", r_.range(0, 12));
    lp.set("VENDEDOR", r_.range(1, 25));
    // Three rows in ten get a memo note, and each of them costs a second draw.
    if (r_.chance(0.3)) lp.setMemo(lp.fieldIndex("OBS"), CP(r_.pick(notes)));
    bool del = r_.chance(0.05);
    lp.setDeleted(del);
    deleted += del;
    lp.add();
  }
  done(lp, "log_ped.dbf", deleted);

  // Order files left by other programs, of several ages; the mask takes any
  // extension that begins with PD.
  struct OrderFile {
    std::string name;
    int age;  // days before the reference date
    bool table;
  };
  // Ages count days back from the reference date. Entries with `table` set become order tables,
  // and the others become small plain files.
  std::vector<OrderFile> files = {
      {"tbx" + tables::dtos(today_ - 45).substr(3) + ".pdt", 45, true},
      {"PED00017.PDT", 31, true},
      {"drog0412.pdt", 30, true},
      {"drog0413.pdt", 29, true},
      {"pedido_perfumeria_mayo.pdt", 40, true},
      {"pendientes.pd", 3, true},
      {"tbx" + tables::dtos(today_).substr(3) + ".pdt", 0, true},
      {"catalogo.pdf", 60, false},
      {"notas.txt", 90, false},
      {"lista.pxd", 90, false},
  };
  for (const OrderFile& f : files) {
    std::string full = path(f.name);
    if (f.table) {
      DbfBuilder b(full, orderFields);
      // Between 0 and 8 lines, so some order files have no rows.
      long lines = r_.range(0, 8);
      for (long k = 0; k < lines; ++k) {
        const Product& p = products_[size_t(r_.range(0, long(products_.size()) - 1))];
        b.set("CODIGO", tables::str(double(p.codigo), 7, 0));
        b.set("DESCRIP", p.descrip);
        b.set("CANTID", r_.range(1, 10));
        b.add();
      }
      b.finish();
    } else {
      std::FILE* fp = std::fopen(full.c_str(), "wb");
      if (!fp) tables::fail("create", full, std::strerror(errno));
      std::fputs(
          f.name.ends_with(".pdf") ? "%PDF-1.4\n% lista de precios\n" : "texto de prueba\r\n", fp);
      std::fclose(fp);
    }
    // The time is set only after finish or fclose, so that closing the file does not overwrite it.
    // Every file gets 10:15 local time on its day.
    setFileDate(full, today_ - Date(f.age), 10 * 3600 + 15 * 60);
    // Eight names are recorded: the seven .pdt, .PDT and .pd files, plus catalogo.pdf, because its
    // extension also begins with PD.
    if (isOrderMask(f.name)) summary_.orderFiles.push_back(f.name);
  }
}

}  // namespace sampledb
