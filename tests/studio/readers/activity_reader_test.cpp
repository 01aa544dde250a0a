/*
 * Runs the activity reader on small GPX, TCX and FIT recordings built in the tests and checks each
 * slot's value together with the bytes it cites. annotate is the usual path: it writes nothing
 * itself, but builds the file entry, walks the structure and passes both to run_reader. Expected
 * citations are then computed from the structure's own fields by sources_of. Values come from two
 * places, the located fields and the decoder, and many tests pin which one wins and what is said
 * when they differ. The last part compares the results with gpsbabel where it is installed.
 */
#include "studio/readers/activity_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../../ingest/fit/fit_writer.hpp"
#include "ingest/activity.hpp"
#include "studio/model/iso_datetime.hpp"
#include "studio/readers/registry.hpp"
#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "support/scratch_folder.hpp"
#include "studio/workspace/record.hpp"

namespace orv::studio {
namespace {

using ingest::testing::FitWriter;
using ingest::testing::s32;
using orv::testing::ScratchFolder;

constexpr uint8_t kUint8 = 0x00;
constexpr uint8_t kUint16 = 0x84;
constexpr uint8_t kSint32 = 0x85;
constexpr uint8_t kUint32 = 0x86;
// FIT time stamps count seconds from 1989-12-31T00:00:00Z. Adding this turns them into Unix
// seconds.
constexpr double kFitEpoch = 631065600;
constexpr double kMay1 = 1714557600;  // 2024-05-01T10:00:00Z
constexpr std::string_view kFoundNothing = "the reader found nothing for this slot in the file";
// The detail of a value that came from the decoder alone; such a value has no sources.
constexpr std::string_view kNotLocated = "decoded by orv-ingest; its bytes were not located";

// Holds the structure as well as the run, because the field pointers that tests take from it are
// valid only as long as it lives.
struct Annotated {
  FileEntry entry;
  std::shared_ptr<const Structure> structure;
  studio::Run run;
  std::string bytes;
};

// Binary mode keeps every byte, so offsets in the returned text are offsets in the file.
std::string read_back(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The reader run as record assembly runs it: entry, structure, then run_reader.
Annotated annotate(const ScratchFolder& ws, const std::string& path) {
  auto entry = build_file_entry(ws.path(), path);
  EXPECT_TRUE(entry.ok()) << entry.error();
  ReaderContext context;
  context.path = path;
  context.file = *entry;
  // The structure is walked before the reader runs, since the reader takes its byte positions from
  // it. The same object is returned to the test, so the expected sources come from the very fields
  // the reader saw.
  context.structure = std::make_shared<const Structure>(walk_structure(path, *entry));
  ActivityReader reader;
  EXPECT_TRUE(reader.applies(context));
  return {*entry, context.structure, run_reader(reader, context), read_back(path)};
}

Annotated annotate_bytes(const ScratchFolder& ws, std::string_view name, std::string_view bytes) {
  return annotate(ws, ws.write(name, bytes));
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Returns the first value with this id. When there is none, the test is marked as failed but goes
// on.
const SlotValue& slot(const Run& run, std::string_view id) {
  for (const auto& v : run.values)
    if (v.slot == id) return v;
  // Static, so the reference returned for a missing id stays valid after the call.
  static SlotValue none;
  ADD_FAILURE() << "no value for " << id;
  return none;
}

const StructureField* field(const Structure& s, std::string_view name) { return s.find_field(name); }

// Builds the citation expected for a field: its byte ranges in order, then its part if it has one.
// A fix with ranges for latitude and longitude and a part gives three sources.
std::vector<Source> sources_of(const StructureField& f) {
  std::vector<Source> out(f.ranges.size() + (f.part ? 1 : 0));
  // The label is left empty, so a source that carries one, like the range cited for the fix count,
  // does not compare equal to these.
  for (size_t i = 0; i < f.ranges.size(); ++i) out[i] = BytesSource{f.ranges[i].start, f.ranges[i].end, std::nullopt};
  if (f.part) out.back() = PartSource{*f.part};
  return out;
}

// Checks the reason along with the state, because the reasons tell a format that cannot hold a
// value from a file that happens to lack it.
void expect_empty(const Run& run, std::string_view id, std::string_view reason) {
  const SlotValue& v = slot(run, id);
  EXPECT_EQ(v.state, SlotState::Empty) << id;
  EXPECT_EQ(v.reason, std::string(reason)) << id;
}

// Needs a filled slot that holds a time: the optional is dereferenced unchecked, and std::get
// throws on another alternative.
double time_of(const SlotValue& v) { return std::get<TimeValue>(*v.value).epoch_s; }
PointValue point_of(const SlotValue& v) { return std::get<PointValue>(*v.value); }

TEST(ActivityReader, Info) {
  const ReaderInfo& info = activity_reader_info();
  EXPECT_EQ(info.id, "activity");
  EXPECT_EQ(info.version, "1");
  EXPECT_EQ(info.label, "Activity recording");
  EXPECT_FALSE(info.slow);
  EXPECT_EQ(info.kinds, std::vector<FileKind>{FileKind::Activity});
  std::vector<std::string> ids;
  for (const auto& s : info.slots) ids.push_back(s.id);
  // This is the declared order. A run lists its values in a different one, checked in the GPX
  // test.
  EXPECT_EQ(ids, (std::vector<std::string>{"activity.vendor", "activity.product", "activity.name", "activity.start",
                                           "activity.end", "activity.duration_s", "activity.fixes",
                                           "activity.first_fix", "activity.last_fix", "activity.bbox",
                                           "activity.channels", "activity.devices", "activity.stated_distance_m",
                                           "activity.stated_elapsed_s"}));
  // The indexes follow the list above: 3 is the start, 5 the duration and 12 the stated distance.
  EXPECT_EQ(info.slots[3].range, "datetime");
  EXPECT_EQ(info.slots[5].unit, "s");
  EXPECT_EQ(info.slots[12].unit, "m");
  ReaderContext context;
  // The kind alone is set here, so it is enough for the reader to apply; no path or structure is
  // needed to decide.
  context.file.kind = FileKind::Activity;
  EXPECT_TRUE(activity_reader_applies(context));
  context.file.kind = FileKind::Text;
  EXPECT_FALSE(activity_reader_applies(context));
}

// No single point is a corner of the bounding box. South comes from the first point, north and
// west from the second, and east from the third, giving 47.1, 8.4, 47.3, 8.7. Only the first point
// has an elevation, so the altitude channel has one sample for three fixes.
const std::string kGpx =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"Garmin Connect\">"
    "<metadata><name>Morning Run</name></metadata><trk><trkseg>\n"
    "<trkpt lat=\"47.1\" lon=\"8.5\"><ele>400</ele><time>2024-05-01T10:00:00Z</time></trkpt>\n"
    "<trkpt lat=\"47.3\" lon=\"8.4\"><time>2024-05-01T10:00:10Z</time></trkpt>\n"
    "<trkpt lat=\"47.2\" lon=\"8.7\"><time>2024-05-01T10:01:00Z</time></trkpt>\n"
    "</trkseg></trk></gpx>\n";

TEST(ActivityReader, GpxTrackCitesItsBytes) {
  ScratchFolder ws("act_gpx");
  auto a = annotate_bytes(ws, "run.gpx", kGpx);
  ASSERT_EQ(a.run.status, RunStatus::Done) << a.run.message.value_or("");
  const Structure& s = *a.structure;

  std::vector<std::string> order;
  for (const auto& v : a.run.values) order.push_back(v.slot);
  // Product is declared second but stands last, with the general found-nothing reason. The other
  // empty slots keep their places and give reasons of their own.
  EXPECT_EQ(order, (std::vector<std::string>{"activity.vendor", "activity.name", "activity.fixes",
                                             "activity.first_fix", "activity.last_fix", "activity.bbox",
                                             "activity.start", "activity.end", "activity.duration_s",
                                             "activity.channels", "activity.devices", "activity.stated_distance_m",
                                             "activity.stated_elapsed_s", "activity.product"}));
  for (const auto& v : a.run.values) EXPECT_EQ(v.reader, "activity");

  // The creator "Garmin Connect" is reduced to the vendor name, yet the citation points at the
  // creator's text as written. The basis is Supplied because the file itself states it.
  const SlotValue& vendor = slot(a.run, "activity.vendor");
  EXPECT_EQ(vendor.value, Value(TextValue{"garmin"}));
  EXPECT_EQ(vendor.basis, Basis::Supplied);
  EXPECT_EQ(vendor.depth, 1u);
  EXPECT_EQ(vendor.sources, sources_of(*field(s, "xml.creator")));
  EXPECT_FALSE(vendor.detail);
  expect_empty(a.run, "activity.product", kFoundNothing);

  const SlotValue& name = slot(a.run, "activity.name");
  EXPECT_EQ(name.value, Value(TextValue{"Morning Run"}));
  EXPECT_EQ(name.sources, sources_of(*field(s, "xml.name")));

  // The count is written nowhere in the file, so its basis is Derived.
  const SlotValue& fixes = slot(a.run, "activity.fixes");
  EXPECT_EQ(fixes.value, number_value(3));
  EXPECT_EQ(fixes.basis, Basis::Derived);
  EXPECT_FALSE(fixes.detail);
  // One range stands for all the fixes. It runs from the first trkpt tag to just past the '>' that
  // closes the last opening tag; the end is exclusive, hence the + 1.
  uint64_t first_tag = kGpx.find("<trkpt"), last_tag = kGpx.rfind("<trkpt");
  EXPECT_EQ(fixes.sources, (std::vector<Source>{BytesSource{first_tag, kGpx.find('>', last_tag) + 1,
                                                            std::string("first to last fix")}}));

  auto fix_fields = fields_named(s, "xml.fix");
  // Stops here unless all three fixes were located, as the fields are indexed below.
  ASSERT_EQ(fix_fields.size(), 3u);
  const SlotValue& first = slot(a.run, "activity.first_fix");
  EXPECT_EQ(first.value, Value(PointValue{47.1, 8.5}));
  EXPECT_EQ(first.sources, sources_of(*fix_fields[0]));
  EXPECT_EQ(slot(a.run, "activity.last_fix").value, Value(PointValue{47.2, 8.7}));
  EXPECT_EQ(slot(a.run, "activity.last_fix").sources, sources_of(*fix_fields[2]));

  // The box is computed from the fixes, so it cites that slot instead of bytes and lies one level
  // deeper than the values read directly.
  const SlotValue& bbox = slot(a.run, "activity.bbox");
  EXPECT_EQ(bbox.value, Value(BboxValue{47.1, 8.4, 47.3, 8.7}));
  EXPECT_EQ(bbox.depth, 2u);
  EXPECT_EQ(bbox.sources, std::vector<Source>{SlotSource{"activity.fixes"}});

  auto times = fields_named(s, "xml.fix_time");
  const SlotValue& start = slot(a.run, "activity.start");
  EXPECT_EQ(start.value, time_value(kMay1));
  EXPECT_EQ(start.sources, sources_of(*times[0]));
  EXPECT_EQ(slot(a.run, "activity.end").value, time_value(kMay1 + 60));
  // 10:00:00 to 10:01:00 gives 60 s. Like the box, it cites the slots it was computed from.
  const SlotValue& span = slot(a.run, "activity.duration_s");
  EXPECT_EQ(span.value, number_value(60, "s"));
  EXPECT_EQ(span.sources, (std::vector<Source>{SlotSource{"activity.start"}, SlotSource{"activity.end"}}));

  // The text has one fixed form, so a single sample also reads "samples".
  EXPECT_EQ(slot(a.run, "activity.channels").value, Value(ListValue{{"altitude: 1 samples"}}));
  expect_empty(a.run, "activity.devices", "this format declares no sensors");
  expect_empty(a.run, "activity.stated_distance_m", "only FIT session messages state it");
  expect_empty(a.run, "activity.stated_elapsed_s", "only FIT session messages state it");
}

TEST(ActivityReader, AnUnknownCreatorIsShownAsWritten) {
  ScratchFolder ws("act_creator");
  std::string gpx = kGpx;
  // 14 is the length of "Garmin Connect". The rest of the file stays the same, so only the creator
  // can cause a different vendor.
  gpx.replace(gpx.find("Garmin Connect"), 14, "MyTracker 2");
  auto a = annotate_bytes(ws, "run.gpx", gpx);
  const SlotValue& vendor = slot(a.run, "activity.vendor");
  EXPECT_EQ(vendor.value, Value(TextValue{"MyTracker 2"}));
  EXPECT_EQ(vendor.sources, sources_of(*field(*a.structure, "xml.creator")));
  EXPECT_FALSE(vendor.detail);
}

// Waypoints and route points, before the track, are places, not fixes; the
// name element cited must be the one whose text is shown.
TEST(ActivityReader, GpxWaypointsAreNotFixesOfTheTrack) {
  // One waypoint and 20005 must give the same answers: how many places come before the track may
  // change neither the values nor whether the fixes are cited.
  for (int waypoints : {1, 20005}) {
    SCOPED_TRACE(waypoints);
    ScratchFolder ws("act_wpt");
    std::string gpx = "<gpx creator=\"x\">";
    for (int i = 0; i < waypoints; ++i)
      gpx += "<wpt lat=\"10\" lon=\"10\"><time>2020-01-01T00:00:00Z</time><name>Home</name></wpt>";
    // The other points have times and positions far from the ride. Were they counted, the start
    // would fall in 2020, the end in 2030, and the first fix at 10, 10.
    gpx +=
        "<rte><rtept lat=\"11\" lon=\"11\"><time>2020-01-01T00:00:01Z</time></rtept></rte>"
        "<trk><name>Ride</name><trkseg>"
        "<trkpt lat=\"47.1\" lon=\"8.5\"><time>2024-05-01T10:00:00Z</time></trkpt>"
        "<trkpt lat=\"47.2\" lon=\"8.6\"><time>2024-05-01T10:00:05Z</time></trkpt>"
        "<wpt lat=\"12\" lon=\"12\"><time>2030-01-01T00:00:00Z</time></wpt>"
        "</trkseg></trk></gpx>";
    auto a = annotate_bytes(ws, "ride.gpx", gpx);
    ASSERT_EQ(a.run.status, RunStatus::Done);
    const SlotValue& fixes = slot(a.run, "activity.fixes");
    // Two trackpoints count out of five or more points with a position. No detail means that the
    // located fixes and the decoder's agree in number.
    EXPECT_EQ(fixes.value, number_value(2));
    EXPECT_FALSE(fixes.detail);
    EXPECT_EQ(point_of(slot(a.run, "activity.first_fix")), (PointValue{47.1, 8.5}));
    // The fix must still be cited, even with thousands of waypoints in front of it.
    EXPECT_FALSE(slot(a.run, "activity.first_fix").sources.empty());
    EXPECT_EQ(point_of(slot(a.run, "activity.last_fix")), (PointValue{47.2, 8.6}));
    EXPECT_EQ(time_of(slot(a.run, "activity.start")), kMay1);
    EXPECT_FALSE(slot(a.run, "activity.start").sources.empty());
    EXPECT_EQ(time_of(slot(a.run, "activity.end")), kMay1 + 5);

    const SlotValue& name = slot(a.run, "activity.name");
    EXPECT_EQ(name.value, Value(TextValue{"Ride"}));
    EXPECT_TRUE(name.sources.empty());  // the first name element says "Home"
    // With no bytes cited, the detail has to say where the name came from.
    EXPECT_EQ(name.detail, std::string(kNotLocated));
  }
}

// A trackpoint without a position says nothing of when the first fix was.
TEST(ActivityReader, TcxTimesComeFromThePointsWithPositions) {
  ScratchFolder ws("act_tcx");
  // Makes one trackpoint. An empty position leaves out the whole Position element; the time and
  // heart rate are always written.
  auto point = [](std::string_view time, std::string_view position, int hr) {
    std::string p = fmt::format("<Trackpoint><Time>{}</Time>", time);
    if (!position.empty()) p += fmt::format("<Position>{}</Position>", position);
    return p + fmt::format("<HeartRateBpm><Value>{}</Value></HeartRateBpm></Trackpoint>\n", hr);
  };
  // Four points, of which only the second and third have a position. The recording runs from 0 to
  // 12 s, but the fixes from 3 to 9 s.
  std::string tcx =
      "<TrainingCenterDatabase><Activities><Activity Sport=\"Running\"><Id>2024-05-01T10:00:00Z</Id>"
      "<Lap StartTime=\"2024-05-01T10:00:00Z\"><Track>\n" +
      point("2024-05-01T10:00:00Z", "", 120) +
      point("2024-05-01T10:00:03Z", "<LatitudeDegrees>47.5</LatitudeDegrees><LongitudeDegrees>8.25</LongitudeDegrees>",
            121) +
      point("2024-05-01T10:00:09Z", "<LatitudeDegrees>47.6</LatitudeDegrees><LongitudeDegrees>8.3</LongitudeDegrees>",
            122) +
      point("2024-05-01T10:00:12Z", "", 125) +
      "</Track></Lap><Creator><Name>Forerunner 965</Name></Creator></Activity></Activities>"
      "</TrainingCenterDatabase>";
  auto a = annotate_bytes(ws, "run.tcx", tcx);
  ASSERT_EQ(a.run.status, RunStatus::Done) << a.run.message.value_or("");
  const Structure& s = *a.structure;
  // The vendor is recognised from a device name that does not contain it, and the creator field is
  // cited for it. The product shows the same text in full but cites nothing.
  EXPECT_EQ(slot(a.run, "activity.vendor").value, Value(TextValue{"garmin"}));
  EXPECT_EQ(slot(a.run, "activity.vendor").sources, sources_of(*field(s, "xml.creator")));
  EXPECT_EQ(slot(a.run, "activity.product").value, Value(TextValue{"Forerunner 965"}));
  EXPECT_TRUE(slot(a.run, "activity.product").sources.empty());

  // The activity has no name element, so its Id serves as the name and is cited as such.
  const SlotValue& name = slot(a.run, "activity.name");
  EXPECT_EQ(name.value, Value(TextValue{"2024-05-01T10:00:00Z"}));
  EXPECT_EQ(name.sources, sources_of(*field(s, "xml.activity_id")));

  EXPECT_EQ(slot(a.run, "activity.fixes").value, number_value(2));
  const SlotValue& start = slot(a.run, "activity.start");
  EXPECT_EQ(time_of(start), kMay1 + 3);
  // Index 1, because the times of points without a position are listed too: entry 0 belongs to the
  // point at 10:00:00.
  EXPECT_EQ(start.sources, sources_of(*fields_named(s, "xml.fix_time")[1]));
  EXPECT_EQ(time_of(slot(a.run, "activity.end")), kMay1 + 9);
  // From 10:00:03 to 10:00:09, so 6 s and not the 12 s between the outer points.
  EXPECT_EQ(slot(a.run, "activity.duration_s").value, number_value(6, "s"));
  // Each fix's first range is its latitude's text, its second the longitude's.
  const SlotValue& first = slot(a.run, "activity.first_fix");
  ASSERT_EQ(first.sources.size(), 3u);
  // The range covers the four characters of 47.5 alone, without the tags around them.
  EXPECT_EQ(first.sources[0], Source(BytesSource{tcx.find("47.5"), tcx.find("47.5") + 4, std::nullopt}));
  // Channels count every point, with or without a position, hence four samples against two fixes.
  EXPECT_EQ(slot(a.run, "activity.channels").value, Value(ListValue{{"heart_rate: 4 samples"}}));
}

TEST(ActivityReader, OneFixAndTimesWrittenBackwards) {
  ScratchFolder ws("act_one");
  auto one = annotate_bytes(
      ws, "one.gpx",
      "<gpx><trk><trkseg><trkpt lat=\"47.1\" lon=\"8.5\"><time>2024-05-01T10:00:00Z</time></trkpt></trkseg></trk>"
      "</gpx>");
  // With a single fix, first and last are the same, the box shrinks to a point and the duration is
  // 0 s. All of these stay filled, since zero is a result and not a lack of one.
  EXPECT_EQ(slot(one.run, "activity.first_fix").value, slot(one.run, "activity.last_fix").value);
  EXPECT_EQ(slot(one.run, "activity.bbox").value, Value(BboxValue{47.1, 8.5, 47.1, 8.5}));
  EXPECT_EQ(slot(one.run, "activity.duration_s").value, number_value(0, "s"));
  expect_empty(one.run, "activity.vendor", "the file names no vendor");
  expect_empty(one.run, "activity.channels", "the recording holds no channel besides positions");

  auto backwards = annotate_bytes(
      ws, "back.gpx",
      "<gpx><trk><trkseg><trkpt lat=\"47.1\" lon=\"8.5\"><time>2024-05-01T10:01:00Z</time></trkpt>"
      "<trkpt lat=\"47.2\" lon=\"8.5\"><time>2024-05-01T10:00:00Z</time></trkpt></trkseg></trk></gpx>");
  // Start and end follow the order in the file, so times that run backwards give -60 s. They are
  // neither sorted nor swapped.
  EXPECT_EQ(slot(backwards.run, "activity.duration_s").value, number_value(-60, "s"));
}

TEST(ActivityReader, WithoutFieldsTheDecoderSpeaks) {
  ScratchFolder ws("act_nofields");
  // The entry is filled by hand because no file is written; read_activity_bytes takes the bytes
  // directly.
  FileEntry entry;
  entry.name = "run.gpx";
  entry.format = "gpx";
  entry.kind = FileKind::Activity;
  // An empty structure means no field can be found, so everything below has to come from the
  // decoder. run_reader is not involved, so its handling of missing slots plays no part here.
  ReaderOutput out = read_activity_bytes(entry, kGpx, Structure{});
  ASSERT_EQ(out.status, RunStatus::Done);
  // The values are put into a run only so that slot() can look them up.
  studio::Run run;
  run.values = out.values;
  const SlotValue& fixes = slot(run, "activity.fixes");
  EXPECT_EQ(fixes.value, number_value(3));
  // A count with no located fields has nothing to cite, and nothing written in the bytes for the
  // decoder to disagree with.
  EXPECT_TRUE(fixes.sources.empty());
  EXPECT_FALSE(fixes.detail);
  for (std::string_view id : {"activity.first_fix", "activity.last_fix", "activity.start", "activity.end"}) {
    const SlotValue& v = slot(run, id);
    EXPECT_EQ(v.state, SlotState::Filled) << id;
    EXPECT_EQ(v.detail, std::string(kNotLocated)) << id;
    EXPECT_TRUE(v.sources.empty()) << id;
  }
  // Decoded fixes are sorted by time: the first is the earliest.
  EXPECT_EQ(point_of(slot(run, "activity.first_fix")), (PointValue{47.1, 8.5}));
  EXPECT_EQ(slot(run, "activity.name").detail, std::string(kNotLocated));
  EXPECT_TRUE(slot(run, "activity.name").sources.empty());
}

// file_id (manufacturer, product), a heart-rate sensor, records and a session.
std::vector<uint8_t> fit_ride(uint16_t manufacturer, bool session, int records, int zero_fixes = 0) {
  FitWriter fw;
  // define takes a local number, the global message number and a list of field number, size and
  // base type. Each data call must name a local number defined before it and pass its values in
  // the same order. Message 0 is file_id, with manufacturer and product.
  fw.define(0, 0, {{1, 2, kUint16}, {2, 2, kUint16}});
  fw.data(0, {uint64_t{manufacturer}, uint64_t{3122}});
  // Message 23 is device_info. Device type 120 with source type 1 is what the devices slot shows
  // as "Hr (ant+)".
  fw.define(1, 23, {{1, 1, kUint8}, {25, 1, kUint8}});
  fw.data(1, {uint64_t{120}, uint64_t{1}});
  // Message 20 is a record: field 253 is the time, 0 and 1 the position, 3 the heart rate.
  // Positions are in units of 180/2^31 degrees, so 560000000 is about 46.94 degrees.
  fw.define(2, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}, {3, 1, kUint8}});
  for (int i = 0; i < records; ++i) {
    // The first zero_fixes records get the position 0, 0, which the decoder drops though it is
    // present in the bytes.
    bool zero = i < zero_fixes;
    fw.data(2, {uint64_t(1000000000 + i), s32(zero ? 0 : 560000000 + i * 100), s32(zero ? 0 : 100000000 + i * 50),
                uint64_t(100 + i % 50)});
  }
  if (session) {
    // Message 18 is the session. Field 7 is the elapsed time in thousandths of a second and field
    // 9 the distance in hundredths of a metre, so 1234567 reads as 12345.67 m, and 30 records give
    // 30 s.
    fw.define(3, 18, {{253, 4, kUint32}, {7, 4, kUint32}, {9, 4, kUint32}});
    fw.data(3, {uint64_t(1000000000 + records), uint64_t(records) * 1000, uint64_t{1234567}});
  }
  return fw.finish();
}

TEST(ActivityReader, FitRide) {
  ScratchFolder ws("act_fit");
  auto a = annotate_bytes(ws, "ride.fit", as_text(fit_ride(1, true, 30)));
  ASSERT_EQ(a.run.status, RunStatus::Done) << a.run.message.value_or("");
  const Structure& s = *a.structure;

  const SlotValue& vendor = slot(a.run, "activity.vendor");
  EXPECT_EQ(vendor.value, Value(TextValue{"garmin"}));
  // The file holds a number and not a name, so the detail says which number led to this vendor.
  EXPECT_EQ(vendor.detail, "manufacturer 1 in file_id");
  EXPECT_EQ(vendor.sources, sources_of(*field(s, "fit.file_id.manufacturer")));
  const SlotValue& product = slot(a.run, "activity.product");
  // The product number has no name here and is shown as its digits.
  EXPECT_EQ(product.value, Value(TextValue{"3122"}));
  EXPECT_EQ(product.sources, sources_of(*field(s, "fit.file_id.product")));
  expect_empty(a.run, "activity.name", kFoundNothing);

  EXPECT_EQ(slot(a.run, "activity.fixes").value, number_value(30));
  auto ts = fields_named(s, "fit.record.timestamp");
  // Every record has one time stamp, and front and back below need the list not to be empty.
  ASSERT_EQ(ts.size(), 30u);
  EXPECT_EQ(time_of(slot(a.run, "activity.start")), 1000000000 + kFitEpoch);
  EXPECT_EQ(slot(a.run, "activity.start").sources, sources_of(*ts.front()));
  EXPECT_EQ(slot(a.run, "activity.end").sources, sources_of(*ts.back()));
  // 30 records one second apart span 29 s, while the session states 30. The measured and the
  // stated duration are kept in separate slots.
  EXPECT_EQ(slot(a.run, "activity.duration_s").value, number_value(29, "s"));
  EXPECT_EQ(slot(a.run, "activity.first_fix").sources, sources_of(*field(s, "fit.record.position")));

  EXPECT_EQ(slot(a.run, "activity.channels").value, Value(ListValue{{"heart_rate: 30 samples"}}));
  EXPECT_EQ(slot(a.run, "activity.devices").value, Value(ListValue{{"Hr (ant+)"}}));

  const SlotValue& distance = slot(a.run, "activity.stated_distance_m");
  EXPECT_EQ(distance.value, number_value(12345.67, "m"));
  // The distance is the device's own claim and not computed from the fixes; the detail says so.
  EXPECT_EQ(distance.detail, "as the device states it in the session message");
  EXPECT_EQ(distance.sources, sources_of(*field(s, "fit.session.total_distance")));
  EXPECT_EQ(slot(a.run, "activity.stated_elapsed_s").value, number_value(30, "s"));
}

TEST(ActivityReader, FitWithoutSessionOrKnownMaker) {
  ScratchFolder ws("act_fit_bare");
  auto a = annotate_bytes(ws, "ride.fit", as_text(fit_ride(9999, false, 3)));
  // A number without a known maker leaves the slot empty instead of showing 9999.
  expect_empty(a.run, "activity.vendor", "the file names no vendor");
  // The reason differs from the GPX one: FIT can state these values, but this file has no session.
  expect_empty(a.run, "activity.stated_distance_m", "the file has no session message with this field");
  expect_empty(a.run, "activity.stated_elapsed_s", "the file has no session message with this field");
}

// The maker's field is cited only when it is where the vendor shown came from.
TEST(ActivityReader, VendorsFromElsewhereCiteNoField) {
  ScratchFolder ws("act_vendor");
  FitWriter fw;
  // file_id names the unknown maker 9999, so it cannot be the origin of the vendor.
  fw.define(0, 0, {{1, 2, kUint16}});
  fw.data(0, {uint64_t{9999}});
  // Field 2 adds a manufacturer to device_info. Its value 1 is the only trace of the vendor in
  // this file.
  fw.define(1, 23, {{1, 1, kUint8}, {25, 1, kUint8}, {2, 2, kUint16}});
  fw.data(1, {uint64_t{120}, uint64_t{1}, uint64_t{1}});
  fw.define(2, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}});
  fw.data(2, {uint64_t{1000}, s32(560000000), s32(100000000)});
  auto fit = annotate_bytes(ws, "ride.fit", as_text(fw.finish()));
  const SlotValue& fit_vendor = slot(fit.run, "activity.vendor");
  EXPECT_EQ(fit_vendor.value, Value(TextValue{"garmin"}));  // from device_info
  // The file_id field is present in the structure but says 9999. Citing it would point the reader
  // of the result at bytes that contradict the value.
  EXPECT_TRUE(fit_vendor.sources.empty());
  EXPECT_EQ(fit_vendor.detail, std::string(kNotLocated));

