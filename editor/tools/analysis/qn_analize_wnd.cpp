/*
 * Draws the frequency curve of one channel of the selected audio and runs the analyses behind it.
 * The FrequencyAnalyzer keeps the result: AnalyzeSelection and Analyze configure it, feed it
 * sample blocks from the track's source between Begin and End, and repaint, while a change of
 * axis, view type or dB range only redraws what it holds. The track and channel follow the frame's
 * combo box, whose texts are parsed back into numbers. lastStart_ and lastLength_ remember the
 * analysed range so that AnalyzeSelection can skip repeated work; code that wants a new result
 * sets them to -1 first. busy_ keeps one analysis from starting inside another.
 */
#include "editor/tools/analysis/qn_analize_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "com/com_ptr.h"
#include "common/format/audio_format.h"
#include "common/registry/settings_store.h"
#include "editor/document/edit_host.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/offscreen_dc.h"
#include "editor/kit/progress_request.h"
#include "editor/kit/resource_text.h"
#include "editor/kit/skin_images.h"
#include "editor/tools/analysis/analysis_dialogs.h"
#include "editor/tools/analysis/analysis_ids.h"
#include "editor/tools/analysis/qn_analize_frame.h"
#include "editor/tools/analysis/track_list_text.h"
#include "editor/document/marker_kinds.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/view_app_link.h"
#include "engine/core/track_interfaces.h"
#include "kernel/time.h"
#include "ui/framework/app.h"

using vs::com::ComPtr;

