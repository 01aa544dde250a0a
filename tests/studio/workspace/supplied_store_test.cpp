/*
 * Checks the store of supplied values kept in .studio/supplied.json: its exact text, what its
 * parser takes and refuses, and how entries are added and removed. Most store tests run the route
 * sequence, in which a request is first built from query and body and then applied to the store,
 * and afterwards compare the file's bytes or the loaded values. An entry is found again by file
 * digest, slot and time in milliseconds. The later tests put the store under stress with threads,
 * processes, a failing write and the size limit, where earlier entries must survive.
 */
#include "studio/workspace/supplied_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "platform/file_lock.hpp"
#include "studio/readers/registry.hpp"
#include "studio/server/request_context.hpp"
#include "studio/server/routes.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

// As the supply route calls the store: the request's parts, then the store.
core::Result<void> supply_to(const std::string& ws, const ReaderRegistry& registry, const core::Json& body,
                             const QueryPairs& pairs) {
  // A request that cannot be built returns its own error here, so the store is not touched.
  auto request = supply_request_of(RequestContext{pairs, body});
  if (!request) return core::err(request.error());
  return supply_value(*request, registry, ws);
}

using orv::testing::ScratchFolder;
namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
  // Binary mode keeps the bytes as they are for exact comparison. A file that does not open gives
  // an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the parts of the removal key vary; path and value are fixed, and note and who stay empty.
Supplied entry(std::string sha, std::string slot, double at) {
  return Supplied{std::move(sha), "a.wav", std::move(slot), "v", std::nullopt, std::nullopt, at};
}

TEST(SuppliedForm, WrittenFormByteForByte) {
  // The three entries cover the differing forms: quotes and backslashes are escaped while UTF-8
  // stays as it is, a tab becomes \t, a missing note or who is null, a NaN time is null, and a
  // whole time keeps its ".0".
  std::vector<Supplied> values = {
      {std::string(64, 'a'), "clips/a.wav", "claim.place", "Z\xC3\xBCrich \"old\\town\"", std::nullopt, "Ann",
       1700000000.5},
      {std::string(64, 'b'), "b.wav", "claim.radius_m", "12.5", "tab\there", std::nullopt, NAN},
      {std::string(64, 'c'), "c.wav", "note", "x", std::nullopt, std::nullopt, 1700000000.0},
  };
  // Members stand in a fixed order, indented by two spaces, and no newline follows the last brace.
  // A change to any of this changes the bytes of stores on disk.
  const std::string expected =
      "{\n"
      "  \"version\": 1,\n"
      "  \"values\": [\n"
      "    {\n"
      "      \"sha256\": \"" + std::string(64, 'a') + "\",\n"
      "      \"path\": \"clips/a.wav\",\n"
      "      \"slot\": \"claim.place\",\n"
      "      \"value\": \"Z\xC3\xBCrich \\\"old\\\\town\\\"\",\n"
      "      \"note\": null,\n"
      "      \"who\": \"Ann\",\n"
      "      \"at\": 1700000000.5\n"
      "    },\n"
      "    {\n"
      "      \"sha256\": \"" + std::string(64, 'b') + "\",\n"
      "      \"path\": \"b.wav\",\n"
      "      \"slot\": \"claim.radius_m\",\n"
      "      \"value\": \"12.5\",\n"
      "      \"note\": \"tab\\there\",\n"
      "      \"who\": null,\n"
      "      \"at\": null\n"
      "    },\n"
      "    {\n"
      "      \"sha256\": \"" + std::string(64, 'c') + "\",\n"
      "      \"path\": \"c.wav\",\n"
      "      \"slot\": \"note\",\n"
      "      \"value\": \"x\",\n"
      "      \"note\": null,\n"
      "      \"who\": null,\n"
      "      \"at\": 1700000000.0\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(supplied_file_text(values), expected);
  EXPECT_EQ(supplied_file_text({}), "{\n  \"version\": 1,\n  \"values\": []\n}");

  // What is written reads back (the NaN comes back as a missing number: it fails).
  values.erase(values.begin() + 1);
  auto back = parse_supplied_file(supplied_file_text(values));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->version, 1u);
  EXPECT_EQ(back->values, values);
}

