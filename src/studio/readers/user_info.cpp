/*
 * Builds one fixed reader description, whose slots are the values a person can enter by hand, and
 * gives the same object to each caller.
 */
#include "studio/readers/user_info.hpp"

namespace orv::studio {

namespace {

ReaderInfo make_user_info() {
  ReaderInfo info;
  info.id = std::string(kUserReaderId);
  info.version = "1";
  info.label = "Supplied by a person";
  info.description =
      "Values a person entered. They enter the record with basis `supplied`, and readers that take them run on them.";
  info.kinds = all_file_kinds();
  info.slow = false;
  // Schema slots can map to these ids; by name, `claim_place` reaches `claim.place`.
  info.slots = {
      {"claim.place", "Claimed place", "point",
       "Where someone says the recording was made: \"lat, lon\" or WKT POINT(lon lat).", std::nullopt, false},
      {"claim.radius_m", "Claimed radius", "number", "The radius of the claimed place.", "m", false},
      {"claim.from", "Claimed from", "datetime", "The earliest claimed instant of the first frame.", std::nullopt,
       false},
      {"claim.to", "Claimed to", "datetime", "The latest claimed instant of the first frame.", std::nullopt, false},
      {"note", "Note", "text", "Anything a person wants to record about the file.", std::nullopt, true},
  };
  return info;
}

}  // namespace

const ReaderInfo& user_reader_info() {
  // Built on the first call, which the language makes thread-safe, and kept until the program
  // exits, so callers may hold on to the reference.
  static const ReaderInfo info = make_user_info();
  return info;
}

}  // namespace orv::studio
