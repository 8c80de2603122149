// A tool run as a script runs it: through the shell, from the current directory, its standard
// output read back and its standard error left in err.txt there (not a terminal, so no
// progress line).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

struct ToolRun {
  int status;  // the exit status, or -1 when the tool did not exit (a signal)
  std::string out;
};

// `command`: the tool and its arguments as the shell takes them.
inline ToolRun runCommandLine(const std::string& commandLine) {
  const std::string command = commandLine + " 2>err.txt";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

inline ToolRun runTool(const std::filesystem::path& tool, const std::string& arguments) {
  return runCommandLine("'" + tool.string() + "' " + arguments);
}
