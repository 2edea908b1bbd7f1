// flrig 1.4.7 (Debian's) under Xvfb in front of civsim as an IC-7300, driven through its
// XML-RPC server as civset's flrig back end will drive it: the facts that back end relies
// on, held against the real program. civsim's trace shows the CI-V bytes flrig sends.
#include "tests/kit/flrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/civsim.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/xmlrpc.h"

namespace {

using namespace std::chrono_literals;
using testkit::XmlRpcReply;

// Every wait for flrig or civsim: generous, for a busy two-core machine; the waits end as
// soon as what they wait for comes.
constexpr auto kWait = 15s;

std::string Explain(const XmlRpcReply& reply) {
  return reply.Request + "\n---\n" + reply.Headers + "\n\n" + reply.Body + reply.Error +
         reply.Fault.value_or("");
}

class FlrigTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!testkit::HaveFlrig(why_not)) GTEST_SKIP() << why_not;
    const std::string link = dir_.Path() + "/radio";
    civsim_ =
        testkit::StartCivsim({"--model", "IC-7300", "--baud", "19200", "--trace", "--link", link});
    const auto started = std::chrono::steady_clock::now();
    flrig_ = std::make_unique<testkit::RunningFlrig>(testkit::FlrigSettings{.RadioLine = link});
    // flrig has read the radio once it polls: the S-meter read comes after its start-up.
    ASSERT_TRUE(RadioSays("FE FE 94 E0 15 02 FD")) << flrig_->Stop();
    // How long it takes to come up, in the test's report (--gtest_output=xml).
    RecordProperty("FlrigServesMs", static_cast<int>(flrig_->StartTime().count()));
    RecordProperty("FlrigPollsMs",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count()));
  }

  // Skips civsim's lines up to one that holds `text`.
  bool RadioSays(const std::string& text) {
    const auto deadline = testkit::Within(kWait);
    while (auto line = civsim_->process->NextLine(deadline)) {
      if (line->find(text) != std::string::npos) return true;
    }
    return false;
  }

  XmlRpcReply Call(const std::string& method,
                   const std::vector<testkit::XmlRpcParam>& params = {}) {
    return flrig_->Call(method, params, kWait);
  }

  testkit::TempDir dir_;
  std::optional<testkit::RunningCivsim> civsim_;
  std::unique_ptr<testkit::RunningFlrig> flrig_;
};

TEST_F(FlrigTest, NamesTheRadioAndSetsItsFrequency) {
  const XmlRpcReply xcvr = Call("rig.get_xcvr");
  EXPECT_EQ(xcvr.First(), "IC-7300") << Explain(xcvr);

  const XmlRpcReply set = Call("rig.set_vfo", {14074000.0});
  EXPECT_TRUE(set.Ok()) << Explain(set);
  EXPECT_TRUE(RadioSays("FE FE 94 E0 25 00 00 40 07 14 00 FD"));
  EXPECT_TRUE(RadioSays("frequency 14074000 Hz"));
  const XmlRpcReply vfo = Call("rig.get_vfo");
  EXPECT_EQ(vfo.First(), "14074000") << Explain(vfo);

  // The frequency as an int is a type fault, and nothing changes.
  const XmlRpcReply as_int = Call("rig.set_vfo", {7074000});
  EXPECT_EQ(as_int.Fault, "-1: type error") << Explain(as_int);
  EXPECT_EQ(Call("rig.get_vfo").First(), "14074000");
}

