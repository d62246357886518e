#pragma once
// Shared pieces of the catalogue dialog tests: temporary data, program and
// results folders, a catcher for the program's message dialogs and file
// helpers.
#include "platform/Folders.h"
#include "platform/ui/MessageDialog.h"

#include "platform_ui/DialogTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace catalogtest {

namespace fs = std::filesystem;

// Data, program and results folders of their own for one test.
class Folders {
public:
    Folders()
    {
        m_root = fs::temp_directory_path() / ("orvela-catdlg-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        for (const char* sub : {"data", "program", "results"})
            fs::create_directories(m_root / sub);
        platform::SetDataFolder((m_root / "data").string());
        platform::SetProgramFolder((m_root / "program").string());
        platform::SetResultsFolder((m_root / "results").string());
    }
    ~Folders()
    {
        platform::SetDataFolder(m_old[0]);
        platform::SetProgramFolder(m_old[1]);
        platform::SetResultsFolder(m_old[2]);
        fs::remove_all(m_root);
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    void Write(const std::string& rel, const std::string& bytes) const
    {
        std::ofstream(m_root / rel, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& rel) const
    {
        std::ifstream in(m_root / rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Exists(const std::string& rel) const { return fs::exists(m_root / rel); }

private:
    fs::path m_root;
    std::string m_old[3] = {platform::DataFolder(), platform::ProgramFolder(), platform::ResultsFolder()};
};

// Records and closes every message dialog (CMessageDialog) that opens while
// it lives, also inside a nested modal loop.
class MessageCatcher {
public:
    MessageCatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* message = qobject_cast<platform::ui::CMessageDialog*>(w);
                if (message && message->isVisible()) {
                    texts.push_back(message->TextField()->text().toStdString());
                    message->accept();
                }
            }
        });
        m_timer.start(5);
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

inline std::string Bytes(const unsigned char* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace catalogtest
