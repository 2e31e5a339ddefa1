// Puts the CD dialogs behind the frame's Extract Audio from CD and Burn CD commands.
#pragma once

void InstallCdDialogs();
