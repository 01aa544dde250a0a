/*
 * Builds an element tree from the tokenizer's events and answers name queries on it. A stack of
 * pointers to the open nodes directs each event: a start tag adds a child to the top node,
 * character data joins the top node's text, and an end tag trims that text and pops the node. The
 * first error ends the parse without a tree. Names and values are copied, so the tree does not
 * depend on the input, but the queries return pointers into the tree, which must stay alive and
 * unchanged while they are used.
 */
#include "ingest/xml/tree.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "ingest/xml/attributes.hpp"

namespace orv::ingest {

namespace {

// Leading white space of an element's joined text is trimmed at its close, so
// nothing is kept while the text is still empty. This keeps the indentation
// between thousands of track points out of their parent's text.
void append_piece(std::string& text, std::string_view piece) {
  // Only the front is cut, because more text may follow: ' a ' and then 'b' must give 'a b'. The
  // subtraction relies on the trimmed view pointing into piece.
  if (text.empty()) {
    std::string_view kept = core::trim_white_space(piece);
    piece.remove_prefix(static_cast<size_t>(kept.data() - piece.data()));
  }
  text.append(piece);
}

void trim_in_place(std::string& text) {
  std::string_view t = core::trim_white_space(text);
  if (t.size() == text.size()) return;
  // t points into text, so its place is worked out before anything is erased. The tail goes first,
  // which keeps start valid.
  size_t start = static_cast<size_t>(t.data() - text.data());
  size_t len = t.size();
  text.erase(start + len);
  text.erase(0, start);
  // With 10 bytes left, a capacity above 52 is given back, so large blank runs do not stay
  // allocated in the tree.
  if (text.capacity() > 2 * text.size() + 32) text.shrink_to_fit();
}

void close_node(XmlNode& node) { trim_in_place(node.text); }

// Pre-order walk over the descendants of `node`; `visit` returns false to stop.
template <class Visit>
void walk_descendants(const XmlNode& node, Visit visit) {
  struct Frame {
    const XmlNode* node;
    size_t next;
  };
  std::vector<Frame> stack{{&node, 0}};
  while (!stack.empty()) {
    // f dangles once push_back grows the stack, so next is advanced before that and f is not used
    // after it. child lies in the tree and is unaffected.
    Frame& f = stack.back();
    if (f.next == f.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const XmlNode& child = f.node->children[f.next++];
    if (!visit(child)) return;
    if (!child.children.empty()) stack.push_back({&child, 0});
  }
}

}  // namespace

XmlNode::~XmlNode() {
  if (children.empty()) return;
  // Child lists are taken out level by level, so no destructor below runs with
  // children of its own.
  std::vector<std::vector<XmlNode>> pending;
  pending.push_back(std::move(children));
  while (!pending.empty()) {
    // The list is moved out before the pop destroys its slot and before the pushes below can move
    // pending's storage.
    std::vector<XmlNode> level = std::move(pending.back());
    pending.pop_back();
    for (auto& c : level)
      if (!c.children.empty()) pending.push_back(std::move(c.children));
  }
}

bool xml_names_equal(std::string_view a, std::string_view b) { return core::equals_ignoring_ascii_case(a, b); }

namespace {

// Repeats are refused on the full names but stored without prefix, so 'a:x' and 'b:x' both become
// x, and find_attribute returns the first. scratch is cleared by the strict reader and only saves
// allocations.
core::Result<void> fill_start_element(const XmlEvent& tag, XmlNode& node, std::vector<XmlRawAttribute>& scratch) {
  node.name = std::string(xml_local_name(tag.name));
  if (tag.content.empty()) return {};
  auto attrs = strict_xml_attributes(tag, scratch);
  if (!attrs) return core::err(attrs.error());
  node.attributes.reserve(scratch.size());
  for (const auto& a : scratch) {
    auto value = unescape_xml_attribute(a.value);
    if (!value) return core::err(value.error());
    node.attributes.emplace_back(std::string(xml_local_name(a.name)), std::move(*value));
  }
  return {};
}

}  // namespace

core::Result<XmlNode> parse_xml_document(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  XmlTokenizer tokenizer(text);
  XmlNode root;
  root.name = "#document";
  // Each open element is the last child of the one below it, so it can be
  // built in place: its parent's list does not grow while it is open.
  std::vector<XmlNode*> open{&root};
  std::string scratch;
  std::vector<XmlRawAttribute> attributes;
  for (;;) {
    XmlEvent ev = tokenizer.next();
    XmlNode& top = *open.back();
    switch (ev.kind) {
      case XmlEventKind::start_tag:
      case XmlEventKind::empty_tag: {
        // This may move the closed siblings, which is harmless because open points to none of
        // them.
        XmlNode& node = top.children.emplace_back();
        auto filled = fill_start_element(ev, node, attributes);
        if (!filled) return core::err(filled.error());
        if (ev.kind == XmlEventKind::start_tag) open.push_back(&node);
        break;
      }
      case XmlEventKind::end_tag:
        // The root sits at the bottom of open and must not be popped. No name is compared, as the
        // tokenizer only hands out end tags that match.
        if (open.size() == 1) return core::err("unbalanced end tag");
        close_node(top);
        open.pop_back();
        break;
      case XmlEventKind::text:
        if (ev.content.find('\r') == std::string_view::npos) {
          append_piece(top.text, ev.content);
        } else {
          scratch.clear();
          append_xml_text(scratch, ev.content);
          append_piece(top.text, scratch);
        }
        break;
      // CR bytes in CDATA are kept as written, unlike those in text runs.
      case XmlEventKind::cdata:
        append_piece(top.text, ev.content);
        break;
      case XmlEventKind::char_ref: {
        if (ev.code_point == 0) return core::err(xml_bad_char_ref_message(ev.content));
        scratch.clear();
        core::append_utf8(scratch, ev.code_point);
        append_piece(top.text, scratch);
        break;
      }
      case XmlEventKind::entity_ref: {
        char c = xml_predefined_entity(ev.name);
        if (c == 0) return core::err("undefined entity &" + std::string(ev.name) + ";");
        // None of the five characters is white space, so there is nothing to trim at the front.
        top.text.push_back(c);
        break;
      }
      case XmlEventKind::comment:
      case XmlEventKind::processing_instruction:
      case XmlEventKind::declaration:
      case XmlEventKind::doctype:
        break;
      case XmlEventKind::error:
        return core::err(std::move(ev.message));
      case XmlEventKind::end_of_input:
        // The tokenizer ends normally with elements still open, so this check is what refuses a
        // cut-off document.
        if (open.size() > 1) return core::err("unclosed element");
        close_node(root);
        return root;
    }
  }
}

const XmlNode* find_element(const XmlNode& node, std::string_view name) {
  if (xml_names_equal(node.name, name)) return &node;
  const XmlNode* found = nullptr;
  walk_descendants(node, [&](const XmlNode& n) {
    if (!xml_names_equal(n.name, name)) return true;
    found = &n;
    return false;
  });
  return found;
}

std::vector<const XmlNode*> find_all_elements(const XmlNode& node, std::string_view name) {
  std::vector<const XmlNode*> out;
  walk_descendants(node, [&](const XmlNode& n) {
    if (xml_names_equal(n.name, name)) out.push_back(&n);
    return true;
  });
  return out;
}

// The starting node is not visited, so a node without children gives an empty list rather than
// itself.
std::vector<const XmlNode*> leaf_elements(const XmlNode& node) {
  std::vector<const XmlNode*> out;
  walk_descendants(node, [&](const XmlNode& n) {
    if (n.children.empty()) out.push_back(&n);
    return true;
  });
  return out;
}

const XmlNode* find_child(const XmlNode& node, std::string_view name) {
  for (const auto& c : node.children)
    if (xml_names_equal(c.name, name)) return &c;
  return nullptr;
}

const std::string* find_attribute(const XmlNode& node, std::string_view name) {
  for (const auto& [n, v] : node.attributes)
    if (xml_names_equal(n, name)) return &v;
  return nullptr;
}

}  // namespace orv::ingest
