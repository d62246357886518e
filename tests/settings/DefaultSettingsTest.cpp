// The default orvela.prp and orvela.dpr shipped in res/data are the start
// values of the block with a working instrument and measurement: a new user
// measures and identifies a typical CCD frame before setting anything. To
// make them again after a start value changed:
//   ORVELA_WRITE_DEFAULT_SETTINGS=res/data build/asan/bin/test_settings --gtest_filter='*Shipped*'
#include "settings/Properties.h"

#include "SettingsFixture.h"

#include <cstdlib>

using namespace settings_test;

TEST_F(SettingsTest, ShippedDefaultSettingsAreTheStartValues)
{
    CProperties defaults;
    // "Профиль Лоренца" (the power form) with exponent 3 in an aperture of
    // 6 pixels fits a star of a few pixels; a 500 mm telescope with 9 µm
    // pixels gives the scale as the telescope page computes it.
    defaults.m_bLorentzProfile = 1;
    defaults.m_nAperture = 6;
    defaults.m_dExponent = 3.0;
    defaults.m_dFocalLength = 500.0;
    defaults.m_dPixelSizeX = defaults.m_dPixelSizeY = 0.009;
    defaults.m_dScaleX = defaults.m_dScaleY = 3.71277;
    // Identification leaves the user's original image file alone until the
    // user asks for the WCS cards in it.
    defaults.m_bWriteWcs = 0;
    const std::string image = defaults.EncodeFileImage();
    ASSERT_EQ(image.size(), 276u);

    if (const char* out = std::getenv("ORVELA_WRITE_DEFAULT_SETTINGS")) {
        WriteBytes(fs::path(out) / "orvela.prp", image);
        WriteBytes(fs::path(out) / "orvela.dpr", image);
    }

    // The source tree from the environment, else from where this file lies.
    const char* env = std::getenv("ORVELA_SOURCE_DIR");
    const fs::path source = env ? fs::path(env) : fs::path(__FILE__).parent_path().parent_path().parent_path();
    for (const char* name : {"orvela.prp", "orvela.dpr"}) {
        const fs::path shipped = source / "res" / "data" / name;
        ASSERT_TRUE(fs::exists(shipped)) << shipped;
        EXPECT_EQ(Hex(ReadBytes(shipped)), Hex(image)) << name << " differs from the shipped values";
    }

    // The program starts from the shipped file: nothing refused, nothing asked.
    fs::copy_file(source / "res" / "data" / "orvela.prp", data / "orvela.prp");
    CProperties p;
    p.Load();
    EXPECT_FALSE(p.SettingsFileRefused());
    EXPECT_EQ(p.EncodeFileImage(), image);
}
