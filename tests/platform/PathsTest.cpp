/*
 * Checks the path helpers on plain strings, with slash and backslash both taken as separators. For
 * each path in the table, the part up to the last separator and the file name join back to the
 * whole, and so do the path without its extension and the extension.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Paths, BothSeparatorsEveryHelper)
{
    // Only a dot after the last separator starts an extension: dir.v2/readme has none, a.b.mfk
    // gives .mfk, and name. gives a lone dot.
    struct Case {
        const char* path;
        const char* upTo;
        const char* name;
        const char* ext;
        const char* withoutExt;
    } cases[] = {
        {"C:\\obs\\m31_001.fit", "C:\\obs\\", "m31_001.fit", ".fit", "C:\\obs\\m31_001"},
        {"/home/obs/m31_001.fit", "/home/obs/", "m31_001.fit", ".fit", "/home/obs/m31_001"},
        {"/data\\night/a.b.mfk", "/data\\night/", "a.b.mfk", ".mfk", "/data\\night/a.b"},
        {"dir.v2/readme", "dir.v2/", "readme", "", "dir.v2/readme"},
        {"dir.v2\\readme", "dir.v2\\", "readme", "", "dir.v2\\readme"},
        {"orvela.prp", "", "orvela.prp", ".prp", "orvela"},
        {"folder/", "folder/", "", "", "folder/"},
        {"name.", "", "name.", ".", "name"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpToLastSeparator(c.path), c.upTo) << c.path;
        EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(ExtensionOf(c.path), c.ext) << c.path;
        EXPECT_EQ(WithoutExtension(c.path), c.withoutExt) << c.path;
    }
}

TEST(Paths, TrailingSeparatorAndSlashes)
{
    EXPECT_EQ(WithTrailingSeparator("/data"), "/data/");
    EXPECT_EQ(WithTrailingSeparator("/data/"), "/data/");
    EXPECT_EQ(WithTrailingSeparator("C:\\data\\"), "C:\\data\\");
    EXPECT_EQ(WithTrailingSeparator(""), ""); // never turns "current folder" into the root
    EXPECT_EQ(ToSlashes("C:\\obs\\prf\\"), "C:/obs/prf/");
}
