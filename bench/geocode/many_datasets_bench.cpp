// The geocode reader on the sample workspace's claimed recording with a
// catalogue of 50 000 datasets, against the same run with the sample's one
// dataset. Datasets naming one record share its reading and its grid match;
// those past the bound are not tested. Goal: the 50 000-dataset run finishes
// in seconds. The last case gives every dataset its own accuracy, so no two
// share a grid match: the cost of the datasets the bound lets through.
//   orv_many_datasets_bench [datasets]   (50000 unless given)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "studio/readers/geocode_reader.hpp"

using namespace orv;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double peak_mib() { return bench::peak_bytes() / 1048576; }

constexpr const char* kPrefixes = R"ttl(@prefix dcat: <http://www.w3.org/ns/dcat#> .
@prefix dct:  <http://purl.org/dc/terms/> .
@prefix locn: <http://www.w3.org/ns/locn#> .
@prefix geo:  <http://www.opengis.net/ont/geosparql#> .
@prefix xsd:  <http://www.w3.org/2001/XMLSchema#> .
@prefix orv:  <urn:x-orv:vocab#> .
<urn:x-orv:example/grid-ce> a orv:SynchronousGrid ; orv:area "Continental Europe" ; orv:nominal_hz 50 .
)ttl";

// One dataset like the sample's, naming the sample record.
std::string dataset(size_t i, const std::string& accuracy) {
  return fmt::format(R"ttl(<urn:x-orv:bench/grid-{}> a dcat:Dataset ;
    dct:title "Grid copy {}" ;
    dct:spatial [ locn:geometry "POLYGON((-10 35, 30 35, 30 60, -10 60))"^^geo:wktLiteral ] ;
    dct:temporal [ dcat:startDate "2026-11-15T06:00:00Z"^^xsd:dateTime ; dcat:endDate "2026-11-15T10:00:00Z"^^xsd:dateTime ] ;
    orv:records <urn:x-orv:example/grid-ce> ;
    orv:accuracy_hz "{}"^^xsd:decimal ;
    dcat:distribution [ dcat:downloadURL <grid/ce-2026-11-15.csv> ; dct:conformsTo orv:GridFrequencyCsv ] .
)ttl",
                     i, i, accuracy);
}

struct Timed {
  double seconds = 0;
  studio::Run run;
};

// The sample workspace's claim, against whatever catalogues `ws` holds.
Timed run_geocode_reader(const std::string& ws) {
  const studio::ReaderContext context = bench::claim_context(ws, ws + "/recordings/grid-hum.wav",
                                                             "2026-11-15T07:30:00Z", "2026-11-15T08:30:00Z");
  const auto t = Clock::now();
  Timed out;
  out.run = studio::run_reader(studio::GeocodeReader{}, context);
  out.seconds = seconds_since(t);
  return out;
}

size_t grid_bands(const studio::Run& run) {
  size_t n = 0;
  if (!run.report) return 0;
  for (const auto& s : (*run.report)["solutions"])
    if (s["outcome"] == "band") ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50'000;
  char pattern[] = "/tmp/orv-many-datasets-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  const std::string examples = ORV_SOURCE_DIR "/examples";
  auto workspace = [&](const std::string& name) {
    const std::string ws = root + "/" + name;
    for (const char* f : {"recordings/grid-hum.wav", "grid/ce-2026-11-15.csv"}) {
      fs::create_directories(fs::path(ws + "/" + f).parent_path());
      fs::copy_file(examples + "/" + f, ws + "/" + f);
    }
    fs::create_directories(ws + "/catalogues");
    return ws;
  };

  const std::string one = workspace("one");
  fs::copy_file(examples + "/catalogues/grid.ttl", one + "/catalogues/grid.ttl");
  (void)run_geocode_reader(one);  // warm caches
  const Timed peer = run_geocode_reader(one);
  std::printf("peer: the sample's 1 dataset             %7.2f s  %zu grid band(s), peak %.0f MiB\n", peer.seconds,
              grid_bands(peer.run), peak_mib());

  struct Case {
    const char* name;
    bool own_accuracy;
  } cases[] = {{"naming one record", false}, {"each its own accuracy", true}};
  for (const Case& c : cases) {
    const std::string ws = workspace(c.own_accuracy ? "own" : "shared");
    std::string ttl = kPrefixes;
    for (size_t i = 0; i < count; ++i)
      ttl += dataset(i, c.own_accuracy ? fmt::format("0.001{:06}", i) : std::string("0.001"));
    std::ofstream(ws + "/catalogues/many.ttl", std::ios::binary) << ttl;
    const Timed t = run_geocode_reader(ws);
    std::printf("%zu datasets, %-22s %7.2f s  (%.1f MB catalogue, %s, %zu grid band(s), peak %.0f MiB) ratio %.1f\n",
                count, c.name, t.seconds, static_cast<double>(ttl.size()) / 1e6,
                std::string(studio::run_status_name(t.run.status)).c_str(), grid_bands(t.run), peak_mib(),
                t.seconds / peer.seconds);
    if (t.run.message) std::printf("  message: %s\n", t.run.message->c_str());
  }
  std::printf("goal: the run naming one record finishes in seconds\n");
  fs::remove_all(root);
  return 0;
}
