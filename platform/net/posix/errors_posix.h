// POSIX errors in Winsock's terms (see socket.h): errno values and the resolver's
// failures become the Winsock code of the same condition.
#pragma once

#include "platform/net/socket.h"

namespace platform::net::posix {

// The Winsock code for an errno value; -errno where Winsock has none.
int WinsockCodeFromErrno(int error_number);
NetError ErrorFromErrno(int error_number);
// The Winsock code for a getaddrinfo failure (EAI_*); EAI_SYSTEM reads errno.
NetError ErrorFromLookup(int lookup_error);

}  // namespace platform::net::posix