TEST(SuppliedForm, ReadFormAcceptsMoreThanIsWritten) {
  const std::string sha(64, 'a');
  struct Case {
    std::string text;
    uint32_t version;
    size_t count;
  };
  // This entry leaves out note and who, which the object form allows, and gives its time as a
  // whole number.
  const std::string e = "{\"sha256\":\"" + sha + "\",\"path\":\"a\",\"slot\":\"s\",\"value\":\"v\",\"at\":5}";
  // The rows cover white space around the document, members in another order, the largest 32-bit
  // version, unknown members, and arrays in place of objects. An array document is version then
  // values; an array entry holds all seven fields in written order. Two identical entries both
  // count, so the parser does not remove duplicates.
  std::vector<Case> cases = {
      {"{\"version\":1,\"values\":[]}", 1, 0},
      {" \t\r\n{\"values\":[" + e + "],\"version\":7} \n", 7, 1},
      {"{\"version\":4294967295,\"values\":[],\"extra\":{\"x\":[1,2]}}", 4294967295u, 0},
      {"[0,[" + e + "," + e + "]]", 0, 2},
      {"{\"version\":1,\"values\":[[\"" + sha + "\",\"a\",\"s\",\"v\",null,\"who\",1.5]]}", 1, 1},
      {"{\"version\":1,\"values\":[{\"sha256\":\"" + sha +
           "\",\"path\":\"a\",\"slot\":\"s\",\"value\":\"v\",\"note\":null,\"who\":\"w\",\"at\":-2.5e3,\"more\":0}]}",
       1, 1},
  };
  for (const auto& c : cases) {
    auto r = parse_supplied_file(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r->version, c.version) << c.text;
    EXPECT_EQ(r->values.size(), c.count) << c.text;
  }
  // Rows 4 and 5 are read again by index to check the field values, so a new row belongs at the
  // end of the list.
  auto arr = parse_supplied_file(cases[4].text);
  EXPECT_EQ(arr->values[0].who, "who");
  EXPECT_FALSE(arr->values[0].note);
  EXPECT_EQ(arr->values[0].at, 1.5);
  auto obj = parse_supplied_file(cases[5].text);
  // The time was written as -2.5e3: exponents and negative times are both read.
  EXPECT_EQ(obj->values[0].at, -2500.0);
  EXPECT_EQ(obj->values[0].who, "w");
}

TEST(SuppliedForm, ReadFormRefusals) {
  const std::string sha(64, 'a');
  // Wraps one entry in a document that is otherwise valid, so that a refusal can only come from
  // the entry.
  auto doc = [](const std::string& values) { return "{\"version\":1,\"values\":[" + values + "]}"; };
  // Has the four required text members but no time, so each row can add its own ending.
  const std::string head = "\"sha256\":\"" + sha + "\",\"path\":\"a\",\"slot\":\"s\",\"value\":\"v\"";
  // The first rows break the document: nothing at all, a byte order mark, text after the end, a
  // repeated or missing member, or a wrong type. 4294967296 is one more than 32 bits hold, and 1.0
  // is refused because the version must be written as an integer. The rows made with doc break a
  // single entry, which is enough to refuse the whole document.
  for (const std::string& text : {
           std::string(""),
           std::string("\xEF\xBB\xBF{\"version\":1,\"values\":[]}"),
           std::string("{\"version\":1,\"values\":[]} x"),
           std::string("{\"version\":1,\"values\":[]}{}"),
           std::string("{\"version\":1,\"version\":1,\"values\":[]}"),
           std::string("{\"values\":[]}"),
           std::string("{\"version\":1}"),
           std::string("{\"version\":-1,\"values\":[]}"),
           std::string("{\"version\":4294967296,\"values\":[]}"),
           std::string("{\"version\":1.0,\"values\":[]}"),
           std::string("{\"version\":\"1\",\"values\":[]}"),
           std::string("{\"version\":1,\"values\":{}}"),
           std::string("[1]"),
           std::string("[1,[],3]"),
           std::string("7"),
           doc("{" + head + "}"),                                  // no at
           doc("{" + head + ",\"at\":1,\"at\":2}"),                // a member twice
           doc("{" + head + ",\"at\":\"1\"}"),                     // at as text
           doc("{" + head + ",\"at\":1,\"note\":5}"),              // note neither text nor null
           doc("{\"sha256\":1,\"path\":\"a\",\"slot\":\"s\",\"value\":\"v\",\"at\":1}"),
           doc("[\"" + sha + "\",\"a\",\"s\",\"v\",null,null]"),  // six of seven
           doc("[\"" + sha + "\",\"a\",\"s\",\"v\",null,null,1,2]"),
           doc("5"),
       }) {
    EXPECT_FALSE(parse_supplied_file(text)) << text;
  }
}

