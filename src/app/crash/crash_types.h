// Readable names of C++ types, which depend on the compiler's ABI rather than the system: one
// implementation per ABI (crash_types_gnu.cpp, crash_types_msvc.cpp); the build picks it.
#pragma once

#include <string>
#include <typeinfo>

namespace tdv::crash {

std::string TypeName(const std::type_info& type);
// The type of the exception being handled when it derives from no known base; null when the
// ABI cannot tell.
const std::type_info* CurrentExceptionType();

}  // namespace tdv::crash