  // The creator "Edge Device" names no known vendor, so the author is used. The product still
  // comes from the creator, so the two slots have different origins.
  auto tcx = annotate_bytes(
      ws, "run.tcx",
      "<TrainingCenterDatabase><Activities><Activity><Id>x</Id><Lap><Track><Trackpoint>"
      "<Time>2024-05-01T10:00:00Z</Time><HeartRateBpm><Value>120</Value></HeartRateBpm></Trackpoint></Track></Lap>"
      "<Creator><Name>Edge Device</Name></Creator></Activity></Activities>"
      "<Author><Name>Polar Flow</Name></Author></TrainingCenterDatabase>");
  const SlotValue& tcx_vendor = slot(tcx.run, "activity.vendor");
  EXPECT_EQ(tcx_vendor.value, Value(TextValue{"polar"}));  // from the author
  EXPECT_TRUE(tcx_vendor.sources.empty());
  EXPECT_EQ(slot(tcx.run, "activity.product").value, Value(TextValue{"Edge Device"}));
  // The only trackpoint has a heart rate and no position, so the fixes slot is empty with its own
  // reason instead of holding 0.
  expect_empty(tcx.run, "activity.fixes", "the recording holds no position fix");
}

TEST(ActivityReader, FitPositionsTheDecoderDropped) {
  ScratchFolder ws("act_fit_zero");
  // Of the 1200 records the first 10 are at 0, 0. The decoder drops those and keeps 1190, while
  // the bytes hold all 1200. The slot takes the count in the bytes, and the detail gives both
  // numbers.
  auto a = annotate_bytes(ws, "ride.fit", as_text(fit_ride(1, true, 1200, 10)));
  const SlotValue& fixes = slot(a.run, "activity.fixes");
  EXPECT_EQ(fixes.value, number_value(1200));
  EXPECT_EQ(fixes.detail, "the decoder kept 1190 fixes; 1200 are written in the bytes");
  // The first fix follows the bytes too, so it is the 0, 0 position that the decoder left out, and
  // it can be cited.
  EXPECT_EQ(slot(a.run, "activity.first_fix").value, Value(PointValue{0, 0}));
  EXPECT_FALSE(slot(a.run, "activity.first_fix").sources.empty());
}

