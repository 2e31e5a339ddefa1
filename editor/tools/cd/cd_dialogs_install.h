// Puts the CD dialogs behind the frame's CD commands and the burn module's writing engine into the
// About box.
#pragma once

void InstallCdDialogs();