// Gives each test a workspace without a .studio folder. a.wav and copy.wav hold the same bytes and
// so share a digest, while other.txt has a digest of its own. Calls use a.wav as the query path
// unless a test passes other pairs.
class SuppliedStore : public ::testing::Test {
 protected:
  SuppliedStore() : root_("supplied") {
    ws_ = root_.path() + "/ws";
    // The explicit length of 12 keeps the zero bytes inside the header; without it the string
    // would stop after the fifth byte.
    root_.write("ws/a.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
    root_.write("ws/copy.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
    root_.write("ws/other.txt", "other");
  }
  std::string store() const { return ws_ + "/.studio/supplied.json"; }

  // As the supply and unsupply routes call the store.
  core::Result<void> supply(core::Json body, QueryPairs pairs = {{"path", "a.wav"}}) {
    return supply_to(ws_, registry_, body, pairs);
  }
  core::Result<void> unsupply(core::Json body, QueryPairs pairs = {{"path", "a.wav"}}) {
    // As with supply, a request that cannot be built ends the call before the store is reached.
    auto request = unsupply_request_of(RequestContext{pairs, body});
    if (!request) return core::err(request.error());
    return unsupply_value(*request, registry_, ws_);
  }

  ScratchFolder root_;
  std::string ws_;
  ReaderRegistry registry_;
};

TEST_F(SuppliedStore, FirstSupplyMakesTheStore) {
  // Loading where no store exists gives an empty list and must not create the folder.
  EXPECT_TRUE(load_supplied(ws_).empty());
  EXPECT_FALSE(fs::exists(ws_ + "/.studio"));
  // Taken before the supply, in whole seconds, as a lower bound for the time the store puts on the
  // entry.
  double before = std::floor(static_cast<double>(std::time(nullptr)));

  // Slot and value lose their outer white space but keep the space inside, and an empty note or
  // who is stored as missing. The value's literal is in two pieces because the \xA0 escape would
  // otherwise take the digits "47" as part of itself.
  auto r = supply({{"slot", "  claim.place\t"}, {"value", "\xC2\xA0" "47.37, 8.54 \n"}, {"note", ""}, {"who", ""}});
  ASSERT_TRUE(r) << r.error();
  auto values = load_supplied(ws_);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].slot, "claim.place");
  EXPECT_EQ(values[0].value, "47.37, 8.54");  // a no-break space is White_Space too
  EXPECT_EQ(values[0].path, "a.wav");
  EXPECT_EQ(values[0].sha256.size(), 64u);
  EXPECT_FALSE(values[0].note);
  EXPECT_FALSE(values[0].who);
  EXPECT_GE(values[0].at, before);
  EXPECT_NE(values[0].at, std::floor(values[0].at)) << "the fraction of the second is kept (almost always)";
  // The file holds exactly the text that the loaded values produce, so loading loses nothing that
  // was written.
  EXPECT_EQ(read_all(store()), supplied_file_text(values));
  EXPECT_NE(read_all(store()).find("\"note\": null"), std::string::npos);