// Past the part limit no record message has a part; the last fix's time must
// still be that of the last record.
TEST(ActivityReader, FitEndPastThePartLimit) {
  ScratchFolder ws("act_fit_long");
  const int records = 25000;
  auto a = annotate_bytes(ws, "long.fit", as_text(fit_ride(1, true, records)));
  // Makes sure that the limit was really reached. If it were raised above this file's size, the
  // checks below would pass without testing the case.
  ASSERT_TRUE(a.structure->truncated);
  const SlotValue& end = slot(a.run, "activity.end");
  // Records start at 0, so the last one is at records - 1, 24999 s after the first.
  EXPECT_EQ(time_of(end), 1000000000 + records - 1 + kFitEpoch);
  auto ts = fields_named(*a.structure, "fit.record.timestamp");
  // Time stamps are still located past the limit, so the end cites its own bytes.
  EXPECT_EQ(end.sources, sources_of(*ts.back()));
  EXPECT_EQ(slot(a.run, "activity.duration_s").value, number_value(records - 1, "s"));
  EXPECT_EQ(slot(a.run, "activity.fixes").value, number_value(records));
}

TEST(ActivityReader, FitPositionsTakeTheTimeOfTheirOwnMessage) {
  ScratchFolder ws("act_fit_pair");
  FitWriter fw;
  // Three records follow: one with time and position, one with a time but no valid position, and
  // one with a position but no time.
  fw.define(0, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}});
  fw.data(0, {uint64_t{100}, s32(560000000), s32(100000000)});
  // 0x7FFFFFFF is FIT's mark for a missing 32-bit signed value, so time 101 belongs to no
  // position.
  fw.data(0, {uint64_t{101}, s32(0x7FFFFFFF), s32(0x7FFFFFFF)});
  // A second definition without field 253, so the record written with it has no time at all.
  fw.define(1, 20, {{0, 4, kSint32}, {1, 4, kSint32}});
  fw.data(1, {s32(560001000), s32(100001000)});
  auto a = annotate_bytes(ws, "pair.fit", as_text(fw.finish()));
  EXPECT_EQ(slot(a.run, "activity.fixes").value, number_value(2));
  // The bytes hold two positions. The decoder keeps only the one that has a time.
  EXPECT_EQ(slot(a.run, "activity.fixes").detail, "the decoder kept 1 fixes; 2 are written in the bytes");
  // The last position has no time stamp of its own; the one before it belongs
  // to another message.
  EXPECT_EQ(time_of(slot(a.run, "activity.end")), 100 + kFitEpoch);
  // Start and end are both 100, the only time stamp that shares a message with a position. Pairing
  // by order or by nearness would give 101 for the end.
  EXPECT_EQ(time_of(slot(a.run, "activity.start")), 100 + kFitEpoch);
}

