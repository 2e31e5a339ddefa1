/*
 * Keeps both hooks in function-local statics, built on first use, so a setter may run during
 * static initialisation. Getters return references, so a later set shows through them.
 */
#include "editor/kit/cd_tool_hooks.h"

namespace {

CdDialogHooks& DialogHooks() {
  static CdDialogHooks hooks;
  return hooks;
}

WritingEngineQuery& EngineQuery() {
  static WritingEngineQuery query;
  return query;
}

}  // namespace

void SetCdDialogHooks(CdDialogHooks hooks) { DialogHooks() = std::move(hooks); }
const CdDialogHooks& GetCdDialogHooks() { return DialogHooks(); }

void SetWritingEngineQuery(WritingEngineQuery query) { EngineQuery() = std::move(query); }
const WritingEngineQuery& GetWritingEngineQuery() { return EngineQuery(); }
