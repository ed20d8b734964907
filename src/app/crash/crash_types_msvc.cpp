#include "crash_types.h"

namespace tdv::crash {

// The compiler keeps names readable already ("class std::runtime_error").
std::string TypeName(const std::type_info& type) {
  return type.name();
}

const std::type_info* CurrentExceptionType() {
  return nullptr;
}

}  // namespace tdv::crash