TEST(ActivityReader, FilesThatDoNotReadAreUnavailable) {
  ScratchFolder ws("act_bad");
  // Filled by hand, since annotate needs an existing file to build the entry from.
  ReaderContext context;
  context.path = ws.file("gone.gpx");
  context.file.name = "gone.gpx";
  context.file.format = "gpx";
  context.file.kind = FileKind::Activity;
  studio::Run gone = run_reader(ActivityReader{}, context);
  EXPECT_EQ(gone.status, RunStatus::Unavailable);
  ASSERT_TRUE(gone.message);
  EXPECT_NE(gone.message->find("gone.gpx"), std::string::npos);
  // A failed run still lists all 14 declared slots, each empty and with the run's message as its
  // reason, so none is missing without an explanation.
  ASSERT_EQ(gone.values.size(), 14u);
  for (const auto& v : gone.values) {
    EXPECT_EQ(v.state, SlotState::Empty);
    EXPECT_EQ(v.reason, gone.message);
  }

  // Well-formed XML, but not GPX: the extension has picked the decoder, and the decoder refuses
  // the content.
  auto not_gpx = annotate_bytes(ws, "track.gpx", "<?xml version=\"1.0\"?><kml></kml>");
  EXPECT_EQ(not_gpx.run.status, RunStatus::Unavailable);
  EXPECT_EQ(not_gpx.run.message, "orv-ingest: track.gpx: XML: no <gpx> element");
  EXPECT_EQ(not_gpx.run.values.size(), 14u);

  auto cut = fit_ride(1, false, 5);
  // A FIT file closes with a two-byte checksum, so cutting six bytes also cuts into the last
  // record.
  cut.resize(cut.size() - 6);
  auto cut_run = annotate_bytes(ws, "cut.fit", as_text(cut));
  EXPECT_EQ(cut_run.run.status, RunStatus::Unavailable);
  // Only the beginning is compared, because the byte position comes after it.
  EXPECT_TRUE(cut_run.run.message->starts_with("orv-ingest: cut.fit: FIT: truncated at byte"))
      << *cut_run.run.message;
}

