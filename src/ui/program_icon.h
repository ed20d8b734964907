// The program's icon, in every size it was drawn in.
#pragma once

#include <QIcon>

namespace tdv {

QIcon ProgramIcon();

}  // namespace tdv
