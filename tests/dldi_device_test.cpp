// The card behind a loader's driver: buffers the driver cannot take go through the device's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/console.h"
#include "dldi_device.h"

namespace {

// A card in memory behind a driver that, like some real ones, moves whole words and so fails
// on a buffer that is not word-aligned.
constexpr std::uint32_t kSectors = 64;
std::vector<std::uint8_t> card(kSectors * fat::kSectorSize);
int calls = 0;

bool aligned(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 3) == 0; }

int readCard(std::uint32_t sector, std::uint32_t count, void* buffer) {
  ++calls;
  if (!aligned(buffer) || sector + count > kSectors) return 0;
  std::memcpy(buffer, &card[sector * fat::kSectorSize], count * fat::kSectorSize);
  return 1;
}
int writeCard(std::uint32_t sector, std::uint32_t count, const void* buffer) {
  ++calls;
  if (!aligned(buffer) || sector + count > kSectors) return 0;
  std::memcpy(&card[sector * fat::kSectorSize], buffer, count * fat::kSectorSize);
  return 1;
}
int yes() { return 2; }  // a driver's "true" need not be 1

const ds::hw::DldiInterface driver = [] {
  ds::hw::DldiInterface d{};
  d.startup = yes;
  d.isInserted = yes;
  d.readSectors = readCard;
  d.writeSectors = writeCard;
  return d;
}();

TEST(DldiDevice, MovesSectorsThroughBuffersOfAnyAlignment) {
  sim::Console console;  // start() hands the DS card slot to the ARM9
  ds::hw::DldiDevice device(driver);
  ASSERT_TRUE(device.start());

  // (offset of the buffer from a word boundary, sectors): one call where the driver can take
  // the buffer, pieces through the device's own buffer where it cannot.
  const struct {
    std::size_t offset;
    std::uint32_t count;
  } cases[] = {{0, 1}, {0, 9}, {1, 1}, {2, 4}, {3, 5}, {1, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.count << " sectors");
    std::vector<std::uint8_t> storage(c.count * fat::kSectorSize + 8);
    std::uint8_t* buffer = storage.data() + (4 - reinterpret_cast<std::uintptr_t>(storage.data()) % 4) % 4 + c.offset;
    for (std::size_t i = 0; i < c.count * fat::kSectorSize; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + c.offset);

    calls = 0;
    ASSERT_TRUE(device.writeSectors(3, c.count, buffer));
    EXPECT_EQ(0, std::memcmp(&card[3 * fat::kSectorSize], buffer, c.count * fat::kSectorSize));
    std::vector<std::uint8_t> expected(buffer, buffer + c.count * fat::kSectorSize);
    std::memset(buffer, 0, c.count * fat::kSectorSize);
    ASSERT_TRUE(device.readSectors(3, c.count, buffer));
    EXPECT_EQ(0, std::memcmp(expected.data(), buffer, expected.size()));
    EXPECT_EQ(c.offset == 0 ? 2 : 2 * ((c.count + 3) / 4), calls);
  }
  EXPECT_FALSE(device.readSectors(kSectors - 1, 2, card.data())) << "the driver's failure is the device's";
}

}  // namespace
