// The style manager of a test program. The look belongs to the whole application, so every
// window a test makes shares this one, as the program's windows share the one its start-up makes.
#pragma once

#include "style_manager.h"

namespace tdv::test {

inline StyleManager& Styles() {
  static StyleManager manager;
  return manager;
}

}  // namespace tdv::test
