#include "tools/civsim/Simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <random>

#include "tools/civsim/WrongRate.h"

namespace civsim {
namespace {

constexpr std::size_t kChunk = 4096;
// While this much is still waiting for the line (a client that does not read), transceive
// broadcasts are skipped rather than piled up.
constexpr std::size_t kBroadcastBacklog = 4096;
// The most that waits for the line; beyond it the oldest replies are dropped (and traced).
// Over a second of replies even at 115200 Bd.
constexpr std::size_t kTxBacklogLimit = 16 * 1024;

std::uint32_t NoiseSeed(const Options& options) {
  if (options.seed) return *options.seed;
  return std::random_device{}();
}

timespec ToTimespec(Simulator::Clock::duration duration) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::max(duration, Simulator::Clock::duration::zero()))
                      .count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

platform::posix::UniqueFd BlockStopSignals(std::string& error) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
    error = std::string("cannot block signals: ") + std::strerror(errno);
    return platform::posix::UniqueFd();
  }
  platform::posix::UniqueFd fd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd) error = std::string("cannot watch signals: ") + std::strerror(errno);
  return fd;
}

Simulator::Simulator(const Options& options, Line line, platform::posix::UniqueFd stop_signals,
                     std::ostream& out, Clock::time_point start)
    : options_(options),
      line_(std::move(line)),
      stop_signals_(std::move(stop_signals)),
      out_(out),
      start_(start),
      radio_(*options.model, options.address,
             RadioState{.frequency_hz = StartingFrequency(*options.model, options.frequency_hz)},
             options.behaviour),
      pacer_(options.baud),
      tx_(kTxBacklogLimit) {
  if (options_.second_model != nullptr) {
    const std::int64_t second_start =
        StartingFrequency(*options_.second_model, options_.frequency_hz);
    second_radio_.emplace(*options_.second_model, options_.second_model->Address,
                          RadioState{.frequency_hz = second_start}, Behaviour::Normal);
  }
  if (options_.noise) noise_.emplace(NoiseSeed(options_), options_.address);
  if (options_.transceive) next_broadcast_ = start_ + *options_.transceive;
  jams_left_ = options_.jam;
  jams_heard_left_ = options_.jam_heard;
  radio_.SetMalformedReports(options_.malformed);
  radio_.SetDetune(options_.detune_hz);
  if (options_.leftover_ng) {
    LeaveAnswerOnTheLine(
        radiolink::EncodeFrame(radiolink::kControllerAddr, options_.address, radiolink::kNg));
  }
}

void Simulator::LeaveAnswerOnTheLine(const radiolink::Bytes& answer) {
  // Written now, before the line is announced, so that it waits in the line's buffer for
  // whoever opens the port first.
  if (::write(line_.fd.get(), answer.data(), answer.size()) !=
      static_cast<ssize_t>(answer.size())) {
    std::cerr << "civsim: could not leave an answer on the line" << std::endl;
  }
  leftover_ = answer;  // traced once Run() has begun, after the line is announced
}

int Simulator::Run() {
  if (!leftover_.empty()) Trace("tx-leftover", leftover_, start_);
  enum Slot { kLine, kSignals, kStdin };
  while (true) {
    Clock::time_point now = Clock::now();
    ReleaseDueReplies(now);
    BroadcastIfDue(now);
    if (WriteDue(now) == Wake::LineLost) return kExitLineLost;

    std::array<pollfd, 3> fds{};
    fds[kLine] = {line_.fd.get(), static_cast<short>(POLLIN | (tx_blocked_ ? POLLOUT : 0)), 0};
    fds[kSignals] = {stop_signals_.get(), POLLIN, 0};
    fds[kStdin] = {options_.stdin_quit ? STDIN_FILENO : -1, POLLIN, 0};
    const auto deadline = NextDeadline(now);
    timespec timeout{};
    if (deadline) timeout = ToTimespec(*deadline - now);
    if (::ppoll(fds.data(), fds.size(), deadline ? &timeout : nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      std::cerr << "civsim: poll failed: " << std::strerror(errno) << std::endl;
      return kExitLineLost;
    }
    if (fds[kSignals].revents != 0) return kExitOk;
    if (fds[kStdin].revents != 0 && StandardInputEnded()) return kExitOk;
    switch (ServeLine(fds[kLine].revents, Clock::now())) {
      case Wake::Continue:
        break;
      case Wake::Stop:
        return kExitOk;
      case Wake::LineLost:
        return kExitLineLost;
    }
  }
}

Simulator::Wake Simulator::ServeLine(short revents, Clock::time_point now) {
  if ((revents & POLLOUT) != 0) tx_blocked_ = false;
  if ((revents & POLLIN) != 0) return ReadLine(now);
  // Hang-up or error without data: a device that went away. Reading would fail forever.
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    std::cerr << "civsim: the line " << line_.path << " was lost" << std::endl;
    return Wake::LineLost;
  }
  return Wake::Continue;
}

