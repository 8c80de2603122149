/*
 * Holds the control bytes of banks A and C. mappedAt turns a control byte into the bank's bus
 * base, and locate uses it to give a pointer into whichever bank is mapped at an address.
 */
#include "vram.h"

namespace sim {

bool VramBanks::mappedAt(std::uint8_t control, bool isBankC, std::uint32_t& base) {
  if (!(control & 0x80)) return false;
  // The offset counts only for purpose 1: offset 2 puts the bank at 0x06000000 + 2 x 128 KiB =
  // 0x06040000.
  const unsigned offset = (control >> 3) & 0x3;
  switch (control & 0x7) {
    case 0:
      base = isBankC ? 0x06840000 : 0x06800000;
      return true;
    case 1:
      base = 0x06000000 + offset * kBankBytes;
      return true;
    case 4:
      if (!isBankC) return false;
      base = 0x06200000;
      return true;
    default:
      return false;
  }
}

bool VramBanks::ioRead(std::uint32_t address, std::uint8_t& byte) const {
  if (address == kControlA) byte = controlA;
  else if (address == kControlC) byte = controlC;
  else return false;
  return true;
}

bool VramBanks::ioWrite(std::uint32_t address, std::uint8_t byte) {
  if (address == kControlA) controlA = byte;
  else if (address == kControlC) controlC = byte;
  else return false;
  return true;
}

std::uint8_t* VramBanks::locate(std::uint32_t address, std::size_t bytes) {
  // Shares the lookup with the const overload and casts its result back, since this object is
  // non-const here.
  return const_cast<std::uint8_t*>(static_cast<const VramBanks*>(this)->locate(address, bytes));
}

const std::uint8_t* VramBanks::locate(std::uint32_t address, std::size_t bytes) const {
  // Bank A before bank C: where both are mapped at one address, A answers.
  std::uint32_t base = 0;
  // A span must fit wholly in the bank. A 4-byte access that starts 2 bytes before the bank's end
  // is not served by this bank.
  if (mappedAt(controlA, false, base) && address >= base && address - base + bytes <= kBankBytes) {
    return bankA.data() + (address - base);
  }
  if (mappedAt(controlC, true, base) && address >= base && address - base + bytes <= kBankBytes) {
    return bankC.data() + (address - base);
  }
  return nullptr;
}

}  // namespace sim
