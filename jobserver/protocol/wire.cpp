// Payload encoding.
#include "protocol/wire.h"

#include <algorithm>

namespace jobd {

// Turns integers, byte runs and texts into little-endian payload bytes and back. The writer
// appends to a vector it does not own. In the reader, Take() guards each read: a failure sets m_ok
// to false for good, and later reads return zero or empty without moving the position, so Done()
// can judge the whole parse.
void WireWriter::U16(std::uint16_t value) {
  m_out.push_back(static_cast<std::uint8_t>(value));
  m_out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void WireWriter::U32(std::uint32_t value) {
  // Lowest byte first: 0x12345678 goes out as 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) {
    m_out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void WireWriter::Text(std::string_view text) {
  const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFF);
  U16(static_cast<std::uint16_t>(length));
  m_out.insert(m_out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

std::uint32_t LoadU32(const std::uint8_t* at) {
  // Widened before shifting, since a byte of 0x80 or more shifted by 24 would not fit an int.
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t LoadU16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// Only checks; the caller moves the position. The position never passes the end, so Remaining()
// cannot wrap.
bool WireReader::Take(std::size_t count) {
  if (!m_ok || Remaining() < count) {
    m_ok = false;
    return false;
  }
  return true;
}

std::uint8_t WireReader::U8() {
  if (!Take(1)) {
    return 0;
  }
  return m_bytes[m_position++];
}

std::uint16_t WireReader::U16() {
  if (!Take(2)) {
    return 0;
  }
  const std::uint16_t value = LoadU16(&m_bytes[m_position]);
  m_position += 2;
  return value;
}

std::uint32_t WireReader::U32() {
  if (!Take(4)) {
    return 0;
  }
  const std::uint32_t value = LoadU32(&m_bytes[m_position]);
  m_position += 4;
  return value;
}

std::span<const std::uint8_t> WireReader::Bytes(std::size_t count) {
  if (!Take(count)) {
    return {};
  }
  const auto bytes = m_bytes.subspan(m_position, count);
  m_position += count;
  return bytes;
}

std::string WireReader::Text(std::size_t maxLength) {
  const std::uint16_t length = U16();
  // The sender's length is checked before any text is read or allocated.
  if (length > maxLength) {
    m_ok = false;
    return {};
  }
  const auto bytes = Bytes(length);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace jobd
