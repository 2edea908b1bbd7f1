// Names the instances of a parameterised test after the `name` field of their case (a
// GoogleTest helper: only tests include it).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testkit {

// So that test lists show a case by its name rather than as raw bytes.
template <class Case>
requires requires(const Case& c) {
  std::string(c.name);
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& test) const {
    return test.param.name;
  }
};

}  // namespace testkit
