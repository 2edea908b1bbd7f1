// A fresh folder of a test's own under the system's temporary folder ($TMPDIR or /tmp),
// removed with all it holds. Throws std::runtime_error when it cannot be made.
#pragma once

#include <string>

namespace testkit {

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

}  // namespace testkit
