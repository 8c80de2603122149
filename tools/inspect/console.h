// The command line and the console as the inspector's main meets them. On Linux both are bytes,
// UTF-8 by convention, and there is nothing to do. On Windows the arguments are read as UTF-16
// and handed on as UTF-8, and the console is told to show UTF-8 for as long as the tool runs, so
// that a file name in any script reaches the file and shows as it is.
#pragma once

#include <string>
#include <vector>

namespace inspect {

// One a process: main's.
class Console {
 public:
  Console(int argc, char** argv);
  ~Console();  // the console's own text encoding back as it was
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;  // into arguments_, then a null pointer, as main's argv
};

}  // namespace inspect
