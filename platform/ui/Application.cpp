#include "platform/ui/Application.h"

#include "platform/ui/EscapedErrors.h"
#include "platform/ui/MessageBoxFace.h"
#include "platform/ui/WaitDialog.h"

#include <QPointer>

#include <clocale>
#include <cstring>

namespace platform::ui {

namespace {

QPointer<QWidget> g_mainView;

} // namespace

bool KeepNumericLocaleC()
{
    const char* now = std::setlocale(LC_NUMERIC, "C");
    return now && std::strcmp(now, "C") == 0;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    KeepNumericLocaleC();
    m_previousPrompter = SetPrompter(&QtPrompter::Instance());
    m_previousFace = SetProgressFaceFactory(WaitDialogFaceFactory());
}

Application::~Application()
{
    SetPrompter(m_previousPrompter);
    SetProgressFaceFactory(std::move(m_previousFace));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    RunGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

void SetMainView(QWidget* view)
{
    g_mainView = view;
}

QWidget* MainView()
{
    return g_mainView.data();
}

} // namespace platform::ui
