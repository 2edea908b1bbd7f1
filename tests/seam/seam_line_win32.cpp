// Under Wine: scripts/test-wine.sh maps COM2 to the plug it started and leaves COM9
// unmapped.
#include "tests/seam/seam_line.h"

namespace seam {

System ThisSystem() {
  return System::kWine;
}

}  // namespace seam
