// Memory of many tiny catalogues: 10 000 one-dataset Turtle files read whole and
// kept, as the geocode reader keeps its catalogue texts, beside the same files
// read with std::ifstream; then each file loaded alone and all of them merged.
// Each stage runs in a child of its own, so no stage reuses another's freed
// memory. Goals: the kept texts hold at most twice their bytes (no more than the
// std::ifstream peer), and the whole load at most 10 times the bytes (the texts,
// the graph and the datasets it holds).
//   orv_catalogue_memory_bench [files]   (10 000 unless given)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "geocode/datasets.hpp"
#include "platform/files.hpp"

using namespace orv;

namespace {

// The resident size now, in bytes.
double resident_bytes() {
  auto status = platform::read_text_file("/proc/self/status", 1 << 20);
  const size_t at = status ? status->find("VmRSS:") : std::string::npos;
  return at == std::string::npos ? 0 : std::atof(status->c_str() + at + 6) * 1024;
}

std::string catalogue_text(int i) {
  return "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n@prefix dct: <http://purl.org/dc/terms/> .\n<urn:x-bench:d" +
         std::to_string(i) + "> a dcat:Dataset ;\n  dct:title \"tiny catalogue " + std::to_string(i) + "\" .\n";
}

// The bytes the allocator has handed out and not had back.
double heap_bytes() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// What a stage keeps, alive until its child ends.
std::vector<std::string>* kept_texts = nullptr;
geocode::CatalogueLoad* kept_load = nullptr;

// Runs `stage` in a child and prints what it holds at its end (the allocator's count)
// against `bytes`, and how much the resident size grew.
void measure(const char* name, double bytes, const std::function<size_t()>& stage) {
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    const double before = resident_bytes(), heap_before = heap_bytes();
    const auto start = std::chrono::steady_clock::now();
    const size_t kept = stage();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double grown = resident_bytes() - before, held = heap_bytes() - heap_before;
    std::printf("%-30s %8.1f MiB held (%5.1f x the bytes) %8.1f MiB more resident  %6.3f s  (%zu)\n", name,
                held / (1 << 20), held / bytes, grown / (1 << 20), seconds, kept);
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%-34s failed\n", name);
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orv-catalogue-memory-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  double bytes = 0;
  for (int i = 0; i < files; ++i) {
    paths.push_back((dir / ("c" + std::to_string(i) + ".ttl")).string());
    const std::string text = catalogue_text(i);
    std::ofstream(paths.back(), std::ios::binary) << text;
    bytes += static_cast<double>(text.size());
  }
  std::printf("%d catalogue files, %.2f MiB in all\n", files, bytes / (1 << 20));

  measure("std::ifstream, texts kept", bytes, [&] {
    kept_texts = new std::vector<std::string>;
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      kept_texts->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return kept_texts->size();
  });
  measure("read_file_capped, texts kept", bytes, [&] {
    kept_texts = new std::vector<std::string>;
    for (const auto& p : paths) kept_texts->push_back(*platform::read_file_capped(p, 64ull << 20));
    return kept_texts->size();
  });
  measure("each loaded, then all merged", bytes, [&] {
    kept_texts = new std::vector<std::string>;
    for (const auto& p : paths) {
      auto text = platform::read_file_capped(p, 64ull << 20);
      if (!geocode::load_catalogue_turtle(*text, "file:///ws/catalogues/")) std::abort();
      kept_texts->push_back(std::move(*text));
    }
    const std::vector<std::string_view> views(kept_texts->begin(), kept_texts->end());
    auto merged = geocode::load_merged_catalogue_turtle(views, "file:///ws/");
    if (!merged) std::abort();
    kept_load = new geocode::CatalogueLoad(std::move(*merged));
    return kept_load->datasets.size();
  });
  std::filesystem::remove_all(dir);
  return 0;
}
