/*
 * Draws a menu on a mapstream and runs it from key presses, taking presses queued in EarlyKeys
 * before polling once a frame. Menu::run returns an index or kBack; startAt and unavailable must
 * be called before run. The highlight is clamped to the entries, and the menu is redrawn only when
 * the highlight moves.
 */
#include "menu.h"

#include "ds.h"

Menu::Menu(mapstream& screen, const char* heading, const char* const* entries, int count, bool canGoBack)
    : screen_(screen), heading_(heading), count_(count > kMostEntries ? kMostEntries : count), canGoBack_(canGoBack) {
  for (int i = 0; i < count_; ++i) entries_[i] = entries[i];
}

Menu& Menu::startAt(int entry) {
  // An index outside the entries is ignored and the highlight stays where it was, on entry 0 for a
  // new menu.
  if (entry >= 0 && entry < count_) current_ = entry;
  return *this;
}

Menu& Menu::unavailable(int entry) {
  if (entry >= 0 && entry < count_) unavailable_[entry] = true;
  return *this;
}

void Menu::draw() {
  screen_ << Clear << Move(0, 0) << heading_ << '\n';
  for (int i = 0; i < count_; ++i) {
    if (i == current_) screen_ << Pal(1);
    // Pal(0) after every entry puts the plain palette back, so only the current row is drawn in
    // Pal(1).
    screen_ << entries_[i] << '\n' << Pal(0);
  }
  if (canGoBack_) screen_ << Move(count_ + 2, 0) << "B: back\n";
}

void EarlyKeys::forgetAll() {
  count_ = 0;
  taken_ = 0;
}

void EarlyKeys::poll() {
  ds::scanKeys();
  const std::uint16_t down = ds::keysDown();
  // Polls with no new press store nothing, and presses past kMost (8) are dropped.
  if (down != 0 && count_ < kMost) downs_[count_++] = down;
}

bool EarlyKeys::take(std::uint16_t& keys) {
  if (taken_ >= count_) return false;
  keys = downs_[taken_++];
  return true;
}

int Menu::run() {
  draw();
  for (;;) {
    std::uint16_t down = 0;
    if (!EarlyKeys::take(down)) {
      ds::swiWaitForVBlank();
      ds::scanKeys();
      down = ds::keysDown();
    }
    // keysDown reports only fresh presses, so an A held from before is no pick; A on an
    // unavailable entry falls through and does nothing.
    if ((down & ds::KEY_A) && !unavailable_[current_]) return current_;
    if (canGoBack_ && (down & ds::KEY_B)) return kBack;
    int next = current_;
    if (down & ds::KEY_DOWN) next += 1;
    if (down & ds::KEY_UP) next -= 1;
    // Up on entry 0 gives -1, clamped to 0, so nothing is redrawn; up and down together cancel
    // out.
    next = next < 0 ? 0 : next >= count_ ? count_ - 1 : next;
    if (next != current_) {
      current_ = next;
      draw();
    }
  }
}

void waitForAnyKey(mapstream& screen, const char* heading) {
  screen << Clear << Move(0, 0) << heading << '\n';
  screen << Move(2, 0) << "Read the top screen, then\n";
  screen << "press any key for the menu.\n";
  do {
    ds::swiWaitForVBlank();
    ds::scanKeys();
  } while (ds::keysDown() == 0);
}