  // note and who are kept as given, untrimmed.
  ASSERT_TRUE(supply({{"slot", "x"}, {"value", "1"}, {"note", " n "}, {"who", "Ann"}}));
  values = load_supplied(ws_);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].note, " n ");
  EXPECT_EQ(values[1].who, "Ann");
}

TEST_F(SuppliedStore, SupplyRefusals) {
  struct Case {
    core::Json body;
    QueryPairs pairs;
    std::string error;
  };
  const std::string need = "a slot and a value are needed";
  const std::string chars = "a slot name holds letters, digits, '.', '_' and '-' only";
  // A missing path is reported before any fault of the body. Slot and value must be text that is
  // not blank after trimming, so the number 12.5 is refused like a missing value. Letters outside
  // ASCII are refused in a slot. The last row has no query path, so the path in the body is used
  // and must pass the same confinement.
  std::vector<Case> cases = {
      {core::Json{{"slot", "bad slot"}}, {}, "no path given"},  // before the body is looked at
      {nullptr, {{"path", "a.wav"}}, need},
      {core::Json{{"slot", " "}, {"value", "v"}}, {{"path", "a.wav"}}, need},
      {core::Json{{"slot", "s"}, {"value", "\t"}}, {{"path", "a.wav"}}, need},
      {core::Json{{"slot", "claim.radius_m"}, {"value", 12.5}}, {{"path", "a.wav"}}, need},
      {core::Json{{"slot", "a b"}, {"value", "v"}}, {{"path", "a.wav"}}, chars},
      {core::Json{{"slot", "a/b"}, {"value", "v"}}, {{"path", "a.wav"}}, chars},
      {core::Json{{"slot", "caf\xC3\xA9"}, {"value", "v"}}, {{"path", "a.wav"}}, chars},
      {core::Json{{"slot", "s"}, {"value", "v"}}, {{"path", "../x"}}, "the path must stay inside the workspace"},
      {core::Json{{"slot", "s"}, {"value", "v"}, {"path", "/etc/passwd"}}, {},
       "the path must stay inside the workspace"},
  };
  for (const auto& c : cases) {
    auto r = supply(c.body, c.pairs);
    ASSERT_FALSE(r) << c.body.dump();
    EXPECT_EQ(r.error(), c.error) << c.body.dump();
  }
  auto missing = supply(core::Json{{"slot", "s"}, {"value", "v"}}, {{"path", "missing.wav"}});
  ASSERT_FALSE(missing);
  // An rfind result of 0 from position 0 means "starts with": the message opens with the path as
  // sent, and the reason after it is left open.
  EXPECT_EQ(missing.error().rfind("missing.wav: ", 0), 0u) << missing.error();
  // None of the refusals above may leave a folder behind, so each must happen before the store is
  // created.
  EXPECT_FALSE(fs::exists(ws_ + "/.studio"));
}

TEST_F(SuppliedStore, PathFromTheQueryWinsOverTheBody) {
  // The default query names a.wav, which wins over other.txt in the body; the second call has an
  // empty query, so the body's path counts.
  ASSERT_TRUE(supply({{"slot", "s"}, {"value", "v"}, {"path", "other.txt"}}));
  ASSERT_TRUE(supply({{"slot", "s"}, {"value", "v"}, {"path", "other.txt"}}, {}));
  auto values = load_supplied(ws_);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].path, "a.wav");
  EXPECT_EQ(values[1].path, "other.txt");
}

