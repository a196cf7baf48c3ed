// Shared counters, the holiday table and the small calendar and table helpers
// of the point-of-sale program.
//
// Counters are drawn under a lock held across the read and the write of the
// number, so two tills never get the same one:
//   numeros   one record per named counter (TICO the name, NUCOM the last
//             number given), no index; a draw locks the whole table
//             (RBLOQUEO) and reads the record again under the lock.
//   numeros2  a single counter in its first record (NUCOM), drawn under the
//             lock of that record (RBLOQUEO2).
//   feriados  the holidays, one record per date in FECHA, no index.
// Counter names are compared whole, blanks at either end aside: "C" is not
// the counter "CL".
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "tables/value.h"

namespace dazad {

// The next number of the counter `name` of numeros (its NUCOM plus one,
// written back under the table lock). 0 when numeros holds no such counter,
// when the table is missing, or when its open was given up with Esc; nothing
// is changed then. numeros is reused (and left open) when it is open already.
double TOMANUM1(std::string_view name);
// The last number given by the counter (its NUCOM), or 0 when there is none.
// Changes nothing.
double GET_NUM(std::string_view name);
// The next number of the single counter of numeros2. A missing or empty
// numeros2 holds no counter: a message says so and the result is 0 (no
// endless wait for the lock of a record that does not exist).
double GET_UT();
// Whether the date (the working date of DATE1 when absent) is in feriados;
// false when that table does not exist.
bool ES_FERIADO(std::optional<tables::Date> d = std::nullopt);
// The weekday as "DOM", "LUN", "MAR", "MIE", "JUE", "VIE" or "SAB" (three
// blanks for the empty date).
std::string DOW3(tables::Date d);
// The weekday from 1 (Monday) to 7 (Sunday); 0 for the empty date.
int DOW4(tables::Date d);
// Reads the records around the current one of the current area again (two
// back, two forward) and comes back to it: on a shared table this refreshes
// the current record, its neighbours and the relations. Nothing on a free
// area.
void REFRESCA();
// Whether task `task` of the access table has no password (a task without a
// record has none). False when another program holds acceso exclusively.
bool EMPTY_CLA(int task);

}  // namespace dazad
