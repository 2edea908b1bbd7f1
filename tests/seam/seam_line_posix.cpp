// Natively: the plug runs as a child process for the whole test program, linked into a
// folder of its own, with COM2 pointing at the link and COM9 at a path that is not there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "tests/kit/process.h"
#include "tests/kit/temp_dir.h"
#include "tests/seam/seam_line.h"

namespace seam {
namespace {

class LoopbackPlug : public testing::Environment {
 public:
  void SetUp() override {
    try {
      folder_.emplace();
      const std::string link = folder_->Path() + "/loopback";
      plug_ = std::make_unique<testkit::Process>(
          LOOPBACK_PEER,
          testkit::ProcessOptions{.Args = {link}, .Stderr = testkit::ErrorOutput::kShared});
      ASSERT_TRUE(plug_->WaitForLine("loopback on ", testkit::Within(std::chrono::seconds(5))));
      ::setenv(kLoopbackPort, link.c_str(), 1);
      ::setenv(kMissingPort, (folder_->Path() + "/no-such-port").c_str(), 1);
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }

  void TearDown() override {
    if (plug_) {
      EXPECT_EQ(plug_->Stop().Status(), 0);
    }
    ::unsetenv(kLoopbackPort);
    ::unsetenv(kMissingPort);
    folder_.reset();
  }

 private:
  std::optional<testkit::TempDir> folder_;
  std::unique_ptr<testkit::Process> plug_;
};

// Registered before main() runs; gtest owns it.
[[maybe_unused]] testing::Environment* const plug =
    testing::AddGlobalTestEnvironment(new LoopbackPlug);

}  // namespace

System ThisSystem() {
  return System::kPosixLayer;
}

}  // namespace seam
