// A menu on a text stream: one entry a row under a heading, the current one highlighted,
// moved with up and down, picked with A.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mapstream.h"

class ChoiceView {
 public:
  // Keeps references to both streams, which must outlive the menu, and a copy of the entries.
  ChoiceView(mapstream& log, mapstream& ms, std::vector<std::string>& items);

  // Redraws the whole menu on `ms`.
  void draw();
  // Applies the keys that went down at the latest scan: A picks the highlighted entry, then up
  // and down move the highlight, stopping at both ends.
  void update();

 private:
  [[maybe_unused]] mapstream& log;  // the menu writes nothing there, but keeps it for its callers
  mapstream& ms;
  std::vector<std::string> items;
  int currentItem;

 public:
  std::optional<std::string> picked_item;
};
