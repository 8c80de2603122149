/*
 * Binds a tool's options to its own variables through a CLI11 app hidden behind a pointer. Each
 * typed overload hands its variable to Parser::add, which turns the set Details fields into CLI11
 * checks. parse then fills the variables and maps help, version and parse errors onto Parsed, and
 * given reports which options appeared. Options must all be added before parse, since the app
 * knows only what was added.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace cli {

// Defined here rather than in the header, so only this file needs CLI11.
struct CommandLine::Parser {
  explicit Parser(const std::string& description) : app(description) {}
  CLI::App app;

  // One template serves every value type, and each Details field is applied only when it differs
  // from its default.
  template <typename T>
  void add(const std::string& names, T& into, const std::string& help, const Details& details) {
    CLI::Option* option = app.add_option(names, into, help);
    if (!details.valueName.empty()) option->option_text(details.valueName);
    if (details.required) option->required();
    if (details.existingFile) option->check(CLI::ExistingFile);
    if (!details.oneOf.empty()) option->check(CLI::IsMember(details.oneOf));
    // Reads the variable's value at this call, so the tool must set its default before adding the
    // option.
    if (details.showDefault) option->capture_default_str();
    // The false argument makes K, M and G count in powers of 1024, as Details promises.
    if (details.sizeSuffixes) option->transform(CLI::AsSizeValue(false));
  }
};

CommandLine::CommandLine(const std::string& description) : parser_(std::make_unique<Parser>(description)) {}

CommandLine::~CommandLine() = default;

void CommandLine::footer(const std::string& text) { parser_->app.footer(text); }

void CommandLine::version(const std::string& tool) {
  parser_->app.set_version_flag("--version", tool + " " + SLOTCOPY_VERSION, "print the version and end");
}

void CommandLine::flag(const std::string& names, bool& into, const std::string& help) {
  parser_->app.add_flag(names, into, help);
}

void CommandLine::option(const std::string& names, std::string& into, const std::string& help,
                         const Details& details) {
  parser_->add(names, into, help, details);
}

void CommandLine::option(const std::string& names, std::optional<std::string>& into, const std::string& help,
                         const Details& details) {
  parser_->add(names, into, help, details);
}

void CommandLine::option(const std::string& names, std::optional<std::filesystem::path>& into,
                         const std::string& help, const Details& details) {
  parser_->add(names, into, help, details);
}

void CommandLine::option(const std::string& names, std::uint32_t& into, const std::string& help,
                         const Details& details) {
  parser_->add(names, into, help, details);
}

void CommandLine::option(const std::string& names, std::optional<std::uint64_t>& into, const std::string& help,
                         const Details& details) {
  parser_->add(names, into, help, details);
}

void CommandLine::option(const std::string& names, double& into, const std::string& help, const Details& details) {
  parser_->add(names, into, help, details);
}

CommandLine::Parsed CommandLine::parse(int argc, char** argv) {
  try {
    parser_->app.parse(argc, argv);
    return Parsed::Ok;
  } catch (const CLI::CallForHelp& e) {
    // The status that exit returns is dropped; the caller ends with 0 on HelpShown.
    parser_->app.exit(e, std::cout, std::cerr);  // prints the help
    return Parsed::HelpShown;
  } catch (const CLI::CallForVersion& e) {
    parser_->app.exit(e, std::cout, std::cerr);  // prints the version
    return Parsed::HelpShown;
  } catch (const CLI::ParseError& e) {
    // Kept for error(); the variables may be partly filled.
    error_ = e.what();
    return Parsed::Refused;
  }
}

std::vector<std::string> CommandLine::given() const {
  std::vector<std::string> names;
  for (const CLI::Option* option : parser_->app.get_options()) {
    // An option given zero times is skipped; --help is left out by its name.
    if (option->count() == 0 || option->get_name() == "--help") continue;
    names.push_back(option->get_name());
  }
  return names;
}

}  // namespace cli