Simulator::Wake Simulator::ReadLine(Clock::time_point now) {
  std::array<std::uint8_t, kChunk> buffer{};
  const ssize_t count = ::read(line_.fd.get(), buffer.data(), buffer.size());
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return Wake::Continue;
  if (count <= 0) {
    std::cerr << "civsim: reading " << line_.path
              << " failed: " << (count == 0 ? "end of file" : std::strerror(errno)) << std::endl;
    return Wake::LineLost;
  }
  const std::span received(buffer.data(), static_cast<std::size_t>(count));
  if (WrongClientRate()) {
    // Sampled at the wrong rate, the bytes mean nothing to the radio; the bus still
    // echoes them as they were sent.
    Trace("rx-garbled", radiolink::Bytes(received.begin(), received.end()), now);
    if (options_.echo) Transmit(radiolink::Bytes(received.begin(), received.end()), now);
    return Wake::Continue;
  }
  std::vector<radiolink::TRxPiece> pieces;
  parser_.Feed(received, pieces);
  parser_.FlushJunk(pieces);
  for (const radiolink::TRxPiece& piece : pieces) {
    if (piece.Kind != radiolink::TRxPiece::TKind::Frame) {
      // Junk and frames the parser dropped: on the line, but nothing to act on.
      Trace("rx-junk", piece.Raw, now);
      if (options_.echo) Transmit(piece.Raw, now);
      continue;
    }
    if (OnFrame(piece, now) == Wake::Stop) return Wake::Stop;
  }
  return Wake::Continue;
}

Simulator::Wake Simulator::OnFrame(const radiolink::TRxPiece& frame, Clock::time_point now) {
  Trace("rx", frame.Raw, now);
  ++frames_received_;
  if (options_.hangup_after && frames_received_ >= *options_.hangup_after) {
    // An unplugged adapter: both ends of the pty go, so the client sees the line vanish.
    line_.fd.reset();
    line_.slave_hold.reset();
    Print("hangup after " + std::to_string(frames_received_) + " frames");
    return Wake::Stop;
  }
  if (options_.echo) Transmit(frame.Raw, now);
  if (jams_left_ > 0 && frame.Frame.ToAddr == radio_.Address()) {
    // As if the frame had collided with another station's: the radio never saw it.
    --jams_left_;
    ScheduleReply(radiolink::Bytes{radiolink::kJam}, now);
    return Wake::Continue;
  }
  if (jams_heard_left_ > 0 && frame.Frame.ToAddr == radio_.Address()) {
    // The collision is on the line at once; the radio heard the frame all the same and
    // answers it as it answers every frame, so that each copy a controller sends again is
    // answered.
    --jams_heard_left_;
    ScheduleAt(now, radiolink::Bytes{radiolink::kJam});
  }
  ReplyAs(radio_, frame.Frame, "", now);
  // Behind the first radio: both answer a frame to all, one after the other.
  if (second_radio_) ReplyAs(*second_radio_, frame.Frame, "second radio: ", now);
  return Wake::Continue;
}

void Simulator::ReplyAs(Radio& radio, const radiolink::TRigFrame& frame, const std::string& prefix,
                        Clock::time_point now) {
  Answer answer = radio.Receive(frame);
  if (answer.change != StateChange::None) Print(prefix + radio.Describe(answer.change));
  if (!answer.reply.empty()) ScheduleReply(std::move(answer.reply), now);
}

