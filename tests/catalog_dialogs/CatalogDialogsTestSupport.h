#pragma once
// Shared pieces of the catalogue dialog tests: temporary data, program and
// results folders, a catcher for the program's message dialogs and file
// helpers.
#include "ScopedFolders.h"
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
using Folders = testing_support::ScopedFolders;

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
