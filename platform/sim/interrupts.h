// The ARM9's interrupt registers and the vertical-blank interrupt, in the state the handheld's
// start-up leaves them (platform/hw/interrupts.cpp): IME on, IE the vertical blank only, IF
// clear, DISPSTAT's vertical-blank IRQ enable set, and a handler installed that acknowledges
// every interrupt at once.
//
// IME (0x04000208): bit 0 lets interrupts reach the processor. IE (0x04000210): bit 0 vertical
// blank. IF (0x04000214): bit 0 is raised at each vertical-blank start while DISPSTAT bit 3 is
// set; a 1 written to a bit clears it. DISPSTAT (0x04000004, 16-bit): bit 0 in vertical blank,
// bit 1 in horizontal blank, bit 2 VCOUNT match (read-only); bits 3-5 the vertical-blank,
// horizontal-blank and VCOUNT IRQ enables; bit 7 and bits 8-15 the VCOUNT setting's bit 8 and
// bits 0-7. (GBATEK, DS Interrupts; LCD I/O Interrupts/Status)
//
// The BIOS's vertical-blank wait ends only through that handler, so it needs IME, IE bit 0 and
// DISPSTAT bit 3 all on; otherwise it never ends.
#pragma once

#include <cstdint>

namespace sim {

class Interrupts {
 public:
  static constexpr std::uint32_t kDispstat = 0x04000004;
  static constexpr std::uint32_t kIme = 0x04000208;
  static constexpr std::uint32_t kIe = 0x04000210;
  static constexpr std::uint32_t kIf = 0x04000214;
  static constexpr std::uint32_t kVBlank = 0x0001;              // IE and IF bit
  static constexpr std::uint16_t kDispstatVBlankIrq = 0x0008;
  static constexpr std::uint16_t kDispstatWritable = 0xFFB8;

  bool ioRead(std::uint32_t address, std::uint64_t now, std::uint8_t& byte);
  bool ioWrite(std::uint32_t address, std::uint64_t now, std::uint8_t byte);

  // Whether a vertical blank reaches the interrupt handler now.
  bool vblankDelivered() const { return (ime & 1) && (ie & kVBlank) && (dispstat & kDispstatVBlankIrq); }

  std::uint32_t ime = 1;
  std::uint32_t ie = kVBlank;
  std::uint32_t iflags = 0;
  std::uint16_t dispstat = kDispstatVBlankIrq;

 private:
  // Raises IF for the vertical blanks that began since the last look, unless the handler took them.
  void catchUp(std::uint64_t now);
  std::uint16_t dispstatAt(std::uint64_t now) const;

  std::uint64_t seenUpTo_ = 0;
};

}  // namespace sim
