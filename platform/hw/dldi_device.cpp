#include "dldi_device.h"

#include <cstring>

#include "cache.h"
#include "ds/registers.h"
#include "io.h"

namespace ds::hw {

namespace {

// Buffers a driver may not be given go through this one. Its lines belong to it alone, so they
// can be invalidated without touching anything else.
constexpr std::uint32_t kBounceSectors = 4;
alignas(kCacheLineBytes) std::uint8_t bounce[kBounceSectors * fat::kSectorSize];

// A driver may move sectors by DMA, which bypasses the data cache, and may use ldrd/strd or
// word accesses: it gets only buffers that start a cache line and (whole sectors being whole
// lines) end one. A buffer sharing its first or last line with other data could not be
// invalidated without losing that data's unwritten changes.
static_assert(fat::kSectorSize % kCacheLineBytes == 0);

}  // namespace

bool DldiDevice::start() {
  counts_ = DriverCounts{};
  // Card drivers talk to the DS card slot, which must belong to this processor.
  REG_EXMEMCNT &= static_cast<std::uint16_t>(~EXMEMCNT_NDS_SLOT_ARM7);
  return driver_.startup() != 0 && driver_.isInserted() != 0;
}

// Before the read no dirty line of the buffer may be left to be evicted over the sectors the
// driver brings in; after it, no line cached meanwhile (by a driver that reads back its own
// buffer) may hide them. The lines are cleaned as well as dropped after it: a driver that
// copies by CPU writes the sectors through the cache, and dropping those lines unwritten would
// lose them.
bool DldiDevice::readDirect(std::uint32_t first, std::uint32_t count, void* out) {
  const std::size_t bytes = count * fat::kSectorSize;
  ++counts_.readCalls;
  counts_.readSectors += count;
  invalidateDataCache(out, bytes);  // its write-buffer drain the last thing before the driver's
  const bool read = driver_.readSectors(first, count, out) != 0;
  cleanAndInvalidateDataCache(out, bytes);
  return read;
}

bool DldiDevice::writeDirect(std::uint32_t first, std::uint32_t count, const void* in) {
  cleanDataCache(in, count * fat::kSectorSize);
  if (first >= dataStart_) {
    ++counts_.dataCalls;
    counts_.dataSectors += count;
    if (count > counts_.largestDataCall) counts_.largestDataCall = count;
  } else {
    ++counts_.metadataCalls;
    counts_.metadataSectors += count;
  }
  return driver_.writeSectors(first, count, in) != 0;
}

bool DldiDevice::readSectors(std::uint32_t first, std::uint32_t count, void* out) {
  if (lineAligned(out)) return readDirect(first, count, out);
  auto* to = static_cast<std::uint8_t*>(out);
  while (count > 0) {
    const std::uint32_t step = count < kBounceSectors ? count : kBounceSectors;
    if (!readDirect(first, step, bounce)) return false;
    std::memcpy(to, bounce, step * fat::kSectorSize);
    to += step * fat::kSectorSize;
    first += step;
    count -= step;
  }
  return true;
}

bool DldiDevice::writeSectors(std::uint32_t first, std::uint32_t count, const void* in) {
  if (lineAligned(in)) return writeDirect(first, count, in);
  const auto* from = static_cast<const std::uint8_t*>(in);
  while (count > 0) {
    const std::uint32_t step = count < kBounceSectors ? count : kBounceSectors;
    std::memcpy(bounce, from, step * fat::kSectorSize);
    if (!writeDirect(first, step, bounce)) return false;
    from += step * fat::kSectorSize;
    first += step;
    count -= step;
  }
  return true;
}

}  // namespace ds::hw
