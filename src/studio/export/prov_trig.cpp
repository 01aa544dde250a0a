/*
 * Writes the records as one TriG document: prefixes, a statement about the product, then one named
 * graph for each record. Inside a graph the writer goes from the file to its runs, from a run to
 * its values and from a value to its sources, handing down the IRIs made on the way so that the
 * statements link up. Everything is appended to one string in that order. A line ending in a
 * semicolon leaves its subject open and one ending in a full stop closes it, so the closing line
 * of a subject must stay last.
 */
#include "studio/export/prov_trig.hpp"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/overload.hpp"
#include "core/utf8.hpp"
#include "studio/edition/edition.hpp"
#include "studio/edition/version.hpp"
#include "studio/model/display.hpp"

namespace orv::studio {

namespace {

// A prefixed name used further down needs its prefix declared here, or a reader of the document
// rejects it.
constexpr std::string_view kPrefixes =
    "@prefix prov: <http://www.w3.org/ns/prov#> .\n"
    "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n"
    "@prefix dct: <http://purl.org/dc/terms/> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
    "@prefix spdx: <http://spdx.org/rdf/terms#> .\n"
    "@prefix studio: <urn:x-orv-studio:> .\n"
    "@prefix slot: <urn:x-orv-studio:slot:> .\n";

// These are the characters a URI may hold unescaped. The colon is not among them, which lets it
// separate the parts of the IRIs built from slugs.
bool slug_keeps(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// An IRI from a reader goes in unchanged; should one ever hold what TriG does
// not allow between angle brackets, those characters are percent-encoded
// rather than breaking the whole document.
std::string iri_text(std::string_view iri) {
  // Invalid sequences are replaced first, so that the result is valid UTF-8.
  const std::string valid = core::is_valid_utf8(iri) ? std::string(iri) : core::decode_utf8_lossy(iri);
  std::string out;
  out.reserve(valid.size());
  for (char ch : valid) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the `<= 0x20` test;
    // unsigned, the bytes of a multi-byte character match nothing here and go through whole. A
    // space becomes `%20`, while `%` is kept so that existing escapes are not escaped twice.
    const auto c = static_cast<unsigned char>(ch);
    const bool forbidden = c <= 0x20 || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
                           c == '^' || c == '`' || c == '\\';
    if (forbidden)
      out += fmt::format("%{:02X}", c);
    else
      out.push_back(ch);
  }
  return out;
}

// The quoted form with its type is needed because a bare `1.5` would be read as a decimal and a
// bare `5` as an integer. Infinities are written as NaN as well.
std::string double_literal(double x) {
  if (!std::isfinite(x)) return "\"NaN\"^^xsd:double";
  return "\"" + trig_double_text(x) + "\"^^xsd:double";
}

std::string integer_literal(uint64_t n) { return fmt::format("\"{}\"^^xsd:nonNegativeInteger", n); }

// The IRIs one record's graph uses again and again.
struct RecordIris {
  // The bare hash, used to build longer IRIs; the other two members are complete IRIs with their
  // angle brackets.
  std::string digest;
  std::string file;
  std::string product;
};

class TrigWriter {
 public:
  // Keeps a reference to the caller's string, which must outlive the writer.
  explicit TrigWriter(std::string& out) : out_(out) {}

  void record(const Record& record, const std::string& product) {
    RecordIris iris{record.sha256, "<urn:sha256:" + record.sha256 + ">", product};
    line("<urn:x-orv-studio:record:" + record.sha256 + "> {");
    line("  " + iris.file + " a prov:Entity, dcat:Distribution ;");
    line("    dct:title " + quoted_literal(record.file.name) + " ;");
    line("    dcat:byteSize " + integer_literal(record.file.size) + " ;");
    line("    dcat:mediaType " + quoted_literal(record.file.media_type) + " ;");
    line("    spdx:checksum [ spdx:algorithm spdx:checksumAlgorithm_sha256 ; spdx:checksumValue " +
         quoted_literal(record.sha256) + " ] ;");
    // The full stop ends the description of the file, so a new file property belongs above this
    // line. The runs that follow start subjects of their own inside the same graph.
    line("    studio:path " + quoted_literal(record.file.path) + " .");
    // The loop variable hides the method of the same name, hence the explicit `this`.
    for (const Run& run : record.runs) this->run(run, iris);
    line("}");
    line("");
  }

