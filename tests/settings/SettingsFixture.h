#pragma once
// A temporary installation for the settings tests: DataFolder, ProgramFolder
// and ResultsFolder under one temporary folder, and a prompter that records
// every question; a test scripts the messages and sheets it expects, and any
// other question fails it.
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace settings_test {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvela-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "data";
        program = root / "program";
        results = root / "results";
        for (const fs::path& p : {data, program, results})
            fs::create_directories(p);
        platform::SetDataFolder(data.string());
        platform::SetProgramFolder(program.string());
        platform::SetResultsFolder(results.string());
        previous = platform::SetPrompter(&prompter);
    }
    void TearDown() override
    {
        platform::SetPrompter(previous);
        EXPECT_TRUE(prompter.Done()) << prompter.Report();
        fs::remove_all(root);
    }

    static void WriteBytes(const fs::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    static std::string ReadBytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root, data, program, results;
    platform::ScriptedPrompter prompter;
    platform::Prompter* previous = nullptr;
};

// Little-endian bytes, written out by hand so that the fixtures do not share
// code with the writer under test.
inline std::string Le(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}
inline std::string I32(std::int32_t v) { return Le(static_cast<std::uint32_t>(v), 4); }
inline std::string I16(std::int16_t v) { return Le(static_cast<std::uint16_t>(v), 2); }
inline std::string F64(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return Le(bits, 8);
}
inline std::string Flag(int v) { return std::string(1, static_cast<char>(v)); }

// Printable form of bytes for failure messages.
inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

} // namespace settings_test