// The name chooses the format, so equal bytes under .fit and .gpx are two
// runs, whichever is read first in the process.
TEST(ActivityReader, EqualBytesUnderAnotherExtensionDoNotShareARun) {
  ScratchFolder ws("act_same_bytes");
  // Both files get these same bytes. As .gpx they are no XML, so one run must succeed and the
  // other fail.
  const std::string fit = as_text(fit_ride(1, false, 3));
  ws.write("ride.fit", fit);
  ws.write("ride.gpx", fit);
  // Returns a reference into the record, so the record must outlive its use. If there is no such
  // run, it marks the failure and returns a static empty one.
  auto activity_run = [](const Record& record) -> const studio::Run& {
    for (const auto& run : record.runs)
      if (run.reader == "activity") return run;
    static const studio::Run none;
    ADD_FAILURE() << "no activity run for " << record.file.path;
    return none;
  };
  // Both orders are tried because a result reused by content alone would be wrong only for the
  // file read second.
  for (bool fit_first : {true, false}) {
    SCOPED_TRACE(fit_first ? "ride.fit first" : "ride.gpx first");
    // Each pass starts with a registry of its own.
    auto registry = build_reader_registry(Tools{}, builtin_readers(), {});
    std::vector<std::string> order = {"ride.fit", "ride.gpx"};
    if (!fit_first) std::swap(order[0], order[1]);
    std::map<std::string, studio::Run> runs;
    for (const auto& path : order) {
      auto record = assemble_record(registry, ws.path(), path, true);
      ASSERT_TRUE(record) << record.error();
      // The record ends with this pass of the loop, so the run is copied out of it.
      runs[path] = clone_run(activity_run(*record));
    }
    EXPECT_EQ(runs["ride.fit"].status, RunStatus::Done) << runs["ride.fit"].message.value_or("");
    EXPECT_EQ(runs["ride.gpx"].status, RunStatus::Unavailable);
    EXPECT_EQ(runs["ride.gpx"].message, "orv-ingest: ride.gpx: XML: no <gpx> element");
    // inputs must differ although the bytes are equal; otherwise the two runs could not be told
    // apart by it.
    EXPECT_NE(runs["ride.fit"].inputs, runs["ride.gpx"].inputs);
  }
}

