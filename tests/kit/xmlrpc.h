// A tiny XML-RPC client over HTTP/1.1 for the tests against flrig: one POST per call on a
// connection of its own to 127.0.0.1, the reply read up to its Content-Length. It knows the
// few value types flrig's methods take and give (string, int, double, arrays of them) and
// keeps the raw texts, which the tests and the notes on flrig quote. Not a codec for the
// program: no escaping beyond what the tests send, no structs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/kit/deadline.h"

namespace testkit {

// A parameter: <string>, <int> or <double>.
using XmlRpcParam = std::variant<std::string, int, double>;

struct XmlRpcReply {
  std::string Request;  // the whole request as sent: request line, headers and body
  int HttpStatus = 0;   // 0 when no HTTP reply came
  std::string Headers;  // the status line and the headers, as they came
  std::string Body;
  // The texts of the reply's leaf values in document order: one for a scalar, one per
  // element of an array (nested arrays flattened). A value without a type is a string.
  std::vector<std::string> Values;
  std::optional<std::string> Fault;  // "CODE: TEXT" of a <fault>
  std::string Error;                 // what went wrong below XML-RPC: connection, timeout

  bool Ok() const { return HttpStatus == 200 && !Fault && Error.empty(); }
  // The first value, or "" when there is none.
  std::string First() const { return Values.empty() ? "" : Values.front(); }
};

// The body of a call: <?xml ...?><methodCall>... with `params` in order.
std::string XmlRpcCallBody(const std::string& method, const std::vector<XmlRpcParam>& params);

// Calls `method` on the XML-RPC server at 127.0.0.1:`port`. Never throws: what failed is in
// the reply's Error.
XmlRpcReply XmlRpcCall(std::uint16_t port, const std::string& method,
                       const std::vector<XmlRpcParam>& params, Deadline deadline);

// The leaf values and the fault of a methodResponse body (see XmlRpcReply).
void ParseXmlRpcResponse(const std::string& body, std::vector<std::string>& values,
                         std::optional<std::string>& fault);

}  // namespace testkit
