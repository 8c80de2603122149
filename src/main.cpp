// The program: start-up, the menu of save kinds, the cartridge dump, and the final halt.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "choiceview.h"
#include "ds.h"
#include "dump.h"
#include "font.h"
#include "mapstream.h"
#include "screen.h"

namespace {

constexpr const char* kSaveName = "save.sav";
// The copy is written under this name beside save.sav first, so that a dump that fails part
// way never costs the user the save they already had. 8.3, for any FAT driver.
constexpr const char* kPendingName = "save.tmp";

constexpr std::size_t kBankBytes = 64 * 1024;        // one flash bank, and the SRAM window
constexpr std::size_t kRomChunkUnits = 64 * 1024;    // 16-bit units per ROM chunk (128 KiB)
constexpr std::size_t kRomChunks = 256;              // 32 MiB in all

// Where the bank-select command writes, as SRAM-window offsets.
constexpr std::size_t kBankNumberAt = 0x0000;
constexpr std::size_t kUnlockAt = 0x2AAA;
constexpr std::size_t kCommandAt = 0x5555;
constexpr uint8_t kUnlock1 = 0xAA;
constexpr uint8_t kUnlock2 = 0x55;
constexpr uint8_t kSelectBank = 0xB0;

// A heap buffer handed back however the copy ends.
class HeapBuffer {
 public:
  explicit HeapBuffer(std::size_t bytes) : data_(std::malloc(bytes)) {}
  ~HeapBuffer() { std::free(data_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  template <typename T>
  T* as() const {
    return static_cast<T*>(data_);
  }

 private:
  void* data_;
};

// The new copy under its temporary name. Unless it is put in place, it is closed and removed
// on the way out, so a failed dump leaves the directory as it found it.
class PendingSave {
 public:
  PendingSave() : file_(std::fopen(kPendingName, "wb")), created_(file_ != nullptr) {}
  ~PendingSave() {
    if (file_) std::fclose(file_);
    if (created_ && !placed_) std::remove(kPendingName);
  }
  PendingSave(const PendingSave&) = delete;
  PendingSave& operator=(const PendingSave&) = delete;

  FILE* file() const { return file_; }

  // Closes the copy and puts it in the place of save.sav.
  DumpResult place() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) return DumpResult::WRITE_FAILED;
    // One step that replaces an existing save.sav, as the C library's rename does; where it
    // cannot, the old save stays and the user is told.
    if (std::rename(kPendingName, kSaveName) != 0) return DumpResult::NO_FILE;
    placed_ = true;
    return DumpResult::DONE;
  }

 private:
  FILE* file_;
  bool created_;
  bool placed_ = false;
};

bool write_all(FILE* save, const void* data, std::size_t size, std::size_t count) {
  return std::fwrite(data, size, count, save) == count;
}

void copy_sram_window(uint8_t* to) {
  for (std::size_t i = 0; i < kBankBytes; ++i) to[i] = ds::GBA_SRAM[i];
}

DumpResult dump_sram(FILE* save) {
  HeapBuffer buffer(kBankBytes);
  if (!buffer) return DumpResult::OUT_OF_MEMORY;
  copy_sram_window(buffer.as<uint8_t>());
  return write_all(save, buffer.as<uint8_t>(), 1, kBankBytes) ? DumpResult::DONE : DumpResult::WRITE_FAILED;
}

DumpResult dump_rom(FILE* save) {
  HeapBuffer buffer(kRomChunkUnits * sizeof(uint16_t));
  if (!buffer) return DumpResult::OUT_OF_MEMORY;
  uint16_t* units = buffer.as<uint16_t>();
  for (std::size_t sec = 0; sec < kRomChunks; ++sec) {
    const std::size_t first = sec * kRomChunkUnits;
    for (std::size_t i = 0; i < kRomChunkUnits; ++i) units[i] = ds::GBA_ROM[first + i];
    if (!write_all(save, units, sizeof(uint16_t), kRomChunkUnits)) return DumpResult::WRITE_FAILED;
  }
  return DumpResult::DONE;
}

void send_bank_command(uint8_t bank) {
  ds::GBA_SRAM[kCommandAt] = kUnlock1;
  ds::GBA_SRAM[kUnlockAt] = kUnlock2;
  ds::GBA_SRAM[kCommandAt] = kSelectBank;
  ds::GBA_SRAM[kBankNumberAt] = bank;
}

DumpResult write_save(SaveType st) {
  PendingSave pending;
  if (!pending.file()) return DumpResult::NO_FILE;
  DumpResult result = DumpResult::DONE;
  switch (st) {
    case ST_FLASH64K:
    case ST_FLASH128K: result = dump_flash(pending.file(), st); break;
    case ST_SRAM32K: result = dump_sram(pending.file()); break;
    case ST_ROM: result = dump_rom(pending.file()); break;
    case ST_EEPROM512:
    case ST_EEPROM8K: break;  // not on the windows read here: the file stays empty
  }
  return result == DumpResult::DONE ? pending.place() : result;
}

const char* outcome_line(DumpResult result) {
  switch (result) {
    case DumpResult::DONE: return "Done.\n";
    case DumpResult::NO_FILE: return "Unable to create save.sav.\n";
    case DumpResult::OUT_OF_MEMORY: return "Out of memory.\n";
    case DumpResult::WRITE_FAILED: return "Write failed. Card full?\n";
  }
  return "";
}

}  // namespace

