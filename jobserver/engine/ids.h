// Handing out ids from a counter that may wrap.
#pragma once

namespace jobd {

// The counter's next id that is neither 0 (none) nor live, moving the
// counter past it, so that after a wrap no id in use is handed out twice.
// The callers bound the live ids far below the id space, so this ends.
template <typename Id, typename IsLive>
Id TakeFreeId(Id& next, const IsLive& isLive) {
  for (;;) {
    const Id id = next++;
    if (id != 0 && !isLive(id)) {
      return id;
    }
  }
}

}  // namespace jobd
