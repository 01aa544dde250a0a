/*
 * Gives a test its own folder: the constructor empties and creates it, write puts files in it, and
 * the destructor deletes it with its contents.
 */
#pragma once
// A fresh folder per test under the test temp folder, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orv::geocode::testing {

class Scratch {
 public:
  explicit Scratch(std::string_view name) {
    // The process id keeps parallel processes apart; within one process, equal names share a
    // folder.
    path_ = std::filesystem::weakly_canonical(::testing::TempDir()).string() + "/orv_geocode_" + std::string(name) +
            "_" + std::to_string(::getpid());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports failure without throwing from the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy's destructor would delete the folder still in use.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::string write(std::string_view name, std::string_view bytes) const {
    std::string full = file(name);
    // Lets a name contain subfolders, which ofstream does not create.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
  }

 private:
  std::string path_;
};

}  // namespace orv::geocode::testing