TEST(ActivityReader, FilesAbove512MiBAreNotRead) {
  ScratchFolder ws("act_big");
  // One byte above 512 MiB, or 536870913 bytes, the smallest size to be refused. The file is
  // sparse, so it does not fill the disk.
  std::string path = ws.sparse("huge.fit", (uint64_t{512} << 20) + 1);
  ReaderContext context;
  context.path = path;
  context.file.name = "huge.fit";
  context.file.format = "fit";
  context.file.kind = FileKind::Activity;
  studio::Run run = run_reader(ActivityReader{}, context);
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  // The content is no FIT file, so a reader that opened it would give a decoder message. This
  // message shows that the size was checked first.
  EXPECT_EQ(run.message, "larger than 512 MiB; the file is not read");
  for (const auto& v : run.values) EXPECT_EQ(v.reason, "larger than 512 MiB; the file is not read");
}

// ---- Agreement with gpsbabel on files it wrote itself ----

constexpr const char* kGpsbabel = "/usr/bin/gpsbabel";

// Runs a shell command and returns all it writes to standard output. It returns an empty text if
// the pipe cannot be opened and does not pass on the exit status, so callers check the file or the
// points they expect.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// Altitude and time stay empty when the column is absent or its cell is blank, so a missing value
// is not mistaken for 0.
struct PeerPoint {
  double lat = 0, lon = 0;
  std::optional<double> altitude;
  std::optional<double> time;
};

