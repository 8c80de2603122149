#include "card.h"

namespace ds::hw {

fat::FileSystem& cardVolume() {
  static fat::FileSystem volume;
  return volume;
}

}  // namespace ds::hw