 private:
  void line(std::string_view text) {
    out_ += text;
    out_.push_back('\n');
  }

  // The run's IRI joins file hash, reader and inputs, so one reader run on different inputs gives
  // separate activities. The reader's IRI leaves the file out and holds the version, so the same
  // reader version is one agent across all graphs.
  void run(const Run& run, const RecordIris& iris) {
    const std::string reader_slug = slug_text(run.reader);
    const std::string inputs_slug = slug_text(run.inputs);
    const std::string run_iri = "<urn:x-orv-studio:run:" + iris.digest + ":" + reader_slug + ":" + inputs_slug + ">";
    const std::string reader_iri = "<urn:x-orv-studio:reader:" + reader_slug + ":" + slug_text(run.version) + ">";

    line("  " + run_iri + " a prov:Activity ;");
    line("    prov:used " + iris.file + " ;");
    line("    prov:wasAssociatedWith " + reader_iri + " ;");
    line("    studio:status " + quoted_literal(run_status_name(run.status)) + " ;");
    if (run.message) line("    rdfs:comment " + quoted_literal(*run.message) + " ;");
    line("    studio:elapsedMilliseconds " + integer_literal(run.elapsed_ms) + " .");
    // Repeated for each run of the same reader; stating the same triple again in a graph adds
    // nothing in RDF.
    line("  " + reader_iri + " a prov:SoftwareAgent ; rdfs:label " + quoted_literal(run.reader + " " + run.version) +
         " ; prov:actedOnBehalfOf " + iris.product + " .");

    // Left open on purpose: the loop adds the index and the closing bracket, so the third value
    // ends in `:2>`. The index is the place in the run's list, so reordering the values changes
    // their IRIs.
    const std::string value_prefix =
        "<urn:x-orv-studio:value:" + iris.digest + ":" + reader_slug + ":" + inputs_slug + ":";
    for (size_t index = 0; index < run.values.size(); ++index)
      value(run.values[index], value_prefix + std::to_string(index) + ">", run_iri, reader_iri, iris);
  }

  // Reason, label, measures, sources and detail may each be absent, so their lines end in a
  // semicolon and the attribution, written in every case, closes the subject.
  void value(const SlotValue& slot, const std::string& value_iri, const std::string& run_iri,
             const std::string& reader_iri, const RecordIris& iris) {
    line("  " + value_iri + " a prov:Entity ;");
    line("    studio:slot " + slot_name(slot.slot) + " ;");
    line("    prov:wasGeneratedBy " + run_iri + " ;");
    line("    studio:basis " + quoted_literal(basis_name(slot.basis)) + " ;");
    line("    studio:depth " + integer_literal(slot.depth) + " ;");

    // Either sign is enough: a slot marked empty is written as empty even if it holds a value, and
    // the value is read only in the other branch.
    if (slot.state == SlotState::Empty || !slot.value) {
      line("    studio:state \"empty\" ;");
      if (slot.reason) line("    studio:reason " + quoted_literal(*slot.reason) + " ;");
    } else {
      value_line(*slot.value);
      line("    rdfs:label " + quoted_literal(value_display_text(*slot.value)) + " ;");
    }
    // A blank node for each measure keeps its name, limits and unit together; as direct properties
    // of the value, those of two measures would mix.
    for (const Measure& m : slot.measures)
      line("    studio:measure [ rdfs:label " + quoted_literal(m.name) + " ; studio:lower " + double_literal(m.lower) +
           " ; studio:upper " + double_literal(m.upper) + " ; studio:unit " + quoted_literal(m.unit) + " ] ;");
    for (const Source& source : slot.sources) source_line(source, iris);
    if (slot.detail) line("    rdfs:comment " + quoted_literal(*slot.detail) + " ;");
    line("    prov:wasAttributedTo " + reader_iri + " .");
  }

  // Kinds of value without a branch of their own write nothing here and appear only through the
  // label that the caller adds next.
  void value_line(const Value& value) {
    std::visit(core::Overload{
                   [&](const NumberValue& v) { line("    prov:value " + double_literal(v.value) + " ;"); },
                   [&](const BandValue& v) {
                     line("    studio:lower " + double_literal(v.lower) + " ; studio:upper " + double_literal(v.upper) +
                          " ;");
                   },
                   // The time writers' text needs no escape; the literal form
                   // only matters should a stray quote ever reach here.
                   [&](const TimeValue& v) { line("    prov:value " + quoted_literal(v.iso) + "^^xsd:dateTime ;"); },
                   [&](const PointValue& v) {
                     line("    studio:lat " + double_literal(v.lat) + " ; studio:lon " + double_literal(v.lon) + " ;");
                   },
                   [](const auto&) {},
               },
               value);
  }

