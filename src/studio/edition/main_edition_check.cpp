// Build step: refuses an edition file that would stop every program at its first
// use, so that such a build cannot be made.
#include <fstream>
#include <iostream>
#include <sstream>

#include "studio/edition/edition.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orv_edition_check EDITION_FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": the edition file cannot be read\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto edition = orv::studio::load_edition(text.str());
  if (!edition) {
    std::cerr << argv[1] << ": the edition is not valid: " << edition.error() << "\n";
    return 1;
  }
  return 0;
}
