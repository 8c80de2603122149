#include "choiceview.h"

#include <algorithm>

#include "ds/input.h"

ChoiceView::ChoiceView(mapstream& log, mapstream& ms, std::vector<std::string>& items)
    : log(log), ms(ms), items(items), currentItem(0) {}

void ChoiceView::draw() {
  ms << Clear;
  ms << Move(0, 0) << "Pick a save type: \n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (static_cast<int>(i) == currentItem) ms << Pal(1);
    ms << items[i] << '\n' << Pal(0);
  }
}

void ChoiceView::update() {
  if (items.empty()) return;  // nothing to highlight or pick

  const std::uint16_t kdr = ds::keysDown();
  // A first: the pick is the entry that was highlighted before this frame's movement.
  if (kdr & ds::KEY_A) picked_item = items[currentItem];
  if (kdr & ds::KEY_DOWN) currentItem += 1;
  if (kdr & ds::KEY_UP) currentItem -= 1;
  currentItem = std::clamp(currentItem, 0, static_cast<int>(items.size()) - 1);
}
