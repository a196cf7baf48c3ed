// The product master, its old copy and the PAMI list.
#include "tools/sampledb/sample_internal.h"

namespace sampledb {

// ---- de-duplication groups ---------------------------------------------------
// Some products take the bar code of an earlier one and the profile of one of
// the three sources (Alfabeta manual, drug wholesaler, own entry), most of
// them without stock or recent sales, a few in the PAMI list by their form,
// a few protected as packs ("REF:") or by "NOTOCAR": what a de-duplication
// run ranks, keeps and retires. They are drawn from a generator of their own,
// so every other value of the database keeps its bytes.
void Generator::duplicate(Rng& d, Product& p) {
  // Returns before any draw from d when the product has no bar code or fewer than two bar codes
  // exist, because the && stops there; only otherwise is the o_.duplicateShare chance drawn.
  if (!p.codvar || barcodes_.size() < 2 || !d.chance(o_.duplicateShare)) return;
  // This test runs before codvar changes, so codprod follows the new bar code at the next step
  // only if it held the old one as text.
  const bool codprodWasBarcode = p.codprod == std::to_string(p.codvar);
  // The index runs from 0 to size minus 2, so the last bar code in barcodes_ is never taken. When
  // products() has just appended this product's own new bar code, that excluded entry is its own,
  // so the product gets an earlier product's code.
  p.codvar = barcodes_[size_t(d.range(0, long(barcodes_.size()) - 2))];
  if (codprodWasBarcode) p.codprod = std::to_string(p.codvar);
  // Products whose codigo is zero or negative never get case 0, the manual profile, and draw only
  // between cases 1 and 2.
  switch (p.codigo > 0 ? d.range(0, 2) : d.range(1, 2)) {
    case 0:  // Alfabeta manual
      // The manual profile keeps codigo2 in 1 to 69999, the range products() draws for most
      // pharmacy items. The other two profiles use 70000 to 99999 or 0.
      p.codigo2 = d.range(1, 69999);
      p.potencia = "";
      if (d.chance(0.2)) {
        // These are the same form codes products() draws for PAMI forms. Here they are given to
        // 20% of manual-profile duplicates; the rest keep their form.
        static const int pamiForms[] = {55, 56, 57, 18};
        p.forma = d.pick(pamiForms);
      }
      break;
    case 1:  // a wholesaler's catalogue
      p.codigo2 = d.chance(0.5) ? d.range(70000, 99999) : 0;
      // potencia gets the same shape as in products(): a word from kWholesalerWords, a space, and
      // pad of a number from 1 to 999 at width 3.
      p.potencia = std::string(d.pick(kWholesalerWords)) + " " + pad(d.range(1, 999), 3);
      break;
    default:  // the branch's own entry
      p.codigo2 = d.chance(0.3) ? d.range(70000, 99999) : 0;
      p.potencia = "";
      break;
  }
  // 70% of duplicates lose their stock, both monthly sales counts and all six earlier periods. Of
  // the rest, half get stock 1 to 12, a fifth of those with a half unit added (for example 7.5),
  // and the other half keep their stock.
  if (d.chance(0.7)) {
    p.stReal = 0;
    p.ventasMes = p.ventasMeo = 0;
    for (int i = 0; i < 6; ++i) p.ant[i] = 0;
  } else if (d.chance(0.5)) {
    p.stReal = double(d.range(1, 12)) + (d.chance(0.2) ? 0.5 : 0);
  }
  // Marks 0–3 give NOTOCAR and 4–7 give a REF: mark. The REF: mark is codigo minus 10 (floored at
  // 0), padded to 7, with a count of 2 to 6 in brackets. For any other draw, a NOTOCAR or REF:
  // left by products() is cleared, so this draw alone decides protection; other marks such as NOPP
  // stay.
  long mark = d.range(0, 99);
  if (mark < 4)
    p.codvarx = "NOTOCAR";
  else if (mark < 8)
    p.codvarx =
        "REF:" + pad(std::max(0L, p.codigo - 10), 7) + "(" + std::to_string(d.range(2, 6)) + ")";
  else if (p.codvarx == "NOTOCAR" || p.codvarx.starts_with("REF:"))
    p.codvarx = "";
}

// ---- product master, its old copy and the PAMI list -----------------------
void Generator::products() {
  // The structural index is attached only when o_.withIndexes is set.
  DbfBuilder prod(path("producto.dbf"), productFields());
  prod.setStructuralIndex(o_.withIndexes);
  std::unique_ptr<DbfBuilder> viejo;
  // The old copy is built only when more than the product tables are wanted. It uses the same
  // field layout as producto.dbf.
  if (!o_.onlyProducts) viejo = std::make_unique<DbfBuilder>(path("viejo.dbf"), productFields());
  uint32_t deleted = 0;
  // Negative codes start at -330001 and count down. Each of the roughly 1% of products given one
  // gets a distinct code below every positive code.
  long negative = -330001;
  // antibioticShare is a share of all products, while pharmacy items are drawn 70% of the time, so
  // dividing by 0.7 gives the share within pharmacy. For example, 0.14 overall gives 0.2, and any
  // share above 0.7 is capped at 1.0.
  const double antiShareOfPharmacy = std::min(1.0, o_.antibioticShare / 0.7);
  Rng dups(o_.seed ^ 0x70B4A9E5C3D21F07ULL);
  for (long i = 0; i < o_.products; ++i) {
    Product p;
    // Positive codes are 1000 + 10·i plus 0 to 9, so they rise strictly with i and never collide:
    // i = 3 with a draw of 4 gives 1034. The range is not drawn when a negative code is taken.
    p.codigo = r_.chance(0.01) ? negative-- : 1000 + i * 10 + r_.range(0, 9);
    bool pharmacy = r_.chance(0.7);
    p.prefijo = pharmacy ? "F" : "P";
    p.labora = pad(r_.range(1, 350), 4);
    // labIdx is drawn for every product but used only for descripx below.
    int labIdx = int(r_.range(0, std::size(kLabs) - 1));
    if (pharmacy) {
      p.antibiotic = r_.chance(antiShareOfPharmacy);
      const Drug& d = p.antibiotic ? r_.pick(kAntibiotics) : r_.pick(kOtherDrugs);
      p.descrip = CP(std::string(d.name) + " " + r_.pick(kDoses) + " " + r_.pick(kForms) + " " +
                     r_.pick(kPacks));
      p.familia = p.antibiotic ? familyText(r_, d.family) : otherFamily(r_, d.family);
      p.monodroga = int(r_.range(1, 3000));
      p.depto = r_.chance(0.8) ? 1 : 2;
      long c2 = r_.range(0, 99);
      // c2 0–59 gives the manual range 1 to 69999, 60–69 gives 70000 to 99999, and 70–99 gives 0.
      p.codigo2 = c2 < 60 ? r_.range(1, 69999) : c2 < 70 ? r_.range(70000, 99999) : 0;
      static const int pamiForms[] = {55, 56, 57, 18};
      // 5% get one of the PAMI form codes. The rest draw a form from 1 to 60, which can also land
      // on those codes.
      p.forma = r_.chance(0.05) ? r_.pick(pamiForms) : int(r_.range(1, 60));
      p.vl = p.antibiotic ? (r_.chance(0.5) ? "S" : " ")
                          : (r_.chance(0.6)   ? "S"
                             : r_.chance(0.5) ? "4"
                                              : "3");
      static const char* psiLists[] = {"2", "3", "4"};
      // Only drug families 700 to 704 get a psi list (2, 3 or 4); every other drug gets "0".
      p.psi = d.family >= 700 && d.family <= 704 ? r_.pick(psiLists) : "0";
      p.traza = r_.chance(0.3) ? "S" : r_.chance(0.5) ? "N" : " ";
      p.trazaF = r_.chance(0.1) ? "S" : " ";
    } else {
      p.descrip = CP(std::string(r_.pick(kPerfumeryItems)) + " " + r_.pick(kPerfumeryVariants) +
                     " " + r_.pick(kPerfumerySizes));
      p.familia = r_.chance(0.5) ? "" : std::to_string(r_.range(2000, 2100));
      p.depto = int(r_.range(3, 10));
      p.codigo2 = r_.chance(0.2) ? r_.range(70000, 99999) : 0;
      p.forma = 0;
      p.vl = "S";
      p.psi = "0";
      p.traza = " ";
      p.trazaF = " ";
    }
    // This runs after both branches, so it overrides the pharmacy and perfumery draws alike. It
    // applies only when o_.products exceeds 7.
    if (i == 7) p.codigo2 = 70000;  // the edge of the manual range
    // Bar codes: Argentine prefix 779; a few products share one (de-duplication
    // groups), some have none.
    if (r_.chance(0.05)) {
      // 5% have no bar code. 3% reuse an existing one, which is possible only once barcodes_ is
      // non-empty. The rest get a new ean13 under prefix 779, appended to barcodes_ for later
      // reuse and for duplicate().
      p.codvar = 0;
    } else if (!barcodes_.empty() && r_.chance(0.03)) {
      p.codvar = r_.pickOf(barcodes_);
    } else {
      p.codvar = ean13(779000000000LL + r_.range(0, 999999999));
      barcodes_.push_back(p.codvar);
    }
    // With a bar code, 60% use its digits as codprod. Otherwise half get "AB" plus codigo2 padded
    // to 6, and the rest are empty. When codvar is 0, the 0.6 chance is not drawn.
    p.codprod = p.codvar && r_.chance(0.6) ? std::to_string(p.codvar)
                : r_.chance(0.5)           ? "AB" + pad(p.codigo2, 6)
                                           : "";
    p.descripx = p.descrip + " " + CP(kLabs[labIdx]);
    // Prices are in hundredths, as vouchers() divides them by 100. Integer division caps perfumery
    // at 2500000 / 3 = 833333.
    p.precVta = r_.range(150, 2500000 / (pharmacy ? 1 : 3));
    // Cost is 55–75% of the price, truncated; a price of 1000 with a draw of 60 gives 600.
    p.costo = p.precVta * r_.range(55, 75) / 100;
    p.margen = r_.chance(0.7) ? double(r_.range(2000, 4500)) / 100 : 0;
    p.oferta1 = r_.chance(0.1) ? p.precVta * 90 / 100 : 0;
    // color is 14 characters: 13 spaces, then O or % when there is an offer, or a space when there
    // is not.
    p.color = std::string(13, ' ') + (p.oferta1 ? (r_.chance(0.5) ? "O" : "%") : " ");
    // 5% get negative stock from -1 to -5. Of the rest, 3% get a half unit (0.5 to 20.5); the
    // others get a whole 0 to 40.
    p.stReal = r_.chance(0.05)   ? -double(r_.range(1, 5))
               : r_.chance(0.03) ? r_.range(0, 20) + 0.5
                                 : double(r_.range(0, 40));
    p.stViejo = r_.chance(0.1) ? double(p.precVta) / 100 : 0;
    p.stRepos = int(r_.range(0, 5));
    p.puntPed = int(r_.range(0, 10));
    p.stMaxi = int(r_.range(10, 120));
    p.ventasMes = int(r_.range(0, 60));
    // The upper bound is ventasMes, so ventasMeo never exceeds it.
    p.ventasMeo = int(r_.range(0, p.ventasMes));
    for (int& a : p.ant) a = int(r_.range(0, 80));
    p.ultVta = today_ - Date(r_.range(0, 200));
    p.fecAlta = today_ - Date(r_.range(30, 3000));
    p.fecActu = r_.chance(0.8) ? today_ - Date(r_.range(0, 300)) : 0;
    // fecVig falls 0 to 10 days before fecActu, and is 0 whenever fecActu is 0.
    p.fecVig = p.fecActu ? p.fecActu - Date(r_.range(0, 10)) : 0;
    p.fecMod = r_.chance(0.5) ? today_ - Date(r_.range(0, 500)) : 0;
    p.potencia = r_.chance(0.15)
                     ? std::string(r_.pick(kWholesalerWords)) + " " + pad(r_.range(1, 999), 3)
                     : "";
    p.codPot = int(r_.range(0, 20));
    p.tipoUni = int(r_.range(0, 9));
    p.unidades = int(r_.range(1, 100));
    p.tamano = pharmacy ? r_.pick(kPacks) : r_.pick(kPerfumerySizes);
    p.seccion = CP(r_.pick(kSections));
    p.esUnico = r_.chance(0.2) ? "S" : "N";
    p.ultRank = r_.range(0, 500000);
    p.importado = r_.chance(0.08) ? "S" : "N";
    // Marks 0–2 give NOTOCAR, 3–5 NOPP, 6–7 STAT NOPEDIR and 8 the COSE/VOUCH text. Mark 9 points
    // to an earlier product, and 10–99 leave codvarx empty. The very first product with mark 9
    // stays empty because products_ has nothing yet.
    long mark = r_.range(0, 99);
    p.codvarx = mark < 3   ? "NOTOCAR"
                : mark < 6 ? "NOPP"
                : mark < 8 ? "STAT NOPEDIR"
                : mark < 9 ? "COSE:x1020    VOUCH:x0510"
                           : "";
    if (mark == 9 && !products_.empty()) {
      // In onlyProducts mode products_ holds only recent products after the trim below, so the
      // reference is drawn from those.
      const Product& ref = products_[size_t(r_.range(0, long(products_.size()) - 1))];
      // A negative reference code is written as 0.
      p.codvarx = "REF:" + pad(ref.codigo < 0 ? 0 : ref.codigo, 7) + "(" +
                  std::to_string(r_.range(2, 12)) + ")";
    }
    // duplicate() runs after every r_ draw for the fields it may overwrite, and before the row is
    // written.
    duplicate(dups, p);
    p.deleted = r_.chance(0.03);
    deleted += p.deleted;
    summary_.antibiotics += p.antibiotic;
    writeProduct(prod, p);
    // About 95% of products get a row in viejo.dbf. It equals the product except for a new stock
    // of 0 to 40.
    if (viejo && r_.chance(0.95)) {
      Product old = p;
      old.stReal = double(r_.range(0, 40));
      writeProduct(*viejo, old);
    }
    products_.push_back(std::move(p));
    // Above 5000 entries the oldest 4000 are dropped, leaving 1001. This keeps memory bounded,
    // since no later table is built in this mode.
    if (o_.onlyProducts && products_.size() > 5000)
      products_.erase(products_.begin(), products_.begin() + 4000);
  }
  done(prod, "producto.dbf", deleted);
  if (viejo) done(*viejo, "viejo.dbf", 0);
  // With onlyProducts, generation stops here, and the PAMI list and every later table are skipped.
  if (o_.onlyProducts) return;

  fs::create_directories(fs::path(o_.dir) / "tvl" / "vademecu");
  DbfBuilder pami(path("tvl/vademecu/v_pami.dbf"),
                  {{"CODIGO", 'N', 7, 0}, {"DESCRIP", 'C', 40, 0}, {"COBERT", 'N', 6, 2}});
  // The PAMI list takes about 10% of pharmacy products with positive codes, each covered at 100 or
  // 70.
  for (const Product& p : products_)
    if (p.prefijo == "F" && p.codigo > 0 && r_.chance(0.1)) {
      pami.set("CODIGO", p.codigo);
      pami.set("DESCRIP", p.descrip);
      pami.set("COBERT", r_.chance(0.5) ? 100.0 : 70.0);
      pami.add();
    }
  done(pami, "tvl/vademecu/v_pami.dbf", 0);
}

}  // namespace sampledb
