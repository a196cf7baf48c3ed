// The priority digit of a product (IMPORTA) and its PAMI test
// (ESTA_EN_PAMI): the two routines of the de-duplication that index keys
// call. The key of pepetbx.cdx, "str(codvar,13)+importa()", calls IMPORTA
// for the record being indexed or rewritten, so both routines read the
// product from the work area open under the alias PRODUCTO (the live master
// or its copy producto.tbx), whichever area is selected; ESTA_EN_PAMI seeks
// the code in the table open under the alias PAMI and leaves the selected
// area alone.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tables/context.h"
#include "tables/work_area.h"

namespace tolbanex {

// What a run decides the digits with: the settings of the configuration
// store (all upper case) and the two parameters.
struct Settings {
  std::string order;  // "tolbanex": source letters A D P by preference, "X" turns PAMI off
  std::string labsA, labsD, labsP;  // "labs_prio_a/d/p": 4-digit laboratory codes
  std::string drgPri;               // "tbx_drg_pri": a wholesaler word
  bool stockRule = true;            // parameter 1 does not begin with STK
  bool notocar = false;             // parameter 2 begins with NOTOCAR

  bool pamiRule() const { return order.find('X') == std::string::npos; }
  // 1-based position of the source letter in the order; 0 when absent.
  int position(char source) const;
};

// The source orders accepted: any non-empty piece of the list of the twelve
// orders (with and without X).
constexpr std::string_view kOrders = "ADP_APD_PAD_PDA_DAP_DPA_ADPX_APDX_PADX_PDAX_DAPX_DPAX";
bool acceptedOrder(std::string_view order);

// Parameter 1 switches the stock-and-sales rule off when it begins with STK,
// parameter 2 protects NOTOCAR products when it begins with NOTOCAR (any
// case); the settings of the store are left empty.
Settings fromParameters(const std::vector<std::string>& args);

// The fields IMPORTA and ESTA_EN_PAMI read; the run checks them before
// anything is changed.
const std::vector<std::string>& numericFields();  // N
const std::vector<std::string>& textFields();     // C

class Priority {
 public:
  explicit Priority(Settings s) : s_(std::move(s)) {}
  const Settings& settings() const { return s_; }

  // Source letter of the current record of `wa`: 'A' Alfabeta, 'D'
  // wholesaler, 'P' own.
  char source(tables::WorkArea& wa);
  // The priority digit ('0' best) of the current record of `wa`; the PAMI
  // table is the area `pami` of `c`.
  char digit(tables::Context& c, tables::WorkArea& wa);
  // True when the current product of `wa` is in the PAMI list: its code as
  // 7-character text in the index of the area `pami`, or FORMA 55, 56, 57, 18.
  bool inPami(tables::WorkArea& wa, tables::WorkArea& pami);
  // Reads the codes of the PAMI index once (its controlling order, keys of 7
  // characters); later tests look them up instead of seeking the shared
  // index under its lock for every product. The list is then the same for
  // the whole run, so the keys IMPORTA gives stay those the index was built
  // with.
  void loadPami(tables::WorkArea& pami);

 private:
  struct Fields {
    int codigo = -1, codigo2 = -1, potencia = -1, labora = -1, stReal = -1, ventasMes = -1,
        forma = -1;
    int ant[6] = {-1, -1, -1, -1, -1, -1};
  };
  const Fields& fields(tables::WorkArea& wa);
  bool hasStockOrSales(tables::WorkArea& wa, const Fields& f);
  bool labIn(tables::WorkArea& wa, const Fields& f, const std::string& list);

  Settings s_;
  Fields f_;
  bool pamiLoaded_ = false;
  std::unordered_set<std::string> pami_;
  const tables::WorkArea* boundArea_ = nullptr;
  std::string boundPath_;
};

// Registers IMPORTA (C, width 1) and ESTA_EN_PAMI (L) in `c`, computed by
// `p`. Must come before any key that calls them is compiled (the bag is
// opened or built).
void registerRoutines(tables::Context& c, std::shared_ptr<Priority> p);

// The area under the alias PRODUCTO (the selected one when there is none).
tables::WorkArea& productArea(tables::Context& c);
// The area under the alias PAMI; a run-time error when it is not open.
tables::WorkArea& pamiArea(tables::Context& c);

}  // namespace tolbanex