  // Byte and time ranges become fragments on the file's own IRI, so they point into the very
  // content the hash names. A slot source refers to the slot by name, and a PartSource writes
  // nothing.
  void source_line(const Source& source, const RecordIris& iris) {
    std::visit(core::Overload{
                   [&](const BytesSource& s) {
                     line(fmt::format("    prov:wasDerivedFrom <urn:sha256:{}#bytes={}-{}> ;", iris.digest, s.start,
                                      s.end));
                   },
                   [&](const TimeSource& s) {
                     line(fmt::format("    prov:wasDerivedFrom <urn:sha256:{}#t={},{}> ;", iris.digest,
                                      trig_seconds_text(s.start_s), trig_seconds_text(s.end_s)));
                   },
                   [&](const SlotSource& s) { line("    studio:fromSlot " + slot_name(s.slot) + " ;"); },
                   [&](const ExternalSource& s) {
                     // A label is free text and cannot stand as an IRI, so it becomes a literal
                     // under a different property.
                     if (s.iri)
                       line("    prov:wasDerivedFrom <" + iri_text(*s.iri) + "> ;");
                     else
                       line("    studio:fromOutside " + quoted_literal(s.label) + " ;");
                   },
                   [](const PartSource&) {},
               },
               source);
  }

  std::string& out_;
};

}  // namespace

// Works by character, not by byte, so `é` gives one underscore and `a b/é` gives `a_b__`. The
// result is plain ASCII and cannot be turned back: `a b` and `a/b` share a slug.
std::string slug_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = core::next_code_point(text, pos);
    out.push_back(slug_keeps(c) ? static_cast<char>(c) : '_');
  }
  return out;
}

std::string quoted_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    // The start is kept so that an ordinary character can be copied as its original bytes, from
    // here to where decoding moved the position.
    const size_t start = pos;
    const char32_t c = core::next_code_point(text, pos);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20)
          out += fmt::format("\\u{:04X}", static_cast<uint32_t>(c));
        else if (c == 0xFFFD)
          core::append_utf8(out, c);  // also what an invalid sequence becomes
        else
          out.append(text.substr(start, pos - start));
    }
  }
  out.push_back('"');
  return out;
}

std::string slot_name(std::string_view slot_id) {
  const std::string slug = slug_text(slot_id);
  std::string out = "slot:";
  out.reserve(out.size() + slug.size() * 2);
  for (size_t i = 0; i < slug.size(); ++i) {
    const char c = slug[i];
    // In the local part of a prefixed name a tilde needs a backslash, a hyphen or dot may not come
    // first, and a dot may not come last. So `-a.b.` gives `slot:\-a.b\.`, with the inner dot left
    // alone.
    const bool escape = c == '~' || (i == 0 && (c == '-' || c == '.')) || (i + 1 == slug.size() && c == '.');
    if (escape) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string trig_double_text(double x) { return core::shortest_positional(x); }

std::string trig_seconds_text(double x) { return core::fixed_decimals(x, 3); }

std::string write_prov_trig(std::span<const Record> records) {
  // The first use in the process parses the embedded text, and a text that fails to load ends the
  // process here.
  const Edition& edition = builtin_edition();
  const std::string product =
      "<urn:x-orv-studio:product:" + slug_text(edition.id) + ":" + slug_text(program_version) + ">";
  std::string out(kPrefixes);
  out.push_back('\n');
  // Stands outside the braces of any record and so in the default graph; the record graphs refer
  // to the product by the same IRI.
  out += product + " a prov:SoftwareAgent ; rdfs:label " +
         quoted_literal(fmt::format("{} {} ({})", edition.name, program_version, edition.id)) + " .\n";
  out.push_back('\n');
  TrigWriter writer(out);
  // Without records the document still holds the prefixes and the product statement.
  for (const Record& record : records) writer.record(record, product);
  return out;
}

}  // namespace orv::studio
