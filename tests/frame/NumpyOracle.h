#pragma once
// Runs tests/frame/frame_analysis_oracle.py under Debian's python3 (numpy):
// the request is a mode and raw arrays in files, the answer raw doubles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace numpy_oracle {

// A double as text that reads back to the same value.
inline std::string Exact(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

inline void WriteDoubles(const std::filesystem::path& path, const std::vector<double>& values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
}

inline std::vector<double> ReadDoubles(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<double> values(bytes / sizeof(double));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
    return values;
}

// Runs the oracle script (a path below the source folder) with the given
// arguments; false (with a failure added) when it could not run.
inline bool RunScript(const std::string& script, const std::string& arguments)
{
    const char* source = std::getenv("ORVELA_SOURCE_DIR");
    EXPECT_TRUE(source && *source) << "ORVELA_SOURCE_DIR is not set: run the tests through ctest";
    const std::string command =
        "/usr/bin/python3 " + std::string(source ? source : ".") + "/" + script + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot start " << command;
        return false;
    }
    char buffer[4096];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << "the numpy oracle failed (python3-numpy under /usr/bin/python3 is needed):\n" << text;
    return status == 0;
}

// The frame-analysis oracle (tests/frame/frame_analysis_oracle.py).
inline bool Run(const std::string& arguments)
{
    return RunScript("tests/frame/frame_analysis_oracle.py", arguments);
}

} // namespace numpy_oracle
