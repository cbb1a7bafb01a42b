#include "device/block_device.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace prodos {
namespace {

TEST(TransferBufferTest, HoldsEveryByteAndALargeOneStartsOnAHugePage) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{512}, std::size_t{(512 << 10) - 1},
        std::size_t{512 << 10}, std::size_t{1 << 20}, std::size_t{(2 << 20) + 1}}) {
    SCOPED_TRACE(size);
    TransferBuffer buffer(size);
    ASSERT_NE(buffer.data(), nullptr);
    for (std::size_t i = 0; i < size; ++i) buffer.data()[i] = static_cast<uint8_t>(i * 7);
    for (std::size_t i = 0; i < size; ++i)
      ASSERT_EQ(buffer.data()[i], static_cast<uint8_t>(i * 7)) << i;
    if (size >= (512 << 10)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % (2 << 20), 0u);
    }
  }
}

}  // namespace
}  // namespace prodos
