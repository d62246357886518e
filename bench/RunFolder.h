#pragma once
// A benchmark run's own folder under /tmp (also the data folder, where an
// open writes "phw.bin"), removed when the run ends.
#include "platform/Folders.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class RunFolder {
public:
    // name: what the folder's name starts with; the process id follows.
    explicit RunFolder(const std::string& name) : m_path("/tmp/" + name + "-" + std::to_string(getpid()))
    {
        std::filesystem::create_directories(m_path);
        platform::SetDataFolder(m_path + "/");
    }
    ~RunFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace bench
