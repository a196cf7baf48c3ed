// gorvelin: audits the sales vouchers of a date window. Each header of
// compenca is checked against its item lines in compitem (gross, net and VAT
// sums), its payments (pagos) and its affiliate data (datoafi); a reverse
// pass reports item lines without a header. Every finding is one line on the
// screen and in gorvelin.txt (rewritten by each run). On request the run
// deletes the item lines that make the items' gross sum exceed the header's
// NOMINAL, and overwrites the header's IVA with the VAT of its items, each
// under a single-attempt record lock; a refused lock is reported as not done.
//
// The run: the form (Esc ends it with nothing opened), the checks made before
// anything is written (every table and index file present, readable and not
// held exclusively by another program, every field and order there), the
// forward pass, the reverse pass, the closing prompt.
#pragma once
#include <string>
#include <vector>

#include "apps/voucher_audit/money.h"
#include "tables/value.h"

namespace gorvelin {

// The run's settings, as the form leaves them.
struct Settings {
  tables::Date fec1 = 0, fec2 = 0;       // first and last voucher date
  std::string llii = "TTTT";             // settlement batch: "TTTT" all, else VAL() = LIQUIDAC
  std::string opt = "T";                 // insurer filter: O, P, T or an OSOCIAL letter
  std::string corrige = "N";             // "S": delete surplus item lines
  std::string cn = "N";                  // "S": report net differences
  std::string iva4 = "N";                // "S": report VAT differences; "X": correct them
  Amount difBase = Amount::cents(1000);  // acceptable difference; VAT: a fifth of it
};

// The insurer filter as the pass applies it: "O" takes "S" and "C", "P"
// takes "N"; any other text stands for itself ("T" takes every header).
std::string insurerLetters(const std::string& opt);

// Runs the program (arguments are not read). Uses the active context and
// console, with the start-up profile applied. Returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace gorvelin
