// civset across the network (-c:icom://) against the real server: wfserver (Debian's
// package wfview) in front of civsim as an IC-7300 on a pseudo-terminal. wfserver judges
// the protocol; civsim shows what reached the radio.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/icomlan/udp_session.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/process.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/wfserver.h"

namespace {

using namespace std::chrono_literals;
using testkit::ProcessOptions;
using testkit::ProcessResult;

constexpr const char* kRefused = "Error: The radio refused the user name or password.\n";
constexpr int kLoginRefusedStatus = 8;

class CivsetWfserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::HaveWfserver()) {
      GTEST_SKIP() << "wfserver is not installed (Debian 12: apt-get install wfview)";
    }
  }

  void StartServer(std::uint16_t control_port = 0) {
    civsim_ = testkit::StartCivsim({"--model", "IC-7300", "--baud", "19200"});
    server_ = std::make_unique<testkit::RunningWfserver>(
        testkit::WfserverSettings{.RadioLine = civsim_.line_path, .ControlPort = control_port});
  }

  std::string Address() const {
    return "-c:icom://user@127.0.0.1:" + std::to_string(server_->ControlPort());
  }

  ProcessOptions Options(std::vector<std::string> args, const std::string& password = "secret") {
    ProcessOptions options;
    options.Args = std::move(args);
    options.Env = {{"CIVSET_PASSWORD", password}};
    options.Timeout = 20s;
    return options;
  }

  ProcessResult Run(std::vector<std::string> args, const std::string& password = "secret") {
    return testkit::RunProcess(testkit::CivsetPath(), Options(std::move(args), password));
  }

  std::string Explain(const ProcessResult& result) const {
    return "civset:\n" + result.Stdout + result.Stderr + "wfserver:\n" + server_->Log();
  }

  testkit::RunningCivsim civsim_;
  std::unique_ptr<testkit::RunningWfserver> server_;
};

// The run of the issue, word for word: the default port, a name. The kit checks first that
// nothing else holds the port (a wfserver of someone else's would answer in its stead):
// then this test fails and says so.
TEST_F(CivsetWfserverTest, SetsADataModeAndVerifiesItAtTheDefaultPort) {
  try {
    StartServer(50001);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  const ProcessResult result = Run({"-c:icom://user@localhost", "-f:14074", "-m:USB-D", "-i:1",
                                    "-r:IC-7300", "--verify", "--batch"});
  EXPECT_EQ(result.Status(), 0) << Explain(result);
  EXPECT_NE(result.Stdout.find("Opening icom://user@localhost:50001... Ok\n"), std::string::npos)
      << Explain(result);
  EXPECT_NE(result.Stdout.find("Radio reports: 14074.000 kHz USB-D filter 1\n"), std::string::npos)
      << Explain(result);
}

// Set, query, the user from --user and the password from a file the owner alone may read;
// a wrong password, refused in bounded time with its own status; every run gets in after
// the one before.
TEST_F(CivsetWfserverTest, RunsOneAfterAnotherEachGetsIn) {
  StartServer();
  const ProcessResult set = Run({Address(), "-f:7074", "-m:LSB", "-i:2", "-r:IC-7300", "--batch"});
  EXPECT_EQ(set.Status(), 0) << Explain(set);

  const ProcessResult query = Run({Address(), "-r:$94", "--query", "--batch"});
  EXPECT_EQ(query.Status(), 0) << Explain(query);
  EXPECT_NE(query.Stdout.find("Radio reports: 7074.000 kHz LSB filter 2\n"), std::string::npos)
      << Explain(query);

  const ProcessResult wrong = Run({Address(), "-f:7074", "-r:IC-7300", "--batch"}, "wrong");
  EXPECT_EQ(wrong.Status(), kLoginRefusedStatus) << Explain(wrong);
  EXPECT_NE(wrong.Stdout.find(kRefused), std::string::npos) << Explain(wrong);
  EXPECT_LT(wrong.WallMs, 8000) << Explain(wrong);

  testkit::TempDir dir;
  const std::string file = dir.Path() + "/password";
  std::ofstream(file) << "secret\nnot this line\n";
  ::chmod(file.c_str(), 0600);
  const std::string host_only = "-c:icom://127.0.0.1:" + std::to_string(server_->ControlPort());
  ProcessOptions from_file = Options(
      {host_only, "--user=user", "--password-file=" + file, "-f:10100", "-r:IC-7300", "--batch"});
  from_file.Env = {{"CIVSET_PASSWORD", std::nullopt}};
  const ProcessResult by_file = testkit::RunProcess(testkit::CivsetPath(), from_file);
  EXPECT_EQ(by_file.Status(), 0) << Explain(by_file);

  // A file that others may read holds no secret any more: refused before any packet.
  ::chmod(file.c_str(), 0644);
  const ProcessResult open_file = testkit::RunProcess(testkit::CivsetPath(), from_file);
  EXPECT_EQ(open_file.Status(), 2) << Explain(open_file);
  EXPECT_NE(open_file.Stdout.find("may be read by other users"), std::string::npos)
      << Explain(open_file);
}

// A run stopped by SIGTERM or SIGINT in the middle of its session says goodbye first, as
// a clean end does: wfserver's log shows the token given back and the disconnect. (A
// vanished client would hold a radio's only remote slot for about a minute; wfserver 1.60
// takes more than one client, so the next run gets in either way: the log is the proof.)
TEST_F(CivsetWfserverTest, ARunStoppedMidSessionSaysGoodbyeAndTheNextGetsIn) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    server_.reset();
    StartServer();
    ProcessOptions options = Options({Address(), "-f:7100", "-r:IC-7300", "--batch", "--trace"});
    options.Stderr = testkit::ErrorOutput::kWithOutput;
    testkit::Process run(testkit::CivsetPath(), options);
    // Logged in: from here the radio holds its slot for this run.
    ASSERT_TRUE(run.WaitForLine("+", testkit::Within(10s)));
    bool accepted = false;
    while (!accepted) {
      const auto line = run.NextLine(testkit::Within(10s));
      ASSERT_TRUE(line) << "no login:\n" << server_->Log();
      accepted = line->find("login accepted") != std::string::npos;
    }
    run.Kill(signal_number);
    const ProcessResult stopped = run.Wait(testkit::Within(10s));
    EXPECT_EQ(stopped.Signal, signal_number) << stopped.Stdout;
    EXPECT_TRUE(server_->WaitForLog("Received token disconnect request", testkit::Within(3s)))
        << server_->Log();
    EXPECT_TRUE(server_->WaitForLog("Received 'disconnect' request", testkit::Within(3s)))
        << server_->Log();

    const ProcessResult next = Run({Address(), "-f:7200", "-r:IC-7300", "--batch"});
    EXPECT_EQ(next.Status(), 0) << Explain(next);
    EXPECT_LT(next.WallMs, 8000) << Explain(next);
  }
}

