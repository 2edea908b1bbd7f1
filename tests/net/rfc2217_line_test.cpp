// The RFC 2217 line against servers of the test's own, for what ser2net does not show:
// a server that refuses port control, one that sets another rate than asked, one that
// refuses BINARY, and the purge's boundary in the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/Rfc2217Line.h"
#include "tests/kit/hex.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using radiolink::TLineStatus;
using testkit::Hex;
namespace io = platform::net;

// A server that speaks from a script, on a thread of its own: for each step it reads until
// what came since the last step contains `until`, then sends `reply`. Then it reads until
// the client closes.
class ScriptedServer {
 public:
  struct Step {
    Bytes until;
    Bytes reply;
  };

  ScriptedServer(const io::NetService& service, std::vector<Step> script) {
    io::NetError error;
    auto listener = io::TcpListener::Listen(service, "127.0.0.1", 0, 1, error);
    if (!listener) throw std::runtime_error(error.Text);
    listener_ = std::move(*listener);
    thread_ = std::thread([this, script = std::move(script)] { Serve(script); });
  }
  ~ScriptedServer() { thread_.join(); }

  THostPort Address() const { return {"127.0.0.1", listener_.Port()}; }
  // What came after the script's last step.
  Bytes Tail() {
    const std::lock_guard lock(mutex_);
    return tail_;
  }

 private:
  void Serve(const std::vector<Step>& script) {
    io::NetError error;
    auto client = listener_.Accept(Clock::now() + 5s, error);
    if (!client) return;
    Bytes received;
    for (const Step& step : script) {
      while (std::search(received.begin(), received.end(), step.until.begin(), step.until.end()) ==
             received.end()) {
        if (!ReadInto(*client, received)) return;
      }
      received.clear();
      client->Write(step.reply, Clock::now() + 5s);
    }
    while (ReadInto(*client, received)) {
      const std::lock_guard lock(mutex_);
      tail_ = received;
    }
  }

  static bool ReadInto(io::TcpStream& client, Bytes& received) {
    std::uint8_t buffer[256];
    const io::IoResult read = client.Read(buffer, Clock::now() + 5s);
    if (read.Status != io::IoStatus::Done) return false;
    received.insert(received.end(), buffer, buffer + read.Bytes);
    return true;
  }

  io::TcpListener listener_;
  std::thread thread_;
  std::mutex mutex_;
  Bytes tail_;
};

const Bytes kClientOpening = Hex("FF FB 2C FF FB 00 FF FD 00");
const Bytes kAgreeAll = Hex("FF FD 2C FF FB 00 FF FD 00");
const Bytes kPurgeCommand = Hex("FF FA 2C 0C 03 FF F0");  // the last of the open's commands
const Bytes kPurgeAck = Hex("FF FA 2C 70 03 FF F0");

