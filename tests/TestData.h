#pragma once
// Fixtures and oracle tables made by the test-data step (tools/testdata.sh)
// in the build tree. A test that needs one and does not find it fails with a
// message naming the file; it never skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

// The fixture folder (ORVELA_TESTDATA) with a trailing '/'; empty, with a
// test failure, when the variable is not set.
inline std::string TestDataFolder()
{
    const char* dir = std::getenv("ORVELA_TESTDATA");
    if (!dir || !*dir) {
        ADD_FAILURE() << "ORVELA_TESTDATA is not set: run the tests through ctest";
        return std::string();
    }
    std::string out = dir;
    if (out.back() != '/')
        out += '/';
    return out;
}

// The path of a fixture relative to the fixture folder. Records a test failure
// when it is missing (run tools/testdata.sh) and returns the path anyway, so
// that the caller's own open fails too.
inline std::string TestDataPath(const std::string& relative)
{
    const std::string path = TestDataFolder() + relative;
    if (!std::filesystem::exists(path))
        ADD_FAILURE() << "missing test data " << path << " (made by tools/testdata.sh)";
    return path;
}

} // namespace testing_support