// Each mode by its name in rig.get_modes: the 26h frame flrig sends (mode, data mode; the
// filter is flrig's choice) and what civsim then reports.
TEST_F(FlrigTest, SetsEachModeByItsName) {
  const XmlRpcReply modes = Call("rig.get_modes");
  const std::vector<std::string> ic7300 = {"LSB",  "USB",    "AM",    "FM",    "CW",   "CW-R",
                                           "RTTY", "RTTY-R", "LSB-D", "USB-D", "AM-D", "FM-D"};
  EXPECT_EQ(modes.Values, ic7300) << Explain(modes);

  struct Case {
    const char* Name;
    const char* Frame;  // the start of flrig's 26h frame
    const char* State;  // civsim's line
  };
  const Case cases[] = {
      {"USB-D", "FE FE 94 E0 26 00 01 01", "mode USB-D filter"},
      {"LSB-D", "FE FE 94 E0 26 00 00 01", "mode LSB-D filter"},
      {"CW", "FE FE 94 E0 26 00 03 00", "mode CW filter"},
      {"AM", "FE FE 94 E0 26 00 02 00", "mode AM filter"},
      {"FM", "FE FE 94 E0 26 00 05 00", "mode FM filter"},
      {"USB", "FE FE 94 E0 26 00 01 00", "mode USB filter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const XmlRpcReply set = Call("rig.set_mode", {std::string(c.Name)});
    EXPECT_TRUE(set.Ok()) << Explain(set);
    EXPECT_TRUE(RadioSays(c.Frame));
    EXPECT_TRUE(RadioSays(c.State));
    EXPECT_EQ(Call("rig.get_mode").First(), c.Name);
  }
  // A name the radio does not have: an empty answer, no fault, no change.
  const XmlRpcReply unknown = Call("rig.set_mode", {std::string("WFM")});
  EXPECT_TRUE(unknown.Ok()) << Explain(unknown);
  EXPECT_EQ(unknown.Values, std::vector<std::string>{""}) << Explain(unknown);
  EXPECT_EQ(Call("rig.get_mode").First(), "USB");
}

// The bandwidths: a list under a heading, set by index into it; the reply of rig.get_bw a
// pair. flrig sets the width with 1A 03; civsim has the widths of its filters and refuses
// that (FAh), and flrig then reports the width it last read.
TEST_F(FlrigTest, BandwidthsAreAListSetByIndex) {
  const XmlRpcReply bws = Call("rig.get_bws");
  ASSERT_GE(bws.Values.size(), 41u) << Explain(bws);
  EXPECT_EQ(bws.Values[0], "Bandwidth");
  EXPECT_EQ(bws.Values[1], "50");
  EXPECT_EQ(bws.Values[10], "500");
  EXPECT_EQ(bws.Values.back(), "3600");
  const XmlRpcReply bw = Call("rig.get_bw");
  EXPECT_EQ(bw.Values.size(), 2u) << Explain(bw);

  const XmlRpcReply set = Call("rig.set_bw", {10});
  EXPECT_TRUE(set.Ok()) << Explain(set);
  EXPECT_TRUE(RadioSays("FE FE 94 E0 1A 03 10 FD"));
}

// What flrig offers: 96 methods, among them those civset's back end calls.
TEST_F(FlrigTest, ListsItsMethods) {
  const XmlRpcReply methods = Call("system.listMethods");
  EXPECT_EQ(methods.Values.size(), 96u) << Explain(methods);
  for (const char* method : {"rig.get_xcvr", "rig.set_vfo", "rig.get_vfo", "rig.get_modes",
                             "rig.set_mode", "rig.get_mode", "rig.get_bws", "rig.set_bw",
                             "rig.get_bw", "rig.set_verify_vfo", "rig.set_verify_mode"}) {
    EXPECT_NE(std::find(methods.Values.begin(), methods.Values.end(), method), methods.Values.end())
        << method;
  }
}

// Once the radio is gone flrig still answers from what it holds: a frequency set is
// answered as any other, and read back as if it had been made. Reading back through flrig
// does not show that the radio took a setting.
TEST_F(FlrigTest, AnswersFromItsOwnStateOnceTheRadioIsGone) {
  civsim_->process->Stop();
  civsim_.reset();
  const XmlRpcReply set = Call("rig.set_vfo", {10100000.0});
  EXPECT_TRUE(set.Ok()) << Explain(set);
  const XmlRpcReply vfo = Call("rig.get_vfo");
  EXPECT_EQ(vfo.First(), "10100000") << Explain(vfo);
  EXPECT_EQ(Call("rig.get_xcvr").First(), "IC-7300");
}

}  // namespace
