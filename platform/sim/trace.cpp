/*
 * Formats an access as one line for people, and gives each access to the trace's recording and its
 * sink, either of which may be off.
 */
#include "trace.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

std::string describe(const Access& a) {
  char line[128];
  // Cache calls carry a byte length in value, not a bus width, so they get their own wording.
  if (a.cache != CacheOp::None) {
    std::snprintf(line, sizeof line, "%12" PRIu64 " %s %08" PRIxPTR " %" PRIu32 " bytes", a.time,
                  a.cache == CacheOp::Flush ? "data cache flush" : "data cache invalidate", a.address, a.value);
    return line;
  }
  const char* by = a.by == Agent::Arm9Dma ? " (ARM9 DMA)" : a.by == Agent::Arm7Dma ? " (ARM7 DMA)" : "";
  // The width sets both the bit count and the number of hex digits. A Half read prints as R16 with
  // four digits.
  std::snprintf(line, sizeof line, "%12" PRIu64 " %c%u %08" PRIxPTR " %0*" PRIx32 "%s%s", a.time, a.write ? 'W' : 'R',
                8 * bytes(a.width), a.address, 2 * static_cast<int>(bytes(a.width)), a.value, a.hit ? "" : " (nothing)", by);
  return line;
}

void Trace::add(const Access& access) {
  if (recording_) accesses_.push_back(access);
  if (sink_) sink_(access);
}

}  // namespace sim
