#pragma once
// The window's end on SIGTERM, SIGINT and SIGHUP: each one caught reaches the window in its event
// loop, which ends as on a close answered Yes (TMainWindow::EndBySignal). Made after the window,
// whose creation loads the client library, so that these handlers replace the library's.

#include <QSocketNotifier>

#include "EndSignals.h"

namespace tovanel {

class TMainWindow;

class WindowEndSignals {
public:
    // Raises std::system_error when the handlers cannot be installed.
    explicit WindowEndSignals(TMainWindow& window);
    WindowEndSignals(const WindowEndSignals&) = delete;
    WindowEndSignals& operator=(const WindowEndSignals&) = delete;

private:
    EndSignals signals_;
    QSocketNotifier notifier_;
};

}  // namespace tovanel