namespace {

// Target size in bytes of one read in AnalyzeSelection. A larger FFT block is still read whole,
// one block per read.
constexpr size_t kReadBytes = 256 * 1024;

// Limits for the FFT size, applied both to the stored setting and to what the dialog returns.
constexpr int kMinimumFftSize = 128;
constexpr int kMaximumFftSize = 65536;
// Automatic analyses run only for sizes up to this.
constexpr int kAutoUpdateLimit = 1024;
// Milliseconds an automatic analysis may run before its progress box opens; a run that ends sooner
// shows none.
constexpr DWORD kAutomaticProgressDelay = 500;

LONG Setting(const char* name, LONG fallback) { return ReadSettingInt(kSettingsSection, name, fallback); }

// Fills the order with 0 to 5 first, so the result is usable even when there is no application
// link to ask.
void ChannelOrder(LONG order[6]) {
  for (int i = 0; i < 6; ++i) order[i] = i;
  if (ViewAppLink* app = GetViewAppLink()) app->GetAppHost()->GetChannelDisplayOrder(order);
}

// Returns an empty string for an index the list does not have, because CB_GETLBTEXTLEN then
// answers CB_ERR, which is negative.
std::string ComboText(HWND list, int index) {
  const LRESULT length = ::SendMessage(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  // The reported length leaves out the terminator, hence the extra byte.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  // The reported length may exceed the real text, so the string is cut at the first terminator;
  // otherwise stray null characters would end up in it and upset later comparisons.
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CQnAnalizeWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_MOUSEMOVE()
  ON_COMMAND(ID_ANALIZE_REFRESH, OnRefresh)
  ON_CBN_SELCHANGE(IDC_ANALIZE_TRACK_LIST, OnTrackListChanged)
  ON_COMMAND(ID_ANALIZE_AXIS_LOG, OnAxisLog)
  ON_COMMAND(ID_ANALIZE_AXIS_LINEAR, OnAxisLinear)
  ON_COMMAND(ID_ANALIZE_NARROW, OnNarrow)
  ON_COMMAND(ID_ANALIZE_OCTAVE, OnOctave)
  ON_COMMAND(ID_ANALIZE_THIRD_OCTAVE, OnThirdOctave)
  ON_COMMAND(ID_ANALIZE_AMP_RANGE, OnAmplitudeRange)
  ON_COMMAND(ID_ANALIZE_FFT_PARAM, OnFftParameters)
  ON_COMMAND(ID_ANALIZE_SAVE_DATA, OnSaveData)
  ON_COMMAND(ID_ANALIZE_CLOSE, OnClose)
  ON_UPDATE_COMMAND_UI(ID_ANALIZE_AXIS_LOG, OnUpdateAxisLog)
  ON_UPDATE_COMMAND_UI(ID_ANALIZE_AXIS_LINEAR, OnUpdateAxisLinear)
  ON_UPDATE_COMMAND_UI(ID_ANALIZE_NARROW, OnUpdateNarrow)
  ON_UPDATE_COMMAND_UI(ID_ANALIZE_OCTAVE, OnUpdateOctave)
  ON_UPDATE_COMMAND_UI(ID_ANALIZE_THIRD_OCTAVE, OnUpdateThirdOctave)
  ON_UPDATE_COMMAND_UI(ID_ANALIZE_REFRESH, OnUpdateRefresh)
  ON_UPDATE_COMMAND_UI(IDC_ANALIZE_TRACK_LIST, OnUpdateRefresh)
  ON_UPDATE_COMMAND_UI(ID_ANALIZE_FFT_PARAM, OnUpdateFftParameters)
  ON_UPDATE_COMMAND_UI(ID_ANALIZE_SAVE_DATA, OnUpdateSaveData)
END_MESSAGE_MAP()

CQnAnalizeWnd::CQnAnalizeWnd() : engine_(std::make_unique<FrequencyAnalyzer>()) {
  topDb_ = Setting("AnalizeAmpRange", 0);
  bottomDb_ = Setting("AnalizeAmpRangeLow", -130);
  // Keeps topDb_ at or above bottomDb_, whichever way round the two were stored.
  if (topDb_ < bottomDb_) std::swap(topDb_, bottomDb_);
  axis_ = Setting("AnalizeAxis", 2);
  // 1 is the logarithmic axis and 2 the linear one; other stored values become linear.
  if (axis_ != 1 && axis_ != 2) axis_ = 2;
  viewType_ = Setting("AnalizeViewType", 1);
  // 1 is the narrow view, 2 octave and 3 third octave.
  if (viewType_ < 1 || viewType_ > 3) viewType_ = 1;
  // The stored values may hold anything: the size becomes one the dialog offers.
  engine_->SetFftSize(std::clamp<LONG>(Setting("AnalizeTapSize", 128), kMinimumFftSize, kMaximumFftSize));
  // Read back from the engine, not from the setting, so that both agree on the size. The overlap
  // limit below and the silence buffer depend on it.
  fftSize_ = engine_->GetFftSize();
  // Must follow the FFT size: at size 128 the overlap is held within 0 to 127, always less than
  // one block.
  overlap_ = std::clamp<LONG>(Setting("AnalizeOverlapTapSize", 0), 0, fftSize_ - 1);
  windowType_ = Setting("AnalizeWindowType", 0);
  if (windowType_ < 0 || windowType_ > 5) windowType_ = 0;
  autoUpdate_ = Setting("AnalizeAutoUpdate", 1) ? 1 : 0;

  // One channel of signed 16-bit samples, which is the layout of the int16_t silence fed below.
  engine_->SetChannels(1);
  engine_->SetOverlap(overlap_);
  engine_->SetWindowType(windowType_);
  engine_->SetSampleRate(44100);
  engine_->SetBytesPerSample(2);
  engine_->SetSigned(1);
  // The engine always holds a result: that of silence to begin with.
  std::vector<int16_t> silence(static_cast<size_t>(fftSize_), 0);
  // Painting reads the engine without asking whether an analysis has run, so this pass gives it
  // something to draw before a view is attached.
  engine_->Begin();
  engine_->Feed(silence.data(), fftSize_);
  engine_->End();
}

CQnAnalizeWnd::~CQnAnalizeWnd() = default;

BOOL CQnAnalizeWnd::Create(CQnAnalizeFrame* frame, UINT id) {
  const char* cls = RegisterClassOnce(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW), nullptr, nullptr);
  return CWnd::Create(cls, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), frame, id);
}

// The window object frees itself once its window is gone, so it must be created with new and not
// be deleted by its owner as well.
void CQnAnalizeWnd::PostNcDestroy() { delete this; }

// Looks the parent up among the permanent window objects, so no temporary wrapper is made. Gives
// null before the window exists and when the parent is not the analysis frame; callers check for
// that.
CQnAnalizeFrame* CQnAnalizeWnd::Frame() const {
  if (!m_hWnd) return nullptr;
  return dynamic_cast<CQnAnalizeFrame*>(FromHandlePermanent(::GetParent(m_hWnd)));
}

CQnMultiTrackDoc* CQnAnalizeWnd::Document() const { return view_ ? view_->Document() : nullptr; }

CView* CQnAnalizeWnd::AttachedView() { return view_; }

// A view of another kind casts to null, which detaches the window from its present view.
void CQnAnalizeWnd::SetView(CView* view) { SetView(dynamic_cast<CQnMultiTrackView*>(view)); }

// The automatic path. It does nothing and returns 0 when automatic updates are off or the FFT size
// is above 1024. Without `forget`, AnalyzeSelection may still find the range unchanged and keep
// the old result.
LRESULT CQnAnalizeWnd::Refresh(LPARAM forget) {
  if (!autoUpdate_ || fftSize_ > kAutoUpdateLimit) return 0;
  if (forget) lastStart_ = lastLength_ = -1;
  progressDelay_ = kAutomaticProgressDelay;
  const HRESULT result = AnalyzeSelection(1);
  // Back to zero so that an analysis the user asks for shows its progress at once.
  progressDelay_ = 0;
  return result;
}

void CQnAnalizeWnd::WriteSetting(const char* name, int value) { WriteSettingInt(kSettingsSection, name, value); }

void CQnAnalizeWnd::SetStatus(int pane, const std::string& text) {
  if (CQnAnalizeFrame* frame = Frame()) frame->SetPaneText(pane, text.c_str());
}

// Draws immediately instead of waiting for the next paint message. The background is not erased
// because OnPaint covers the whole client area.
void CQnAnalizeWnd::Repaint() {
  if (!m_hWnd) return;
  Invalidate(FALSE);
  UpdateWindow();
}

// Copies the document's sample format and the current FFT settings into the engine; both analyses
// call it before Begin. Without a document it falls back to 44100 Hz and 16 bits.
void CQnAnalizeWnd::ConfigureEngine(int channels) {
  CQnMultiTrackDoc* doc = Document();
  const DWORD rate = doc ? doc->GetSampleRate() : 44100;
  const WORD bits = doc ? doc->GetBitsPerSample() : 16;
  engine_->SetSampleRate(static_cast<int>(rate));
  engine_->SetBytesPerSample(BytesPerSample(bits));
  engine_->SetChannels(channels);
  // 8-bit samples are unsigned with silence at 0x80, the wider ones signed. The buffers in both
  // analyses are filled to match.
  engine_->SetSigned(bits != 8 ? 1 : 0);
  engine_->SetFftSize(fftSize_);
  engine_->SetOverlap(overlap_);
  engine_->SetWindowType(windowType_);
}

void CQnAnalizeWnd::SetView(CQnMultiTrackView* view) {
  if (view == view_) return;
  // Must come first, since Document() and the analysis below reach the document through view_.
  view_ = view;
  currentTrack_ = currentChannel_ = -1;
  // Zero matches no range: AnalyzeSelection replaces an empty selection by the FFT size, so the
  // length it compares is at least 128.
  lastStart_ = lastLength_ = 0;
  CQnAnalizeFrame* frame = Frame();
  if (CQnMultiTrackDoc* doc = Document()) {
    engine_->SetSampleRate(static_cast<int>(doc->GetSampleRate()));
    const WORD bits = doc->GetBitsPerSample();
    engine_->SetBytesPerSample(BytesPerSample(bits));
    engine_->SetSigned(bits != 8 ? 1 : 0);
    // A hidden window skips the work here.
    if (frame && frame->IsWindowVisible()) AnalyzeSelection(1);
  } else {
    engine_->SetSampleRate(44100);
    engine_->SetBytesPerSample(2);
    engine_->SetSigned(1);
  }
  cursorLevel_ = cursorFrequency_ = -1.0;
  SetStatus(0, "");
  SetStatus(1, "");
  // Runs for a null view as well, where it empties the list.
  RefreshTrackList(1);
  if (frame) frame->UpdateBar();
}

// Gives -1 without a document or an edit tool, or when no track is selected.
int CQnAnalizeWnd::FirstSelectedTrack() {
  CQnMultiTrackDoc* doc = Document();
  if (!doc) return -1;
  WaveEditTool* tool = doc->GetEditTool();
  const LONG count = doc->GetTrackCount();
  for (LONG i = 0; tool && i < count; ++i) {
    if (tool->IsTrackSelected(i)) return static_cast<int>(i);
  }
  return -1;
}

// Rebuilds the combo box with one entry per selected channel of each selected track. With `select`
// it also chooses an entry and moves currentTrack_ and currentChannel_ to it, so callers must
// expect those to change. When nothing is selected the list ends up empty and both fields stay as
// they were.
void CQnAnalizeWnd::RefreshTrackList(int select) {
  CQnAnalizeFrame* frame = Frame();
  HWND list = frame ? frame->TrackList() : nullptr;
  if (!list) return;
  CQnMultiTrackDoc* doc = Document();
  if (!doc) {
    ::SendMessage(list, CB_RESETCONTENT, 0, 0);
    return;
  }
  WaveEditTool* tool = doc->GetEditTool();
  LONG order[6];
  ChannelOrder(order);
  // The entry chosen before, while its track and channel stay selected.
  int keptTrack = -1, keptChannel = -1;
  // Has to be read before the list is emptied below. The entry is remembered as track and channel,
  // not as an index, because indexes shift when the selection changes.
  const LRESULT current = ::SendMessage(list, CB_GETCURSEL, 0, 0);
  if (current >= 0) {
    int role = 0;
    if (ParseTrackText(ComboText(list, static_cast<int>(current)), &keptTrack, &role) && keptTrack < doc->GetTrackCount()) {
      // The text names a role; the display order and the track's channel count turn it back into a
      // channel number.
      keptChannel = ChannelOfRole(role, doc->GetTrackChannels(keptTrack), order);
      if (!tool || !tool->IsTrackSelected(keptTrack) || !tool->IsTrackChannelSelected(keptTrack, keptChannel)) {
        keptTrack = keptChannel = -1;
      }
    } else {
      keptTrack = keptChannel = -1;
    }
  }
  ::SendMessage(list, CB_RESETCONTENT, 0, 0);
  int firstTrack = -1, firstChannel = -1, keptIndex = -1;
  const LONG count = doc->GetTrackCount();
  int index = 0;
  for (LONG t = 0; tool && t < count; ++t) {
    if (!tool->IsTrackSelected(t)) continue;
    const int channels = doc->GetTrackChannels(t);
    for (int c = 0; c < channels; ++c) {
      if (!tool->IsTrackChannelSelected(t, c)) continue;
      const std::string text = FormatTrackText(static_cast<int>(t), c, channels, order);
      ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (firstTrack < 0) {
        firstTrack = static_cast<int>(t);
        firstChannel = c;
      }
      // Index counts entries in the order they are added, which matches the box as long as it does
      // not sort. With both channels of track 0 and channel 1 of track 2 selected, the entries are
      // 0, 1 and 2, so a kept choice of track 2, channel 1 gives keptIndex 2.
      if (t == keptTrack && c == keptChannel) keptIndex = index;
      ++index;
    }
  }
  if (!select || firstTrack < 0) return;
  if (keptIndex >= 0) {
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(keptIndex), 0);
    currentTrack_ = keptTrack;
    currentChannel_ = keptChannel;
  } else {
    ::SendMessage(list, CB_SETCURSEL, 0, 0);
    currentTrack_ = firstTrack;
    currentChannel_ = firstChannel;
  }
}

