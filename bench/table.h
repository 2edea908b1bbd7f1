// The rows of bench/run.sh's table, and the figures in them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline std::string Fixed(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

// A difference with its sign: "+4.2 ms", "-1.3 ms".
inline std::string Signed(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%+.1f %s", value, unit);
  return text;
}

// One tab-separated row: what, result, goal, "yes" or "NO".
inline void Row(const std::string& what, const std::string& result, const std::string& goal,
                bool met) {
  std::printf("%s\t%s\t%s\t%s\n", what.c_str(), result.c_str(), goal.c_str(), met ? "yes" : "NO");
}

}  // namespace bench
