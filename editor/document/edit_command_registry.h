// The registry of edit command classes by type name, from which the journal reader recreates any
// command from its name alone. Filled once by RegisterEditCommands at start-up (the application's
// and each test program's), before the first journal is read; only read afterwards.
#pragma once

#include "editor/document/edit_interfaces.h"

using EditCommandFactory = HRESULT (*)(IEditCommand** out);

// Inserts name → factory unless the name is present. Returns the stored name when inserted, null
// when the name was already registered (the first registration stays).
const char* RegisterEditCommand(const char* name, EditCommandFactory factory);
// E_FAIL, with `out` untouched, for a name that is not registered or has no factory; else what
// the factory returns.
HRESULT CreateEditCommand(const char* name, IEditCommand** out);

// Registers every command class of the document's subsystem; later calls do nothing.
void RegisterEditCommands();
