// Starting the built civsim from a test.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/civsim/LiveProcess.h"

namespace civsim::testkit {

// The civsim program of this build.
std::string CivsimPath();

struct RunningCivsim {
  std::unique_ptr<LiveProcess> process;
  std::string line_path;  // from its first line, "civsim: listening on PATH"
};

// Starts civsim with `args` and waits up to five seconds for its first line.
std::optional<RunningCivsim> StartCivsim(const std::vector<std::string>& args, std::string& error);

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace civsim::testkit
