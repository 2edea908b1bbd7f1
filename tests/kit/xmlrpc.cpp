/*
 * Calls XML-RPC over HTTP/1.1 on 127.0.0.1. XmlRpcCall builds the body with XmlRpcCallBody and
 * prefixes a POST to /RPC2 carrying its Content-Length. It then connects without blocking, sends
 * and reads under one shared deadline, and parses the result. Each step writes why it stopped into
 * reply.Error, and the later steps are skipped, so a failed call has an error and no body or
 * values. Parsing builds no tree: it collects every leaf value in document order, so arrays and
 * structs come out flattened, and a fault is read as its first two leaves.
 */
#include "tests/kit/xmlrpc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/posix/terminal/unique_fd.h"

namespace testkit {
namespace {

using platform::posix::UniqueFd;

// The blank line that ends the HTTP headers.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// A reply larger than this is not one of flrig's (its largest, system.listMethods, is a
// few kilobytes): the read stops there.
constexpr std::size_t kMostReply = 1 << 20;

// Only <, > and & are replaced, since quotes need no escape inside element text. For example,
// "A<&>" becomes "A&lt;&amp;&gt;".
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Each position is tried against the five predefined entities, and anything else, including
// numeric references such as &#60;, is copied as it is. For example, "a&lt;b&amp;c" becomes
// "a<b&c".
std::string Unescaped(std::string_view text) {
  constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.substr(i).starts_with(entity)) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The XML-RPC type follows the variant's alternative. Doubles use %.17g, so 14074000.0 prints as
// "14074000" with no decimal point.
std::string ParamXml(const XmlRpcParam& param) {
  if (const auto* text = std::get_if<std::string>(&param)) {
    return "<string>" + Escaped(*text) + "</string>";
  }
  if (const auto* number = std::get_if<int>(&param)) {
    return "<int>" + std::to_string(*number) + "</int>";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", std::get<double>(param));
  return "<double>" + std::string(text) + "</double>";
}

// The leaf value that starts right after a "<value>" at `at`, and where its "</value>"
// ends; none for a container (<array>, <struct>), whose values come next.
std::optional<std::string> LeafValue(const std::string& body, std::size_t at, std::size_t& end) {
  // The search stops at the first "</value>" after `at`. For a container that closing tag belongs
  // to an inner value, which is why containers return none and their `end` goes unused.
  const std::size_t close = body.find("</value>", at);
  // With no closing tag, the value runs to the end of the body.
  end = close == std::string::npos ? body.size() : close + std::strlen("</value>");
  const std::string_view inner(body.data() + at,
                               (close == std::string::npos ? body.size() : close) - at);
  if (inner.starts_with("<array>") || inner.starts_with("<struct>")) return std::nullopt;
  if (!inner.starts_with('<')) return Unescaped(inner);  // no type: a string
  // Only a self-closing tag matches here, since a typed value with content ends in its closing tag
  // instead.
  if (inner.ends_with("/>")) return "";                  // <string/>
  const std::size_t open_end = inner.find('>');
  // rfind takes the last "</", which is the type's closing tag. For example, "<i4>1</i4>" has
  // open_end 3 and type_end 5, giving "1".
  const std::size_t type_end = inner.rfind("</");
  if (open_end == std::string_view::npos || type_end == std::string_view::npos ||
      type_end < open_end) {
    // A tag with no matching close is returned whole, unescaped.
    return Unescaped(inner);
  }
  return Unescaped(inner.substr(open_end + 1, type_end - open_end - 1));
}

// Sends all of `text`, or says why not.
bool SendAll(int fd, const std::string& text, Deadline deadline, std::string& error) {
  // Partial sends continue from `sent`, and each chunk waits for writability within what is left
  // of the deadline. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
  for (std::size_t sent = 0; sent < text.size();) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, PollTimeout(deadline)) <= 0) {
      error = "timed out sending the request";
      return false;
    }
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      error = std::string("send: ") + std::strerror(errno);
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The Content-Length of `headers`; none when they have none.
std::optional<std::size_t> ContentLength(const std::string& headers) {
  // The headers are lower-cased so the name matches in any case. Requiring "\r\n" before it keeps
  // the match at the start of a header line, after the status line.
  std::string lower;
  for (const char c : headers)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return std::nullopt;
  // strtoul skips the space after the colon and stops at the first non-digit, so "Content-Length:
  // 123" gives 123.
  return std::strtoul(lower.c_str() + at + std::strlen("\r\ncontent-length:"), nullptr, 10);
}

// Reads the HTTP reply: the headers, then the body up to its Content-Length (or to the end
// of the connection where it has none).
void ReadReply(int fd, Deadline deadline, XmlRpcReply& reply) {
  std::string data;
  std::array<char, 4096> buffer{};
  for (;;) {
    // Each pass checks whether the headers and the whole body have arrived. Without a
    // Content-Length, the pass never completes here and reading goes on until the peer closes.
    const std::size_t header_end = data.find(kHeaderEnd);
    if (header_end != std::string::npos) {
      const std::string headers = data.substr(0, header_end);
      const auto length = ContentLength(headers + "\r\n");
      const std::size_t body_start = header_end + kHeaderEnd.size();
      if (length && data.size() >= body_start + *length) {
        reply.Headers = headers;
        // Bytes past the body's length are dropped.
        reply.Body = data.substr(body_start, *length);
        break;
      }
    }
    if (data.size() > kMostReply) {
      reply.Error = "a reply of more than " + std::to_string(kMostReply) + " bytes";
      return;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, PollTimeout(deadline)) <= 0) {
      // The message carries whatever had arrived, to show how far the server got.
      reply.Error = "timed out waiting for the reply; it had: " + data;
      return;
    }
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      reply.Error = std::string("recv: ") + std::strerror(errno);
      return;
    }
    // When the peer closes, the body is everything after the headers. That is all of it when there
    // was no Content-Length, and whatever arrived when it closed early.
    if (n == 0) {
      const std::size_t end = data.find(kHeaderEnd);
      if (end == std::string::npos) {
        reply.Error = "the connection ended before the reply's headers; it had: " + data;
        return;
      }
      reply.Headers = data.substr(0, end);
      reply.Body = data.substr(end + kHeaderEnd.size());
      break;
    }
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
  // For example, "HTTP/1.1 200 OK" sets 200. HttpStatus is left unchanged when the status line
  // does not match.
  std::sscanf(reply.Headers.c_str(), "HTTP/%*d.%*d %d", &reply.HttpStatus);
}

// Connects to 127.0.0.1:`port` by the deadline; an invalid descriptor, with `error`, when
// it cannot.
UniqueFd Connect(std::uint16_t port, Deadline deadline, std::string& error) {
  // The socket is non-blocking so that connect can be bounded by the deadline. It stays
  // non-blocking, which is why SendAll and ReadReply poll before each send and recv.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    error = std::string("socket: ") + std::strerror(errno);
    return fd;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      errno != EINPROGRESS) {
    error = std::string("connect: ") + std::strerror(errno);
    return UniqueFd();
  }
  pollfd p{fd.get(), POLLOUT, 0};
  int failure = 0;
  socklen_t length = sizeof failure;
  // Writability only means the attempt has ended. SO_ERROR then tells success from failure, for
  // example ECONNREFUSED when nothing listens on the port.
  if (::poll(&p, 1, PollTimeout(deadline)) <= 0) {
    error = "connect: timed out";
    return UniqueFd();
  }
  ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &length);
  if (failure != 0) {
    error = std::string("connect: ") + std::strerror(failure);
    return UniqueFd();
  }
  return fd;
}

}  // namespace

