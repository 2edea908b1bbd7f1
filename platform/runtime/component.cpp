// Components with owners.
#include <algorithm>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"

namespace vcl {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  detail::MainThreadId();
  if (owner_ != nullptr) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
  // Each owned component takes itself off this list in its destructor.
  while (!owned_.empty()) delete owned_.back();
  if (owner_ != nullptr) {
    auto& siblings = owner_->owned_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  }
}

}  // namespace vcl
