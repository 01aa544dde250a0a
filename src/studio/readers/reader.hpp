#pragma once
// The reader interface: a stateless way of looking at one file. Every operation
// gets the same ReaderContext of that file; `run` is called only through
// run_reader, which completes and stamps what the reader gives.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "studio/model/file_entry.hpp"
#include "studio/model/run.hpp"
#include "studio/model/slot_value.hpp"
#include "studio/model/supplied.hpp"
#include "studio/readers/tools.hpp"
#include "studio/structure/structure.hpp"

namespace orv::studio {

// One entry of the slot catalogue.
struct SlotSpec {
  std::string id;     // "file.size", "activity.duration_s"
  std::string label;
  std::string range;  // "text", "number", "datetime", "point", "bbox", "band", "list" or "reading"
  std::string description;
  std::optional<std::string> unit;  // "byte", "s", "m", "Hz", "px"
  bool multivalued = false;
  bool operator==(const SlotSpec&) const = default;
};

// A reader's static descriptor.
struct ReaderInfo {
  std::string id;  // lower-case: "file", "text", ...
  std::string version;
  std::string label;
  std::string description;
  std::vector<FileKind> kinds;     // declared for the catalogue; `applies` decides
  std::vector<std::string> takes;  // slot or reader ids read from the context
  std::vector<SlotSpec> slots;     // in catalogue order
  bool slow = false;               // runs in the background in the studio
  bool operator==(const ReaderInfo&) const = default;
};

// All six kinds, in their declared order.
std::vector<FileKind> all_file_kinds();

// What every operation of every reader is given for one file. The record
// assembly fills it once per file; readers only read it.
struct ReaderContext {
  std::string path;    // the file's full (canonical) path
  FileEntry file;      // the file's entry
  std::string sha256;  // 64 lower-case hex digits
  // The file's byte structure, shared with the structure cache; never null.
  std::shared_ptr<const Structure> structure = std::make_shared<const Structure>();
  std::vector<Supplied> supplied;  // the entries for this file's digest, in store order
  std::string workspace;           // the workspace folder as the caller gave it
  std::map<std::string, Run, std::less<>> runs;  // runs so far, by reader id
  Tools tools;                                   // the outside programs found at start
};

// What `run` gives.
struct ReaderOutput {
  std::vector<SlotValue> values;  // their `reader` member may be left empty
  std::optional<std::string> message;
  std::optional<core::OrderedJson> report;
  RunStatus status = RunStatus::Done;  // Unavailable or Waiting when it could not run
};

// The empty text: the inputs of a reader that depends on nothing but the bytes.
std::string default_reader_inputs(const ReaderContext& context);

// Readers hold no state: one object serves every thread and file at once, so
// every operation is const. Problems become the output's status, message and
// empty slots, never exceptions.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual const ReaderInfo& info() const = 0;
  // Whether the reader has anything to say about this file.
  virtual bool applies(const ReaderContext& context) const = 0;
  // Everything besides the file's bytes that the run depends on.
  virtual std::string inputs(const ReaderContext& context) const { return default_reader_inputs(context); }
  virtual ReaderOutput run(const ReaderContext& context) const = 0;
};

// info, inputs, run; then one empty value for every declared slot the output
// did not mention, and the reader's id stamped on every value. What escapes
// the reader escapes here too.
Run run_reader(const Reader& reader, const ReaderContext& context);

// SHA-256 over each text followed by one zero byte; the first 8 bytes as 16
// lower-case hex digits.
std::string inputs_digest(const std::vector<std::string>& texts);

// A catalogue entry as the readers declare theirs.
SlotSpec slot_spec(std::string_view id, std::string_view label, std::string_view range,
                   std::optional<std::string> unit, std::string_view description, bool multivalued = false);
// The output of a reader that could not read the file at all.
ReaderOutput unavailable_output(std::string message);

// Appends one bytes source per range of the field (no label), then a part
// source when the field names its part.
SlotValue attach_field_sources(SlotValue value, const StructureField& field);

}  // namespace orv::studio
