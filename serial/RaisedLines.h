// Which of the output lines DTR and RTS an open port raises. Apart from Serial4.h so that
// the command line can name a choice without the serial component and the system's
// headers behind it.
#pragma once

namespace serial {

// The lines that are not raised stay low.
enum eRaisedLines { rlBoth, rlDTR, rlRTS, rlNone };

}  // namespace serial
