// The effect host's dialogs and jobs behind the document's Effects, Generate, Tools and Plugins
// commands. The application, and a test that runs those commands, installs them.
#pragma once

// Installs them for the program's life; again is harmless.
void InstallDocumentEffectDialogs();
