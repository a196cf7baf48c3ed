// The three layouts of the customer form (full PANZA5, short PANZA55,
// medium PANZA56) and the register's search box (BUSCA23).
//
// A layout writes its labels and adds its fields, with their templates,
// checks and entry actions, to the form the register screen (MODICLI) then
// lets the cashier edit. The fields are the form values: dynamic variables
// named after the record's fields with the suffix 2 (nom_afi2, dir2,
// documento2, ...; see customers.h). The layouts read the register
// screen's settings from the variables CLIENTE_MAY (names in capitals),
// NO_CALLE_57 (no street block in the full layout), OBLI_MA_TE (telephone
// and e-mail required) and OBLI_MA_TE2 (the locality must be in localida);
// an absent one reads as false.
#pragma once
#include <string>
#include <string_view>

namespace console {
class Form;
}

namespace dazad {

// Adds the layout's fields to `form` (and writes its labels), rows 2 to 22.
void PANZA5(console::Form& form);
void PANZA55(console::Form& form);
void PANZA56(console::Form& form);
// The layout "0" (PANZA5), "1" (PANZA55) or "2" (PANZA56) of `layout`.
void customerPanel(console::Form& form, std::string_view layout);

// A layout on its own, as a host shows it outside the register screen: the
// form values that do not exist yet are created (from the current record
// when the current area is the register, else blank), the layout is drawn
// and edited, and the screen given back. False when left with Esc.
bool showCustomerPanel(std::string_view layout);

// The search box of the register's browse: asks "Que busca?" and positions
// the current table on the text in its controlling order (a number in order
// 2, the customer code). A search that finds nothing before the end of the
// table leaves the table on the next record in order (with soft seek on);
// one that runs past the end leaves it where it was.
void BUSCA23(int order);
// Entry action of the search field: queues End when the field is not
// blank. Always true.
bool PONE_FIN();

}  // namespace dazad
