// Standard input, output and error that were closed when the program started.
#pragma once

namespace platform::posix {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (input for reading,
// output and error for writing). A program started with them closed (`<&- >&- 2>&-`)
// would otherwise get them for the next files it opens: a serial port opened as
// descriptor 2 would carry every line written to standard error onto the line. Call it
// first thing in main(), before anything opens a file. False when one of them stays
// closed (no /dev/null).
bool OpenClosedStandardStreams();

}  // namespace platform::posix
