// Stands in for the EEPROM reader (eeprom.cpp) on the handheld until its half of the platform has
// the ARM7's slot transfer: every read ends as an EEPROM that did not answer, so an EEPROM backup
// is refused and nothing is written.
#include "eeprom.h"

EepromRead readEeprom(EepromSize, std::size_t, std::uint8_t*) { return EepromRead::NoAnswer; }
