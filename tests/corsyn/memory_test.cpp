// Memory blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "services/corsyn.h"

namespace {

// Checks that requests for zero bytes give separate non-null blocks, that a block of 130 * 32 =
// 4160 bytes can be written to its last byte, and that MemGlobalFree accepts null.
TEST(MemGlobal, EveryBlockIsUsableAndDistinctEvenOfSizeZero) {
  void* empty1 = MemGlobalAlloc(0);
  void* empty2 = MemGlobalAlloc(0);
  ASSERT_NE(empty1, nullptr);
  ASSERT_NE(empty2, nullptr);
  EXPECT_NE(empty1, empty2);
  constexpr std::size_t kSize = 130 * 32;  // a connection list of 32 entries
  auto* block = static_cast<char*>(MemGlobalAlloc(kSize));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5a, kSize);
  EXPECT_EQ(block[kSize - 1], 0x5a);
  MemGlobalFree(block);
  MemGlobalFree(empty1);
  MemGlobalFree(empty2);
  MemGlobalFree(nullptr);
}

}  // namespace
