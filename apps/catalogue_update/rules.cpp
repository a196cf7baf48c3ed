/*
 * Pure helpers of the catalogue update that take plain values and touch no table or screen. They
 * pick the active exclusion conditions, strip marker words from CODVARX, decide which product
 * fields an addition never copies, and format the offer text, the deletion log line and the
 * summary counts. Amounts are compared through tables::Decimal at a fixed number of decimals.
 */
#include "apps/catalogue_update/rules.h"

#include <cstdlib>

#include "tables/xbase_text.h"

namespace quendalp {

std::vector<std::string> collectExclusions(const std::vector<ExclusionEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    // The cap is tested before an entry is looked at, so reading stops as soon as kMaxExclusions
    // texts are kept.
    if (int(out.size()) >= kMaxExclusions) break;
    if (e.activa.empty() || (e.activa[0] != 'S' && e.activa[0] != 's')) continue;
    std::string text(tables::rtrim(tables::ltrim(e.exclusion)));
    if (text.empty()) continue;
    out.push_back(std::move(text));
  }
  return out;
}

static void removeAll(std::string& s, std::string_view word) {
  // Each search starts again at the beginning, so words joined by an erase are removed too:
  // "STSTATAT" becomes "STAT" and then "".
  for (size_t at; (at = s.find(word)) != std::string::npos;) s.erase(at, word.size());
}

std::string filterCodvarx(std::string_view text, bool filter) {
  std::string s(text);
  if (filter) {
    removeAll(s, "STAT");
    removeAll(s, "NOPEDIR");
  }
  return s;
}

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool skippedOnAddition(std::string_view fieldName) {
  static constexpr std::string_view kList =
      "ST_REAL;VENTAS_MES;ST_REPOS;PUNT_PED;ST_MAXI;ULT_VTA;FEC_MOD;ANT_1;ANT_2;ANT_3;ANT_4;"
      "ANT_5;ANT_6;ANT_7;ANT_8;ANT_9;ANT_10;ANT_11;ANT_12;ANT_13;ST_VIEJO";
  // A substring test on the joined list, so a name occurring anywhere inside it counts, such as
  // "ANT_1" or "VENTAS".
  return !fieldName.empty() && contains(kList, fieldName);
}

std::string offerText(std::string_view color, double oferta1) {
  // Index 13 is COLOR's 14th character.
  std::string s(1, color.size() >= 14 ? color[13] : ' ');
  return s + tables::str(oferta1, 9, 2);
}

bool labRuleZeroesPrice(std::string_view labList, std::string_view labora4) {
  // A list of three characters or fewer, such as the default "N", never zeroes a price.
  return labList.size() > 3 && !contains(labList, labora4);
}

int compareAmounts(double a, double b, int decimals) {
  return tables::Decimal::fromDouble(a, decimals).compare(tables::Decimal::fromDouble(b, decimals));
}

bool needsSafetyQuestion(long products, long updates) {
  // For example, 12000 products and 6500 updates differ by 5500, which is above 5000, so the pass
  // asks.
  return std::labs(products - updates) > kSafetyThreshold;
}

std::string safetyQuestion(long products, long updates) {
  return "Son Mas De " + std::to_string(std::labs(products - updates)) +
         " Bajas, Las Procesa Igualmente?";
}

std::string deletionLogLine(std::string_view date, std::string_view time, std::string_view descrip,
                            double codigo, double stReal, double precVta, std::string_view labora) {
  std::string s;
  s.append(date).append("|").append(time).append("|").append(descrip).append("|");
  s += tables::str(codigo, 7, 0) + "|" + tables::str(stReal, 8, 2) + "|" +
       tables::str(precVta, 9, 2) + "|";
  s.append(labora);
  return s;
}

std::string count6(long n) { return tables::str(double(n), 6, 0); }

std::vector<std::string> summaryLines(const Counters& c) {
  return {"Listo!",
          "Recorridos:   " + count6(c.examined),
          "Enc. /Modi.:  " + count6(c.taken),
          "Agregados:    " + count6(c.added),
          "Recorridos(B):" + count6(c.walkedB),
          "Borrados(B):  " + count6(c.deletedB)};
}

}  // namespace quendalp
