// The default orvela.prp and orvela.dpr shipped in res/data are the start
// values of the block. To make them again after a start value changed:
//   ORVELA_WRITE_DEFAULT_SETTINGS=res/data build/asan/bin/test_settings --gtest_filter='*Shipped*'
#include "settings/Properties.h"

#include "SettingsFixture.h"

#include <cstdlib>

using namespace settings_test;

TEST_F(SettingsTest, ShippedDefaultSettingsAreTheStartValues)
{
    const std::string image = CProperties().EncodeFileImage();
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
        EXPECT_EQ(Hex(ReadBytes(shipped)), Hex(image)) << name << " differs from the start values";
    }

    // The program starts from the shipped file: nothing refused, nothing asked.
    fs::copy_file(source / "res" / "data" / "orvela.prp", data / "orvela.prp");
    CProperties p;
    p.Load();
    EXPECT_FALSE(p.SettingsFileRefused());
    EXPECT_EQ(p.EncodeFileImage(), image);
}
