#pragma once
// A fresh folder per test under the test temp folder, removed afterwards. Its
// path is canonical, so tests can compare it with what the system resolves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orv::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view name) {
    // One folder per object, even for two of the same name in one test.
    static std::atomic<unsigned> made{0};
    path_ = ::testing::TempDir() + "/orv_" + std::string(name) + "_" + std::to_string(::getpid()) + "_" +
            std::to_string(made++);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    path_ = std::filesystem::canonical(path_).string();
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes the bytes to name and gives the full path.
  std::string write(std::string_view name, std::string_view bytes) const {
    std::string full = file(name);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
  }
  // A sparse file of the given size: holes read as zeros and take no room.
  std::string sparse(std::string_view name, uint64_t size) const {
    std::string full = write(name, "");
    std::filesystem::resize_file(full, size);
    return full;
  }

 private:
  std::string path_;
};

// Text from bytes written as a list of numbers.
inline std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace orv::testing
