// What the CD tools plug into the application: the creation hooks of their dialogs and the About
// box's writing-engine query, installed at start-up by the CD dialogs' library.
#pragma once

#include <functional>

#include "kernel/types.h"

class CView;
class CWnd;

// Each runs its dialog modally; the extract hook gets the frame's CD-read cancel event.
struct CdDialogHooks {
  std::function<void(CWnd* owner, HANDLE cancelEvent)> extract;
  std::function<void(CWnd* owner, CView* activeView)> burn;
};
void SetCdDialogHooks(CdDialogHooks hooks);
const CdDialogHooks& GetCdDialogHooks();

// The burn module's answer for the engine's version (16 bytes, zero-filled before). Until the CD
// burning module exists no query is installed and loading it counts as failed.
using WritingEngineQuery = std::function<HRESULT(char version[16])>;
void SetWritingEngineQuery(WritingEngineQuery query);
const WritingEngineQuery& GetWritingEngineQuery();
