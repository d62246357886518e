#include "app/DesktopOpener.h"

#include "platform/Processes.h"

#include <QTimer>

#include <memory>

void OpenWithDesktopWatched(QObject* owner, const std::string& target, const std::string& workingFolder,
                            std::function<void(int code)> failed)
{
    const pid_t opener = platform::StartDesktopOpener(target, workingFolder);
    if (opener < 0) {
        failed(-1);
        return;
    }
    // The opener ends once it has handed the target on, or at once with a
    // code when it finds nothing to show it with: watch for that end, reap
    // the child and tell a failure.
    auto* watch = new QTimer(owner);
    watch->setInterval(100);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(watch, &QTimer::timeout, owner, [watch, opener, ticks, failed = std::move(failed)] {
        int code = 0;
        if (platform::FinishedProgramStatus(opener, code)) {
            watch->deleteLater();
            watch->stop();
            if (code != 0)
                failed(code);
        } else if (++*ticks >= 600) {
            watch->stop();
            watch->deleteLater();
        }
    });
    watch->start();
}
