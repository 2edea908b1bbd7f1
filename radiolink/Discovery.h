// Finding the radios on a port: which rate they talk at and which addresses they have.
//
// A probe asks every radio on the bus (the broadcast address 00h) for its transceiver ID,
// 19 00. A radio of today answers with its address; an older one that does not know the
// command answers NG, from its own address all the same. Any well-formed answer to the
// controller names a radio. When nothing answers, the frequency read 03h goes out, which
// radios of every age answer. At a rate other than the radio's, the radio hears junk and
// the controller receives junk, which the receiver skips.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "radiolink/SerIo.h"

namespace radiolink {

// The rates a search tries, in this order: the most common first, then the rest from the
// fastest to the slowest, whose probes take longest on the line.
inline constexpr std::array<std::int32_t, 15> kScanRates = {
    19200,  9600,  115200, 4800, 38400, 57600, 1200, 256000,
    128000, 56000, 14400,  2400, 600,   300,   110,
};

// The probes, from the controller to every radio.
TRigFrame MakeTransceiverIdProbe();  // FE FE 00 E0 19 00 FD
TRigFrame MakeFrequencyProbe();      // FE FE 00 E0 03 FD

// How long a probe of the bus (Probe) waits for radios to answer:
// - until the probe has left the line: the transmit queue has run empty, or at most the
//   probe's line time and kLineSlack have passed;
// - then kProbeAnswerTime, the time a prompt radio takes to begin its answer (its own
//   turnaround and a USB adapter's receive latency), and the line time of that answer's
//   first byte, which arrives only once its stop bit has;
// - while an answer is arriving (a frame to the controller from a radio address is in
//   progress; other bytes do not count), until it has ended or stalled (the line is quiet,
//   see TSerIo::QuietAt), and after an answer, kBusFreeBytes' line time and kLineSlack
//   more, for another radio that answers behind it once the bus is free;
// - a preamble that began during the wait holds it, while bytes come, for as long as an
//   answer's FEh FEh and to-address take and kLineSlack: no longer, so that a run of FEh
//   does not keep the probe waiting;
// - never longer than kMostProbeAnswers answers could take.
inline constexpr std::chrono::milliseconds kProbeAnswerTime{40};
inline constexpr std::size_t kBusFreeBytes = 2;
inline constexpr int kMostProbeAnswers = 4;

// Asks the radios on the bus who they are: sends `probe` (a frame to the broadcast
// address) on the open link and collects, for the wait described above, every
// well-formed frame to the controller from a radio address, whatever it says: an NG names
// its radio as well as a report does. The link's rule that only our radio's answers count
// does not apply here. Returns the radios' addresses in the order of their first answers;
// none when nothing answered or the probe could not go. What came in before the probe is
// dropped unread.
std::vector<std::uint8_t> Probe(TSerIo& link, const TRigFrame& probe);

// The radios that answer at the link's current rate, in the order of their first
// answers: the transceiver-ID probe, then, when none answered it (or not `wanted`), the
// frequency probe. The link must be open.
std::vector<std::uint8_t> ProbeRadios(TSerIo& link, std::optional<std::uint8_t> wanted = {});

// What a search found.
struct TRadiosFound {
  std::vector<std::uint8_t> Addresses;  // empty when no radio answered
  std::int32_t Baudrate = 0;            // the rate at which they answered
  bool PortLost = false;  // the device is gone: the port did not open again at a new rate,
                          // or its loss was reported while it was searched
};

// Probes at each of `rates` in turn, the link's rate set to each (the port opens again at
// it), and stops at the first rate at which radios answer; with `wanted`, at the first
// rate at which that radio is among them (the others found there are left out). A device
// lost during the search ends it (PortLost), with the one report of its loss. The link
// must be open; it stays at the rate of the last probe.
TRadiosFound FindRadios(TSerIo& link, std::span<const std::int32_t> rates,
                        std::optional<std::uint8_t> wanted = {});

// A radio as the user knows it: the names of every model at its address, joined by "/",
// and the address: "IC-7300 ($94)", "IC-7400/IC-746Pro ($66)"; "radio ($5A)" for an address
// no model has.
std::string RadioName(std::uint8_t address);

}  // namespace radiolink
