// The sale screen's tool menu (PUT_CLK_D) and its helpers: held sales
// (VER_STBY), the clipboard (PUT_COPY, PUT_PASTE), the key help
// (HELP_TECLA), the calculator, the insurer's norms (MIRA_MEMO, on F12),
// running outside programs (RUN2, RUN3) and the key actions PUT_ARRIBA and
// PUT_ABAJO.
//
// Every outside program is named by a setting of the configuration store
// (ini.dbf) and started by argument vector, never through a command
// interpreter: a name or a value from a table or a dialog travels as one
// argument and cannot become a command. A program that cannot start, or
// ends with a status other than 0, is said on screen.
//
//   calculadora  calc.exe   the calculator (started, not waited for)
//   abrir_doc    xdg-open   opens a document or spreadsheet
//   abrir_url    xdg-open   opens an address (MIRA_MEMO)
//   auxilio      tvqs8.exe  remote assistance, in the data directory
//   dbu          dbu        the table browser (started, not waited for)
//   url_normas   (none)     address of the insurer's page of norms; the plan
//                           code goes URL-encoded in its parameter "cod"
//   dir_normas   (none)     address of the shared folder of norms; ID_ENTI
//                           is appended URL-encoded
//
// Values of the host: the plan record under the alias LIQUIDA (CODIGO,
// DESCRIP, PADRON, COD_PLAN, PAD_AFI, ID_ENTI, XCOMEN), CODCLI, CODCLI2,
// the sale arrays CANTID, DESC, PRECU, CODIG2, BARRAS (Context::arrays) up
// to TOPEMAX, the totals TOT1, DESCUOS, TOTAD, FPAS_IMP, PER_IBR2, NETO2,
// ROT1, WORK_DIR2. The sale screen is the routine "TICKET" in the call
// chain, the customer register "MODICLI", the voucher issuing "EMICOMP".
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dazad {

// The menu. Returns 0.
int PUT_CLK_D();
// Lists the held sales (\tvl\standby\stb_*.dbf) and, when asked, erases
// those no till has open; those in use are kept and named. Returns 0.
int VER_STBY();
// The value of the form field being edited to the clipboard / the
// clipboard typed into the keyboard buffer. Return true.
bool PUT_COPY();
bool PUT_PASTE();
// The key help (teclas.txt under the plan's heading). Returns 0.
int HELP_TECLA();
// Starts the calculator. Returns 0.
int CALCULADORA();
// The insurer's norms and alerts. Returns 0.
int MIRA_MEMO();
// Runs a program with its arguments (argv[0] the program) and waits for it,
// the screen saved and restored around it. RUN3 puts WORK_DIR2 in front of
// the program's name. Return true.
bool RUN2(const std::vector<std::string>& argv);
bool RUN3(const std::vector<std::string>& argv);
// Three Up / three Down keys in the keyboard buffer. Return true.
bool PUT_ARRIBA();
bool PUT_ABAJO();

// "%XX" for every byte of the UTF-8 form of a CP850 text except letters,
// digits and - _ . ~ (what goes into an address's query).
std::string urlEncode(std::string_view cp850);

// The menu's entries, in order (CP850).
const std::vector<std::string>& toolMenuEntries();

}  // namespace dazad