std::string CQnAnalizeWnd::SelectedEntryText() const {
  CQnAnalizeFrame* frame = Frame();
  HWND list = frame ? frame->TrackList() : nullptr;
  if (!list) return {};
  const LRESULT index = ::SendMessage(list, CB_GETCURSEL, 0, 0);
  return index >= 0 ? ComboText(list, static_cast<int>(index)) : std::string();
}

// busy_ is checked because progress messages go out to the main window during a run, and a handler
// there could ask for another analysis.
bool CQnAnalizeWnd::CanAnalyzeNow() const {
  return view_ && view_->IsTransportIdle() && !busy_ && Document() && !Document()->IsBusy();
}

// Analyses the selection, or one FFT block at its start when it is empty. Returns E_FAIL when the
// analysis cannot start, S_OK without work when track, channel and range equal the last ones, and
// E_OUTOFMEMORY when the engine fails. With `refreshList` zero the channel the caller has set is
// kept and the list is left alone.
HRESULT CQnAnalizeWnd::AnalyzeSelection(int refreshList) {
  cursorLevel_ = cursorFrequency_ = -1.0;
  if (!CanAnalyzeNow()) return E_FAIL;
  // Each return from here on must clear this first, or later analyses would be refused.
  busy_ = 1;
  CQnMultiTrackDoc* doc = Document();
  WaveEditTool* tool = doc->GetEditTool();
  int64_t start = 0;
  const int64_t selectionLength = tool ? tool->GetSelectionLength(&start) : 0;
  IMultiTrack* multiTrack = doc->GetMultiTrack();
  LONG trackCount = 0;
  if (!multiTrack || multiTrack->GetTrackCount(&trackCount) < 0) trackCount = 0;

  // Saved before the fallback and the list refresh below can change them; the check for an
  // unchanged request compares against these.
  const int previousTrack = currentTrack_;
  const int previousChannel = currentChannel_;
  if (currentTrack_ < 0 || currentTrack_ >= trackCount || !tool || !tool->IsTrackSelected(currentTrack_)) {
    currentTrack_ = FirstSelectedTrack();
  }
  if (currentChannel_ < 0) currentChannel_ = 0;
  if (currentTrack_ < 0) {
    busy_ = 0;
    return E_FAIL;
  }
  // May move currentTrack_ and currentChannel_ to the entry kept in the list, so it must come
  // before the track is fetched.
  if (refreshList) RefreshTrackList(1);

  ComPtr<ITrack> track;
  WORD channels = 0;
  if (multiTrack->GetTrack(static_cast<DWORD>(currentTrack_), track.ReleaseAndGetAddressOf()) < 0 || !track ||
      track->GetChannels(&channels) < 0 || channels == 0) {
    busy_ = 0;
    return E_FAIL;
  }
  // The track may have fewer channels than the one analysed before.
  if (currentChannel_ >= channels) currentChannel_ = 0;

  const int64_t length = selectionLength != 0 ? selectionLength : fftSize_;
  // The fields were updated above, so this compares the outcome of the track choice, not only the
  // range. A caller that changed an FFT setting must reset lastStart_ and lastLength_, since those
  // settings are not compared.
  if (previousTrack == currentTrack_ && previousChannel == currentChannel_ && start == lastStart_ && length == lastLength_) {
    busy_ = 0;
    return S_OK;
  }
  ConfigureEngine(channels);
  lastStart_ = start;
  lastLength_ = length;

  // What the selection holds; one block from its start when it is shorter.
  const int64_t readLength = view_->IsControllerPlaying() ? 0 : selectionLength;
  // Example: 16-bit stereo, FFT size 1024, 5000 frames selected. frameBytes is 4, total 20000 and
  // blockBytes 4096, so four full blocks are fed and then 3616 bytes, which are 904 frames.
  const int bytesPerSample = engine_->GetBytesPerSample();
  const int64_t frameBytes = static_cast<int64_t>(bytesPerSample) * channels;
  const int64_t total = frameBytes * std::max<int64_t>(readLength, fftSize_);
  const size_t blockBytes = static_cast<size_t>(frameBytes) * static_cast<size_t>(fftSize_);

  ComPtr<ITrackSampleSource> source;
  ComPtr<IPositionControl> position;
  HRESULT result = track->GetSampleSource(source.ReleaseAndGetAddressOf(), 0);
  if (result >= 0 && source) result = source->QueryInterface(IID_IPositionControl, reinterpret_cast<void**>(position.ReleaseAndGetAddressOf()));
  if (result < 0 || !source || !position) {
    busy_ = 0;
    return E_FAIL;
  }
  const int64_t first = 0, last = -1;
  source->SetLoopRange(&first, &last);
  source->Rewind();
  // Set after the rewind, so that reading begins at the selection's start.
  position->SetPosition(&start);

  if (!engine_->Begin()) {
    source->Reserved();
    busy_ = 0;
    Repaint();
    return E_OUTOFMEMORY;
  }
  ++analysisCount_;
  framesFed_ = 0;
  progressEnabled_ = 1;
  // A single block, read when nothing is selected or the controller plays, runs without progress
  // reports.
  if (readLength != 0) ReportProgress(1, 0);
  // The source is read many blocks at a time (one read per block would cost more than the
  // analysis); each block is fed and counted on its own.
  const size_t blocksPerRead = std::max<size_t>(1, kReadBytes / blockBytes);
  // Holds a whole number of blocks, so the steps in the inner loop fall on block boundaries. With
  // blocks of 4096 bytes that is 64 blocks, or 262144 bytes.
  std::vector<BYTE> chunk(blocksPerRead * blockBytes);
  int64_t remaining = total;
  bool cancelled = false;
  ProgressSteps steps;
  while (remaining > 0 && !cancelled) {
    // Never past the selection: the last block is padded by the engine.
    const size_t ask = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(chunk.size())));
    // Silence in the sample format: 0x80 for unsigned 8-bit samples, zero otherwise.
    std::fill(chunk.begin(), chunk.end(), static_cast<BYTE>(bytesPerSample == 1 ? 0x80 : 0));
    DWORD got = 0;
    // A failed read counts as no data and so ends the loop at the short-read check below.
    if (source->Read(chunk.data(), static_cast<DWORD>(ask), &got) < 0) got = 0;
    got = std::min<DWORD>(got, static_cast<DWORD>(ask));
    for (size_t at = 0; at < got && !cancelled; at += blockBytes) {
      const size_t bytes = std::min<size_t>(blockBytes, got - at);
      // Only whole frames are fed; the odd bytes of a cut frame are still taken off the remaining
      // count.
      const int frames = static_cast<int>(bytes / static_cast<size_t>(frameBytes));
      if (frames > 0) engine_->Feed(chunk.data() + at, frames);
      framesFed_ += frames;
      remaining -= static_cast<int64_t>(bytes);
      // In the example above, three blocks fed make 12288 of 20000 bytes, reported as 61 percent.
      if (readLength != 0) cancelled = steps.Report(*this, static_cast<int>((total - remaining) * 100 / total));
    }
    // Fewer bytes than asked for mean the source has ended, even if the selection claims more.
    if (got < ask) break;
  }
  // Kind 6 closes a cancelled run and kind 4 a completed one. This must come before
  // progressEnabled_ is cleared, because ReportProgress ignores calls after that.
  if (readLength != 0) ReportProgress(cancelled ? 6 : 4, 100);
  progressEnabled_ = 0;
  // End is called after a cancel too, so the Begin above is matched on both paths.
  const int ended = engine_->End();
  source->Reserved();
  busy_ = 0;
  Repaint();
  char text[32];
  // Tracks count from 0 internally and from 1 for the user.
  std::snprintf(text, sizeof(text), "TRACK %d", currentTrack_ + 1);
  SetStatus(1, text);
  if (CQnAnalizeFrame* frame = Frame()) frame->UpdateBar();
  return ended ? S_OK : E_OUTOFMEMORY;
}

