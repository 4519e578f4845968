// Where a test finds the stand-ins for an external FIPS-capable library.
#pragma once

#include <string>
#include <vector>

#include "tests/support/system.h"

namespace kestorin::test {

// The path of a variant that tests/fips/CMakeLists.txt names.
inline std::string StandIn(const std::string& variant) {
  return NativePath(KESTORIN_STAND_IN_FOLDER "/fips_" + variant + (kWindows ? ".dll" : ".so"));
}

// The variants that are accepted and do the work.
inline std::vector<const char*> WorkingStandIns() {
  if (kWindows) return {"accepting", "like_1_0_2"};
  return {"accepting", "like_1_0_2", "thin"};
}

}  // namespace kestorin::test
