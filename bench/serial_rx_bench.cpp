// Receive throughput of TSerial through a pseudo-terminal, as civset configures it (8N1,
// 1024-byte queues): a writer thread streams a known pattern into the far end as fast as
// the line takes it, and the component's handlers check every byte on the main thread.
//
//   rxNormal:  OnRxData drains the port with ReadByte.
//   rxMessage: the event thread assembles messages (02h ... 03h) of 16 bytes (a CI-V
//              frame's size), 64 and 256 bytes; OnMessage checks each one. Every message
//              costs a synchronous hand-over to the main thread and back.
//
// A byte lost or changed ends the benchmark with an error instead of a figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "platform/posix/terminal/unique_fd.h"
#include "platform/runtime/vcl.h"
#include "serial/Serial4.h"
#include "tests/kit/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kStreamBytes = 1 << 20;         // per iteration
constexpr auto kPatience = std::chrono::seconds(60);  // for one stream, whatever the speed

// COM1: the benchmark plays the device on the far end.
using Line = testkit::ComPortPty;

// Byte i of the stream; 251 is prime, so a lost or repeated byte shifts what follows.
char PatternByte(std::size_t i) {
  return static_cast<char>(i % 251);
}

std::string Pattern(std::size_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = PatternByte(offset + i);
  return bytes;
}

// Message n of `length` bytes (at least 10): 02h, n in eight digits, letters, 03h.
std::string Message(std::size_t n, std::size_t length) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08zu", n % 100000000);
  std::string text = std::string("\x02") + digits;
  while (text.size() < length - 1) text += static_cast<char>('A' + text.size() % 26);
  return text + '\x03';
}

// Streams `stream` from a writer thread while the main thread serves the component's
// hand-overs until `done()`; false when the writer failed or the patience ran out.
template <typename Done>
bool Stream(const Line& line, const std::string& stream, Done done) {
  bool sent = false;
  std::thread writer([&] {
    try {
      line.Send(stream);
      sent = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  });
  const bool finished = vcl::Application::WaitForHandOver(Clock::now() + kPatience, done);
  writer.join();
  return finished && sent;
}

void ReceiveWithReadByte(benchmark::State& state) {
  const Line line(1);
  serial::TSerial serial(nullptr);
  serial.SetDataBits(serial::d8bit);
  std::size_t received = 0;
  bool intact = true;
  serial.OnRxData = [&](serial::TSerial* sender) {
    std::uint8_t b = 0;
    while (sender->ReadByte(b) == 1) {
      intact = intact && static_cast<char>(b) == PatternByte(received);
      ++received;
    }
  };
  serial.SetActive(true);
  const std::string stream = Pattern(0, kStreamBytes);
  for (auto _ : state) {
    received = 0;
    if (!Stream(line, stream, [&] { return received >= stream.size(); }) || !intact ||
        received != stream.size()) {
      state.SkipWithError("bytes lost or changed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void ReceiveMessages(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const Line line(1);
  serial::TSerial serial(nullptr);
  serial.SetDataBits(serial::d8bit);
  serial.SetRxEventMode(serial::rxMessage);
  std::size_t messages = 0;
  bool intact = true;
  serial.OnMessage = [&](serial::TSerial*, const std::string& message) {
    intact = intact && message == Message(messages, length);
    ++messages;
  };
  serial.SetActive(true);
  std::string stream;
  const std::size_t count = kStreamBytes / length;
  for (std::size_t n = 0; n < count; ++n) stream += Message(n, length);
  for (auto _ : state) {
    messages = 0;
    if (!Stream(line, stream, [&] { return messages >= count; }) || !intact || messages != count) {
      state.SkipWithError("messages lost or changed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// What every message costs in rxMessage mode besides its bytes: a thread hands a call to
// the main thread, which runs it and lets the thread go on.
void HandOverRoundTrip(benchmark::State& state) {
  constexpr std::int64_t kCalls = 10000;
  class Caller : public vcl::TThread {
   protected:
    void Execute() override {
      for (std::int64_t i = 0; i < kCalls && !Terminated(); ++i) Synchronize([this] { ++ran; });
    }

   public:
    std::int64_t ran = 0;  // main thread only
  };
  for (auto _ : state) {
    Caller caller;
    caller.Resume();
    vcl::Application::WaitForHandOver(Clock::now() + kPatience,
                                      [&] { return caller.ran == kCalls; });
    caller.Terminate();
    vcl::TThread::WaitFinished(caller.Finished(), Clock::now() + kPatience);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(HandOverRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(ReceiveWithReadByte)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ReceiveMessages)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
