// Pure rules of the catalogue update: marker texts, the field-copy rules,
// the exclusion list's selection, the deletion pass's safety threshold and
// log line, the screen texts of the header and the summary. No file or
// screen access here, so each rule is tested on its own.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quendalp {

// At most this many active exclusion conditions are kept.
constexpr int kMaxExclusions = 300;
// Negative codes handed to products added by bar code or product text start
// one below this.
constexpr int kFirstNegativeCode = -330000;
// The deletion pass asks twice when the counts differ by more than this.
constexpr long kSafetyThreshold = 5000;

// One entry of quendalp.dbf as read.
struct ExclusionEntry {
  std::string activa;
  std::string exclusion;
};
// The conditions kept from the list: texts of active entries (ACTIVA begins
// with S or s), in file order, trimmed, at most kMaxExclusions. Entries with
// a blank condition are kept out (they say nothing).
std::vector<std::string> collectExclusions(const std::vector<ExclusionEntry>& entries);

// CODVARX as copied out of the update file: with `filter` on every "STAT"
// and then every "NOPEDIR" is removed; the blanks around them stay.
std::string filterCodvarx(std::string_view text, bool filter);

// A product field that an addition never takes from the update file (its
// name occurs in the fixed list of stock and sales fields).
bool skippedOnAddition(std::string_view fieldName);

// True when `text` contains `word`.
bool contains(std::string_view text, std::string_view word);

// The offer as the journal receives it: the 14th character of COLOR (blank
// when the field is shorter) followed by OFERTA1 in 9 characters with 2
// decimals.
std::string offerText(std::string_view color, double oferta1);

// Laboratory rule: true when the new sale price is to be taken as 0, i.e. the
// list "actu_vta_p" is longer than 3 characters and the laboratory written
// as 4 zero-padded digits (`labora4`) does not occur in it.
bool labRuleZeroesPrice(std::string_view labList, std::string_view labora4);

// Compares two amounts at `decimals` places, free of binary noise:
// -1, 0 or 1.
int compareAmounts(double a, double b, int decimals = 2);

// The deletion pass must ask before going on.
bool needsSafetyQuestion(long products, long updates);
// "Son Mas De <n> Bajas, Las Procesa Igualmente?"
std::string safetyQuestion(long products, long updates);

// One line of "log_baja.txt" (without the line break PUTLOGTXT puts first).
std::string deletionLogLine(std::string_view date, std::string_view time, std::string_view descrip,
                            double codigo, double stReal, double precVta, std::string_view labora);

// Counters of a run, shown while it runs and in the summary.
struct Counters {
  long examined = 0;  // update records examined
  long secondSearches = 0;
  long taken = 0;     // products found and taken for update
  long added = 0;     // products added (or that would have been)
  long walkedB = 0;   // products walked by the deletion pass
  long deletedB = 0;  // products deleted by the deletion pass
};
// The six summary lines, "Listo!" first.
std::vector<std::string> summaryLines(const Counters& c);
// A count as shown: 6 characters, right-aligned.
std::string count6(long n);

}  // namespace quendalp
