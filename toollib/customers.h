// The customer register screen (MODICLI, MODICLI2): browse, create, change,
// delete and recall customers of `reg_afi`, with the checks its form fields
// carry, reading the national identity card's code into the form, and the
// renaming of the customer's current accounts (`cta_enc`).
//
// The register is used with its eight index bags open, in this order, so
// that a change of any record keeps every bag right:
//   1 reg_afi2 name   2 reg_afi4 CODCLI   3 reg_afi1 address   4 reg_afi3
//   telephone   5 reg_afi5 AF_OS3 (staff file number)   6 reg_afi6   7
//   reg_afi7 affinity card   8 reg_afi8 DOCUMENTO.
//
// Form values (dynamic variables the screen creates, edited by the layouts
// of customer_forms.h) and the record fields they map to:
//   nom_afi2 (30) + nom_afi3 (20)  NOMBRE "SURNAME, NAMES" (commas typed
//                                  into either part removed)
//   dir2 DIR (built from street, door and flat when a street is given and
//   the address is blank), calle2 CALLE, puerta2 PUERTA, timbre2 TIMBRE
//   ("NOTOCAR" protects the customer), zona2 ZONA, localidad2 LOCALIDAD,
//   postal2 POSTAL, provin2 ID_PROVI, tel2 TEL, tel3 TEL_L, tel4 TEL_C,
//   sexo2 SEXO, fec_nac2 FEC_NAC, mail2 MAIL, obs2 OBS, posicion2 POSICION
//   (I F B E; a blank one offered as the setting "posicion_iva"), tipo_doc2
//   TIPO_DOC ("DNI" or "CUI"), documento2 DOCUMENTO, cuit2 CUIT (written only
//   when it begins with a digit; blank when it does not end in one), ibr2
//   IBR, tar12 (6) + tar13 (4) TAR1, numtar12 (7) + descu2 (6) NUMTAR1,
//   tar22p (5) + tar22o (5) TAR2 (a new customer gets the settings
//   "punt_pe_part"/"punt_pe_os" when either is set), NUMTAR22 NUMTAR2 (only
//   through MO_PU), os12/af_os12 .. os32/af_os32 OS1/AF_OS1 .. OS3/AF_OS3,
//   ocupacion2 (16) + VDDR2 (operator who registered the customer, 4 digits)
//   OCUPACION, preparado2 PREPARADO, piel2 PIEL and fi_desc2/fv_desc2
//   FI_DESC/FV_DESC (when the table has them), tar_afini2 TAR_AFINI,
//   ventar12/codtar12 VENTAR1/CODTAR1 (carried through).
// Set by the screen itself: CODCLI (the counter "CL" for a new customer,
// Alt+X), FEC_ALTA (working date of a new customer), VENTAR2/CODTAR2 (date
// and operator of every save).
//
// Settings (ini.dbf) read at entry: car_pro_cli ("*@+", characters refused in
// names and addresses), obli_ma_te, obli_ma_te2, cliente_esp (a condition on
// the customer record; compiled once, the screen refuses to start with a
// message when it does not compile), cliente_may, orden_abm_cli ("1"),
// no_calle_57; posicion_iva when a record is loaded; punt_pe_part and
// punt_pe_os when a new customer is saved; cli_x_web by MODICLI2.
//
// Access rights (PUEDE): 17 enter, 77 delete or recall, 187 create, 145
// change the code, 123 change, 156 change a special customer, 158 change a
// customer with a current account, 93 change the accumulated points.
//
// A new customer's code is drawn from the counter before anything is
// appended: a missing counter refuses the new customer and appends nothing.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tables/value.h"

namespace dazad {

// ---- The screen ---------------------------------------------------------------------
// The register screen in layout "0" (full), "1" (short) or "2" (medium).
void MODICLI(std::string_view layout = "0");
// Acts on `key` (the last key read when 0): F4 looks the customer up by
// document when the setting "cli_x_web" is "S" and otherwise opens the full
// layout; F8 and F9 the short and medium ones (refused with "Fuera De
// Uso!" when "cli_x_web" is not "N").
void MODICLI2(int key = 0);
// Writes the form values into the current record (the caller holds its
// lock); `isNew` for a new customer.
void REEMPLA_CL(bool isNew);

// ---- Form values ---------------------------------------------------------------------
// Creates (private to the caller's frame, or public with `makePublic`) every
// form value from the current record of the current area, blank ones at
// end-of-table; a value whose field the table lacks is blank.
void loadCustomerValues(bool makePublic = false);
// The names of the form values, upper case.
const std::vector<std::string>& customerValueNames();
// The register's fields the screen reads and writes; the optional ones
// (PIEL, FI_DESC, FV_DESC) are left out. Those `reg_afi` lacks, joined by
// blanks ("" when none).
std::string missingCustomerFields();

// ---- Checks of the form's fields -------------------------------------------------------
// documento2: not used by another customer (unless it is the host's exempt
// document DOC_ZAFA), from 10000 to 99999999999 without a leading zero, or
// DOC_ZAFA itself.
bool OK_DOCU();
// af_os32: when another customer has the staff file number, asks whether
// to go on.
bool OK_LEGAJO();
// Fails when `text` is blank and required, or holds a character of the
// setting "car_pro_cli".
bool OK_NOMCLI(std::string_view text, bool required);
// The tax identifier (CUIT) check (weights 5 4 3 2 7 6 5 4 3 2, modulo 11);
// a blank or zero one passes unless the tax position posicion2 is "I".
// Says why on screen when it fails.
bool VALCUIT(const tables::Value& cuit);
// Why a tax identifier fails ("" when it passes): only digits besides the
// dashes, 11 of them, the check digit; blank only for a position other than
// "I".
std::string cuitRefusal(const tables::Value& cuit, std::string_view position);
// The locality is in localida (trimmed, in capitals).
bool OK_LOC(std::string_view locality);
// The code is in tbl_prep / piel (when that table exists; pass otherwise).
bool OK_PREPA(std::string_view code);
bool OK_PIEL(std::string_view code);
// With "obli_ma_te" S: an e-mail with "@" and a home telephone.
bool OTROS_CL();
// With "obli_ma_te2" S: locality, sex and home telephone.
bool OTROS_CL2();

// ---- Entry and exit actions, key handlers -----------------------------------------------
bool PONE_TDOC();  // entry of tipo_doc2: the DNI/CUI box
bool SACA_TDOC();  // exit of tipo_doc2: the box removed
bool PONE_ALIC2();
bool GET_ZONA();
// Shows the age of fec_nac2 at (row, col) in "gr+/b". Always true.
bool SAYEDAD(int row, int col);
// The age at today of a birth date, right-aligned in 3 ("  0" for the empty
// date).
std::string EDAD(tables::Date birth);
// F5 in the form: reads the identity card's code into the form. Returns 0.
int DESDO_DNI();
// F4 in the form: edits the accumulated points.
void MO_PU();
// F3: ends the form being edited (not a question's answer field ES_OK).
void TOCADO();

// What an identity card's code gives (both layouts of the card).
struct IdCard {
  bool card = false;  // the text is a card's code
  std::string surname, names, sex, document;
  tables::Date birth = tables::kEmptyDate;
  // The birth date's text when it is there but no calendar date (day 00,
  // month 13: a misread scan); empty otherwise.
  std::string badBirth;
};
IdCard readIdCard(std::string_view scan);

}  // namespace dazad
