// The DE405 loader on arbitrary bytes as "unxp2000.405" (and the same bytes
// as "unxp1950.405"), then the three evaluators at dates of the loaded span
// and around it.
#include "ephem/EphemerisEngine.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class SilentPrompter : public platform::Prompter {
public:
    platform::MessageAnswer Message(const std::string&, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SilentPrompter prompter;
    platform::SetPrompter(&prompter);
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("de405-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    platform::SetDataFolder(dir.string());
    platform::SetProgramFolder(dir.string());
    platform::SetResultsFolder(dir.string());
    const bool both = size > 0 && (data[0] & 1);
    for (const char* name : {"unxp2000.405", "unxp1950.405"}) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        if (both || name[5] == '2')
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (!both)
        fs::remove(dir / "unxp1950.405");

    EphemerisEngine engine;
    engine.LoadDe405();
    double p[4] = {}, v[4] = {};
    const double first = engine.m_nDeRecords > 0 ? engine.m_pDeRecords[0] : 2451536.5;
    for (double jd : {first - 1.0, first, first + 3.0, first + 32.0, first + 1e9, 2451545.0}) {
        for (int body = -1; body <= kDeBodies; ++body) {
            engine.BodyPositionJd(jd, body, p);
            engine.BodyState(2000, 1, 1, 12.0, body, p, v);
            engine.BodyPosition(2000, 1, 1, 12.0, body, p);
        }
    }
    fs::remove_all(dir);
    return 0;
}