// gpsbabel's unicsv: a header line naming the columns, then one point a line.
std::vector<PeerPoint> read_unicsv(const std::string& csv) {
  std::vector<PeerPoint> points;
  std::istringstream in(csv);
  std::string line;
  std::vector<std::string> header;
  // Splits one line into cells. Quote marks are dropped and switch comma splitting off and on, so
  // 1,"a,b" gives the cells 1 and a,b. Carriage returns are dropped as well.
  auto split = [](const std::string& l) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : l) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) cells.push_back(std::exchange(cell, {}));
      else if (c != '\r') cell += c;
    }
    // The last cell has no comma after it and must be added here.
    cells.push_back(cell);
    return cells;
  };
  while (std::getline(in, line)) {
    auto cells = split(line);
    // The first line gives the column names; columns are then found by name, so their order does
    // not matter.
    if (header.empty()) {
      header = cells;
      continue;
    }
    PeerPoint p;
    std::string date, time;
    // Stops at the shorter of the two, so a line with fewer cells than the header leaves the
    // remaining members unset.
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) {
      if (header[i] == "Latitude") p.lat = std::stod(cells[i]);
      if (header[i] == "Longitude") p.lon = std::stod(cells[i]);
      if (header[i] == "Altitude" && !cells[i].empty()) p.altitude = std::stod(cells[i]);
      if (header[i] == "Date") date = cells[i];
      if (header[i] == "Time") time = cells[i];
    }
    if (!date.empty() && !time.empty()) {
      // The slashes become dashes because parse_iso_datetime refuses 2024/05/01.
      for (char& c : date)
        if (c == '/') c = '-';
      // Z is right because gpsbabel is asked for the times at offset 0 from UTC.
      p.time = parse_iso_datetime(date + "T" + time + "Z");
    }
    points.push_back(p);
  }
  return points;
}

