// The card behind a loader's driver: what the driver is handed, and the data cache made safe
// around each of its calls.
//
// The cache operations are the test's own (the link seam of cache.h): each call, and each
// driver call, goes into one log, so their order around a driver call can be checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cache.h"
#include "dldi_device.h"
#include "sim/console.h"

namespace {

// A card in memory behind a driver that, like some real ones, moves sectors by DMA with
// doubleword accesses: it refuses a buffer that does not start a cache line.
constexpr std::uint32_t kSectors = 64;
std::vector<std::uint8_t> card(kSectors * fat::kSectorSize);

struct Event {
  enum Kind { Clean, Invalidate, CleanAndInvalidate, Read, Write } kind;
  std::uintptr_t start;
  std::size_t bytes;
  bool operator==(const Event&) const = default;
};
std::vector<Event> events;

std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

int readCard(std::uint32_t sector, std::uint32_t count, void* buffer) {
  events.push_back({Event::Read, addressOf(buffer), count * fat::kSectorSize});
  if (!ds::hw::lineAligned(buffer) || sector + count > kSectors) return 0;
  std::memcpy(buffer, &card[sector * fat::kSectorSize], count * fat::kSectorSize);
  return 1;
}
int writeCard(std::uint32_t sector, std::uint32_t count, const void* buffer) {
  events.push_back({Event::Write, addressOf(buffer), count * fat::kSectorSize});
  if (!ds::hw::lineAligned(buffer) || sector + count > kSectors) return 0;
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

// Each driver call must come with exactly the cache work it needs, on exactly its buffer:
// a write after the buffer's lines were cleaned, a read after they were invalidated and followed
// by their clean-and-invalidate (what a driver copying by CPU put there through the cache is
// kept). Nothing else may be invalidated: a range that is not the driver's own whole lines could
// hold someone's unwritten data.
::testing::AssertionResult wellBracketed(const std::vector<Event>& log) {
  for (std::size_t i = 0; i < log.size();) {
    const Event& e = log[i];
    if (e.kind == Event::Clean) {
      if (i + 1 >= log.size() || !(log[i + 1] == Event{Event::Write, e.start, e.bytes})) {
        return ::testing::AssertionFailure() << "event " << i << ": a clean not followed by the write of that buffer";
      }
      i += 2;
    } else if (e.kind == Event::Invalidate) {
      if (i + 2 >= log.size() || !(log[i + 1] == Event{Event::Read, e.start, e.bytes}) ||
          !(log[i + 2] == Event{Event::CleanAndInvalidate, e.start, e.bytes})) {
        return ::testing::AssertionFailure() << "event " << i
                                             << ": a read of that buffer not between its invalidation and its clean-and-invalidate";
      }
      i += 3;
    } else {
      return ::testing::AssertionFailure() << "event " << i << ": a driver call without its cache work";
    }
    if (!ds::hw::lineAligned(reinterpret_cast<const void*>(e.start)) || e.bytes % ds::hw::kCacheLineBytes != 0) {
      return ::testing::AssertionFailure() << "event " << i << ": a buffer that is not whole cache lines";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(DldiDevice, DriverCallsGetWholeLineBuffersAndTheirCacheWork) {
  sim::Console console;  // start() hands the DS card slot to the ARM9
  ds::hw::DldiDevice device(driver);
  ASSERT_TRUE(device.start());

  // (offset of the buffer from a cache line, sectors): one call straight on the buffer when it
  // starts a line; pieces of up to four sectors through the device's own buffer when it does
  // not, also when only word-aligned (4, 8, 16) or one byte short of a line (31).
  const struct {
    std::size_t offset;
    std::uint32_t count;
  } cases[] = {{0, 1}, {0, 9}, {1, 1}, {2, 4}, {3, 5}, {4, 9}, {8, 1}, {16, 4}, {31, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.count << " sectors");
    const std::size_t bytes = c.count * fat::kSectorSize;
    std::vector<std::uint8_t> storage(bytes + 2 * ds::hw::kCacheLineBytes);
    std::uint8_t* buffer = storage.data() + (ds::hw::kCacheLineBytes - addressOf(storage.data()) % ds::hw::kCacheLineBytes) + c.offset;
    // No period: a piece of four sectors moved from or to the place of another shows. (A fill
    // that repeats every 256 bytes hid a source pointer left standing.)
    std::uint32_t x = 0x9E3779B9u * static_cast<std::uint32_t>(c.offset + 1) + c.count;
    for (std::size_t i = 0; i < bytes; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      buffer[i] = static_cast<std::uint8_t>(x >> 24);
    }
    const std::vector<std::uint8_t> written(buffer, buffer + bytes);
    const std::uint32_t pieces = c.offset == 0 ? 1 : (c.count + 3) / 4;

    events.clear();
    ASSERT_TRUE(device.writeSectors(3, c.count, buffer));
    EXPECT_EQ(0, std::memcmp(&card[3 * fat::kSectorSize], written.data(), bytes));
    EXPECT_TRUE(wellBracketed(events));
    EXPECT_EQ(2 * pieces, events.size());
    if (c.offset == 0) {
      EXPECT_EQ(addressOf(buffer), events.front().start) << "a line-aligned buffer goes to the driver as it is";
    }

    std::memset(buffer, 0, bytes);
    events.clear();
    ASSERT_TRUE(device.readSectors(3, c.count, buffer));
    EXPECT_EQ(0, std::memcmp(written.data(), buffer, bytes));
    EXPECT_TRUE(wellBracketed(events));
    EXPECT_EQ(3 * pieces, events.size());
  }
}

TEST(DldiDevice, AFailedReadStillLeavesTheCacheClearOfTheBuffer) {
  sim::Console console;
  ds::hw::DldiDevice device(driver);
  ASSERT_TRUE(device.start());
  alignas(32) static std::uint8_t buffer[3 * fat::kSectorSize];  // room for two sectors one byte in
  events.clear();
  EXPECT_FALSE(device.readSectors(kSectors - 1, 2, buffer)) << "the driver's failure is the device's";
  EXPECT_TRUE(wellBracketed(events));
  events.clear();
  EXPECT_FALSE(device.readSectors(kSectors - 1, 2, buffer + 1));
  EXPECT_TRUE(wellBracketed(events));
  EXPECT_FALSE(device.writeSectors(kSectors - 1, 2, buffer + 1));
}

}  // namespace

// The test's side of the seam.
namespace ds::hw {
void cleanDataCache(const void* start, std::size_t bytes) { events.push_back({Event::Clean, addressOf(start), bytes}); }
void invalidateDataCache(void* start, std::size_t bytes) { events.push_back({Event::Invalidate, addressOf(start), bytes}); }
void cleanAndInvalidateDataCache(void* start, std::size_t bytes) {
  events.push_back({Event::CleanAndInvalidate, addressOf(start), bytes});
}
}  // namespace ds::hw
