// Little-endian encoding of request and reply payloads: fixed-width
// integers, raw byte runs and texts with a 16-bit length. The reader fails
// sticky on the first read past the end, so a handler parses first and
// checks once. Plain values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jobd {

class WireWriter {
 public:
  explicit WireWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

  void U8(std::uint8_t value) { m_out.push_back(value); }
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void Bytes(std::span<const std::uint8_t> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
  // A 16-bit length and the bytes; longer texts are cut at 65535 bytes.
  void Text(std::string_view text);
  std::size_t Size() const { return m_out.size(); }

 private:
  std::vector<std::uint8_t>& m_out;
};

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  // The next `count` bytes; empty and failed when fewer are left.
  std::span<const std::uint8_t> Bytes(std::size_t count);
  // A text of at most `maxLength` bytes; a longer one fails the reader.
  std::string Text(std::size_t maxLength);

  bool Ok() const { return m_ok; }
  // Everything read, nothing left over, nothing failed.
  bool Done() const { return m_ok && m_position == m_bytes.size(); }
  std::size_t Remaining() const { return m_bytes.size() - m_position; }

 private:
  bool Take(std::size_t count);

  std::span<const std::uint8_t> m_bytes;
  std::size_t m_position = 0;
  bool m_ok = true;
};

// The little-endian 32-bit word at `at` (which must hold 4 bytes).
std::uint32_t LoadU32(const std::uint8_t* at);
std::uint16_t LoadU16(const std::uint8_t* at);

}  // namespace jobd