// Writes a track with one point a second. Latitude and longitude grow at every step despite the
// small ripple, so no two points coincide and a lost, repeated or swapped point shows up as a
// difference.
std::string peer_track(double lat0, double lon0, int points) {
  std::string gpx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"orv test\" "
      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Peer loop</name><trkseg>\n";
  for (int i = 0; i < points; ++i) {
    double lat = lat0 + 0.0001 * i + 0.00003 * std::sin(i / 7.0);
    double lon = lon0 + 0.00015 * i;
    // Moves between 390 and 410 m, so altitudes attached to the wrong points can be noticed.
    double ele = 400 + 10 * std::sin(i / 25.0);
    gpx += fmt::format("<trkpt lat=\"{:.7f}\" lon=\"{:.7f}\"><ele>{:.1f}</ele><time>{}</time></trkpt>\n", lat, lon,
                       ele, format_iso_utc(kMay1 + i));
  }
  return gpx + "</trkseg></trk></gpx>\n";
}

TEST(ActivityReader, AgreesWithGpsbabel) {
  // gpsbabel is optional on the machine; without it the test is skipped and not failed.
  if (::access(kGpsbabel, X_OK) != 0) GTEST_SKIP() << "gpsbabel is not installed";
  ScratchFolder ws("act_peer");
  const int points = 300;
  std::string source = ws.write("source.gpx", peer_track(47.1, 8.5, points));

  struct Peer {
    const char* format;  // gpsbabel's name
    const char* file;
    const char* read_mode;  // how gpsbabel reads it back: tracks, or placemarks as waypoints
    double altitude_tolerance;
  };
  // Every format is written from the same source track, so the expected points are the same
  // throughout. Only KML is read back as waypoints.
  const Peer peers[] = {
      {"gpx,gpxver=1.1", "peer.gpx", "-t", 0.051},
      {"gtrnctr", "peer.tcx", "-t", 0.051},
      {"kml", "peer.kml", "-w", 0.051},
      {"garmin_fit", "peer.fit", "-t", 0.051},
  };
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.file);
    std::string out = ws.file(peer.file);
    std::string write = fmt::format("{} -i gpx -f '{}' -o {} -F '{}' 2>&1", kGpsbabel, source, peer.format, out);
    run_command(write);
    // Looks for the file itself, since run_command gives no exit status; on failure the command is
    // shown.
    ASSERT_EQ(::access(out.c_str(), R_OK), 0) << write;
    // Options after the comma apply to writing only, so "gpx,gpxver=1.1" is read back as "gpx". A
    // name without a comma stays whole.
    std::string in_format = std::string(peer.format).substr(0, std::string(peer.format).find(','));
    // Error output is discarded here so that it cannot mix with the CSV lines.
    auto theirs = read_unicsv(run_command(
        fmt::format("{} {} -i {} -f '{}' -o unicsv,utc=0 -F - 2>/dev/null", kGpsbabel, peer.read_mode, in_format, out)));
    // Must stop on a mismatch, because front, back and fixed indexes are used below.
    ASSERT_EQ(theirs.size(), size_t(points));

    auto a = annotate(ws, out);
    ASSERT_EQ(a.run.status, RunStatus::Done) << a.run.message.value_or("");
    EXPECT_EQ(slot(a.run, "activity.fixes").value, number_value(points));
    PointValue first = point_of(slot(a.run, "activity.first_fix"));
    PointValue last = point_of(slot(a.run, "activity.last_fix"));
    // 1.1e-6 degrees leaves room for one unit in the sixth decimal.
    EXPECT_NEAR(first.lat, theirs.front().lat, 1.1e-6);
    EXPECT_NEAR(first.lon, theirs.front().lon, 1.1e-6);
    EXPECT_NEAR(last.lat, theirs.back().lat, 1.1e-6);
    EXPECT_NEAR(last.lon, theirs.back().lon, 1.1e-6);
    ASSERT_TRUE(theirs.front().time && theirs.back().time);
    // The points are on whole seconds, so times are compared exactly.
    EXPECT_EQ(time_of(slot(a.run, "activity.start")), *theirs.front().time);
    EXPECT_EQ(time_of(slot(a.run, "activity.end")), *theirs.back().time);

    // Altitude lives in the decoded fixes and the altitude series.
    auto decoded = ingest::read_activity(a.entry.name, a.bytes);
    ASSERT_TRUE(decoded.ok());
    // Both lists must have the same length before index i can mean the same point in each.
    ASSERT_EQ(decoded->fixes.size(), size_t(points));
    // Samples the first, middle and last point: 0, 150 and 299.
    for (size_t i : {size_t{0}, size_t{points / 2}, size_t{points - 1}}) {
      ASSERT_TRUE(decoded->fixes[i].altitude && theirs[i].altitude) << i;
      EXPECT_NEAR(*decoded->fixes[i].altitude, *theirs[i].altitude, peer.altitude_tolerance) << i;
      EXPECT_NEAR(decoded->fixes[i].lat, theirs[i].lat, 1.1e-6) << i;
      EXPECT_EQ(decoded->fixes[i].time, *theirs[i].time) << i;
    }
  }
}

}  // namespace
}  // namespace orv::studio
