// rigctld's reply reader and value parsers, fed arbitrary bytes from a server.
//
// Input: one byte that says what answer is expected (its shape and how many values), one
// that says where to cut the rest in two, then the server's bytes. The reader must give
// the same replies whether the bytes come whole or in two pieces, keep to its bounds, and
// never give more answers than were expected; the parsers take any line.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/Require.h"
#include "rigctld/Protocol.h"

namespace {

using fuzz::Require;
using rigctld::TExpect;
using rigctld::TReply;

TExpect ExpectFrom(std::uint8_t b) {
  const TExpect::TShape shapes[] = {TExpect::TShape::Status, TExpect::TShape::Values,
                                    TExpect::TShape::List};
  return {shapes[b % 3], 1 + (b >> 2) % 3};
}

std::vector<TReply> Read(TExpect expect, std::span<const std::uint8_t> stream, std::size_t cut) {
  rigctld::TReplyReader reader;
  reader.Expect(expect);
  std::vector<TReply> replies;
  reader.Feed(stream.first(cut), replies);
  reader.Feed(stream.subspan(cut), replies);
  return replies;
}

void CheckReplies(const std::vector<TReply>& replies, TExpect expect) {
  int answers = 0;
  for (const TReply& reply : replies) {
    for (const std::string& line : reply.Lines) {
      Require(line.size() <= rigctld::kMaxLineBytes, "a line is cut to its bound");
      rigctld::ParseFrequency(line);
      rigctld::ParseInteger(line);
      rigctld::ParseReport(line);
      rigctld::ModeOfToken(line);
      rigctld::ModeListOffers(line, "PKTUSB");
    }
    if (reply.Kind == TReply::TKind::Stray) {
      Require(reply.Lines.size() == 1 && reply.Values.empty(), "a stray reply is one line");
      continue;
    }
    ++answers;
    Require(reply.Values.size() <= rigctld::kMaxListLines, "a list is cut to its bound");
    if (expect.Shape == TExpect::TShape::Values) {
      Require(static_cast<int>(reply.Values.size()) <= expect.Count,
              "never more values than expected");
    }
    if (reply.HasCode) {
      Require(rigctld::ParseReport(reply.Lines.back()) == reply.Code,
              "the code is the last line's");
    }
  }
  Require(answers <= 1, "one answer for one command");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const TExpect expect = ExpectFrom(data[0]);
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const std::size_t cut = stream.empty() ? 0 : data[1] % (stream.size() + 1);
  const std::vector<TReply> whole = Read(expect, stream, stream.size());
  Require(Read(expect, stream, cut) == whole, "the replies do not depend on how bytes are cut");
  CheckReplies(whole, expect);

  std::vector<std::string> lines;
  for (const TReply& reply : whole)
    lines.insert(lines.end(), reply.Lines.begin(), reply.Lines.end());
  for (const auto& [token, bandwidths] : rigctld::ParseBandwidths(lines)) {
    for (std::uint8_t filter = 1; filter <= 3; ++filter) {
      const auto passband = rigctld::PassbandForFilter(filter, bandwidths);
      Require(!passband || *passband > 0, "a filter's passband is positive");
    }
  }
  return 0;
}
