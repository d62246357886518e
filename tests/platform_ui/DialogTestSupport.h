#pragma once
// Helpers for driving dialogs offscreen: the application object, a prompter
// that records the messages shown, a modal run with a script and a
// watchdog, typing and clicking by control id, and rendering to PNG.
#include "platform/Prompter.h"
#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dialogtest {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "orvela-test";
    static char* argv[] = {name, nullptr};
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *app;
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct ShownMessage {
    std::string text;
    std::string caption;
    platform::MessageButtons buttons;
    platform::MessageIcon icon;
};

// Records every message and dialog asked for; answers messages with answer
// and dialogs with the dialog answer. Installed for its lifetime.
class RecordingPrompter final : public platform::Prompter {
public:
    RecordingPrompter() : m_previous(platform::SetPrompter(this)) {}
    ~RecordingPrompter() override { platform::SetPrompter(m_previous); }

    platform::MessageAnswer Message(const std::string& text, const std::string& caption,
                                    platform::MessageButtons buttons, platform::MessageIcon icon) override
    {
        messages.push_back({text, caption, buttons, icon});
        return answer;
    }
    bool RunDialog(const std::string& name, platform::PromptData&) override
    {
        dialogs.push_back(name);
        return false;
    }

    std::vector<ShownMessage> messages;
    std::vector<std::string> dialogs;
    platform::MessageAnswer answer = platform::MessageAnswer::Ok;

private:
    platform::Prompter* m_previous;
};

// Runs dialog modally; script runs once the dialog's loop is running. A
// dialog still open after timeoutMs is ended with -1 so a test cannot hang.
inline int RunModal(platform::ui::CDialog& dialog, std::function<void()> script, int timeoutMs = 10000)
{
    App();
    QTimer::singleShot(0, &dialog, [script = std::move(script)] { script(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&dialog] {
        if (dialog.isVisible())
            dialog.EndDialog(-1);
    });
    watchdog.start(timeoutMs);
    return dialog.DoModal();
}

template <class W = QWidget>
W* Control(const QWidget& dialog, int id)
{
    return dialog.findChild<W*>(QString::number(id));
}

// Replaces the text of edit id as the user would: select all, type.
inline void Type(const QWidget& dialog, int id, const std::string& text)
{
    auto* edit = Control<QLineEdit>(dialog, id);
    if (!edit)
        return;
    edit->setFocus();
    edit->selectAll();
    if (text.empty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else {
        // Key events carrying the text: the test library's key names are ASCII only.
        for (QChar c : QString::fromStdString(text)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QApplication::sendEvent(edit, &release);
        }
    }
}

inline void Click(const QWidget& dialog, int id)
{
    if (auto* w = Control<QWidget>(dialog, id))
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
}

inline std::string Text(const QWidget& dialog, int id)
{
    if (auto* edit = Control<QLineEdit>(dialog, id))
        return edit->text().toStdString();
    return {};
}

// The texts of list id, top first.
inline std::vector<std::string> ListItems(const QWidget& dialog, int id)
{
    std::vector<std::string> items;
    auto* list = Control<QListWidget>(dialog, id);
    for (int i = 0; list && i < list->count(); ++i)
        items.push_back(list->item(i)->text().toStdString());
    return items;
}

// Saves the dialog's picture under the test-data folder's "png" folder;
// returns the path.
inline std::string SavePng(QWidget& widget, const std::string& name)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    std::filesystem::path folder = std::filesystem::path(root ? root : ".") / "png";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    widget.grab().save(QString::fromStdString(path));
    return path;
}

} // namespace dialogtest
