#include "instance_record.h"

#include <algorithm>

namespace tdv {

InstanceInfoBytes EncodeInstanceInfo(const TInstanceInfo& info) {
  const auto count = static_cast<std::uint32_t>(info.InstanceCount);
  InstanceInfoBytes b{};
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(info.WindowHandle >> (8 * i));
    b[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  }
  return b;
}

TInstanceInfo DecodeInstanceInfo(const InstanceInfoBytes& b) {
  std::uint32_t handle = 0, count = 0;
  for (int i = 0; i < 4; ++i) {
    handle |= std::uint32_t{b[i]} << (8 * i);
    count |= std::uint32_t{b[4 + i]} << (8 * i);
  }
  return {handle, static_cast<std::int32_t>(count)};
}

std::string OSErrorMessage(std::uint32_t code, const std::string& systemText) {
  if (code == 0) return "A call to an OS function failed";
  return "System Error.  Code: " + std::to_string(code) + ".\n" + systemText;
}

std::vector<std::uint32_t> OrderCopies(std::vector<CopyOnFolder> copies,
                                       const std::string& ownSession) {
  std::stable_sort(copies.begin(), copies.end(), [&](const CopyOnFolder& a, const CopyOnFolder& b) {
    const bool aOwn = a.session == ownSession, bOwn = b.session == ownSession;
    return aOwn != bOwn ? aOwn : a.started > b.started;
  });
  std::vector<std::uint32_t> handles;
  for (const CopyOnFolder& copy : copies) handles.push_back(copy.windowHandle);
  return handles;
}

EOSError::EOSError(std::uint32_t code, const std::string& systemText)
    : std::runtime_error(OSErrorMessage(code, systemText)), code_(code) {}

}  // namespace tdv
