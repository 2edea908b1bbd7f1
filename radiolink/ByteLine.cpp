/*
 * Shows a line's last failure to the user, in the modal error box.
 */
#include "radiolink/ByteLine.h"

#include "platform/runtime/vcl.h"

namespace radiolink {

void TByteLine::ShowFailure() const {
  // Main thread only; hand-overs keep running while the box is open.
  vcl::ShowErrorBox(LastError().Text);
}

}  // namespace radiolink
