// The sky chart's tables as a chart loads them from the data folder: a small
// valid set is written, then the file that the first input byte chooses is
// replaced by the rest of the input, and the chart is loaded and freed.
#include "FuzzInput.h"
#include "platform/ByteOrder.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "skychart/ConstellationChart.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char* const kFiles[] = {"csb5.bin", "cpradc.bin", "csb5pl.bin", "soz3.bin", "ksoz.bin",  "bonsoz.bin",
                              "bsc5db.bin", "bsc5prim.bin", "bsc5ref.bin", "grb.txt",   "mes.txt", "mesref.txt"};

// Two stars, one field centre holding both, one constellation.
std::string ValidFile(std::size_t which)
{
    std::string b;
    switch (which) {
    case 0:
    case 2: {
        const int n = which == 0 ? 2 : 60;
        for (int i = 0; i < n; ++i) platform::AppendLE<std::int32_t>(b, i < 2 ? 900000 + i : 0);
        for (int i = 0; i < n; ++i) platform::AppendLE<std::int32_t>(b, 0);
        for (int i = 0; i < n; ++i) b += i < 2 ? "alp" : std::string(3, '\0');
        for (int i = 0; i < n; ++i) platform::AppendLE<std::int16_t>(b, 1000);
        b.append(2 * static_cast<std::size_t>(n), '\0');
        return b;
    }
    case 1:
        platform::AppendLE(b, 90.0);
        platform::AppendLE(b, 0.0);
        return b;
    case 3: return "Orion\r\nOrionis\r\nORI\r\n";
    case 4:
        platform::AppendLE<std::int16_t>(b, 1);
        platform::AppendLE<std::int16_t>(b, 2);
        return b + "ORI" + std::string(1, '\0');
    case 5:
        platform::AppendLE<std::int32_t>(b, 900000);
        platform::AppendLE<std::int32_t>(b, 0);
        return b + std::string(1, '\0');
    case 6: return std::string(40, ' ');
    case 7: platform::AppendLE<std::int16_t>(b, 0); return b + "Name\n";
    case 8: return "0001 http://x\n";
    case 9: return "alp a" + std::string(15, ' ') + "\r\n";
    case 10: return "   1 83.63  22.01   6.3   8.4Crab" + std::string(40, ' ') + "Remnant\r\n";
    default: return "001 http://m\r\n";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The private folder, which goes when the process ends.
    static const std::filesystem::path folder = fuzzing::Folder();
    platform::SetDataFolder(folder.string());
    if (size == 0)
        return 0;
    const std::size_t chosen = data[0] % std::size(kFiles);
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
        std::ofstream out(folder / kFiles[i], std::ios::binary | std::ios::trunc);
        const std::string bytes =
            i == chosen ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : ValidFile(i);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    CConstellationChart chart;
    try {
        chart.LoadData(nullptr, nullptr);
    } catch (const platform::FileError&) {
    }
    chart.FreeData();
    return 0;
}
