// A tool's command line: options bound to the tool's own variables, then parsed. CLI11 does the
// work, in command_line.cpp only: it is header-only, and compiling it was most of each tool
// main's compile time, so it is compiled once for all the tools rather than once a tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// How an option's value is shown in --help and checked, beyond its type.
struct Details {
  std::string valueName = {};        // shown in --help after the option ("FILE"); empty: the type's
  bool required = false;
  bool existingFile = false;         // the value must name a file that exists
  std::vector<std::string> oneOf = {};  // the value must be one of these
  bool showDefault = false;          // --help shows the variable's value before parsing
  bool sizeSuffixes = false;         // a number of bytes, with K, M or G (powers of 1024)
};

class CommandLine {
 public:
  explicit CommandLine(const std::string& description);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // What --help ends with.
  void footer(const std::string& text);

  // --version: prints "<tool> <version>", the project's version the build was made from.
  void version(const std::string& tool);

  // `names`: "--long" or "-s,--long". The variable keeps its value when the option is not given.
  void flag(const std::string& names, bool& into, const std::string& help);
  void option(const std::string& names, std::string& into, const std::string& help, const Details& details = {});
  void option(const std::string& names, std::optional<std::string>& into, const std::string& help,
              const Details& details = {});
  void option(const std::string& names, std::optional<std::filesystem::path>& into, const std::string& help,
              const Details& details = {});
  void option(const std::string& names, std::uint32_t& into, const std::string& help, const Details& details = {});
  void option(const std::string& names, std::optional<std::uint64_t>& into, const std::string& help,
              const Details& details = {});
  void option(const std::string& names, double& into, const std::string& help, const Details& details = {});

  enum class Parsed {
    Ok,         // the variables hold what was given
    HelpShown,  // --help or --version was asked for and printed on stdout: the tool ends with status 0
    Refused,    // error() says why, in one line
  };
  Parsed parse(int argc, char** argv);
  const std::string& error() const { return error_; }

  // The long names ("--rom") of the options given, --help aside, in the order they were added.
  std::vector<std::string> given() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  std::string error_;
};

}  // namespace cli
