// The project's own peer for the faults that wfserver cannot be made to show: a FakeRadio
// on two UDP sockets of 127.0.0.1, served on a thread of its own, with faults on the way
// out (drops, repeats, reordering) and in (retransmit requests, silence after a number of
// CI-V frames). A peer of this project only proves that civset agrees with itself;
// wfserver is the judge of the protocol.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/posix/terminal/unique_fd.h"
#include "tests/icomlan/fake_radio.h"
#include "tests/kit/deadline.h"

namespace testkit {

struct PeerFaults {
  int DropEvery = 0;       // drops every Nth datagram it sends (0: none), never one asked for again
  bool Repeat = false;     // sends every datagram twice
  bool Reorder = false;    // sends the datagrams of each answer in the reverse order
  bool AskResend = false;  // asks once for every CI-V data packet again, dropping it
  int SilentAfterCivFrames = -1;  // goes silent once the radio has heard this many frames
};

class FaultPeer {
 public:
  // `radio` as the test sets it up; it learns the client's id from what comes.
  FaultPeer(FakeRadio radio, PeerFaults faults);
  ~FaultPeer();
  FaultPeer(const FaultPeer&) = delete;
  FaultPeer& operator=(const FaultPeer&) = delete;

  std::uint16_t ControlPort() const { return control_port_; }
  // The CI-V bytes that reached the radio, and the token packets it saw, by request type.
  icomlan::Bytes CivHeard() const;
  std::size_t TokensOfType(std::uint8_t type) const;
  std::size_t Disconnects() const;

 private:
  void Serve();
  bool Silent() const;  // with mutex_ held
  void Keep(const std::vector<icomlan::TDatagram>& answers);
  void SendIdle(const std::array<sockaddr_in, 2>& client, const std::array<bool, 2>& known);
  void Send(int fd, const icomlan::Bytes& datagram, const void* to, unsigned to_length,
            bool may_drop = true);

  FakeRadio radio_;
  PeerFaults faults_;
  platform::posix::UniqueFd control_;
  platform::posix::UniqueFd civ_;
  platform::posix::UniqueFd wake_;
  std::uint16_t control_port_ = 0;
  int sent_ = 0;
  std::size_t disconnects_ = 0;
  std::array<std::map<std::uint16_t, icomlan::Bytes>, 2> sent_tracked_;  // by stream
  mutable std::mutex mutex_;  // guards radio_ and disconnects_
  std::thread thread_;
};

}  // namespace testkit
