#include <cxxabi.h>

#include <cstdlib>

#include "crash_types.h"

namespace tdv::crash {

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* plain = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = status == 0 && plain != nullptr ? plain : type.name();
  std::free(plain);
  return result;
}

const std::type_info* CurrentExceptionType() {
  return abi::__cxa_current_exception_type();
}

}  // namespace tdv::crash
