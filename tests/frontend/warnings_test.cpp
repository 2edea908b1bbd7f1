// The warning before a run opens the port: a frequency outside every range of the model
// named, with the frequency shown in kHz as civset shows it elsewhere.
#include "frontend/warnings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Warnings, AFrequencyOutsideTheNamedModelsRanges) {
  struct Case {
    const char* Model;               // none: a radio given by its address
    std::optional<std::int32_t> Hz;  // none: the mode alone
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

}  // namespace
