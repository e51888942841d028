#include "WindowEndSignals.h"

#include "MainWindow.h"

namespace tovanel {

WindowEndSignals::WindowEndSignals(TMainWindow& window) : notifier_(signals_.Descriptor(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, &window, [this, &window] {
        while (const int signal = signals_.Take()) window.EndBySignal(EndSignals::Name(signal));
    });
}

}  // namespace tovanel
