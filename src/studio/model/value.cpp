/*
 * Names the type of a value and builds the common kinds of value from their parts.
 */
#include "studio/model/value.hpp"

#include "core/overload.hpp"
#include "studio/model/iso_datetime.hpp"

namespace orv::studio {

namespace {

}  // namespace

std::string_view value_type_name(const Value& value) {
  // There is one case for each type and no catch-all, so a type added to Value does not compile
  // until it is named here.
  return std::visit(core::Overload{
                        [](const TextValue&) { return std::string_view("text"); },
                        [](const NumberValue&) { return std::string_view("number"); },
                        [](const BandValue&) { return std::string_view("band"); },
                        [](const TimeValue&) { return std::string_view("time"); },
                        [](const PointValue&) { return std::string_view("point"); },
                        [](const BboxValue&) { return std::string_view("bbox"); },
                        [](const ListValue&) { return std::string_view("list"); },
                    },
                    value);
}

// Both members come from one number. The text is rounded to milliseconds while epoch_s keeps full
// precision, and a number that is not finite gets the text "invalid time".
Value time_value(double epoch_s) { return TimeValue{epoch_s, format_iso_utc(epoch_s)}; }

Value number_value(double value, std::optional<std::string> unit) { return NumberValue{value, std::move(unit)}; }

Value text_value(std::string text) { return TextValue{std::move(text)}; }

}  // namespace orv::studio
