// The platform operations as the program calls them, seen on the simulated console.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ds.h"
#include "sim/console.h"

namespace {

using namespace ds;

TEST(Platform, PowerSlotAndScreenSettingsReachTheirRegisters) {
  // The swap bit set here must be gone at the end: powcnt1 is expected to equal POWER_ALL_2D
  // alone, with the main engine not on top.
  sim::Console console;
  console.power().powcnt1 = POWER_SWAP_LCDS;
  powerOn(POWER_ALL_2D);
  lcdMainOnBottom();
  EXPECT_EQ(console.power().powcnt1, POWER_ALL_2D);
  EXPECT_FALSE(console.power().mainEngineOnTop());

  EXPECT_FALSE(console.slot().arm9Owns());
  sysSetCartOwner(CartOwner::Arm9);
  // Setting the low four bits of EXMEMCNT is expected to give 18 cycles for both the slot's SRAM
  // and ROM accesses.
  REG_EXMEMCNT |= 0x000F;
  EXPECT_TRUE(console.slot().arm9Owns());
  EXPECT_EQ(console.slot().sramCycles(), 18u);
  EXPECT_EQ(console.slot().romCycles(), 18u);
}

TEST(Platform, VideoSetUpReachesBothEngines) {
  sim::Console console;
  powerOn(POWER_ALL_2D);
  vramSetBankA(VRAM_A_MAIN_BG);
  vramSetBankC(VRAM_C_SUB_BG);
  videoSetMode(MODE_0_2D | DISPLAY_BG0_ACTIVE);
  videoSetModeSub(MODE_0_2D | DISPLAY_BG0_ACTIVE);
  // A nonzero scroll beforehand shows that bgInit resets the layer's horizontal offset to 0.
  console.mainEngine().hofs[0] = 7;
  EXPECT_EQ(bgInit(0, BgType_Text4bpp, BgSize_T_256x256, 20, 0), 0);
  // The sub engine's layers are numbered after the main engine's four, so its layer 0 comes back
  // as 4.
  EXPECT_EQ(bgInitSub(0, BgType_Text4bpp, BgSize_T_256x256, 20, 0), 4);

  EXPECT_EQ(console.vram().controlA, 0x81);
  EXPECT_EQ(console.vram().controlC, 0x84);
  for (sim::DisplayEngine* engine : {&console.mainEngine(), &console.subEngine()}) {
    EXPECT_EQ(engine->dispcnt, 0x00010100u);
    EXPECT_EQ(engine->bgcnt[0], 20 << 8);  // map base 20, tile base 0, 16 colours, priority 0
    EXPECT_EQ(engine->hofs[0], 0);
  }
}

TEST(Platform, BackgroundSetUpRefusesBasesOutOfRange) {
  sim::Console console;
  console.power().powcnt1 = POWER_ALL_2D;
  console.trace().record(true);
  // Map base 32, tile base 16 and sub layer 4 are each one past their range; all three return -1
  // before touching a register, so the trace stays empty.
  EXPECT_EQ(bgInit(0, BgType_Text4bpp, BgSize_T_256x256, 32, 0), -1);
  EXPECT_EQ(bgInit(0, BgType_Text4bpp, BgSize_T_256x256, 0, 16), -1);
  EXPECT_EQ(bgInitSub(4, BgType_Text4bpp, BgSize_T_256x256, 0, 0), -1);
  EXPECT_TRUE(console.trace().accesses().empty());
  EXPECT_EQ(bgInit(1, BgType_Text8bpp, BgSize_T_512x512, 31, 15), 1);
  // Accepted upper limits, traced into bgcnt: 0xC000 for 512x512, map base 31 at bit 8, 0x80 for
  // 8bpp, tile base 15 at bit 2.
  EXPECT_EQ(console.mainEngine().bgcnt[1], 0xC000 | 31 << 8 | 0x80 | 15 << 2);
}

TEST(Platform, UnpackBitsExpandsUnitsFromBitZeroUp) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> source;
    std::uint16_t sourceSize;
    std::uint8_t sourceWidth, destWidth;
    std::uint32_t offset;
    std::array<std::uint32_t, 2> words;
  };
  // Worked case: 0x3C read from bit 0 up is 0,0,1,1,1,1,0,0; with bit 31 of offset set, zeros get
  // +1 too, so the units are 1,1,2,2,2,2,1,1, the lowest nibble first, giving 0x11222211.
  const Case cases[] = {
      // A font row: 0x3C is pixels 0,0,1,1,1,1,0,0 from the left; +1 on every unit.
      {"1 to 4, offset on zeros", {0x3C, 0x00}, 2, 1, 4, 0x80000001, {0x11222211, 0x11111111}},
      {"1 to 4, zeros stay zero", {0x3C, 0x00}, 2, 1, 4, 0x00000001, {0x00222200, 0x00000000}},
      {"2 to 8", {0xE4, 0x1B}, 2, 2, 8, 0, {0x03020100, 0x00010203}},
      // Two bytes fill one word here: nothing is stored past it.
      {"4 to 8 with offset", {0x21, 0x03}, 2, 4, 8, 0x10, {0x00131211, 0xEEEEEEEE}},
      {"8 to 32", {0x05, 0x00}, 2, 8, 32, 0x80000000, {0x00000005, 0x00000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    vramSetBankA(VRAM_A_MAIN_BG);
    // The 0xEE fill shows which bytes were written; the destination starts 4 bytes in, so word 0
    // must keep it.
    std::memset(console.vram().bankA.data(), 0xEE, 16);
    const UnpackStruct params{c.sourceSize, c.sourceWidth, c.destWidth, c.offset};
    swiUnpackBits(c.source.data(), reinterpret_cast<void*>(BG_GFX + 4), &params);
    std::uint32_t words[3];
    std::memcpy(words, console.vram().bankA.data(), sizeof words);
    EXPECT_EQ(words[0], 0xEEEEEEEEu) << "nothing before the destination";
    EXPECT_EQ(words[1], c.words[0]);
    EXPECT_EQ(words[2], c.words[1]);
  }
}

// keysDown reports only the keys that went down since the previous scan: A held through frames 1
// to 3 counts once, and only the newly pressed down key shows at frame 3.
TEST(Platform, KeysDownReportsPressesBetweenScans) {
  sim::Console console;
  console.keypad().setFromFrame(1, KEY_A);             // press
  console.keypad().setFromFrame(3, KEY_A | KEY_DOWN);  // A still held, down pressed
  console.keypad().setFromFrame(4, 0);                 // release
  console.keypad().setFromFrame(5, KEY_A);             // press again
  const std::uint16_t expected[] = {0, KEY_A, 0, KEY_DOWN, 0, KEY_A, 0};
  for (std::uint16_t want : expected) {
    swiWaitForVBlank();  // one scan per frame, in its vertical blank
    SCOPED_TRACE(console.clock().frame());
    scanKeys();
    EXPECT_EQ(keysDown(), want);
  }
}

// With no scan before, every key held at the first scan is reported as newly down.
TEST(Platform, AKeyHeldAtTheFirstScanCountsAsGoneDown) {
  sim::Console console;
  console.keypad().setFromFrame(0, KEY_UP);
  scanKeys();
  EXPECT_EQ(keysDown(), KEY_UP);
  EXPECT_EQ(keysHeld(), KEY_UP);
}

}  // namespace
