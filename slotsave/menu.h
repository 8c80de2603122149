// A menu on the bottom screen: a heading, one entry a row, the current one highlighted, moved
// with up and down, picked with A, and where it may, left with B. Drawn only when it changes.
#pragma once

#include <cstdint>

#include "mapstream.h"

// Keys pressed before the first menu shows, while the program looks at the cartridge: an owner
// told to start it and press A may press at once. Polled now and then by the busy code.
class EarlyKeys {
 public:
  static constexpr int kMost = 8;
  static void forgetAll();  // at the program's start
  static void poll();
  // The presses in order, each taken once.
  static bool take(std::uint16_t& keys);

 private:
  static inline std::uint16_t downs_[kMost] = {};
  static inline int count_ = 0;
  static inline int taken_ = 0;
};

class Menu {
 public:
  static constexpr int kMostEntries = 6;
  static constexpr int kBack = -1;

  // The texts must outlive the menu.
  Menu(mapstream& screen, const char* heading, const char* const* entries, int count, bool canGoBack);

  // Where the highlight starts: the first entry unless told.
  Menu& startAt(int entry);
  // An entry shown in its place, whose text says why it does nothing: the highlight can rest on
  // it, so that the same keys always reach the same entries, and A there is no pick.
  Menu& unavailable(int entry);

  // Runs until an entry is picked (its index) or B goes back (kBack). An A still held from before
  // this menu is no pick. Keys that went down while the program was busy before its first menu
  // (EarlyKeys) count first.
  int run();

 private:
  void draw();

  mapstream& screen_;
  const char* heading_;
  const char* entries_[kMostEntries];
  bool unavailable_[kMostEntries] = {};
  int count_;
  bool canGoBack_;
  int current_ = 0;
};

// Keeps what the top screen says until the owner has read it: the lower screen asks for a key,
// and returns once one is freshly pressed (one still held from before counts not). The key does
// nothing else.
void waitForAnyKey(mapstream& screen, const char* heading);
