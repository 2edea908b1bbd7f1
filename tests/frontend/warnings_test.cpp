// The warning before a run opens the port: a frequency outside every range of the model
// named, with the frequency shown in kHz as civset shows it elsewhere.
#include "frontend/warnings.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(Warnings, AFrequencyOutsideTheNamedModelsRanges) {
  struct Case {
    const char* Model;               // none: a radio given by its address
    std::optional<std::int64_t> Hz;  // none: the mode alone
    std::optional<std::string> Warning;
  };
  const Case cases[] = {
      {"IC-7300", 14074, "Warning: 14.074 kHz is outside the IC-7300's ranges; -f takes kHz"},
      {"IC-7300", 7050, "Warning: 7.050 kHz is outside the IC-7300's ranges; -f takes kHz"},
      {"IC-7300", 29999, "Warning: 29.999 kHz is outside the IC-7300's ranges; -f takes kHz"},
      {"IC-7300", 30000, std::nullopt},  // the lowest it receives
      {"IC-7300", 14074000, std::nullopt},
      {"IC-9700", 14195000, "Warning: 14195.000 kHz is outside the IC-9700's ranges; -f takes kHz"},
      {"IC-9700", 145525100, std::nullopt},
      {"IC-735", 0, "Warning: 0.000 kHz is outside the IC-735's ranges; -f takes kHz"},
      // the IC-905's bands up to 10 GHz, past 32 bits
      {"IC-905", 2304100000, std::nullopt},
      {"IC-905", 5760100000, std::nullopt},
      {"IC-905", 10368100000, std::nullopt},
      {"IC-905", 3400100000,
       "Warning: 3400100.000 kHz is outside the IC-905's ranges; -f takes kHz"},
      {"IC-905", 10368, "Warning: 10.368 kHz is outside the IC-905's ranges; -f takes kHz"},
      {"IC-9700", 2304100000,
       "Warning: 2304100.000 kHz is outside the IC-9700's ranges; -f takes kHz"},
      {nullptr, 14074, std::nullopt},
      {"IC-7300", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    frontend::TRunSettings settings;
    settings.FreqHz = c.Hz;
    if (c.Model != nullptr) settings.Model = radiolink::FindRigModel(c.Model);
    EXPECT_EQ(frontend::FrequencyWarning(settings), c.Warning)
        << (c.Model != nullptr ? c.Model : "$94") << " " << c.Hz.value_or(-1);
  }
}

// What a run warns of is also in its result, for --json.
TEST(Warnings, AreRecordedInTheResult) {
  frontend::TRunSettings settings;
  settings.FreqHz = 14074;
  settings.Model = radiolink::FindRigModel("IC-7300");
  frontend::TRunResult result;
  std::ostringstream err;
  frontend::WarnAboutFrequency(settings, err, result);
  const std::string line = "Warning: 14.074 kHz is outside the IC-7300's ranges; -f takes kHz";
  EXPECT_EQ(err.str(), line + "\n");
  EXPECT_EQ(result.Warnings, std::vector<std::string>{line});
  // A port given by its number is held by nobody else that civset could tell.
  frontend::WarnAboutOtherHolders(settings, err, result);
  EXPECT_EQ(result.Warnings.size(), 1u);
}

}  // namespace
