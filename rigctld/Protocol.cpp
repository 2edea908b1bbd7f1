/*
 * Turns rigctld's byte stream into replies and its text values into numbers and modes.
 * TReplyReader gathers bytes into lines; each line, read against the shape set by Expect, either
 * joins the reply under way or ends it. Finish hands the reply out and clears the expectation, so
 * lines that come before the next Expect come out as Stray. The parsers accept only plain digit
 * strings within fixed widths and give none for anything else. The mode table maps tokens to CI-V
 * mode codes both ways, and the passband helpers read "\dump_caps" and pick the passband that
 * stands for a filter.
 */
#include "rigctld/Protocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "radiolink/Codec.h"

namespace rigctld {
namespace {

// Searched in order: TokenFor takes the first entry that matches both mode and data flag, and
// ModeOfToken the first whose token matches the canonical name.
constexpr TModeToken kTokens[] = {
    {"LSB", radiolink::kModeLsb, false},     {"USB", radiolink::kModeUsb, false},
    {"AM", radiolink::kModeAm, false},       {"CW", radiolink::kModeCw, false},
    {"RTTY", radiolink::kModeRtty, false},   {"FM", radiolink::kModeFm, false},
    {"WFM", radiolink::kModeWfm, false},     {"CWR", radiolink::kModeCwR, false},
    {"RTTYR", radiolink::kModeRttyR, false}, {"PKTLSB", radiolink::kModeLsb, true},
    {"PKTUSB", radiolink::kModeUsb, true},   {"PKTAM", radiolink::kModeAm, true},
    {"PKTFM", radiolink::kModeFm, true},     {"D-STAR", radiolink::kModeDv, false},
};

// Names under which rigctld writes modes back ("m", "M ?", "\dump_caps").
constexpr std::pair<std::string_view, std::string_view> kWrittenAs[] = {
    {"AM-D", "PKTAM"},
    {"FM-D", "PKTFM"},
};

// "FM-D" becomes "PKTFM"; any token not in kWrittenAs is returned unchanged.
std::string_view Canonical(std::string_view token) {
  for (const auto& [written, token_name] : kWrittenAs) {
    if (token == written) return token_name;
  }
  return token;
}

// False for the empty string, so an empty whole part, or a point with nothing after it, fails
// every parser that uses this.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2.4000 kHz" -> 2400; none for anything else.
std::optional<std::int32_t> ParseHertz(std::string_view text) {
  // Trace of "2.4000 kHz": number "2.4000", unit "kHz", scale 1e3, whole "2", fraction "4000",
  // value 2.4, result 2400. An unknown unit gives scale 0 and so none. Fraction digits past the
  // ninth are ignored.
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view number = text.substr(0, space);
  const std::string_view unit = text.substr(space + 1);
  const double scale = unit == "Hz" ? 1 : unit == "kHz" ? 1e3 : unit == "MHz" ? 1e6 : 0;
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  if (scale == 0 || !AllDigits(whole) || whole.size() > 9 ||
      (point != std::string_view::npos && !AllDigits(fraction))) {
    return std::nullopt;
  }
  double value = 0;
  for (const char digit : whole) value = value * 10 + (digit - '0');
  double place = 0.1;
  for (const char digit : fraction.substr(0, 9)) {
    value += (digit - '0') * place;
    place /= 10;
  }
  // Rounded before the range check, so "3000 MHz" (3e9) gives none rather than wrapping around.
  const double hz = std::round(value * scale);
  if (hz > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(hz);
}

// One of "Normal: 2.4000 kHz," and its kind.
bool TakeBandwidth(std::string_view field, TBandwidths& bandwidths) {
  // "Normal: 2.4000 kHz," stores 2400 in Normal. A kind other than Normal, Narrow or Wide fails
  // the field.
  if (!field.empty() && field.back() == ',') field.remove_suffix(1);
  const std::size_t colon = field.find(": ");
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = field.substr(0, colon);
  const std::optional<std::int32_t> hz = ParseHertz(field.substr(colon + 2));
  if (!hz) return false;
  if (kind == "Normal") {
    bandwidths.Normal = *hz;
  } else if (kind == "Narrow") {
    bandwidths.Narrow = *hz;
  } else if (kind == "Wide") {
    bandwidths.Wide = *hz;
  } else {
    return false;
  }
  return true;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  // The `<=` also yields a trailing empty field. "\tUSB\tNormal: ..." splits into "", "USB",
  // "Normal: ...", and an empty line into one empty field.
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t tab = std::min(line.find('\t', at), line.size());
    fields.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
  return fields;
}

}  // namespace

// ----- TReplyReader

void TReplyReader::Expect(TExpect expect) {
  // A Values answer always needs at least one line, so a Count of 0 still finishes on the first
  // value line.
  if (expect.Shape == TExpect::TShape::Values) expect.Count = std::max(expect.Count, 1);
  expecting_ = expect;
  reply_ = {};
}

void TReplyReader::Forget() {
  expecting_.reset();
  reply_ = {};
}

void TReplyReader::Feed(std::span<const std::uint8_t> bytes, std::vector<TReply>& replies) {
  for (const std::uint8_t b : bytes) {
    if (b == '\n') {
      // Drops a CR before the LF, so CRLF lines compare the same as LF lines.
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      TakeLine(std::exchange(line_, {}), std::exchange(line_truncated_, false), replies);
    } else if (line_.size() < kMaxLineBytes) {
      line_.push_back(static_cast<char>(b));
    } else {
      // Bytes past kMaxLineBytes are dropped up to the newline, and the line is marked cut.
      line_truncated_ = true;
    }
  }
}

void TReplyReader::TakeLine(std::string line, bool truncated, std::vector<TReply>& replies) {
  if (!expecting_) {
    TReply stray;
    stray.Kind = TReply::TKind::Stray;
    stray.Truncated = truncated;
    stray.Lines.push_back(std::move(line));
    replies.push_back(std::move(stray));
    return;
  }
  // Copied before `line` may be moved into Values below.
  reply_.Lines.push_back(line);
  reply_.Truncated = reply_.Truncated || truncated;
  const std::optional<int> code = ParseReport(line);
  const bool first = reply_.Values.empty();
  switch (expecting_->Shape) {
    // A line that is not "RPRT" still ends the reply; it is kept in Values and marked malformed.
    case TExpect::TShape::Status:
      if (!code) {
        reply_.Malformed = true;
        reply_.Values.push_back(std::move(line));
      }
      break;
    // Trace for "m" (Count 2): "USB" leaves one value and returns, "2400" makes two and finishes
    // with Code kOk and HasCode false. "RPRT -5" as the first line falls through and finishes with
    // Code -5 and no values. An "RPRT" line after the first value counts as a value.
    case TExpect::TShape::Values:
      // "RPRT 0" where values were due is no answer to a read.
      if (code && first && *code == kOk) reply_.Malformed = true;
      if (!code || !first) {
        reply_.Values.push_back(std::move(line));
        if (static_cast<int>(reply_.Values.size()) < expecting_->Count) return;
        Finish(replies);
        return;
      }
      break;
    // Every non-"RPRT" line joins the list; after kMaxListLines the rest are dropped and the reply
    // is marked cut.
    case TExpect::TShape::List:
      if (!code) {
        if (reply_.Values.size() < kMaxListLines) {
          reply_.Values.push_back(std::move(line));
        } else {
          reply_.Truncated = true;
        }
        return;
      }
      break;
  }
  if (code) {
    reply_.Code = *code;
    reply_.HasCode = true;
  }
  Finish(replies);
}

void TReplyReader::Finish(std::vector<TReply>& replies) {
  replies.push_back(std::move(reply_));
  reply_ = {};
  expecting_.reset();
}

// ----- Values

std::optional<int> ParseReport(std::string_view line) {
  constexpr std::string_view kReport = "RPRT ";
  if (!line.starts_with(kReport)) return std::nullopt;
  const std::optional<std::int32_t> code = ParseInteger(line.substr(kReport.size()));
  if (!code) return std::nullopt;
  return static_cast<int>(*code);
}

std::optional<std::int64_t> ParseFrequency(std::string_view text) {
  // "14074000.6" gives 14074001, but only the first fraction digit counts, so "14074000.49" gives
  // 14074000. The 16-digit limit keeps the sum within int64 before the 2^53 check; a sign or an
  // empty string gives none.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (!AllDigits(whole) || whole.size() > 16) return std::nullopt;
  if (point != std::string_view::npos && !AllDigits(fraction)) return std::nullopt;
  std::int64_t hz = 0;
  for (const char digit : whole) hz = hz * 10 + (digit - '0');
  if (!fraction.empty() && fraction.front() >= '5') ++hz;
  if (hz > (std::int64_t{1} << 53)) return std::nullopt;
  return hz;
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  // At most 10 digits are summed in int64, so nothing overflows before the range check:
  // "-2147483648" passes and "2147483648" gives none. A lone "-" is empty after the prefix and
  // fails.
  if (!AllDigits(text) || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char digit : text) value = value * 10 + (digit - '0');
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// ----- Modes

std::optional<TModeToken> TokenFor(std::uint8_t mode, bool data) {
  for (const TModeToken& token : kTokens) {
    if (token.Mode == mode && token.Data == data) return token;
  }
  return std::nullopt;
}

std::optional<TModeToken> ModeOfToken(std::string_view token) {
  const std::string_view canonical = Canonical(token);
  for (const TModeToken& entry : kTokens) {
    if (entry.Token == canonical) return entry;
  }
  return std::nullopt;
}

bool ModeListOffers(std::string_view list, std::string_view token) {
  const std::string_view wanted = Canonical(token);
  // Both sides are made canonical, so "PKTFM" matches an "FM-D" in the list. Runs of spaces
  // produce empty tokens, which `space > 0` skips.
  while (!list.empty()) {
    const std::size_t space = std::min(list.find(' '), list.size());
    if (space > 0 && Canonical(list.substr(0, space)) == wanted) return true;
    list.remove_prefix(std::min(space + 1, list.size()));
  }
  return false;
}

// ----- Passbands

std::map<std::string, TBandwidths, std::less<>> ParseBandwidths(
    std::span<const std::string> caps_lines) {
  std::map<std::string, TBandwidths, std::less<>> found;
  // The section is every line after "Bandwidths:" that starts with a tab, up to the first line
  // that does not.
  const auto heading =
      std::find_if(caps_lines.begin(), caps_lines.end(),
                   [](const std::string& line) { return line.starts_with("Bandwidths:"); });
  if (heading == caps_lines.end()) return found;
  for (auto it = heading + 1; it != caps_lines.end() && it->starts_with('\t'); ++it) {
    const std::vector<std::string_view> fields = SplitTabs(*it);
    // A line needs its leading empty field, the mode, and at least one bandwidth.
    if (fields.size() < 3) continue;
    TBandwidths bandwidths;
    bool read = true;
    // One field that does not parse discards the whole mode line. A later line for the same
    // canonical mode overwrites the earlier one.
    for (std::size_t i = 2; i < fields.size() && read; ++i) {
      read = TakeBandwidth(fields[i], bandwidths);
    }
    if (read) found[std::string(Canonical(fields[1]))] = bandwidths;
  }
  return found;
}

std::optional<std::int32_t> PassbandForFilter(std::optional<std::uint8_t> filter,
                                              const TBandwidths& bandwidths) {
  // No filter means passband 0, which leaves the filter to the radio's default.
  if (!filter) return 0;
  const std::int32_t normal = bandwidths.Normal;
  if (normal <= 0) return std::nullopt;
  switch (*filter) {
    case radiolink::kFilterWide:
      // With Normal 2400: a Wide of 3000 gives 3000, and no Wide gives 4800. The doubling is
      // capped at the int32 maximum.
      if (bandwidths.Wide > normal) return bandwidths.Wide;
      return normal > std::numeric_limits<std::int32_t>::max() / 2
                 ? std::numeric_limits<std::int32_t>::max()
                 : normal * 2;
    case radiolink::kFilterNormal:
      return normal;
    case radiolink::kFilterNarrow:
      // With Normal 2400: a Narrow of 1800 gives 1800, and no Narrow gives 1200. A Normal of 1
      // still gives 1, never 0, because 0 would mean no filter.
      if (bandwidths.Narrow > 0 && bandwidths.Narrow < normal) return bandwidths.Narrow;
      return std::max(1, normal / 2);
    default:
      return std::nullopt;
  }
}

}  // namespace rigctld
