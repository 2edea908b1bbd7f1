// Natively: the plug runs as a child process for the whole test program, linked into a
// folder of its own, with COM2 pointing at the link and COM9 at a path that is not there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/civsim/LiveProcess.h"
#include "tests/seam/seam_line.h"

namespace seam {
namespace {

using civsim::testkit::LiveProcess;
using civsim::testkit::Within;

class LoopbackPlug : public testing::Environment {
 public:
  void SetUp() override {
    std::string folder_template =
        (std::filesystem::temp_directory_path() / "seam-line-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder_template.data()), nullptr);
    folder_ = folder_template;
    const std::string link = folder_ + "/loopback";
    std::string error;
    plug_ = LiveProcess::Start({LOOPBACK_PEER, link}, error);
    ASSERT_NE(plug_, nullptr) << error;
    ASSERT_TRUE(plug_->WaitForLine("loopback on ", Within(std::chrono::seconds(5))));
    ::setenv(kLoopbackPort, link.c_str(), 1);
    ::setenv(kMissingPort, (folder_ + "/no-such-port").c_str(), 1);
  }

  void TearDown() override {
    if (plug_) {
      EXPECT_EQ(plug_->Stop(), 0);
    }
    ::unsetenv(kLoopbackPort);
    ::unsetenv(kMissingPort);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

 private:
  std::string folder_;
  std::unique_ptr<LiveProcess> plug_;
};

// Registered before main() runs; gtest owns it.
[[maybe_unused]] testing::Environment* const plug =
    testing::AddGlobalTestEnvironment(new LoopbackPlug);

}  // namespace

System ThisSystem() {
  return System::kPosixLayer;
}

}  // namespace seam
