#pragma once

#include <QIcon>

namespace vl {

// The editor's toolbar pictures, drawn here so that every platform and theme shows the same
// ones; each icon holds its own greyed picture for a disabled button.
enum class ToolbarPicture {
  Exit,
  Delete,
  ClearTable,
  AddList,
  Remote,
  TestNone,
  TestAll,
  TestWeakAndFail
};

QIcon DrawToolbarPicture(ToolbarPicture picture);

}  // namespace vl
