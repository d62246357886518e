/*
 * Turns message box requests into QMessageBox calls and keeps a process-wide table of dialog
 * openers keyed by name. Message maps the button and icon enums to Qt values, runs the box over
 * DialogParent and maps the clicked button back. RunDialog looks up a name and calls its opener
 * over that same parent. The table has no lock, so registering and opening belong on the UI
 * thread, and a name must be registered before it is asked for.
 */
#include "platform/ui/MessageBoxFace.h"

#include "platform/ui/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <map>

namespace platform::ui {

namespace {

// A function-local static is built on first use, so a RegisterDialog call made during another
// file's static initialization already finds a constructed map.
std::map<std::string, DialogFace>& Registry()
{
    static std::map<std::string, DialogFace> registry;
    return registry;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Stop: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// Both first and escape must be among buttons. For YesNoDefaultNo they are the same button, No, so
// Enter and Escape give one answer.
struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton first;
    QMessageBox::StandardButton escape;
};

ButtonSet ToQtButtons(MessageButtons buttons)
{
    using B = QMessageBox;
    switch (buttons) {
    case MessageButtons::Ok: return {B::Ok, B::Ok, B::Ok};
    case MessageButtons::OkCancel: return {B::Ok | B::Cancel, B::Ok, B::Cancel};
    case MessageButtons::YesNo: return {B::Yes | B::No, B::Yes, B::No};
    case MessageButtons::YesNoCancel: return {B::Yes | B::No | B::Cancel, B::Yes, B::Cancel};
    case MessageButtons::RetryCancel: return {B::Retry | B::Cancel, B::Retry, B::Cancel};
    case MessageButtons::YesNoDefaultNo: return {B::Yes | B::No, B::No, B::No};
    }
    return {B::Ok, B::Ok, B::Ok};
}

// A value without a case is answered as the escape button. With YesNo, a result of 0 becomes
// FromQt(No, Ok), which gives No. The recursion ends there because each escape in ToQtButtons is
// Ok, No or Cancel, and these have cases.
MessageAnswer FromQt(int button, QMessageBox::StandardButton escape)
{
    switch (button) {
    case QMessageBox::Ok: return MessageAnswer::Ok;
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    case QMessageBox::Retry: return MessageAnswer::Retry;
    default: return FromQt(escape, QMessageBox::Ok);
    }
}

} // namespace

void RegisterDialog(const std::string& name, DialogFace face)
{
    // Empty faces are not stored, so RunDialog can call what it finds without testing it.
    if (face)
        Registry()[name] = std::move(face);
    else
        Registry().erase(name);
}

bool IsDialogRegistered(const std::string& name)
{
    return Registry().count(name) != 0;
}

QWidget* DialogParent()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (QWidget* view = MainView())
        return view->window();
    return nullptr;
}

QtPrompter& QtPrompter::Instance()
{
    static QtPrompter prompter;
    return prompter;
}

MessageAnswer QtPrompter::Message(const std::string& text, const std::string& caption, MessageButtons buttons,
                                  MessageIcon icon)
{
    const ButtonSet set = ToQtButtons(buttons);
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(ToQtIcon(icon), QString::fromStdString(caption), shown, set.buttons, DialogParent());
    // By default Qt guesses the format, and a text containing something like "<b>" could be
    // rendered as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(set.first);
    box.setEscapeButton(set.escape);
    return FromQt(box.exec(), set.escape);
}

bool QtPrompter::RunDialog(const std::string& name, PromptData& data)
{
    auto it = Registry().find(name);
    if (it == Registry().end()) {
        std::fprintf(stderr, "orvela: no dialog is registered as \"%s\"\n", name.c_str());
        return false;
    }
    // The copy keeps the callable alive if the dialog, while it runs, replaces or removes its own
    // name in the registry.
    DialogFace face = it->second;
    return face(DialogParent(), data);
}

} // namespace platform::ui