// The acknowledgements of the open's settings at `baud` (hex of its four bytes).
Bytes SettingsAcks(const std::string& baud) {
  return Hex("FF FA 2C 65 " + baud +
             " FF F0 FF FA 2C 66 08 FF F0 FF FA 2C 67 01 FF F0 FF FA 2C 68 01 FF F0 "
             "FF FA 2C 69 01 FF F0");
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What a line hands over and notes.
struct Observed {
  explicit Observed(TRfc2217Line& line) {
    line.SetNotes([this](const std::string& note) { notes.push_back(note); });
    line.SetReceiver([this](std::span<const std::uint8_t> bytes, bool /*event*/) {
      received.insert(received.end(), bytes.begin(), bytes.end());
    });
  }
  bool Noted(const std::string& note) const {
    return std::find(notes.begin(), notes.end(), note) != notes.end();
  }

  std::vector<std::string> notes;
  Bytes received;
};

class Rfc2217Servers : public testing::Test {
 protected:
  TRfc2217Line Line(const ScriptedServer& server) {
    return TRfc2217Line(service_, server.Address(), "rfc2217://test", {19200, true, true});
  }

  io::NetService service_;
};

TEST_F(Rfc2217Servers, ServerWithoutPortControlIsRefused) {
  ScriptedServer server(service_, {{kClientOpening, Hex("FF FE 2C")}});
  TRfc2217Line line = Line(server);
  EXPECT_FALSE(line.Open());
  EXPECT_EQ(line.LastError().Code, radiolink::kLineProtocolError);
  EXPECT_EQ(line.LastError().Text,
            "The server at 127.0.0.1:" + std::to_string(server.Address().Port) +
                " does not offer control of its serial port (RFC 2217)");
}

TEST_F(Rfc2217Servers, RateOtherThanAskedFailsTheOpen) {
  ScriptedServer server(
      service_, {{kClientOpening, kAgreeAll}, {kPurgeCommand, SettingsAcks("00 00 25 80")}});
  TRfc2217Line line = Line(server);
  EXPECT_FALSE(line.Open());
  EXPECT_EQ(line.LastError().Text, "The server set baud rate 9600 instead of baud rate 19200");
  EXPECT_FALSE(line.IsOpen());
}

// Without BINARY a CR travels as CR NUL both ways, and FFh is doubled all the same.
TEST_F(Rfc2217Servers, ServerThatRefusesBinaryGetsCrNul) {
  const Bytes refuse_binary = Hex("FF FD 2C FF FC 00 FF FE 00");
  ScriptedServer server(service_, {{kClientOpening, refuse_binary},
                                   {kPurgeCommand, Join({SettingsAcks("00 00 4B 00"), kPurgeAck})},
                                   {Hex("0D 00 FF FF FD"), Hex("0D 00 0A 0D 00 FB")}});
  TRfc2217Line line = Line(server);
  Observed observed(line);
  ASSERT_TRUE(line.Open()) << line.LastError().Text;
  EXPECT_TRUE(observed.Noted(
      "RFC 2217: port control agreed; BINARY refused both ways: a CR travels as CR NUL"));
  EXPECT_EQ(line.Write(Hex("0D FF FD"), Clock::now() + 1s), TLineStatus::Ok);
  EXPECT_EQ(line.Wait(Clock::now() + 3s, [&] { return observed.received.size() >= 4; }),
            TLineStatus::Ok);
  EXPECT_EQ(observed.received, Hex("0D 0A 0D FB"));
}

// What comes before the server's acknowledgement of a purge was on its way before it.
TEST_F(Rfc2217Servers, PurgeDropsWhatCameBeforeItsAcknowledgement) {
  ScriptedServer server(service_, {{kClientOpening, kAgreeAll},
                                   {kPurgeCommand, Join({SettingsAcks("00 00 4B 00"), kPurgeAck})},
                                   {kPurgeCommand, Join({Hex("01 02 FF FA 2C 6B 00 FF F0 03"),
                                                         kPurgeAck, Hex("04 FF FF 05")})}});
  TRfc2217Line line = Line(server);
  Observed observed(line);
  ASSERT_TRUE(line.Open()) << line.LastError().Text;
  line.Purge();
  EXPECT_EQ(line.Wait(Clock::now() + 3s, [&] { return observed.received.size() >= 3; }),
            TLineStatus::Ok);
  EXPECT_EQ(observed.received, Hex("04 FF 05"));
}

// A server that never acknowledges a purge: the open notes it, and later purges drop
// nothing that comes after them.
TEST_F(Rfc2217Servers, PurgeWithoutAcknowledgementsDropsNothingThatFollows) {
  ScriptedServer server(service_, {{kClientOpening, kAgreeAll},
                                   {kPurgeCommand, SettingsAcks("00 00 4B 00")},
                                   {kPurgeCommand, Hex("FE FE E0 94 FB FD")}});
  TRfc2217Line line = Line(server);
  Observed observed(line);
  ASSERT_TRUE(line.Open()) << line.LastError().Text;
  EXPECT_TRUE(observed.Noted("Warning: RFC 2217: purge 3 not acknowledged"));
  line.Purge();
  EXPECT_EQ(line.Wait(Clock::now() + 3s, [&] { return observed.received.size() >= 6; }),
            TLineStatus::Ok);
  EXPECT_EQ(observed.received, Hex("FE FE E0 94 FB FD"));
}

}  // namespace
}  // namespace net
