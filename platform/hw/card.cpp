/*
 * Gives out the card's one volume and its file calls, each built at first use.
 */
#include "card.h"

namespace ds::hw {

fat::FileSystem& cardVolume() {
  static fat::FileSystem volume;
  return volume;
}

storage::FileCalls& fileCalls() {
  static storage::FileCalls calls;
  return calls;
}

}  // namespace ds::hw