void waitForA() {
  while (!(~ds::REG_KEYINPUT.read() & ds::KEY_A)) {
  }
}

void switch_bank(uint8_t bank) {
  // On an SRAM or FRAM cartridge the command is no command: its writes land in the save. Keep
  // the bytes they hit; if each then reads back as just written, this is plain memory.
  const uint8_t keptBankNumber = ds::GBA_SRAM[kBankNumberAt];
  const uint8_t keptUnlock = ds::GBA_SRAM[kUnlockAt];
  const uint8_t keptCommand = ds::GBA_SRAM[kCommandAt];
  send_bank_command(bank);
  if (ds::GBA_SRAM[kBankNumberAt] == bank && ds::GBA_SRAM[kUnlockAt] == kUnlock2 &&
      ds::GBA_SRAM[kCommandAt] == kSelectBank) {
    // Highest offset first: should a flash chip's data happen to read back the same, these
    // writes (x>5555, y>2AAA, z>0000) cannot form a command it would act on, and it is left
    // reading data.
    ds::GBA_SRAM[kCommandAt] = keptCommand;
    ds::GBA_SRAM[kUnlockAt] = keptUnlock;
    ds::GBA_SRAM[kBankNumberAt] = keptBankNumber;
  }
}

DumpResult dump_flash(FILE* save, SaveType st) {
  switch_bank(0);
  HeapBuffer buffer(kBankBytes);
  if (!buffer) return DumpResult::OUT_OF_MEMORY;
  copy_sram_window(buffer.as<uint8_t>());
  if (!write_all(save, buffer.as<uint8_t>(), 1, kBankBytes)) return DumpResult::WRITE_FAILED;
  if (st == ST_FLASH128K) {
    switch_bank(1);
    copy_sram_window(buffer.as<uint8_t>());
    if (!write_all(save, buffer.as<uint8_t>(), 1, kBankBytes)) return DumpResult::WRITE_FAILED;
  }
  return DumpResult::DONE;
}

void dump_save(mapstream& s, SaveType st) {
  s << Move(1, 0) << "Writing to file: save.sav\n";
  s << Move(4, 0) << "Press A to start dumping.\n";
  waitForA();
  s << "Dumping...\n";
  s << outcome_line(write_save(st));
}

int main() {
  using namespace ds;

  powerOn(POWER_ALL_2D);
  // The slot must be ours, at its slowest timings, before the first cartridge access.
  sysSetCartOwner(CartOwner::Arm9);
  REG_EXMEMCNT |= 0x000F;
  lcdMainOnBottom();

  screen::Tiles font{gfx_font_data, 96, screen::TEXT4BPP, screen::PACK_1TO4};
  screen::init_banks();
  screen::init_tiled_bg(font, 0, 20);

  mapstream log(reinterpret_cast<uint16_t*>(mapBaseAddress(BG_GFX_SUB, 20)));  // top screen
  std::vector<std::string> save_types{"32Kbyte SRAM/FRAM", "64Kbyte Flash", "128Kbyte Flash", "Custom ROM"};

  if (!fatInitDefault()) {
    log << Move(0, 0) << "Unable to init FAT.\n";
    log << Move(1, 0) << "Are you running in an emulator?\n";
    halt();
  }

  {
    mapstream main(reinterpret_cast<uint16_t*>(mapBaseAddress(BG_GFX, 20)));  // bottom screen
    ChoiceView cv(log, main, save_types);
    while (!cv.picked_item) {
      scanKeys();
      cv.update();
      swiWaitForVBlank();
      cv.draw();
    }

    // The kind of each entry of save_types, in the same order.
    static constexpr SaveType kinds[] = {ST_SRAM32K, ST_FLASH64K, ST_FLASH128K, ST_ROM};
    const std::string val = *cv.picked_item;
    for (std::size_t i = 0; i < save_types.size(); ++i) {
      if (val == save_types[i]) {
        dump_save(log, kinds[i]);
        break;
      }
    }
  }  // val, cv and then main go; the menu stays on the bottom screen

  halt();
}