TEST_F(SuppliedStore, UnsupplyMatchesDigestSlotAndMilliseconds) {
  ASSERT_TRUE(supply({{"slot", "claim.place"}, {"value", "here"}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(3));  // two keys, not one
  ASSERT_TRUE(supply({{"slot", "claim.place"}, {"value", "there"}}));
  auto values = load_supplied(ws_);
  ASSERT_EQ(values.size(), 2u);
  // The key is a whole number of milliseconds, while the stored time keeps its finer fraction.
  int64_t first_ms = supplied_at_ms(values[0].at);

  const std::string none = "no such supplied value";
  std::string before = read_all(store());
  // Each row misses the first entry by one part of the key: a time given as a float, no time, a
  // slot with spaces around it, a shortened slot, a time given as text, and a time one millisecond
  // early. Unsupply does not trim the slot as supply does.
  for (const core::Json& body : {
           core::Json{{"slot", "claim.place"}, {"at", static_cast<double>(first_ms)}},  // 1.0 style: a float
           core::Json{{"slot", "claim.place"}},
           core::Json{{"slot", " claim.place "}, {"at", first_ms}},
           core::Json{{"slot", "claim.plac"}, {"at", first_ms}},
           core::Json{{"slot", "claim.place"}, {"at", std::to_string(first_ms)}},
           core::Json{{"slot", "claim.place"}, {"at", first_ms - 1}},
       }) {
    auto r = unsupply(body);
    ASSERT_FALSE(r) << body.dump();
    EXPECT_EQ(r.error(), none) << body.dump();
  }
  // A removal that finds nothing leaves the file byte for byte as it was.
  EXPECT_EQ(read_all(store()), before);

  // Through a file with the same bytes: values follow the digest, not the path.
  ASSERT_TRUE(unsupply({{"slot", "claim.place"}, {"at", first_ms}}, {{"path", "copy.wav"}}));
  values = load_supplied(ws_);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].value, "there");

  // Removing the last entry keeps the file, now with an empty list.
  ASSERT_TRUE(unsupply({{"slot", "claim.place"}, {"at", supplied_at_ms(values[0].at)}}));
  EXPECT_TRUE(load_supplied(ws_).empty());
  EXPECT_EQ(read_all(store()), "{\n  \"version\": 1,\n  \"values\": []\n}");
}

TEST_F(SuppliedStore, OneUnsupplyRemovesEntriesSharingAKey) {
  ASSERT_TRUE(supply({{"slot", "s"}, {"value", "v"}}));
  auto values = load_supplied(ws_);
  const std::string sha = values[0].sha256;
  // Same digest and slot within one millisecond, another slot, another file.
  values = {entry(sha, "s", 1700000000.1234), entry(sha, "t", 1700000000.1234), entry(sha, "s", 1700000000.1232),
            entry(std::string(64, 'f'), "s", 1700000000.1234)};
  // Saved directly because supply sets the time itself and could not place two entries in a chosen
  // millisecond.
  ASSERT_TRUE(save_supplied_values(ws_, values));
  // The times .1234 and .1232 are 123.4 and 123.2 ms past the second, so both give the key
  // 1700000000123. The test means nothing unless these keys are equal.
  ASSERT_EQ(supplied_at_ms(values[0].at), supplied_at_ms(values[2].at));

  // One call removes the first and third entries. The second differs in its slot and the fourth in
  // its digest, so they stay, in their old order.
  ASSERT_TRUE(unsupply({{"slot", "s"}, {"at", supplied_at_ms(values[0].at)}}));
  auto left = load_supplied(ws_);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].slot, "t");
  EXPECT_EQ(left[1].sha256, std::string(64, 'f'));
}

TEST_F(SuppliedStore, UnknownMembersAndVersionAreDroppedOnTheNextSave) {
  ASSERT_TRUE(supply({{"slot", "s"}, {"value", "v"}}));
  const std::string sha = load_supplied(ws_)[0].sha256;
  // Puts a store with a foreign version and unknown members in place by hand. The stream is a
  // temporary, so it is closed and flushed before the next statement reads the file.
  std::ofstream(store(), std::ios::binary)
      << "{\"version\":7,\"extra\":true,\"values\":[{\"sha256\":\"" << sha
      << "\",\"path\":\"old.wav\",\"slot\":\"s\",\"value\":\"v\",\"at\":1.0,\"colour\":\"red\"}]}";
  ASSERT_EQ(load_supplied(ws_).size(), 1u);
  // A supply writes the whole document again from the parsed values. The version goes back to 1
  // and the unknown members vanish, while the old entry itself stays.
  ASSERT_TRUE(supply({{"slot", "t"}, {"value", "w"}}));
  std::string text = read_all(store());
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n", 0), 0u);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("colour"), std::string::npos);
  EXPECT_EQ(load_supplied(ws_).size(), 2u);
}

