// The application's services to the edit commands and the history.
#include "editor/effecthost/render_engine.h"
#include "editor/kit/debug_line.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "kernel/errors.h"

// Answers requests that edit commands make of the application, mostly by passing them on to
// message boxes, string resources, the render classes and the help launcher. The progress calls
// share editProgress_: ProgressOpen starts it, ProgressPosition and ProgressCancelled serve the
// running work, and ProgressClose ends it. The channel split and surround modes live in pending_,
// so setting them here changes the options a document reads while it opens a file.
HWND CQnApp::GetMainWindow() { return m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr; }

void CQnApp::ReportError(HRESULT code, UINT icon) { ReportError(code, nullptr, nullptr, MB_OK | icon); }

int CQnApp::MessageBoxById(UINT stringId, UINT type) { return AfxMessageBox(stringId, type); }

// Splices the argument in place of the first %s only, without printf formatting, so percent signs
// in the argument stay literal: "Open %s?" with "a.wav" gives "Open a.wav?". A null argument
// counts as empty text, and a pattern without %s is shown unchanged.
int CQnApp::MessageBoxFormatted(UINT stringId, const char* argument, UINT type) {
  const std::string pattern = LoadText(stringId);
  std::string text = pattern;
  const size_t at = pattern.find("%s");
  if (at != std::string::npos) text = pattern.substr(0, at) + (argument ? argument : "") + pattern.substr(at + 2);
  return AfxMessageBox(text.c_str(), type);
}

std::string CQnApp::LoadText(UINT stringId) {
  ResourceText text;
  return text.Load(stringId);
}

void CQnApp::EditLabel(LONG markerId) { ShellDebug("edit: the label editor of marker %ld comes with the view", static_cast<long>(markerId)); }

void CQnApp::RefreshEffectLauncher() {
  if (CMainFrame* frame = MainFrame(); frame && frame->m_hWnd) frame->EffectLauncherRecalcLayout();
}

void CQnApp::ProgressOpen(const char* text) { editProgress_.Open(text, nullptr, 0, 0, FALSE); }

void CQnApp::ProgressPosition(int64_t done, int64_t total) {
  // Guards the division below; the position last set stays.
  if (total <= 0) return;
  // Multiplying before dividing keeps the percentage in integer arithmetic: 1 of 3 gives 33, where
  // dividing first would give 0.
  editProgress_.SetPos(static_cast<LONG>(done * 100 / total));
}

void CQnApp::ProgressClose() { editProgress_.Close(); }

BOOL CQnApp::ProgressCancelled() { return editProgress_.cancelled != 0; }

// The flags are the converter's quality.
HRESULT CQnApp::OfflineRender(IMultiTrack* multiTrack, DWORD sampleRate, WORD bitsPerSample, HWND owner, LONG reserved,
                              DWORD flags, IEnumStreamInstance* out) {
  RenderGraph graph;
  return graph.Render(multiTrack, static_cast<LONG>(sampleRate), bitsPerSample, owner, reserved,
                      static_cast<LONG>(flags), out);
}

HRESULT CQnApp::RenderConversion(IEnumStreamInstance* source, DWORD sourceRate, WORD sourceBits,
                                 IEnumStreamInstance* target, DWORD targetRate, WORD targetBits, HWND owner) {
  RenderRequest request;
  request.input = source;
  request.sourceRate = static_cast<LONG>(sourceRate);
  request.sourceBits = static_cast<int16_t>(sourceBits);
  request.output = target;
  request.targetRate = static_cast<LONG>(targetRate);
  request.targetBits = static_cast<int16_t>(targetBits);
  request.progress = owner;
  return RenderEngine::CreateMultiTrack(request);
}

// The caller's array must hold six entries; a null pointer is ignored.
void CQnApp::GetChannelDisplayOrder(LONG* order) {
  if (!order) return;
  for (int i = 0; i < 6; ++i) order[i] = defaults_.channelOrder[i];
}

LONG CQnApp::GetChannelSplitMode() { return pending_.splitChannels; }

void CQnApp::SetChannelSplitMode(LONG mode) { pending_.splitChannels = mode; }

LONG CQnApp::GetNewSurroundMode() { return pending_.documentType; }

void CQnApp::SetNewSurroundMode(LONG mode) { pending_.documentType = mode; }

BOOL CQnApp::ShowHelpTopic(UINT topic) {
  HelpLauncher help;
  return help.OpenHelpTopic(topic) ? TRUE : FALSE;
}
