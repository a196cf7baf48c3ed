// Whether a value can be written into a field as it stands. A change is
// checked value by value before its first write, so that a value the field
// cannot hold is found while nothing is changed yet, instead of stopping the
// program half-way through a record.
#pragma once
#include <string>

#include "tables/value.h"
#include "tables/work_area.h"

namespace dazad {

// Empty when `v` can be written into `f`; otherwise why not, as a log text
// ("CODVAR N(13) no admite 12345678901234"). A text longer than a character
// field fits: it is cut to the field, as every xBase program does. A number
// fits when, rounded to the field's decimals, it is no wider than the field
// (STR() in that width would drop decimals, losing cents, or show
// asterisks); rounding to the field's decimals is no refusal. An empty value
// fits any field (it writes the field blank).
std::string misfit(const tables::FieldDef& f, const tables::Value& v);

// The field's type and size as the logs show it: "N(13)", "N(12,2)",
// "C(14)", "D".
std::string fieldShape(const tables::FieldDef& f);

}  // namespace dazad
