// The sample database generator's shared state, one source file per group of
// tables (products, accounts, vouchers, stock, traceability, orders,
// catalogue update, settings). A group that reads another's data (the
// products, the account customers) runs after it; see Generator::run.
#pragma once
#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "tables/error.h"
#include "tables/xbase_text.h"
#include "tools/sampledb/dbf_builder.h"
#include "tools/sampledb/sample_model.h"
#include "tools/sampledb/sample_words.h"

namespace sampledb {

namespace fs = std::filesystem;
using tables::CP;
using tables::Date;
using Fields = std::vector<Field>;

// Zero-padded decimal text of `width` digits.
std::string pad(long v, int width);
// "HH:MM:SS" of a number of seconds after midnight.
std::string timeText(long seconds);

// The product master's fields (producto, viejo and the update file share them).
Fields productFields();

// One product as generated; written into producto, viejo and the update file.
struct Product {
  long codigo = 0, codigo2 = 0;
  int64_t codvar = 0;
  std::string codprod, prefijo, descrip, descripx, color, labora, familia, potencia, tamano,
      seccion, esUnico, vl, psi, importado, traza, trazaF, codvarx;
  int64_t precVta = 0, costo = 0, oferta1 = 0;  // cents
  double margen = 0, stReal = 0, stViejo = 0;
  int stRepos = 0, puntPed = 0, stMaxi = 0, ventasMes = 0, ventasMeo = 0;
  int ant[13] = {};
  Date ultVta = 0, fecAlta = 0, fecActu = 0, fecVig = 0, fecMod = 0;
  int monodroga = 0, depto = 0, forma = 0, codPot = 0, tipoUni = 0, unidades = 0;
  long ultRank = 0;
  bool deleted = false;
  bool antibiotic = false;
};

// Writes `p` as the next row of a table with the product master's fields (or a
// subset of them).
void writeProduct(DbfBuilder& b, const Product& p);
// The payment details of one voucher payment (lines FOPAGO1..3/FOIMPO1..3
// adding up to `amount` cents, the electronic payments' identifiers and the
// card payment's detail), drawn from `r` (sample_pos.cpp).
void fillPaymentDetail(DbfBuilder& pag, Rng& r, int64_t amount, Date fecha);
// The customer register's fields beyond those accounts() writes itself, and
// their values for customer `code`, drawn from `r` (sample_pos_customers.cpp).
Fields customerExtraFields();
void fillCustomerExtras(DbfBuilder& reg, Rng& r, long code, Date today);
// A family text in one of the forms the terminals write ("271", "  271", "0271").
std::string familyText(Rng& r, int code);
// A family text that is not an antibiotic's, including the near misses.
std::string otherFamily(Rng& r, int code);

class Generator {
 public:
  explicit Generator(const Options& o);
  static Date todayLocal();
  Summary run();
  Date today() const { return today_; }

 private:
  std::string path(const std::string& name) const { return (fs::path(o_.dir) / name).string(); }
  void done(DbfBuilder& b, const std::string& name, uint32_t deleted);
  static bool isOrderMask(const std::string& n);
  static void setFileDate(const std::string& file, Date d, int secs);
  static void setCheckValue(DbfBuilder& b);

  void products();              // sample_products.cpp
  void accounts();              // sample_vouchers.cpp
  void vouchers();              // sample_vouchers.cpp
  void purchasesAndStockLog();  // sample_stock.cpp
  int movementDays() const;     // sample_stock.cpp: days the movements span
  void traceability();          // sample_trace.cpp
  void orderLogAndFiles();      // sample_orders.cpp
  void catalogueUpdate();       // sample_catalogue.cpp
  void smallTables();           // sample_settings.cpp
  void accessTables();          // sample_settings.cpp
  void listingTables();         // sample_listing.cpp
  void posTables();             // sample_pos.cpp
  void posCoverageTables();     // sample_pos_coverage.cpp
  void customerTables();        // sample_pos_customers.cpp

  // sample_products.cpp: a product turned into a duplicate of an earlier bar
  // code (de-duplication groups), drawn from `d`.
  void duplicate(Rng& d, Product& p);

  const Options& o_;
  Rng r_;
  Date today_ = 0;
  long vouchers_ = 0;
  std::vector<Product> products_;
  std::vector<int64_t> barcodes_;
  std::vector<long> accountCustomers_;
  std::vector<long> noAccountCustomers_;  // in the register, without an account
  Summary summary_;
};

}  // namespace sampledb
