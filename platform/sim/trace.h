// The bus trace: every access the program makes, in order, when switched on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "width.h"

namespace sim {

// Who made an access: the ARM9 itself (the program), a unit of one of the ARM9's DMA channels,
// or a unit of the ARM7's DMA3, which the ARM9 asks for (ds/arm7.h).
enum class Agent : std::uint8_t { Arm9, Arm9Dma, Arm7Dma };

// The ARM9's data cache calls (ds/arm7.h) are in the trace too, in their place among the
// accesses: `address` is the range's start and `value` its length in bytes.
enum class CacheOp : std::uint8_t { None, Flush, Invalidate };

struct Access {
  std::uint64_t time;     // console time at which the access started
  std::uintptr_t address;
  Width width;
  bool write;
  std::uint32_t value;    // the value read or written
  bool hit;               // false when nothing answered at that address
  Agent by = Agent::Arm9;
  CacheOp cache = CacheOp::None;  // not a bus access, but this cache call
};

std::string describe(const Access& access);  // one line, for people

class Trace {
 public:
  // Recording keeps the accesses in memory for a test to look at; a sink receives each one as
  // it happens instead (to stream a long run to a file).
  void record(bool on) { recording_ = on; }
  void setSink(std::function<void(const Access&)> sink) { sink_ = std::move(sink); }
  bool active() const { return recording_ || sink_; }

  void add(const Access& access);
  const std::vector<Access>& accesses() const { return accesses_; }
  void clear() { accesses_.clear(); }

 private:
  bool recording_ = false;
  std::function<void(const Access&)> sink_;
  std::vector<Access> accesses_;
};

}  // namespace sim
