/*
 * Copies main's arguments into owned strings, then points a null-terminated argv into them;
 * arguments_ never grows afterwards, so the pointers stay valid.
 */
#include "console.h"

namespace inspect {

Console::Console(int argc, char** argv) : arguments_(argv, argv + argc) {
  for (std::string& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

Console::~Console() = default;

}  // namespace inspect
