#include "dldi_device.h"

#include <cstring>

#include "ds/registers.h"
#include "io.h"

namespace ds::hw {

namespace {

// Some drivers move words between the card and the buffer; other buffers go through this one.
constexpr std::uint32_t kBounceSectors = 4;
alignas(4) std::uint8_t bounce[kBounceSectors * fat::kSectorSize];

bool wordAligned(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 3) == 0; }

}  // namespace

bool DldiDevice::start() {
  // Card drivers talk to the DS card slot, which must belong to this processor.
  REG_EXMEMCNT &= static_cast<std::uint16_t>(~EXMEMCNT_NDS_SLOT_ARM7);
  return driver_.startup() != 0 && driver_.isInserted() != 0;
}

bool DldiDevice::readSectors(std::uint32_t first, std::uint32_t count, void* out) {
  if (wordAligned(out)) return driver_.readSectors(first, count, out) != 0;
  auto* to = static_cast<std::uint8_t*>(out);
  while (count > 0) {
    const std::uint32_t step = count < kBounceSectors ? count : kBounceSectors;
    if (driver_.readSectors(first, step, bounce) == 0) return false;
    std::memcpy(to, bounce, step * fat::kSectorSize);
    to += step * fat::kSectorSize;
    first += step;
    count -= step;
  }
  return true;
}

bool DldiDevice::writeSectors(std::uint32_t first, std::uint32_t count, const void* in) {
  if (wordAligned(in)) return driver_.writeSectors(first, count, in) != 0;
  const auto* from = static_cast<const std::uint8_t*>(in);
  while (count > 0) {
    const std::uint32_t step = count < kBounceSectors ? count : kBounceSectors;
    std::memcpy(bounce, from, step * fat::kSectorSize);
    if (driver_.writeSectors(first, step, bounce) == 0) return false;
    from += step * fat::kSectorSize;
    first += step;
    count -= step;
  }
  return true;
}

}  // namespace ds::hw
