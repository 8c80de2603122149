#include "trace.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

std::string describe(const Access& a) {
  char line[96];
  std::snprintf(line, sizeof line, "%12" PRIu64 " %c%u %08" PRIxPTR " %0*" PRIx32 "%s", a.time, a.write ? 'W' : 'R',
                8 * bytes(a.width), a.address, 2 * static_cast<int>(bytes(a.width)), a.value, a.hit ? "" : " (nothing)");
  return line;
}

void Trace::add(const Access& access) {
  if (recording_) accesses_.push_back(access);
  if (sink_) sink_(access);
}

}  // namespace sim
