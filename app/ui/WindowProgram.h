#pragma once
// The window program's start-up: the application object, its title and translations, the main
// window (whose creation runs FormCreate), its end on signals, then the event loop until the main
// window has closed. The program's main is this; a test's program may run the same with a step of
// its own once the window shows.

#include <functional>

namespace tovanel {

class TMainWindow;

// The program's exit status: 0 once the window has closed (also on an ending signal), 1 when the
// window could not be made.
int RunWindowProgram(int argc, char* argv[], const std::function<void(TMainWindow&)>& shown = {});

}  // namespace tovanel
