// The installer's helpers: rights to the machine's registry, replacing a shared file, shortcuts.
// Plain functions without state.
#pragma once

#include "kernel/types.h"

// 1 when `source` was copied over `target`, 0 when the target was kept (another maker, an older
// time, a lower version, no version information), a negative HRESULT when it failed.
VS_API int ConfirmAndReplaceFile(const char* source, const char* target);
// 1 when this process may write HKEY_LOCAL_MACHINE\Software, else 0.
VS_API int CheckAdminPrivilege();
// 1 when this process may write HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID, else 0.
VS_API int IsAdministrator();
// Saves a shell link to `targetPath` at `linkFile` (a launcher entry, ".desktop" in place of the
// extension). 0 when COM cannot start on this thread, else the result of the link's Save.
VS_API HRESULT CreateLink(const char* linkFile, const char* targetPath, const char* workingFolder,
                          const char* iconFile, int iconIndex);
