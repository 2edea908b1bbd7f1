// Winsock's codes and Windows' own sentences for them, so that a user reads on POSIX what
// Windows says for the same condition.
#include "platform/net/posix/errors_posix.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::net {
namespace {

// One row of the table below: a Winsock code and the sentence NetErrorText returns for it.
struct ErrorText {
  int code;
  const char* text;
};

// Windows' texts (English) for the codes the layer reports.
constexpr ErrorText kErrorTexts[] = {
    {kInterrupted, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {kAccessDenied,
     "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {kInvalidArgument, "An invalid argument was supplied."},
    {kTooManySockets, "Too many open sockets."},
    {kMessageTooLong,
     "A message sent on a datagram socket was larger than the internal message buffer or some "
     "other network limit, or the buffer used to receive a datagram into was smaller than the "
     "datagram itself."},
    {kFamilyNotSupported, "An address incompatible with the requested protocol was used."},
    {kAddressInUse,
     "Only one usage of each socket address (protocol/network address/port) is normally "
     "permitted."},
    {kAddressNotAvailable, "The requested address is not valid in its context."},
    {kNetworkDown, "A socket operation encountered a dead network."},
    {kNetworkUnreachable, "A socket operation was attempted to an unreachable network."},
    {kConnectionAborted,
     "An established connection was aborted by the software in your host machine."},
    {kConnectionReset, "An existing connection was forcibly closed by the remote host."},
    {kNoBufferSpace,
     "An operation on a socket could not be performed because the system lacked sufficient "
     "buffer space or because a queue was full."},
    {kNotConnected,
     "A request to send or receive data was disallowed because the socket is not connected and "
     "(when sending on a datagram socket using a sendto call) no address was supplied."},
    {kTimedOut,
     "A connection attempt failed because the connected party did not properly respond after a "
     "period of time, or established connection failed because connected host has failed to "
     "respond."},
    {kConnectionRefused,
     "No connection could be made because the target machine actively refused it."},
    {kHostUnreachable, "A socket operation was attempted to an unreachable host."},
    {kNotInitialised, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {kGracefulDisconnect,
     "Returned by WSARecv or WSARecvFrom to indicate the remote party has initiated a graceful "
     "shutdown sequence."},
    {kServiceNotFound, "The specified class was not found."},
    {kHostNotFound, "No such host is known."},
    {kTryAgain,
     "This is usually a temporary error during hostname resolution and means that the local "
     "server did not receive a response from an authoritative server."},
    {kNoRecovery, "A non-recoverable error occurred during a database lookup."},
    {kNoData, "The requested name is valid, but no data of the requested type was found."},
};

}  // namespace

// A linear scan of kErrorTexts by code; a code absent from the table is either a negated errno
// from WinsockCodeFromErrno or shown by its number.
std::string NetErrorText(int code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  // An errno value without a Winsock counterpart keeps the system's own words.
  if (code < 0) return std::strerror(-code);
  // Any other code reads as "Unknown error" followed by the number.
  return "Unknown error " + std::to_string(code);
}

namespace posix {

// Maps a POSIX errno onto the Winsock code for the same condition, several errnos sharing one
// (EMFILE and ENFILE are both too many sockets); an errno with no counterpart comes back negated,
// which is how NetErrorText tells it apart and gives strerror's text for it.
int WinsockCodeFromErrno(int error_number) {
  switch (error_number) {
    case EINTR:
      return kInterrupted;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    case EINVAL:
      return kInvalidArgument;
    case EMFILE:
    case ENFILE:
      return kTooManySockets;
    case EMSGSIZE:
      return kMessageTooLong;
    case EAFNOSUPPORT:
      return kFamilyNotSupported;
    case EADDRINUSE:
      return kAddressInUse;
    case EADDRNOTAVAIL:
      return kAddressNotAvailable;
    case ENETDOWN:
      return kNetworkDown;
    case ENETUNREACH:
      return kNetworkUnreachable;
    case ECONNABORTED:
      return kConnectionAborted;
    // Writing to a connection the peer has closed: Windows reports the reset.
    case ECONNRESET:
    case EPIPE:
      return kConnectionReset;
    case ENOBUFS:
    // Running out of memory reads as Winsock's lack of buffer space.
    case ENOMEM:
      return kNoBufferSpace;
    case ENOTCONN:
      return kNotConnected;
    case ETIMEDOUT:
      return kTimedOut;
    case ECONNREFUSED:
      return kConnectionRefused;
    case EHOSTUNREACH:
    // A host known to be down reports as unreachable.
    case EHOSTDOWN:
      return kHostUnreachable;
    default:
      return -error_number;
  }
}

// Wraps the mapped code in a NetError; the errno value is passed in, so it must be read right
// after the failing call.
NetError ErrorFromErrno(int error_number) {
  return NetError::FromCode(WinsockCodeFromErrno(error_number));
}

// Takes getaddrinfo's EAI_* result, not an errno, and maps it to Winsock's lookup codes, so a
// failed name lookup reads as Windows words it.
NetError ErrorFromLookup(int lookup_error) {
  switch (lookup_error) {
    case EAI_NONAME:
      return NetError::FromCode(kHostNotFound);
    case EAI_AGAIN:
      return NetError::FromCode(kTryAgain);
    case EAI_FAIL:
      return NetError::FromCode(kNoRecovery);
    // glibc's: the name exists without an address (of the family asked for).
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return NetError::FromCode(kNoData);
    case EAI_MEMORY:
      return NetError::FromCode(kNoBufferSpace);
    case EAI_SERVICE:
      return NetError::FromCode(kServiceNotFound);
    case EAI_FAMILY:
      return NetError::FromCode(kFamilyNotSupported);
    case EAI_SYSTEM:
      // EAI_SYSTEM puts the reason in errno, so it is read here; anything run between the failing
      // getaddrinfo and this call must leave errno untouched.
      return ErrorFromErrno(errno);
    default:
      // Any other lookup code, such as EAI_BADFLAGS, is reported as an invalid argument.
      return NetError::FromCode(kInvalidArgument);
  }
}

}  // namespace posix
}  // namespace platform::net
