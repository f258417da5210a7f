// Bounded copies into the fixed-size text buffers of the status server. Every
// copy into a char array goes through these, so no text ever runs past its
// field.
#pragma once

#include <cstddef>
#include <cstring>

// Copies as much of `source` as fits, always NUL-ended; returns false when
// the text was cut.
inline bool CopyBounded(char* destination, std::size_t size, const char* source) {
  if (size == 0) return false;
  const std::size_t length = std::strlen(source ? source : "");
  const std::size_t copied = length < size ? length : size - 1;
  if (copied > 0) std::memcpy(destination, source, copied);
  destination[copied] = '\0';
  return copied == length;
}

template <std::size_t N>
bool CopyBounded(char (&destination)[N], const char* source) {
  return CopyBounded(destination, N, source);
}

// Appends `source` when the whole of it fits; otherwise leaves `destination`
// as it was and returns false.
inline bool AppendWhole(char* destination, std::size_t size, const char* source) {
  const std::size_t used = strnlen(destination, size);
  const std::size_t length = std::strlen(source ? source : "");
  if (used >= size || length >= size - used) return false;
  std::memcpy(destination + used, source, length + 1);
  return true;
}

template <std::size_t N>
bool AppendWhole(char (&destination)[N], const char* source) {
  return AppendWhole(destination, N, source);
}
