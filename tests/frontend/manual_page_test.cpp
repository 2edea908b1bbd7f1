// The manual page lists the radio models of the table: every row but "Unknown", in table
// order, each with its address and the form of its data-mode command, and no others.
// A row added to the table without its line in the page fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "radiolink/RigModels.h"

namespace {

// "IC-7300\t94h\t1A 06 + filter", as the page's table has it (roff: "\-" for "-").
std::string PageLine(const radiolink::TRigModel& model) {
  std::string name;
  for (const char c : model.Name) {
    if (c == '-') name += '\\';
    name += c;
  }
  char address[8];
  std::snprintf(address, sizeof address, "%02Xh", model.Address);
  const char* form = "none";
  switch (model.DataMode) {
    case radiolink::TDataModeForm::None:
      break;
    case radiolink::TDataModeForm::WithFilter:
      form = "1A 06 + filter";
      break;
    case radiolink::TDataModeForm::OneByte:
      form = "1A 06";
      break;
    case radiolink::TDataModeForm::Ic7200:
      form = "1A 04 + filter";
      break;
  }
  return name + '\t' + address + '\t' + form;
}

// The lines of the page's table of models: after its head line up to the table's end.
std::vector<std::string> ModelLinesOfPage() {
  std::ifstream page(CIVSET_MANUAL_PAGE);
  std::vector<std::string> lines;
  bool in_table = false;
  for (std::string line; std::getline(page, line);) {
    if (line == "Name\tAddress\tData mode") {
      in_table = true;
    } else if (in_table && line == ".TE") {
      break;
    } else if (in_table && line != "_") {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(ManualPage, ListsEveryModelOfTheTable) {
  std::vector<std::string> expected;
  for (const radiolink::TRigModel& model : radiolink::RigModels) {
    if (model.Address != radiolink::kNoRigAddress) expected.push_back(PageLine(model));
  }
  const std::vector<std::string> lines = ModelLinesOfPage();
  const std::string none = "(no line)";
  for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
    EXPECT_EQ(i < lines.size() ? lines[i] : none, i < expected.size() ? expected[i] : none)
        << "model " << i + 1 << " in " << CIVSET_MANUAL_PAGE;
  }
}

}  // namespace