// Analyses from a given position, such as the play position, under the same automatic limits as
// Refresh. Unlike AnalyzeSelection it may run during playback and does not skip an unchanged
// range. Returns 0 when it is turned away at the start and 1 otherwise, even if no track could be
// read.
int CQnAnalizeWnd::Analyze(int64_t position) {
  if (!autoUpdate_ || fftSize_ > kAutoUpdateLimit) return 0;
  cursorLevel_ = cursorFrequency_ = -1.0;
  if (!view_ || busy_) return 0;
  RefreshTrackList(1);
  busy_ = 1;
  CQnMultiTrackDoc* doc = Document();
  if (currentTrack_ < 0) currentTrack_ = FirstSelectedTrack();
  if (currentChannel_ < 0) currentChannel_ = 0;
  ComPtr<ITrack> track;
  IMultiTrack* multiTrack = doc ? doc->GetMultiTrack() : nullptr;
  WORD channels = 0;
  bool analysed = false;
  if (currentTrack_ >= 0 && multiTrack &&
      multiTrack->GetTrack(static_cast<DWORD>(currentTrack_), track.ReleaseAndGetAddressOf()) >= 0 && track &&
      track->GetChannels(&channels) >= 0 && channels > 0) {
    if (currentChannel_ >= channels) currentChannel_ = 0;
    // Recorded for AnalyzeSelection, which then skips the same track, channel and range.
    lastStart_ = position;
    lastLength_ = fftSize_;
    ConfigureEngine(channels);
    int64_t length = 0;
    // While playback runs only the block at the play position is read.
    if (view_->IsTransportIdle() && !doc->IsTransportRunning() && !doc->IsControllerBusy()) {
      int64_t s = 0, e = 0;
      if (WaveEditTool* tool = doc->GetEditTool()) tool->GetOrderedSelection(&s, &e);
      length = e - s;
    }
    const int64_t frameBytes = static_cast<int64_t>(engine_->GetBytesPerSample()) * channels;
    const int64_t total = frameBytes * std::max<int64_t>(length, fftSize_);
    const size_t blockBytes = static_cast<size_t>(frameBytes) * static_cast<size_t>(fftSize_);
    ComPtr<ITrackSampleSource> source;
    ComPtr<IPositionControl> control;
    if (track->GetSampleSource(source.ReleaseAndGetAddressOf(), 0) >= 0 && source &&
        source->QueryInterface(IID_IPositionControl, reinterpret_cast<void**>(control.ReleaseAndGetAddressOf())) >= 0) {
      const int64_t first = 0, last = -1;
      source->SetLoopRange(&first, &last);
      source->Rewind();
      control->SetPosition(&position);
      if (engine_->Begin()) {
        ++analysisCount_;
        framesFed_ = 0;
        // A whole second block is needed before progress is reported: at FFT size 1024, 1500
        // frames divide to 1 and stay silent, while 2048 give 2.
        progressEnabled_ = total / static_cast<int64_t>(blockBytes) > 1 ? 1 : 0;
        progressDelay_ = kAutomaticProgressDelay;
        ReportProgress(1, 0);
        std::vector<BYTE> block(blockBytes);
        int64_t remaining = total;
        bool cancelled = false;
        ProgressSteps steps;
        while (remaining > 0) {
          std::fill(block.begin(), block.end(), static_cast<BYTE>(engine_->GetBytesPerSample() == 1 ? 0x80 : 0));
          DWORD got = 0;
          if (source->Read(block.data(), static_cast<DWORD>(blockBytes), &got) < 0) got = 0;
          // A full block is fed even after a short read; the fill above has made its tail silent.
          engine_->Feed(block.data(), fftSize_);
          framesFed_ += fftSize_;
          remaining -= got;
          // Blocks are read whole here, so the remainder can fall below zero. With 5000 frames of
          // 16-bit stereo at size 1024, the fifth block takes it from 3616 to -480, and the limit
          // keeps the percentage at 100.
          cancelled = steps.Report(*this, static_cast<int>((total - std::max<int64_t>(remaining, 0)) * 100 / total));
          if (got < blockBytes || cancelled) break;
        }
        ReportProgress(cancelled ? 6 : 4, 100);
        progressEnabled_ = 0;
        // Cleared like in Refresh, so that the delay does not carry over to an analysis the user
        // starts.
        progressDelay_ = 0;
        engine_->End();
        analysed = true;
      }
      source->Reserved();
    }
  }
  busy_ = 0;
  if (analysed) Repaint();
  return 1;
}

