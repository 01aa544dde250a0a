#pragma once
// The provenance graph of records in TriG: the file as a PROV entity and DCAT
// distribution, each run an activity associated with its reader, each slot
// value an entity derived from byte ranges, time windows, other slots or
// outside sources. One named graph per record; the product in the default one.
#include <span>
#include <string>
#include <string_view>

#include "studio/workspace/record.hpp"

namespace orv::studio {

// The whole document, records in the order given, nothing filtered. Reads the
// built-in edition's id and name; cannot fail.
std::string write_prov_trig(std::span<const Record> records);

// One character out per character in: ASCII letters, digits, '-', '.', '_'
// and '~' are kept, anything else (an invalid UTF-8 sequence counting as one
// character) becomes '_'.
std::string slug_text(std::string_view text);

// A Turtle string literal with its double quotes: \t \n \r \" \\ escaped,
// other controls below U+0020 as \uXXXX (upper-case hex), the rest as it is.
// Invalid UTF-8 becomes U+FFFD, so the document stays UTF-8.
std::string quoted_literal(std::string_view text);

// "slot:" and the slug as a local name TriG accepts: every '~', a leading '-'
// or '.', and a trailing '.' get a backslash before them.
std::string slot_name(std::string_view slot_id);

// The double form: shortest round-trip digits, positional, no exponent
// ("50", "0.00000015", "-0"). Not finite: "NaN", "inf", "-inf".
std::string trig_double_text(double x);
// Exactly three decimals, an exact half to even ("1.500", "-0.000").
std::string trig_seconds_text(double x);

}  // namespace orv::studio
