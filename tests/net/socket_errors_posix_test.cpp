// The POSIX side of the socket layer's errors: errno values and resolver failures become
// Winsock's code for the same condition, with Windows' sentence for it.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "platform/net/posix/errors_posix.h"
#include "platform/net/socket.h"

namespace platform::net {
namespace {

// One errno value and the Winsock code the mapping must give it; EPIPE and ECONNRESET both land on
// kConnectionReset, so the mapping is not one-to-one.
struct ErrnoCase {
  int error_number;
  int code;
};

TEST(SocketErrorsPosix, ErrnoValuesBecomeWinsockCodes) {
  const ErrnoCase cases[] = {
      {ECONNREFUSED, kConnectionRefused},
      {ETIMEDOUT, kTimedOut},
      {ECONNRESET, kConnectionReset},
      {EPIPE, kConnectionReset},
      {EHOSTUNREACH, kHostUnreachable},
      {ENETUNREACH, kNetworkUnreachable},
      {EADDRINUSE, kAddressInUse},
      {EADDRNOTAVAIL, kAddressNotAvailable},
      {EACCES, kAccessDenied},
      {EMFILE, kTooManySockets},
      {EMSGSIZE, kMessageTooLong},
      {ENOTCONN, kNotConnected},
  };
  for (const ErrnoCase& c : cases) {
    // The system's text for the errno goes into the failure message because errno numbers differ
    // between systems.
    EXPECT_EQ(posix::WinsockCodeFromErrno(c.error_number), c.code) << std::strerror(c.error_number);
    // rfind at position 0 is a prefix test: each mapped code must have its own sentence rather
    // than the "Unknown error N" fallback that NetErrorText gives an unmapped code.
    EXPECT_NE(NetErrorText(c.code).rfind("Unknown error", 0), 0u) << c.code;
  }
}

TEST(SocketErrorsPosix, TextsAreWindowsSentences) {
  EXPECT_EQ(NetErrorText(kConnectionRefused),
            "No connection could be made because the target machine actively refused it.");
  EXPECT_EQ(NetErrorText(kHostNotFound), "No such host is known.");
  EXPECT_EQ(NetErrorText(kConnectionReset),
            "An existing connection was forcibly closed by the remote host.");
  EXPECT_EQ(NetErrorText(4242), "Unknown error 4242");
  // An errno value Winsock has no word for keeps the system's own.
  const NetError no_device = posix::ErrorFromErrno(ENODEV);
  // An errno with no Winsock counterpart keeps its own value, negated, which keeps it apart from
  // the positive Winsock codes.
  EXPECT_EQ(no_device.Code, -ENODEV);
  EXPECT_EQ(no_device.Text, std::strerror(ENODEV));
}

TEST(SocketErrorsPosix, LookupFailuresBecomeWinsockCodes) {
  EXPECT_EQ(posix::ErrorFromLookup(EAI_NONAME).Code, kHostNotFound);
  EXPECT_EQ(posix::ErrorFromLookup(EAI_AGAIN).Code, kTryAgain);
  EXPECT_EQ(posix::ErrorFromLookup(EAI_FAIL).Code, kNoRecovery);
  EXPECT_EQ(posix::ErrorFromLookup(EAI_NODATA).Code, kNoData);
  // EAI_SYSTEM puts the cause in errno, so errno is set first and the result follows it.
  errno = ECONNREFUSED;
  EXPECT_EQ(posix::ErrorFromLookup(EAI_SYSTEM).Code, kConnectionRefused);
}

}  // namespace
}  // namespace platform::net
