#pragma once
// A small pull tokenizer for XML activity files. It is lenient where activity
// files need it (text outside the root, several top-level elements, raw
// attribute bytes) and strict about markup. It never expands a DTD entity and
// never loads anything. Every event carries byte offsets into the buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ingest {

// Deeper documents end with kXmlTooDeepMessage; both the element tree and the
// byte-structure walker report this one text.
inline constexpr size_t kXmlMaxDepth = 1024;
inline constexpr std::string_view kXmlTooDeepMessage =
    "the document nests elements more than 1024 levels deep";

enum class XmlEventKind : uint8_t {
  start_tag,               // <name attrs>
  empty_tag,               // <name attrs/>
  end_tag,                 // </name>
  text,                    // a run of character data without references
  cdata,                   // <![CDATA[...]]>, content as written
  char_ref,                // &#65; or &#x41;
  entity_ref,              // &name;
  comment,                 // <!--...-->
  processing_instruction,  // <?target ...?>
  declaration,             // <?xml ...?>
  doctype,                 // <!DOCTYPE ...>, internal subset included, never interpreted
  end_of_input,
  error,
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::end_of_input;
  uint64_t begin = 0;  // offset of the event's first byte (for an error: where it arose)
  uint64_t end = 0;    // offset just after the event
  // Tags: the qualified name. entity_ref: the entity's name. Processing
  // instructions and declarations: the target.
  std::string_view name;
  // start_tag / empty_tag: the raw attribute bytes between the name and '>' or '/>'.
  // text: the raw run (line ends not normalised). cdata: the section's content.
  // comment: its inside. processing_instruction / declaration: what follows the
  // target. doctype: what follows "<!DOCTYPE". char_ref: what lies between "&#" and ';'.
  std::string_view content;
  uint64_t content_offset = 0;  // offset of content's first byte
  // char_ref: the character named, or 0 when the reference names none.
  char32_t code_point = 0;
  // error: what went wrong.
  std::string message;
};

struct XmlTokenizerOptions {
  // Reports bytes that are not UTF-8 as an error where they stand.
  bool check_utf8 = true;
};

class XmlTokenizer {
 public:
  // A UTF-8 byte-order mark at the very start is skipped; offsets still count it.
  explicit XmlTokenizer(std::string_view bytes, XmlTokenizerOptions options = {});

  // The next event. After end_of_input or an error, the same event again.
  XmlEvent next();

  uint64_t offset() const { return pos_; }
  size_t depth() const { return open_.size(); }

 private:
  XmlEvent scan();
  XmlEvent scan_markup();
  XmlEvent scan_end_tag();
  XmlEvent scan_start_tag();
  XmlEvent scan_bang();
  XmlEvent scan_doctype();
  XmlEvent scan_pi();
  XmlEvent scan_reference();
  XmlEvent scan_text();
  XmlEvent fail(uint64_t at, std::string message);

  std::string_view b_;
  uint64_t pos_ = 0;
  uint64_t bad_utf8_ = UINT64_MAX;
  // No '<' lies in [lt_searched_from_, next_lt_).
  uint64_t lt_searched_from_ = UINT64_MAX;
  uint64_t next_lt_ = 0;
  std::vector<std::string_view> open_;
  bool finished_ = false;
  XmlEvent last_;
};

// The local part of a qualified name: what follows the first ':', or all of it.
std::string_view xml_local_name(std::string_view qualified);

// The character a reference body (what lies between "&#" and ';') names:
// decimal digits, or a lower-case 'x' and hex digits, giving an XML character.
// 0 when it names none.
char32_t xml_char_ref_value(std::string_view body);
// The text for a character reference that names no character.
std::string xml_bad_char_ref_message(std::string_view body);
// The five predefined entities; 0 for any other name.
char xml_predefined_entity(std::string_view name);

// Text-run line ends normalised: CR LF and a lone CR each become LF.
void append_xml_text(std::string& out, std::string_view raw);

}  // namespace orv::ingest
