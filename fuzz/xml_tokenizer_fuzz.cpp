// The XML pull tokenizer, the attribute reader and the XML structure walker on
// any bytes: events stay inside the buffer and move forward, and the walk ends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/byte_reader.hpp"
#include "ingest/xml/attributes.hpp"
#include "ingest/xml/tokenizer.hpp"
#include "studio/structure/xml_walker.hpp"

using orv::ingest::XmlEventKind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  orv::ingest::XmlTokenizer tokenizer(bytes);
  // Each event must end strictly beyond the previous one, so a tokenizer that stops advancing
  // traps instead of looping forever.
  uint64_t last_end = 0;
  for (;;) {
    orv::ingest::XmlEvent ev = tokenizer.next();
    if (ev.kind == XmlEventKind::end_of_input || ev.kind == XmlEventKind::error) {
      // The two closing kinds end the loop and are held only to a start within the buffer.
      if (ev.begin > size) __builtin_trap();
      break;
    }
    if (ev.begin > ev.end || ev.end > size || ev.end <= last_end) __builtin_trap();
    // The offset is tested first so the subtraction cannot wrap: with size 100 and offset 90,
    // content of 11 bytes traps.
    if (ev.content_offset > size || ev.content.size() > size - ev.content_offset) __builtin_trap();
    if (tokenizer.depth() > orv::ingest::kXmlMaxDepth) __builtin_trap();
    last_end = ev.end;
    if (ev.kind == XmlEventKind::start_tag || ev.kind == XmlEventKind::empty_tag) {
      for (const auto& a : orv::ingest::lenient_xml_attributes(ev)) {
        if (a.value_offset > size || a.value.size() > size - a.value_offset) __builtin_trap();
        (void)orv::ingest::unescape_xml_attribute(a.value);
      }
    }
  }

  orv::studio::Structure s;
  s.format = "gpx";
  (void)orv::studio::xml_structure(s, orv::core::ByteReader(bytes));
  // The walk's result is discarded, so these bounds must also hold for whatever a failed walk left
  // behind. Empty ranges, with start equal to end, are allowed.
  for (const auto& p : s.parts)
    if (p.start > p.end || p.end > size) __builtin_trap();
  for (const auto& f : s.fields)
    for (const auto& r : f.ranges)
      if (r.start > r.end || r.end > size) __builtin_trap();
  return 0;
}
