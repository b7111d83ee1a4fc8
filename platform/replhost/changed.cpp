// The changed group of a device listing, told apart into changes and removals by what exists.
#include "provider.h"

namespace replhost {

void SortChangedGroup(const UINT* ids, UINT count, const std::function<std::u16string(UINT)>& existingPath,
                      Provider::Enumeration& e) {
  for (UINT i = 0; i < count; ++i) {
    const UINT id = ids[i];
    if (id == 0) {
      ++e.zeros;
      continue;
    }
    std::u16string path = existingPath(id);
    if (path.empty()) {
      e.removed.push_back(id);
    } else {
      e.changed.push_back(id);
      e.changedPaths.push_back(std::move(path));
    }
  }
}

}  // namespace replhost
