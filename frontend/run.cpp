#include "frontend/run.h"

namespace frontend {

// The radio link is not part of the program yet: a valid command line ends here.
void RunSequence(const RunSettings& /*settings*/) {}

}  // namespace frontend
