// The manual page describes every option that civsim --help lists, and no option that
// civsim does not have. An option added without its paragraph in the page fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tools/civsim/Options.h"

namespace {

// "--name" of each "  --name VALUE  help" line of the help text.
std::set<std::string> OptionsOfHelp() {
  std::set<std::string> names;
  std::istringstream help(civsim::HelpText());
  const std::regex option_line(R"(^  (--[a-z-]+)\b.*)");
  std::smatch match;
  for (std::string line; std::getline(help, line);) {
    if (std::regex_match(line, match, option_line)) names.insert(match[1]);
  }
  return names;
}

// The options that head a paragraph of the page (".TP" then ".B \-\-name" or
// ".BI \-\-name " value"), written with plain minus signs.
std::set<std::string> OptionsOfPage() {
  std::ifstream page(CIVSIM_MANUAL_PAGE);
  std::set<std::string> names;
  const std::regex heading(R"(^\.BI? ((\\-){2}[a-z\\-]+).*)");
  std::smatch match;
  bool after_tp = false;
  for (std::string line; std::getline(page, line);) {
    if (after_tp && std::regex_match(line, match, heading)) {
      names.insert(std::regex_replace(match[1].str(), std::regex(R"(\\-)"), "-"));
    }
    after_tp = line == ".TP";
  }
  return names;
}

TEST(ManualPage, DescribesEveryOptionOfCivsim) {
  const std::set<std::string> help = OptionsOfHelp();
  ASSERT_GT(help.size(), 10u) << "the help text lists few options";
  EXPECT_EQ(OptionsOfPage(), help) << CIVSIM_MANUAL_PAGE;
}

}  // namespace
