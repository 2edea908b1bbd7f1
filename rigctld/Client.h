// TRigctldClient: a radio reached through Hamlib's rigctld, which holds the radio's port
// and speaks CI-V itself. The client speaks rigctld's text protocol (rigctld/Protocol.h)
// over one TCP connection, one command at a time.
//
// Contract:
// - Every call blocks at most until its deadline (the connection: net::kConnectWait, then the
//   "\chk_vfo" answer within kVfoCheckWait). Nothing spins: reads wait on the socket.
// - The connection is made by the first call that needs it, starting with "\chk_vfo":
//   when rigctld answers 1 (it runs with -o, VFO mode), every command carries the VFO
//   argument "currVFO", without which rigctld would take the next word as the VFO and fall
//   out of step.
// - An answer that does not come by the deadline, a malformed one or a lost connection
//   ends the connection: a late answer must not be taken for the next command's. The next
//   call connects again. (RPRT -5, rigctld's own time-out with the radio, is NoAnswer
//   too, but an answer in step.)
// - SetMode sends only a token the radio's mode list ("M ?", asked once per connection)
//   offers: rigctld 4.5.4 answers RPRT 0 to a token it does not know and sends nothing.
// - Threads: one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/HostPort.h"
#include "platform/net/socket.h"
#include "rigctld/Protocol.h"

namespace rigctld {

using Clock = std::chrono::steady_clock;

// How long "\chk_vfo" may take to be answered, once connected (net::kConnectWait).
inline constexpr std::chrono::milliseconds kVfoCheckWait{1000};
// How long the lists ("M ?", "\dump_caps") may take: rigctld answers them from its tables.
inline constexpr std::chrono::milliseconds kListWait{1000};

enum class TStatus : std::uint8_t {
  Ok,
  Rejected,    // RPRT -9: the radio answered NG
  NoAnswer,    // nothing by the deadline, or RPRT -5 (rigctld's time-out with the radio)
  Error,       // another RPRT code: Code()
  Malformed,   // an answer the command does not have
  NotOffered,  // SetMode: the radio's mode list does not have the token; nothing sent
  Lost,        // no connection, or it broke: Error()
};

class TRigctldClient {
 public:
  // `trace` sees every line, sent (true) and received (false), as it goes.
  using Trace = std::function<void(bool sent, const std::string& line)>;

  TRigctldClient(const platform::net::NetService& service, net::THostPort address);
  ~TRigctldClient();
  TRigctldClient(const TRigctldClient&) = delete;
  TRigctldClient& operator=(const TRigctldClient&) = delete;

  void SetTrace(Trace trace) { trace_ = std::move(trace); }

  // Connects now (see the contract); Ok, NoAnswer, Malformed or Lost.
  TStatus Connect();
  // Says goodbye ("q") and closes the connection.
  void Close();
  bool Connected() const { return stream_.has_value(); }
  // rigctld runs in VFO mode (known once connected).
  bool VfoMode() const { return vfo_mode_; }

  // "F <hz>".
  TStatus SetFrequency(std::int64_t hz, Clock::time_point deadline);
  // "M <token> <passband>", once the mode list offers the token (NotOffered otherwise).
  TStatus SetMode(std::string_view token, std::int32_t passband, Clock::time_point deadline);
  // "f": the frequency in Hz.
  TStatus ReadFrequency(std::int64_t& hz, Clock::time_point deadline);
  // "m": the mode's token, as rigctld writes it ("PKTUSB", "FM-D"), and the passband.
  TStatus ReadMode(std::string& token, std::int32_t& passband, Clock::time_point deadline);
  // "M ?": the modes the radio offers (asked once per connection).
  TStatus ReadModeList(std::string& list);
  // The passbands Hamlib knows for the radio's modes ("\dump_caps", asked once per
  // connection).
  TStatus ReadBandwidths(std::map<std::string, TBandwidths, std::less<>>& bandwidths);

  // The RPRT code of the last answer (kOk when it had none).
  int Code() const { return code_; }
  // Why the connection failed or broke: the socket layer's code and text.
  const platform::net::NetError& Error() const { return error_; }

 private:
  // Sends `command` (in VFO mode, and `with_vfo`, with the VFO argument after its first
  // word) and reads its answer by the deadline.
  TStatus Exchange(const std::string& command, TExpect expect, Clock::time_point deadline,
                   TReply& reply, bool with_vfo = true);
  TStatus StatusOf(const TReply& reply);
  TStatus EnsureConnected();
  TStatus Lose(platform::net::NetError error);
  void Drop();
  std::string WithVfo(const std::string& command) const;

  const platform::net::NetService& service_;
  net::THostPort address_;
  std::optional<platform::net::TcpStream> stream_;
  TReplyReader reader_;
  bool vfo_mode_ = false;
  std::optional<std::string> mode_list_;
  std::optional<std::map<std::string, TBandwidths, std::less<>>> bandwidths_;
  int code_ = kOk;
  platform::net::NetError error_;
  Trace trace_;
};

}  // namespace rigctld
