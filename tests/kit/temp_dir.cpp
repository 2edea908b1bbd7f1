/*
 * Creates a unique folder with mkdtemp when constructed, and removes it with everything in it when
 * destroyed, ignoring any error.
 */
#include "tests/kit/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testkit {

TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern then holds the path.
  std::string pattern = (std::filesystem::temp_directory_path() / "civset-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testkit