TEST_F(SuppliedStore, StoreThatDoesNotReadIsNeverReplaced) {
  ASSERT_TRUE(supply({{"slot", "s"}, {"value", "v"}}));
  const std::string sha = load_supplied(ws_)[0].sha256;
  // The entry is valid and belongs to a.wav, so only the damage around it can stop the store from
  // being read.
  const std::string good = "{\"sha256\":\"" + sha + "\",\"path\":\"a\",\"slot\":\"s\",\"value\":\"v\",\"at\":1}";
  for (const std::string& text : {
           std::string("{\"version\":1,\"values\":[") + good + "]} trailing",
           std::string("{\"version\":1,\"values\":[{\"sha256\":\"") + sha +
               "\",\"path\":\"a\",\"slot\":\"s\",\"slot\":\"s\",\"value\":\"v\",\"at\":1}]}",
           std::string("\xEF\xBB\xBF{\"version\":1,\"values\":[") + good + "]}",
           std::string("{\"version\":1,\"values\":[{\"sha256\":\"") + sha +
               "\",\"path\":\"a\",\"slot\":\"s\",\"value\":\"v\"}]}",
           std::string("{\"version\":1,\"val"),
       }) {
    std::ofstream(store(), std::ios::binary | std::ios::trunc) << text;
    // Loading shows an unreadable store as empty. Supply must tell the two apart, or it would
    // write a new document over entries that could still be rescued by hand.
    EXPECT_TRUE(load_supplied(ws_).empty()) << text;
    auto s = supply({{"slot", "s"}, {"value", "v"}});
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error(), kSuppliedStoreUnreadable);
    // The entry's time of 1 second is the key 1000, so this request would match if the text were
    // read. The error must therefore name the store and not a missing value.
    auto u = unsupply({{"slot", "s"}, {"at", 1000}});
    ASSERT_FALSE(u) << text;
    EXPECT_EQ(u.error(), kSuppliedStoreUnreadable);
    // Neither refused call may change a byte of the damaged file.
    EXPECT_EQ(read_all(store()), text);
  }
  // A store that is a folder does not read either.
  fs::remove(store());
  fs::create_directory(store());
  EXPECT_TRUE(load_supplied(ws_).empty());
  auto s = supply({{"slot", "s"}, {"value", "v"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), kSuppliedStoreUnreadable);
}

TEST_F(SuppliedStore, StudioFolderThatIsALinkIsNotFollowed) {
  // The link's target holds a valid store with one entry, so an empty load shows that the link was
  // not followed.
  root_.write("elsewhere/supplied.json", "{\"version\":1,\"values\":[{\"sha256\":\"" + std::string(64, 'a') +
                                             "\",\"path\":\"a\",\"slot\":\"s\",\"value\":\"v\",\"at\":1}]}");
  const std::string before = read_all(root_.path() + "/elsewhere/supplied.json");
  fs::create_directory_symlink(root_.path() + "/elsewhere", ws_ + "/.studio");

  EXPECT_TRUE(load_supplied(ws_).empty());
  auto s = supply({{"slot", "s"}, {"value", "v"}});
  ASSERT_FALSE(s);
  // Supply names the canonical workspace in its message, while save_supplied_values, called
  // directly below, names the folder as it was passed.
  EXPECT_EQ(s.error(), fs::canonical(ws_).string() + "/.studio is a link; it is not followed");
  auto saved = save_supplied_values(ws_, {});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), ws_ + "/.studio is a link; it is not followed");
  EXPECT_EQ(read_all(root_.path() + "/elsewhere/supplied.json"), before);
  // The lock file must not appear behind the link either, so the check has to come before the lock
  // is taken.
  EXPECT_FALSE(fs::exists(root_.path() + "/elsewhere/supplied.json.lock"));
}

