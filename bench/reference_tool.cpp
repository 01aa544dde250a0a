// Generates reference data and times its readers, for bench/reference.
//   orv_reference_tool gen-grid FILE SECONDS START   a 1 s grid-frequency record
//   orv_reference_tool grid FILE FROM TO             one read_grid_frequency_csv: seconds, samples, peak RSS
//   orv_reference_tool gen-catalogue FILE BYTES      a Turtle catalogue of about BYTES
//   orv_reference_tool catalogue FILE [RUNS]         best ms of load_catalogue_turtle, datasets, bytes,
//                                                    best ms of the graph alone
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "geocode/datasets.hpp"
#include "geocode/grid_table.hpp"
#include "platform/files.hpp"

namespace {

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long peak_rss_kib() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int gen_grid(const char* path, long seconds, long start) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  std::string buffer = "time,frequency_hz\n";
  for (long i = 0; i < seconds; ++i) {
    // A slow wander of a few tens of millihertz, as a real grid shows.
    double hz = 50.0 + 0.04 * std::sin(i / 900.0) + 0.01 * std::sin(i / 37.0);
    fmt::format_to(std::back_inserter(buffer), "{},{:.4f}\n", start + i, hz);
    if (buffer.size() > (1 << 20)) {
      std::fwrite(buffer.data(), 1, buffer.size(), f);
      buffer.clear();
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

int grid(const char* path, double from, double to) {
  double t0 = now_s();
  // The file as its own root: the reader opens only what lies inside one.
  auto canonical = orv::platform::canonical_path(path);
  if (!canonical) {
    fmt::print(stderr, "{}\n", canonical.error());
    return 1;
  }
  auto series = orv::geocode::read_grid_frequency_csv(*canonical, *canonical, from, to, 2);
  double t1 = now_s();
  if (!series) {
    fmt::print(stderr, "{}\n", series.error());
    return 1;
  }
  fmt::print("{:.3f} {} {}\n", t1 - t0, series->times.size(), peak_rss_kib());
  return 0;
}

int gen_catalogue(const char* path, long bytes) {
  std::string out =
      "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n@prefix dct: <http://purl.org/dc/terms/> .\n"
      "@prefix locn: <http://www.w3.org/ns/locn#> .\n@prefix orv: <urn:x-orv:vocab#> .\n";
  for (long i = 0; static_cast<long>(out.size()) < bytes; ++i) {
    out += fmt::format(
        "<#grid-{0}> a dcat:Dataset ; dct:title \"Grid record {0}\"@en ;\n"
        "  dct:spatial [ locn:geometry \"POLYGON(({1} 35, {2} 35, {2} 60, {1} 60))\" ] ;\n"
        "  dct:temporal [ dcat:startDate \"2024-01-01\" ; dcat:endDate \"2024-12-31\" ] ;\n"
        "  orv:records [ a orv:SynchronousGrid ; orv:nominal_hz 50 ] ;\n"
        "  dcat:distribution [ dcat:downloadURL <data/grid-{0}.csv> ; dcat:mediaType \"text/csv\" ] .\n",
        i, -10 + i % 20, 10 + i % 20);
  }
  std::ofstream(path, std::ios::binary) << out;
  return 0;
}

int catalogue(const char* path, int runs) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  double best = 1e9, best_graph = 1e9;
  size_t count = 0;
  for (int r = 0; r < runs; ++r) {
    double g0 = now_s();
    auto graph = orv::geocode::build_catalogue_graph(text, "file:///ws/");
    best_graph = std::min(best_graph, now_s() - g0);
    double t0 = now_s();
    auto load = orv::geocode::load_catalogue_turtle(text, "file:///ws/");
    double t1 = now_s();
    if (!load) {
      fmt::print(stderr, "{}\n", load.error());
      return 1;
    }
    count = load->datasets.size();
    best = std::min(best, t1 - t0);
  }
  fmt::print("{:.1f} {} {} {:.1f}\n", best * 1000, count, text.size(), best_graph * 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "gen-grid" && argc == 5) return gen_grid(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (cmd == "grid" && argc == 5) return grid(argv[2], std::atof(argv[3]), std::atof(argv[4]));
  if (cmd == "gen-catalogue" && argc == 4) return gen_catalogue(argv[2], std::atol(argv[3]));
  if (cmd == "catalogue" && argc >= 3) return catalogue(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
  std::fprintf(stderr, "usage: see the head of reference_tool.cpp\n");
  return 2;
}
