/*
 * Sends the About box's address caption to the shell through the UI port.
 */
#include "UFrmSobre.h"

namespace tovanel {

// Opens the caption's current text, which starts as kMakerUrl.
void TFrmSobre::LblUrlClickClick() { (void)port_.ShellOpen(lblUrlClickCaption_); }

}  // namespace tovanel
