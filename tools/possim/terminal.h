// possim: a point-of-sale terminal simulator for testing the utilities
// against live traffic. Several possim processes run at once against one
// data directory (the current directory), each playing one terminal: it
// sells (a compenca header and its compitem lines, the products' stock
// lowered under record locks taken with RBLOQUEO2), changes sale prices and
// journals them (IN_LOG_PRE), adds products, places orders (log_ped with its
// memo, and the order file), records traceability rows and replies (traza),
// charges customer accounts (cta_enc) and cancels vouchers (compenca).
//
// Every change it commits is one line of its own log, written after the
// change reached the table (the record unlocked), so that a checker can
// prove afterwards that nothing it logged was lost. Lines are CP850,
// fields separated by "|", the first field the monotonic clock in
// nanoseconds (comparable between processes of one machine):
//
//   BEGIN|term|pid                     tables open, traffic starts
//   STK|recno|codigo|old|new|qty       ST_REAL of a product lowered by a sale
//   SALE|recno|compte|numero|fecha|nominal|iva|lines
//   ITEM|recno|compte|numero|codigo|cantid|prec_u|depto
//   PRICE|recno|codigo|old|new         PREC_VTA changed, journal entry written
//   ADD|recno|codigo|codvar|prefijo|familia|vl|prec_vta|st_real|descrip
//   ORDER|recno|archivo|codigo|cantid|obs-length
//   TRZADD|recno|serie|cod_resp|orige_resp|mens_resp
//   REPLY|recno|cod_resp|orige_resp|mens_resp
//   ACCT|recno|codcli|old|new
//   CANCEL|recno|compte|numero
//   TX|n|kind                          a transaction finished
//   END|transactions
//
// Amounts are written as the field holds them (trimmed text).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace possim {

struct Options {
  int term = 1;                    // terminal number 1..9 (PTO_VTA 90+term, VENDEDOR 9000+term)
  uint64_t seed = 1;               // transactions are drawn from this seed and the terminal
  long count = 0;                  // transactions to run; 0: until the stop file appears
  std::string stopFile;            // ends before the next transaction once this file exists
  double maxSeconds = 900;         // ends after this long in any case
  std::string logFile;             // default possim_<term>.log in the data directory
  int pauseMs = 0;                 // pause between transactions
  int holdMs = 0;                  // how long a record lock is held (the operator's pace)
  std::map<std::string, int> mix;  // kind -> weight (defaults in parseOptions)
};

// The kinds of transaction, as named in --mix and in the TX lines.
const std::vector<std::string>& kinds();

// Reads the command line (CP850). Returns "" or what is wrong with it.
std::string parseOptions(const std::vector<std::string>& args, Options& o);
std::string usage();

// Runs the terminal until its count, the stop file or the time limit.
// Returns the exit status.
int run(const Options& o);

}  // namespace possim