void Simulator::ScheduleReply(radiolink::Bytes reply, Clock::time_point now) {
  radiolink::Bytes line = noise_ ? noise_->Next() : radiolink::Bytes{};
  const radiolink::Bytes junk = Junk(options_.junk, options_.address);
  line.insert(line.end(), junk.begin(), junk.end());
  line.insert(line.end(), reply.begin(), reply.end());
  ScheduleAt(now + LatencyOfReply(options_, replies_scheduled_++), std::move(line));
}

void Simulator::ScheduleAt(Clock::time_point due, radiolink::Bytes bytes) {
  const auto later = std::upper_bound(
      replies_.begin(), replies_.end(), due,
      [](Clock::time_point when, const Scheduled& scheduled) { return when < scheduled.due; });
  replies_.insert(later, {due, std::move(bytes)});
}

void Simulator::ReleaseDueReplies(Clock::time_point now) {
  while (!replies_.empty() && replies_.front().due <= now) {
    SendFromRadio(replies_.front().bytes, now);
    replies_.pop_front();
  }
}

void Simulator::BroadcastIfDue(Clock::time_point now) {
  if (!next_broadcast_ || *next_broadcast_ > now) return;
  if (tx_.Size() < kBroadcastBacklog) SendFromRadio(radio_.TransceiveFrame(), now);
  // The next slot on the original grid; slots missed while the loop was busy are skipped.
  while (*next_broadcast_ <= now) *next_broadcast_ += *options_.transceive;
}

std::optional<std::uint32_t> Simulator::WrongClientRate() const {
  const std::optional<std::uint32_t> rate = line_.ClientRate();
  if (!rate || *rate == static_cast<std::uint32_t>(options_.baud)) return std::nullopt;
  return rate;
}

void Simulator::SendFromRadio(const radiolink::Bytes& bytes, Clock::time_point now) {
  const std::optional<std::uint32_t> client_rate = WrongClientRate();
  if (!client_rate) return Transmit(bytes, now);
  Trace("tx-garbled", bytes, now);
  Transmit(MisreadAtRate(bytes, options_.baud, *client_rate), now);
}

void Simulator::Transmit(const radiolink::Bytes& bytes, Clock::time_point now) {
  if (tx_.Empty()) pacer_.Wake(now);
  for (const radiolink::Bytes& dropped : tx_.Push(bytes)) Trace("tx-dropped", dropped, now);
}

Simulator::Wake Simulator::WriteDue(Clock::time_point now) {
  if (tx_.Empty() || tx_blocked_) return Wake::Continue;
  const std::size_t allowed = options_.pace ? pacer_.Due(now) : tx_.Size();
  std::array<std::uint8_t, kChunk> chunk{};
  const std::size_t count = tx_.Peek(std::span(chunk.data(), std::min(allowed, chunk.size())));
  if (count == 0) return Wake::Continue;
  const ssize_t written = ::write(line_.fd.get(), chunk.data(), count);
  if (written < 0) {
    if (errno == EAGAIN || errno == EINTR) {
      tx_blocked_ = errno == EAGAIN;
      return Wake::Continue;
    }
    std::cerr << "civsim: writing " << line_.path << " failed: " << std::strerror(errno)
              << std::endl;
    return Wake::LineLost;
  }
  tx_.Consume(static_cast<std::size_t>(written));
  pacer_.Sent(static_cast<std::size_t>(written));
  return Wake::Continue;
}

std::optional<Simulator::Clock::time_point> Simulator::NextDeadline(Clock::time_point now) const {
  std::optional<Clock::time_point> deadline;
  const auto consider = [&deadline](Clock::time_point when) {
    if (!deadline || when < *deadline) deadline = when;
  };
  if (!replies_.empty()) consider(replies_.front().due);
  if (next_broadcast_) consider(*next_broadcast_);
  if (!tx_.Empty() && !tx_blocked_) consider(options_.pace ? pacer_.NextDue() : now);
  return deadline;
}

bool Simulator::StandardInputEnded() {
  std::array<char, kChunk> discard{};
  const ssize_t count = ::read(STDIN_FILENO, discard.data(), discard.size());
  return count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
}

void Simulator::Print(const std::string& text) {
  out_ << text << std::endl;
}

void Simulator::Trace(const char* tag, const radiolink::Bytes& bytes, Clock::time_point now) {
  if (!options_.trace) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  Print(std::string(tag) + " +" + std::to_string(ms) + " " + radiolink::HexBytes(bytes));
}

}  // namespace civsim