// What the command line refuses for a radio across the network, before any packet.
TEST(CivsetIcomOptionsTest, RefusesWhatDoesNotApply) {
  struct Case {
    std::vector<std::string> Args;
    std::string Line;
  };
  const std::vector<Case> cases = {
      {{"-c:icom://radio", "-b:9600", "-f:7000", "-r:IC-705", "--batch"},
       "-b does not apply to icom://: the rate is the radio's own setting!"},
      {{"-c:icom://user:secret@radio", "-f:7000", "-r:IC-705", "--batch"},
       "Network address invalid! Use -c:icom://[USER@]HOST[:PORT]"},
      {{"-c:icom://radio:70000", "-f:7000", "-r:IC-705", "--batch"},
       "Network address invalid! Use -c:icom://[USER@]HOST[:PORT]"},
      {{"-c:1", "-b:9600", "--user=me", "-f:7000", "-r:IC-705", "--batch"},
       "--user and --password-file go with -c:icom:// only!"},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.Args = c.Args;
    options.Args.push_back("--no-config");
    const ProcessResult result = testkit::RunProcess(testkit::CivsetPath(), options);
    EXPECT_EQ(result.Status(), 1) << c.Args[0] << "\n" << result.Stdout;
    EXPECT_NE(result.Stdout.find(c.Line), std::string::npos) << c.Args[0] << "\n" << result.Stdout;
  }
}

// No password anywhere, and no terminal to ask on: said at once, nothing sent.
TEST(CivsetIcomOptionsTest, SaysWhereThePasswordGoesWhenThereIsNone) {
  ProcessOptions options;
  options.Args = {"-c:icom://user@127.0.0.1:9", "-f:7000", "-r:IC-705", "--batch", "--no-config"};
  options.Env = {{"CIVSET_PASSWORD", std::nullopt}};
  const ProcessResult result = testkit::RunProcess(testkit::CivsetPath(), options);
  EXPECT_EQ(result.Status(), 2) << result.Stdout;
  EXPECT_NE(result.Stdout.find("Error: No password for icom://user@127.0.0.1:9: set "
                               "CIVSET_PASSWORD or give --password-file=PATH.\n"),
            std::string::npos)
      << result.Stdout;
}

}  // namespace