TEST_F(SuppliedStore, UnsupplyWithoutAStoreCreatesNothing) {
  auto r = unsupply({{"slot", "s"}, {"at", 1}});
  ASSERT_FALSE(r);
  // A missing store gives the same error as a missing entry, and the attempt must not create the
  // folder.
  EXPECT_EQ(r.error(), "no such supplied value");
  EXPECT_FALSE(fs::exists(ws_ + "/.studio"));
}

TEST_F(SuppliedStore, ConcurrentSuppliesThroughTwoSpellingsKeepEveryEntry) {
  fs::create_directory_symlink(ws_, root_.path() + "/ws-link");
  // Three names for one folder, handed out by index modulo 3, so eight of the 24 threads use each.
  // Writers must exclude each other whichever name they came by.
  const std::vector<std::string> spellings = {ws_, root_.path() + "/ws-link", root_.path() + "/ws/../ws/"};
  constexpr int kThreads = 24;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0}, reads{0};

  // A reader alongside: every read it makes must be a whole document.
  std::thread reader([&] {
    while (!done.load()) {
      // Until the first supply is done there is no file to read, and that must not count as a bad
      // read.
      if (fs::exists(store())) {
        auto r = read_supplied_store(ws_);
        if (!r) bad_reads++;
        reads++;
      }
    }
  });
  std::vector<std::thread> writers;
  // Sized before the threads start, so each writer touches only its own element and needs no lock.
  std::vector<std::string> errors(kThreads);
  for (int i = 0; i < kThreads; ++i)
    writers.emplace_back([&, i] {
      core::Json body{{"slot", "s" + std::to_string(i)}, {"value", std::to_string(i)}};
      QueryPairs pairs{{"path", "a.wav"}};
      auto r = supply_to(spellings[i % spellings.size()], registry_, body, pairs);
      if (!r) errors[i] = r.error();
    });
  for (auto& t : writers) t.join();
  // Set only after the writers have joined, so the reader runs alongside all of them. The counters
  // are checked after its own join.
  done = true;
  reader.join();

  for (const auto& e : errors) EXPECT_EQ(e, "");
  auto values = load_supplied(ws_);
  ASSERT_EQ(values.size(), static_cast<size_t>(kThreads));
  std::vector<bool> seen(kThreads);
  // Each value is its thread's number. With exactly 24 entries and all 24 numbers seen, none is
  // lost and none is doubled.
  for (const auto& v : values) seen[std::stoi(v.value)] = true;
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(seen[i]) << i;
  EXPECT_EQ(bad_reads.load(), 0);
  // Without a single read, the zero bad reads above would prove nothing.
  EXPECT_GT(reads.load(), 0);
}

TEST_F(SuppliedStore, ConcurrentProcessesKeepEveryEntry) {
  // The store exists before the forks, so the children compete in adding to it and not in creating
  // it.
  ASSERT_TRUE(supply({{"slot", "first"}, {"value", "0"}}));
  constexpr int kChildren = 4, kEach = 5;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ReaderRegistry registry;
      // The count becomes the exit status, and at most 5 fits easily. The child leaves through
      // _exit, which runs no destructors, so the fixture it inherited is left to the parent.
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        core::Json body{{"slot", "p" + std::to_string(c)}, {"value", std::to_string(i)}};
        QueryPairs pairs{{"path", "a.wav"}};
        if (!supply_to(ws_, registry, body, pairs)) ++failures;
      }
      ::_exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal fails the first half, so a crash is not taken for success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // One first entry and 4 times 5 from the children make 21.
  EXPECT_EQ(load_supplied(ws_).size(), static_cast<size_t>(1 + kChildren * kEach));
}

