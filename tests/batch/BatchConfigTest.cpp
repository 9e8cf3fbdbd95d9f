/*
 * Checks how MakeBatchConfig turns the values of the viewer's controls into an EnhanceConfig. An
 * empty initialiser must give the defaults, which also have to pass the record's own Assert().
 * Filled-in values must come out as they went in, while the two output flags are reduced to one
 * output type.
 */
#include <gtest/gtest.h>

#include "batch/BatchConfig.h"

namespace {

using Tq::Application::EnhanceConfig;
using Tq::Application::IntensityOutputType;
using Tq::Application::LumoraMethodType;
using Tq::Application::MakeBatchConfig;
using Tq::Common::Range;

// The viewer's controls before any load hand over the defaults of the settings record.
TEST(MakeBatchConfigTest, ControlsBeforeAnyLoadGiveTheDefaults) {
    const EnhanceConfig c = MakeBatchConfig({});
    EXPECT_EQ(c.LumoraMethod(), LumoraMethodType::lumora);
    EXPECT_EQ(c.IntensityOutputMethod(), IntensityOutputType::keepIntensity);
    EXPECT_EQ(c.Limits(), Range(0, 255));
    EXPECT_TRUE(c.IsAutoGamma());
    EXPECT_EQ(c.Gamma(), 1.2);
    EXPECT_EQ(c.GammaLimits(), Range(0, 255));
    EXPECT_TRUE(c.Assert());
}

// Eight runs: four pairs of flags, each with automatic gamma off and on. The input names no
// method, yet the result must be lumora each time.
TEST(MakeBatchConfigTest, OutputTypeFromTheRadioButtonsValuesAsShown) {
    const struct {
        bool full;
        bool manual;
        IntensityOutputType type;
    } cases[] = {
        {false, false, IntensityOutputType::keepIntensity},
        {true, false, IntensityOutputType::outputFullRange},
        {false, true, IntensityOutputType::manualRange},
        {true, true, IntensityOutputType::outputFullRange},  // full range is asked first
    };
    for (const auto& c : cases) {
        for (const bool autoGamma : {false, true}) {
            // Limits and gamma go over whatever the output type and the gamma choice.
            const EnhanceConfig config = MakeBatchConfig(
                {c.full, c.manual, Range(17, 201), autoGamma, 2.35, Range(-40, 290)});
            EXPECT_EQ(config.LumoraMethod(), LumoraMethodType::lumora);
            EXPECT_EQ(config.IntensityOutputMethod(), c.type) << c.full << c.manual;
            EXPECT_EQ(config.Limits(), Range(17, 201));
            EXPECT_EQ(config.IsAutoGamma(), autoGamma);
            EXPECT_EQ(config.Gamma(), 2.35);
            // The range reaches past 0..255 at both ends, so clamping it to 8-bit values would
            // fail here.
            EXPECT_EQ(config.GammaLimits(), Range(-40, 290));
        }
    }
}

}  // namespace