bool CQnAnalizeWnd::ProgressSteps::Report(CQnAnalizeWnd& window, int percent) {
  // An update costs the progress box a repaint: blocks of a small FFT size are far more than
  // there are steps to show.
  if (percent == shown) return false;
  // Since unchanged percentages return early, a cancel is noticed at the next percent step, not at
  // the next block.
  shown = percent;
  return window.ReportProgress(2, percent) != 0;
}

// Kind 1 opens a run, 2 reports a step, and 4 or 6 ends it; the result is nonzero when the user
// cancelled. progressEnabled_ must stay set from the opening to the ending report, or the frame
// would stay in its modal state and the focus would not be restored.
int CQnAnalizeWnd::ReportProgress(int kind, int value) {
  if (!progressEnabled_) return 0;
  CQnAnalizeFrame* frame = Frame();
  if (kind == 1) {
    HWND focus = ::GetFocus();
    focusBeforeProgress_ = focus;
    // When a multitrack view has the focus, no progress dialog is opened or closed through the
    // application link; the records still go to the main window.
    focusWasView_ = dynamic_cast<CQnMultiTrackView*>(FromHandlePermanent(focus)) != nullptr;
    if (frame) frame->BeginModalState();
    progressStart_ = ::GetTickCount();
    progressShown_ = false;
    // A delayed run opens nothing yet; the first step after the delay does it below.
    if (progressDelay_ != 0) return 0;
  } else if ((kind == 4 || kind == 6) && frame) {
    frame->EndModalState();
  }
  ProgressRecord record{};
  record.position = value;
  ResourceText label;
  CopyTextField(record.text, sizeof(record.text), label.Load(IDS_ANALIZE_PROGRESS));
  ViewAppLink* app = GetViewAppLink();
  int cancelled = 0;
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
  // it gives 512, which passes a delay of 500.
  if (!progressShown_ && (kind == 1 || (kind == 2 && ::GetTickCount() - progressStart_ >= progressDelay_))) {
    if (app && !focusWasView_) app->OpenProgressDialog(this);
    progressShown_ = true;
    // A copy, so that what the main window writes while opening does not reach the record sent for
    // the step itself.
    ProgressRecord open = record;
    SendToMainWindow(1, open);
    if (kind == 1) return open.cancelled;
  }
  // A run that ended before its delay passed sends the main window nothing at all.
  if (progressShown_) cancelled = SendToMainWindow(kind, record);
  if (kind == 4 || kind == 6) {
    if (progressShown_ && app && !focusWasView_) app->CloseProgressDialog();
    // The window that had the focus may have been destroyed while the analysis ran.
    if (focusBeforeProgress_ && ::IsWindow(focusBeforeProgress_)) ::SetFocus(focusBeforeProgress_);
    focusBeforeProgress_ = nullptr;
    focusWasView_ = false;
    progressShown_ = false;
  }
  return cancelled;
}