TEST_F(SuppliedStore, FailedSaveLeavesThePreviousFileReadable) {
  ASSERT_TRUE(supply({{"slot", "s"}, {"value", "v"}}));
  const std::string before = read_all(store());

  // A file size limit below the next document makes its write fail, even for root.
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process; with the signal ignored, the write returns an
  // error that the store can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Eight bytes of room are far fewer than another entry needs. Only the soft limit is lowered, so
  // the old one can be set again without privileges.
  small.rlim_cur = before.size() + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is checked only after limit and handler are restored; an assertion that returned
  // earlier would leave both in force for the tests that follow.
  auto r = supply({{"slot", "a.longer.slot.name"}, {"value", "a value long enough to pass the limit"}});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("supplied.json: "), std::string::npos) << r.error();
  EXPECT_EQ(read_all(store()), before);
  EXPECT_EQ(load_supplied(ws_).size(), 1u);
  // No temporary file is left beside the store.
  for (const auto& e : fs::directory_iterator(ws_ + "/.studio"))
    EXPECT_TRUE(e.path().filename() == "supplied.json" || e.path().filename() == "supplied.json.lock")
        << e.path();
}

// Sixty-five supplies of 1 MB used to pass the size the store reads back,
// after which every supply and removal was refused. Now the supply that would
// pass it is refused and writes nothing.
TEST_F(SuppliedStore, SupplyThatWouldPassTheReadLimitWritesNothing) {
  ASSERT_TRUE(supply({{"slot", "s"}, {"value", "v"}}));
  auto values = load_supplied(ws_);
  ASSERT_EQ(values.size(), 1u);
  // One value that brings the document to just under the limit.
  const size_t room = kSuppliedStoreLimit - supplied_file_text(values).size();
  // The value's old single character is already counted in the size, so the new document is the
  // limit less 17 bytes.
  values[0].value = std::string(room - 16, 'x');
  ASSERT_TRUE(save_supplied_values(ws_, values));
  const std::string before = read_all(store());
  ASSERT_LE(before.size(), kSuppliedStoreLimit);
  ASSERT_EQ(load_supplied(ws_).size(), 1u);

  // A thousand characters cannot fit in the 17 bytes left, so this supply must be refused before
  // anything is written.
  auto r = supply({{"slot", "big"}, {"value", std::string(1000, 'y')}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kSuppliedStoreFull);
  EXPECT_EQ(read_all(store()), before);
  // The store still reads: the big value can be taken out, and then a new one fits.
  ASSERT_TRUE(unsupply({{"slot", "s"}, {"at", supplied_at_ms(values[0].at)}}));
  // One entry remains at the end: the big one is gone and only slot "t" is left.
  ASSERT_TRUE(supply({{"slot", "t"}, {"value", "1"}}));
  EXPECT_EQ(load_supplied(ws_).size(), 1u);
}

TEST(SuppliedFileLock, ExcludesOtherHoldersUntilReleased) {
  ScratchFolder root("file_lock");
  std::string path = root.file("x.lock");
  // Tries the lock through a descriptor of its own. A flock belongs to the open file, so a second
  // open conflicts even within one process. There is no O_CREAT, so a missing lock file also
  // counts as not locked, and closing gives up a lock that was won.
  auto try_lock = [&] {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    bool got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return got;
  };
  {
    // The lock lasts as long as this object; the end of the block releases it.
    auto held = platform::FileLock::acquire(path);
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(held->held());
    EXPECT_FALSE(try_lock());
  }
  // Success here also shows that the lock file stays on disk after release, since try_lock does
  // not create it.
  EXPECT_TRUE(try_lock());

  // The link's target does not exist. Following the link while creating the lock file would make
  // the target, which the last check would notice.
  fs::create_symlink(root.file("target"), root.file("link.lock"));
  EXPECT_FALSE(platform::FileLock::acquire(root.file("link.lock")));
  EXPECT_FALSE(fs::exists(root.file("target")));
}

}  // namespace
}  // namespace orv::studio
