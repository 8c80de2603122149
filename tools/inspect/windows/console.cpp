// Windows: the arguments as the system keeps them (UTF-16), and the console's output page.
#include "console.h"

#include <windows.h>
#include <shellapi.h>

namespace inspect {

namespace {

std::string toUtf8(const wchar_t* text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.pop_back();  // the terminating NUL the call counts
  return out;
}

// The console's output code page before the tool changed it; 0 without a console.
UINT previousOutputPage = 0;

}  // namespace

Console::Console(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide) {
    for (int i = 0; i < count; ++i) arguments_.push_back(toUtf8(wide[i]));
    ::LocalFree(wide);
  } else {
    arguments_.assign(argv, argv + argc);  // the code page's text is still better than none
  }
  for (std::string& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
  previousOutputPage = ::GetConsoleOutputCP();
  if (previousOutputPage != 0) ::SetConsoleOutputCP(CP_UTF8);
}

Console::~Console() {
  if (previousOutputPage != 0) ::SetConsoleOutputCP(previousOutputPage);
}

}  // namespace inspect