// SendMessage returns only after the handler is done, so the record can live on the caller's stack
// and its cancelled field can be read straight away. Without a main window the answer is 0, not
// cancelled.
int CQnAnalizeWnd::SendToMainWindow(int kind, ProgressRecord& record) {
  CWnd* main = AfxGetMainWnd();
  if (!main || !main->m_hWnd) return 0;
  ::SendMessage(main->m_hWnd, kProgressRecordMessage, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(&record));
  return record.cancelled;
}

// Draws into an offscreen bitmap and copies it over in one step, which avoids flicker.
void CQnAnalizeWnd::OnPaint() {
  CPaintDC paint(this);
  RECT client{};
  GetClientRect(&client);
  OffscreenDC offscreen;
  HDC dc = offscreen.Create(paint.GetSafeHdc(), client);
  if (!dc) return;
  HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  ::FillRect(dc, &client, white);
  RECT edge = client;
  ::DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  // The channel to draw comes from the text chosen in the list, not from currentChannel_. Without
  // a usable entry it is channel 0.
  const std::string entry = SelectedEntryText();
  int channel = 0;
  if (!entry.empty() && view_ && Document()) {
    int track = 0, role = 0;
    LONG order[6];
    ChannelOrder(order);
    if (ParseTrackText(entry, &track, &role) && track < Document()->GetTrackCount()) {
      channel = ChannelOfRole(role, Document()->GetTrackChannels(track), order);
    }
  }
  // Limited to zero because the graph takes an unsigned number, where a negative one would turn
  // into a large channel.
  graph_.SetChannel(static_cast<unsigned short>(std::max(channel, 0)));
  HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
  RECT plot{};
  // Also returns the plot area inside the labels, which bounds the curve below.
  graph_.DrawFrame(dc, client, *engine_, topDb_, bottomDb_, axis_, viewType_, &plot);
  // The list may name a channel that the last analysis did not have; then only the frame is drawn.
  if (view_ && channel < engine_->GetChannels()) {
    ::IntersectClipRect(dc, plot.left, plot.top, plot.right, plot.bottom);
    HPEN pen = ::CreatePen(PS_SOLID, 1, GetSkinColor(2));
    // The old pen is kept because GDI cannot delete a pen that is still selected.
    HGDIOBJ previous = ::SelectObject(dc, pen);
    graph_.DrawCurve(dc, plot, *engine_, topDb_, bottomDb_, axis_, viewType_);
    ::SelectObject(dc, previous);
    ::DeleteObject(pen);
    ::SelectClipRgn(dc, nullptr);
  }
  ::SelectObject(dc, oldPen);
  ::BitBlt(paint.GetSafeHdc(), 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
}

void CQnAnalizeWnd::OnMouseMove(UINT, CPoint point) {
  Default();
  RECT client{}, hit{};
  GetClientRect(&client);
  CClientDC dc(this);
  graph_.GetHitRect(dc.GetSafeHdc(), client, &hit);
  if (!::PtInRect(&hit, point)) return;
  double frequency = cursorFrequency_, level = cursorLevel_;
  int index = 0;
  graph_.HitTest(*engine_, hit, topDb_, bottomDb_, axis_, viewType_, point.x, &frequency, &level, &index);
  // Most small moves stay on the same point, and the status text is then left alone.
  if (frequency == cursorFrequency_ && level == cursorLevel_) return;
  cursorFrequency_ = frequency;
  cursorLevel_ = level;
  char text[96];
  // For 1000 Hz and -42.5 dB this gives "1000.00Hz   -42.50dB".
  std::snprintf(text, sizeof(text), "%5.2fHz  %7.2lfdB", frequency, level);
  SetStatus(0, text);
}

void CQnAnalizeWnd::ChooseEntry(int index) {
  CQnAnalizeFrame* frame = Frame();
  HWND list = frame ? frame->TrackList() : nullptr;
  if (!list) return;
  ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL sends no selection-change notice, so the handler is called directly.
  OnTrackListChanged();
}

void CQnAnalizeWnd::OnTrackListChanged() {
  CQnAnalizeFrame* frame = Frame();
  HWND list = frame ? frame->TrackList() : nullptr;
  CQnMultiTrackDoc* doc = Document();
  if (!view_ || !doc || !list) return;
  const LRESULT index = ::SendMessage(list, CB_GETCURSEL, 0, 0);
  if (index < 0) return;
  LONG order[6];
  ChannelOrder(order);
  int track = 0, role = 0;
  // A text that does not parse stands for the first channel of the first selected track.
  if (!ParseTrackText(ComboText(list, static_cast<int>(index)), &track, &role) || track >= doc->GetTrackCount()) {
    track = std::max(FirstSelectedTrack(), 0);
    role = 0;
  }
  const int channel = ChannelOfRole(role, doc->GetTrackChannels(track), order);
  const int previousTrack = currentTrack_;
  const int previousChannel = currentChannel_;
  currentTrack_ = track;
  currentChannel_ = channel;
  // Choosing the entry already shown does not start an analysis.
  if (track == previousTrack && channel == previousChannel) return;
  // Needed because currentTrack_ and currentChannel_ already hold the new choice: AnalyzeSelection
  // would see them as unchanged and, for the same range, return without analysing.
  lastStart_ = lastLength_ = -1;
  // The list is not rebuilt here, as the user has just chosen from it.
  if (AnalyzeSelection(0) >= 0) return;
  // Refused: the previous track again, with the newly chosen channel when it has one.
  currentTrack_ = previousTrack;
  if (previousTrack < 0) return;
  const int channels = doc->GetTrackChannels(previousTrack);
  if (channel >= channels) return;
  const std::string text = FormatTrackText(previousTrack, channel, channels, order);
  // A start of -1 searches the whole list.
  const LRESULT found = ::SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  if (found >= 0) ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

// Resets the range so that the same selection is analysed again, and ignores the automatic setting
// and its size limit.
void CQnAnalizeWnd::OnRefresh() {
  lastStart_ = lastLength_ = -1;
  AnalyzeSelection(1);
}

// The axis affects drawing only, so the engine's result is reused without a new analysis.
void CQnAnalizeWnd::SetCheckedAxis(int axis) {
  axis_ = axis;
  WriteSetting("AnalizeAxis", axis_);
  Repaint();
}

// As with the axis, the bands are drawn from the result already held.
void CQnAnalizeWnd::SetViewType(int type) {
  viewType_ = type;
  WriteSetting("AnalizeViewType", viewType_);
  Repaint();
}

void CQnAnalizeWnd::OnAxisLog() { SetCheckedAxis(1); }
void CQnAnalizeWnd::OnAxisLinear() { SetCheckedAxis(2); }
void CQnAnalizeWnd::OnNarrow() { SetViewType(1); }
void CQnAnalizeWnd::OnOctave() { SetViewType(2); }
void CQnAnalizeWnd::OnThirdOctave() { SetViewType(3); }

void CQnAnalizeWnd::OnUpdateAxisLog(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(axis_ == 1);
}
void CQnAnalizeWnd::OnUpdateAxisLinear(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(axis_ == 2);
}
void CQnAnalizeWnd::OnUpdateNarrow(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(viewType_ == 1);
}
void CQnAnalizeWnd::OnUpdateOctave(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(viewType_ == 2);
}
void CQnAnalizeWnd::OnUpdateThirdOctave(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(viewType_ == 3);
}

// Serves the Refresh button and the track list alike. It does not look at the transport;
// AnalyzeSelection checks that itself and refuses if needed.
void CQnAnalizeWnd::OnUpdateRefresh(CCmdUI* ui) {
  CQnMultiTrackDoc* doc = Document();
  ui->Enable(view_ && doc && doc->GetTrackCount() >= 1 && !doc->IsBusy());
}

// Stays enabled without a view, since the settings are stored and used by the next analysis.
void CQnAnalizeWnd::OnUpdateFftParameters(CCmdUI* ui) { ui->Enable(!(view_ && view_->IsControllerPlaying())); }

void CQnAnalizeWnd::OnUpdateSaveData(CCmdUI* ui) {
  CQnMultiTrackDoc* doc = Document();
  ui->Enable(view_ && doc && !doc->IsEmpty());
}

void CQnAnalizeWnd::OnAmplitudeRange() {
  CAmpRangeDlg dialog(Frame());
  dialog.maximum = topDb_;
  dialog.minimum = bottomDb_;
  if (dialog.DoModal() != IDOK) return;
  // The two values may be entered either way round: -100 and 0 give a top of 0 and a bottom of
  // -100.
  topDb_ = std::max(dialog.maximum, dialog.minimum);
  bottomDb_ = std::min(dialog.maximum, dialog.minimum);
  WriteSetting("AnalizeAmpRange", topDb_);
  WriteSetting("AnalizeAmpRangeLow", bottomDb_);
  Repaint();
}

void CQnAnalizeWnd::OnFftParameters() {
  CFftParamDlg dialog(Frame());
  dialog.fftSize = fftSize_;
  dialog.overlap = overlap_;
  dialog.windowType = windowType_;
  dialog.autoUpdate = autoUpdate_;
  if (dialog.DoModal() != IDOK) return;
  // Must be worked out before the fields are overwritten. A change of the automatic setting alone
  // is saved but starts no analysis.
  const bool changed = dialog.fftSize != fftSize_ || dialog.overlap != overlap_ || dialog.windowType != windowType_;
  fftSize_ = std::clamp(dialog.fftSize, kMinimumFftSize, kMaximumFftSize);
  // Uses the new size: an overlap of 600 with size 512 becomes 511.
  overlap_ = std::clamp(dialog.overlap, 0, fftSize_ - 1);
  windowType_ = dialog.windowType >= 0 && dialog.windowType <= 5 ? dialog.windowType : 0;
  autoUpdate_ = dialog.autoUpdate ? 1 : 0;
  WriteSetting("AnalizeTapSize", fftSize_);
  WriteSetting("AnalizeOverlapTapSize", overlap_);
  WriteSetting("AnalizeWindowType", windowType_);
  WriteSetting("AnalizeAutoUpdate", autoUpdate_);
  if (!changed) return;
  // The selection is the same as before, so without this reset AnalyzeSelection could return the
  // result made with the old settings.
  lastStart_ = lastLength_ = -1;
  currentChannel_ = -1;
  AnalyzeSelection(1);
}

// Writes the curve as currently displayed, with the present axis, view type and dB range. Without
// a view or document it writes nothing and returns S_OK.
HRESULT CQnAnalizeWnd::ExportTo(const std::string& path) {
  CQnMultiTrackDoc* doc = Document();
  if (!view_ || !doc) return S_OK;
  AnalysisExportInfo info;
  info.title = doc->GetTitle().GetString();
  info.entry = SelectedEntryText();
  if (currentTrack_ >= 0) {
    MarkerRecord label;
    doc->Markers().GetTrackLabel(currentTrack_, &label);
    info.trackLabel = MarkerName(label);
  }
  info.fftSize = fftSize_;
  info.overlap = overlap_;
  info.windowType = windowType_;
  info.viewType = viewType_;
  RECT client{};
  GetClientRect(&client);
  std::vector<double> points;
  graph_.CollectPoints(*engine_, client, topDb_, bottomDb_, axis_, viewType_, &points);
  // An installed writer factory takes the place of the normal file writer.
  std::unique_ptr<ExportFileWriter> writer = writers_ ? writers_() : MakeExportFileWriter();
  const HRESULT result = WriteAnalysisExport(*writer, path, FormatExportHeader(info), points);
  if (result < 0) return result;
  // The folder is remembered only after a successful write and keeps its slash: "/a/b.csv" stores
  // "/a/". A name without a slash stores an empty folder.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  WriteSettingString(kSettingsSection, "LastSaveDir", folder.c_str());
  return S_OK;
}

void CQnAnalizeWnd::OnSaveData() {
  CQnMultiTrackDoc* doc = Document();
  if (!doc || doc->IsEmpty()) return;
  ResourceText extensionText, filterText;
  const std::string extension = extensionText.Load(IDS_ANALIZE_CSV_EXTENSION);
  std::string filter = filterText.Load(IDS_ANALIZE_CSV_FILTER);
  // The resource separates the filter parts with bars, while the file dialog expects null
  // characters between them and two at the end. A closing bar together with the string's own
  // terminator makes that pair.
  std::replace(filter.begin(), filter.end(), '|', '\0');
  std::string folder;
  ReadSettingString(kSettingsSection, "LastSaveDir", "", folder);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string suggested = SuggestedExportName(doc->GetTitle().GetString(), SelectedEntryText(), viewType_, extension);
  std::vector<char> file(4096, '\0');
  // At most 4095 bytes are copied, so the zero-filled buffer stays terminated.
  std::memcpy(file.data(), suggested.c_str(), std::min(suggested.size(), file.size() - 1));
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = Frame() ? Frame()->m_hWnd : m_hWnd;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrDefExt = extension.c_str();
  // A new name can be typed: the folder must exist, the file need not.
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  // An installed replacement gets the same structure and must leave the chosen path in the same
  // buffer.
  const BOOL chosen = saveDialog_ ? saveDialog_(ofn) : ::GetSaveFileName(&ofn);
  if (chosen) {
    const HRESULT result = ExportTo(file.data());
    if (result < 0) {
      if (ViewAppLink* app = GetViewAppLink()) app->ReportError(result, nullptr, nullptr, MB_OK | MB_ICONEXCLAMATION);
    }
  }
  // Makes the frame's title bar look active again once the dialog has closed.
  if (CQnAnalizeFrame* frame = Frame()) frame->SendMessage(WM_NCACTIVATE, TRUE, 0);
}

// Only hides the frame, so the window, its settings and its last result are still there when it is
// shown again.
void CQnAnalizeWnd::OnClose() {
  if (CQnAnalizeFrame* frame = Frame()) frame->ShowWindow(SW_HIDE);
}