// The method name is escaped like a string parameter, and the parameters keep their given order.
std::string XmlRpcCallBody(const std::string& method, const std::vector<XmlRpcParam>& params) {
  std::string body = "<?xml version=\"1.0\"?>\n<methodCall><methodName>" + Escaped(method) +
                     "</methodName><params>";
  for (const XmlRpcParam& param : params) {
    body += "<param><value>" + ParamXml(param) + "</value></param>";
  }
  return body + "</params></methodCall>\n";
}

void ParseXmlRpcResponse(const std::string& body, std::vector<std::string>& values,
                         std::optional<std::string>& fault) {
  // The outputs are cleared first, so values from an earlier parse never carry over.
  values.clear();
  fault.reset();
  constexpr std::string_view kValue = "<value>";
  for (std::size_t at = body.find(kValue); at != std::string::npos; at = body.find(kValue, at)) {
    std::size_t end = 0;
    if (auto leaf = LeafValue(body, at + kValue.size(), end)) {
      values.push_back(std::move(*leaf));
      // After a leaf, the search resumes past its "</value>". After a container, it resumes just
      // past the container's own "<value>", so its inner values are found next.
      at = end;
    } else {
      at += kValue.size();
    }
  }
  // A fault is a struct of faultCode and faultString: their two values.
  if (body.find("<fault>") != std::string::npos) {
    // For example, the leaves "-1" and "type error" give "-1: type error". With fewer than two
    // leaves, the whole body becomes the fault text.
    fault = values.size() >= 2 ? values[0] + ": " + values[1] : body;
    values.clear();
  }
}

XmlRpcReply XmlRpcCall(std::uint16_t port, const std::string& method,
                       const std::vector<XmlRpcParam>& params, Deadline deadline) {
  XmlRpcReply reply;
  const std::string body = XmlRpcCallBody(method, params);
  // The full request is kept in the reply so that a failing test can show what was sent.
  reply.Request = "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nUser-Agent: civset-tests\r\nContent-Type: text/xml\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body;
  const UniqueFd fd = Connect(port, deadline, reply.Error);
  // Connect or SendAll has already filled in Error, so the reply returns with no headers or body.
  if (!fd || !SendAll(fd.get(), reply.Request, deadline, reply.Error)) return reply;
  ReadReply(fd.get(), deadline, reply);
  // Values and Fault are filled only after a complete read. The HTTP status is not checked here,
  // so a non-200 reply is still parsed.
  if (reply.Error.empty()) ParseXmlRpcResponse(reply.Body, reply.Values, reply.Fault);
  return reply;
}

}  // namespace testkit
