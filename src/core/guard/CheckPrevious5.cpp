#include "CheckPrevious5.h"

#include <algorithm>

namespace tdv {

bool InstanceGuard::ActivatePreviousInstance(std::uint32_t AppWindow,
                                             const std::string& MappingName,
                                             std::int32_t MaxInstances) {
  bool result = false;
  ownWindow_ = AppWindow;
  name_ = MappingName;
  std::replace(name_.begin(), name_.end(), '\\', '_');

  std::uint32_t previous = 0;
  {
    // Two copies starting at the same instant must not both find the record free.
    const auto lock = system_.Lock(name_);
    view_ = system_.OpenOrCreate(name_);
    TInstanceInfo info = view_->Read();
    if (view_->Existed() && info.InstanceCount >= MaxInstances) {
      registered_ = false;
      previous = info.WindowHandle;
      result = true;
    } else {
      info.WindowHandle = ownWindow_;
      info.InstanceCount = info.InstanceCount + 1;
      view_->Write(info);
    }
  }
  // Outside the lock: a frozen first copy delays only this one, not every copy behind it.
  if (result && previous != 0) system_.Activate(previous);
  return result;
}

void InstanceGuard::Release() {
  if (view_) {
    if (registered_) {
      const auto lock = system_.Lock(name_);
      TInstanceInfo info = view_->Read();
      info.InstanceCount = info.InstanceCount - 1;
      if (info.WindowHandle == ownWindow_) info.WindowHandle = 0;
      view_->Write(info);
    }
    view_.reset();
  }
}

std::uint32_t RunningCopy(InstanceRecordSystem& system, const std::string& mappingName) {
  std::string name = mappingName;
  std::replace(name.begin(), name.end(), '\\', '_');
  const auto lock = system.Lock(name);
  const auto view = system.OpenOrCreate(name);
  const TInstanceInfo info = view->Read();
  return view->Existed() && info.InstanceCount >= 1 ? info.WindowHandle : 0;
}

}  // namespace tdv
