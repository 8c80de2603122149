// Video memory banks A and C, 128 KiB each, seen on the bus only where their control byte maps
// them. VRAMCNT_A (0x04000240) and VRAMCNT_C (0x04000242): bit 7 enable, bits 3-4 offset, bits
// 0-2 purpose. Modelled purposes: 0 plain (LCDC) memory at 0x06800000 (A) / 0x06840000 (C);
// 1 engine A background memory at 0x06000000 + offset x 128 KiB; for C also 4, engine B
// background memory at 0x06200000. Any other setting leaves the bank off the bus.
// (GBATEK, DS Memory Control - VRAM)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class VramBanks {
 public:
  static constexpr std::size_t kBankBytes = 128 * 1024;
  static constexpr std::uint32_t kControlA = 0x04000240;
  static constexpr std::uint32_t kControlC = 0x04000242;

  bool ioRead(std::uint32_t address, std::uint8_t& byte) const;
  bool ioWrite(std::uint32_t address, std::uint8_t byte);

  // The memory behind `address` as the ARM9 sees it now, `bytes` long, or nullptr when no bank
  // is mapped there.
  std::uint8_t* locate(std::uint32_t address, std::size_t bytes);
  const std::uint8_t* locate(std::uint32_t address, std::size_t bytes) const;

  std::uint8_t controlA = 0;
  std::uint8_t controlC = 0;
  std::vector<std::uint8_t> bankA = std::vector<std::uint8_t>(kBankBytes);
  std::vector<std::uint8_t> bankC = std::vector<std::uint8_t>(kBankBytes);

 private:
  static bool mappedAt(std::uint8_t control, bool isBankC, std::uint32_t& base);
};

}  // namespace sim
