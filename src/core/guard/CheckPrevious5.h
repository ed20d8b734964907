// The single-instance guard: the first step of the program and, once at termination, its
// release. One copy per desktop session may run; a later one hands over to it and ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "instance_record.h"

namespace tdv {

// The name of the record that every copy of this program shares.
inline constexpr std::string_view kInstanceMappingName =
    "{6E2B0F47-C18D-4E3A-8A75-03D9B4C2E1F6}+Dornvale";

// The guard state of one process over a given record system. The program holds one over the
// native record system for its whole run; tests run several side by side to stand for several
// processes.
class InstanceGuard {
 public:
  explicit InstanceGuard(InstanceRecordSystem& system) : system_(system) {}
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard() { Release(); }

  // True when another copy was found and activated, so that this copy must end at once; false
  // when this copy has registered and may go on. Throws EOSError when the record cannot be had.
  bool ActivatePreviousInstance(std::uint32_t AppWindow, const std::string& MappingName,
                                std::int32_t MaxInstances);

  // Withdraws this copy from the record and closes it. Runs its work once; later calls do nothing.
  void Release();

 private:
  InstanceRecordSystem& system_;
  std::string name_;
  std::unique_ptr<SharedRecordView> view_;
  std::uint32_t ownWindow_ = 0;
  bool registered_ = true;
};

// The handle of the copy registered in the record of that name, for handing it a command; 0 when
// none runs. Registers nothing. Throws EOSError as the guard does.
std::uint32_t RunningCopy(InstanceRecordSystem& system, const std::string& mappingName);

}  // namespace tdv
