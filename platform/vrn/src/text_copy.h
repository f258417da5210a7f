// Bounded copies of texts into the callers' fixed-size buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace vrn {

// Copies at most size - 1 bytes of `text` and a zero into `buffer`; nothing
// when size is 0.
inline void CopyText(char* buffer, std::size_t size, std::string_view text) {
  if (buffer == nullptr || size == 0) {
    return;
  }
  const std::size_t count = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
}

}  // namespace vrn
