/*
 * Answers the view model's questions from a live document: its tracks in the engine, its edit
 * tool, its markers, the skin and the application's display settings. Document values are read
 * fresh at each call and fall back to a neutral answer when no document is set. What stays between
 * calls sits in mutable members: text and font measures keyed by font handle, the last selection
 * read, and the peak readers while a hold is alive. ReadPeaks goes through EngineTrack and then
 * uses a kept reader or hands the whole job to ReadPeakEntries, depending on the hold count.
 */
#include "editor/view/document_view_source.h"

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/view/time_ruler.h"
#include "engine/core/track_interfaces.h"
#include "ui/gdi.h"

using vs::com::ComPtr;

namespace {

// Gives null for no document, no multitrack, a negative index or a lookup that yields no track.
// The result code is dropped, so callers test the pointer. The sign check comes before the cast,
// which would turn -1 into 4294967295.
ComPtr<ITrack> TrackOf(CQnMultiTrackDoc* document, int track) {
  ComPtr<ITrack> out;
  IMultiTrack* multiTrack = document ? document->GetMultiTrack() : nullptr;
  if (multiTrack && track >= 0) multiTrack->GetTrack(static_cast<DWORD>(track), out.ReleaseAndGetAddressOf());
  return out;
}

// A screen context with shared font n selected, released with it.
class FontDc {
 public:
  // Without a usable font the context keeps its default one, and previous_ stays null so that the
  // destructor has nothing to put back.
  explicit FontDc(int n) : dc_(GetDC(nullptr)) {
    CFont* font = GetStaticGdiObject(n);
    if (dc_ && font && font->m_hObject) previous_ = SelectObject(dc_, font->m_hObject);
  }
  ~FontDc() {
    if (!dc_) return;
    // The old font goes back before the release, so the shared font is not left selected in a
    // context that is gone.
    if (previous_) SelectObject(dc_, previous_);
    ReleaseDC(nullptr, dc_);
  }
  HDC Dc() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ previous_ = nullptr;
};

// The measure caches are keyed by this handle and not by n. A null handle means the text is
// measured without being cached.
const void* FontHandle(int n) {
  CFont* font = GetStaticGdiObject(n);
  return font ? font->m_hObject : nullptr;
}

// Limit on the entries of widths_: when 512 are held, the next new text empties the table and is
// stored alone.
constexpr size_t kMeasuredTexts = 512;

}  // namespace

int DocumentViewSource::TrackCount() const { return document_ ? document_->GetTrackCount() : 0; }

int DocumentViewSource::TrackChannels(int track) const { return document_ ? document_->GetTrackChannels(track) : 1; }

bool DocumentViewSource::TrackMinimized(int track) const {
  return document_ && document_->GetTrackFlag(track, 32) != 0;
}

// The span runs from the start to start plus length: a start of 100 and a length of 50 give {100,
// 150}. A failed read gives the default span.
SampleSpan DocumentViewSource::TrackData(int track) const {
  ComPtr<ITrack> t = TrackOf(document_, track);
  int64_t start = 0, length = 0;
  if (!t || t->GetStart(&start) < 0 || t->GetLength(&length) < 0) return {};
  return {start, start + length};
}

bool DocumentViewSource::TrackSilenced(int track) const {
  ComPtr<ITrack> t = TrackOf(document_, track);
  LONG value = 0;
  return t && t->GetSilenced(&value) >= 0 && value != 0;
}

// The multitrack keeps its own reference for as long as the track belongs to it.
ITrack* DocumentViewSource::EngineTrack(int track) const { return TrackOf(document_, track).Get(); }

std::vector<PeakEntry> DocumentViewSource::ReadPeaks(int track, const PeakFetchPlan& plan, HRESULT* result) const {
  ITrack* engine = EngineTrack(track);
  if (holds_ == 0 || !engine || !plan.valid) return ReadPeakEntries(engine, plan, result);
  for (const KeptReader& kept : readers_) {
    // A reader is made for one step and one quick flag, so both must match; the rest of the plan
    // is passed at each read. The entry holds a reference to its track, so the address compared
    // here cannot come to belong to another track meanwhile.
    if (kept.track.Get() == engine && kept.step == plan.step && kept.quick == plan.quick) {
      return ReadPeakEntriesFrom(kept.reader.Get(), plan, result);
    }
  }
  ComPtr<IPeakReader> reader;
  const HRESULT hr = engine->CreatePeakReader(reader.ReleaseAndGetAddressOf(), plan.step, plan.quick);
  if (hr < 0 || !reader) {
    // A call that succeeds but gives no reader is reported as E_POINTER. Failures are not kept, so
    // the next read tries again.
    if (result) *result = hr < 0 ? hr : E_POINTER;
    return {};
  }
  readers_.push_back(KeptReader{ComPtr<ITrack>(engine), plan.step, plan.quick, reader});
  return ReadPeakEntriesFrom(reader.Get(), plan, result);
}

int64_t DocumentViewSource::Length() const { return document_ ? document_->GetTotalLength() : 0; }

DWORD DocumentViewSource::SampleRate() const { return document_ ? document_->GetSampleRate() : 0; }

int DocumentViewSource::BitsPerSample() const { return document_ ? document_->GetBitsPerSample() : 16; }

int DocumentViewSource::OutputChannels() const { return document_ && document_->GetChannelMode() == 1 ? 6 : 2; }

bool DocumentViewSource::Option(int id) const { return document_ && document_->GetViewOption(static_cast<UINT>(id)); }

bool DocumentViewSource::LinkTracks() const { return document_ && document_->GetLinkTracks() != 0; }

bool DocumentViewSource::CanEditNow() const { return document_ && document_->CanEditNow(); }

bool DocumentViewSource::MixOption() const {
  IMultiTrack* multiTrack = document_ ? document_->GetMultiTrack() : nullptr;
  LONG value = 0;
  return multiTrack && multiTrack->GetReadAutomation(&value) >= 0 && value != 0;
}

// Rebuilds the one shared member and returns a reference to it. The next call changes what an
// earlier reference shows, so copy the value to compare two states.
const SelectionInput& DocumentViewSource::Selection() const {
  selection_ = SelectionInput{};
  WaveEditTool* tool = document_ ? document_->GetEditTool() : nullptr;
  if (!tool) return selection_;
  tool->GetSelection(&selection_.start, &selection_.end);
  tool->GetRows(&selection_.anchorRow, &selection_.currentRow);
  tool->GetPreviousRows(&selection_.previousAnchor, &selection_.previousCurrent);
  selection_.allRows = tool->GetAllRows() != 0;
  const int rows = tool->RowFlagCount();
  // A negative count becomes zero before the cast, which would otherwise ask for a huge vector.
  selection_.rowFlags.resize(static_cast<size_t>(rows > 0 ? rows : 0));
  for (int row = 0; row < rows; ++row) selection_.rowFlags[static_cast<size_t>(row)] = tool->IsChannelRowSelected(row);
  return selection_;
}

std::vector<MarkerRecord> DocumentViewSource::MarkersOverlapping(int track, int64_t start, int64_t end) const {
  std::vector<MarkerRecord> out;
  if (document_) document_->Markers().FindOverlapping(track, &out, start, end, -1);
  return out;
}

ImageSize DocumentViewSource::SkinImage(int index) const {
  const SIZE size = GetSkinImageSize(index);
  return {static_cast<int>(size.cx), static_cast<int>(size.cy)};
}

FontMetrics DocumentViewSource::Font(int gdiObject) const {
  const void* handle = FontHandle(gdiObject);
  if (handle) {
    if (auto it = fonts_.find(handle); it != fonts_.end()) return it->second;
  }
  FontDc dc(gdiObject);
  TEXTMETRIC metrics{};
  // A failed measurement returns the default metrics before the store below, so it is never
  // cached.
  if (!dc.Dc() || !GetTextMetrics(dc.Dc(), &metrics)) return {};
  const FontMetrics measured{static_cast<int>(metrics.tmHeight), static_cast<int>(metrics.tmMaxCharWidth)};
  if (handle) fonts_[handle] = measured;
  return measured;
}

// Looks up the pair of font handle and text first and measures only on a miss. A failure gives 0
// and is not stored.
int DocumentViewSource::TextWidth(int gdiObject, const std::string& text) const {
  const void* handle = FontHandle(gdiObject);
  if (handle) {
    if (auto it = widths_.find({handle, text}); it != widths_.end()) return it->second;
  }
  FontDc dc(gdiObject);
  SIZE size{};
  if (!dc.Dc() || !GetTextExtentPoint32(dc.Dc(), text.c_str(), static_cast<int>(text.size()), &size)) return 0;
  if (handle) {
    // Marker names come and go: the table starts over rather than grow.
    if (widths_.size() >= kMeasuredTexts) widths_.clear();
    widths_[{handle, text}] = static_cast<int>(size.cx);
  }
  return static_cast<int>(size.cx);
}

bool DocumentViewSource::QuickPeaks() const {
  DocumentAppLink* app = GetDocumentAppLink();
  return !app || app->GetWaveShowMode() == 0;
}

bool DocumentViewSource::ShowChannelLabels() const {
  DocumentAppLink* app = GetDocumentAppLink();
  return !app || app->GetShowChannelLabel() != 0;
}

// Rows outside 0 to 5 come back unchanged, as does every row without an edit host. If the host
// fills in {0, 2, 1, 3, 4, 5}, row 1 gives 2.
int DocumentViewSource::MultichannelViewOrder(int row) const {
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  if (!host || row < 0 || row >= 6) return row;
  // Starts as the identity, so an entry the host leaves unwritten maps to itself.
  LONG order[6] = {0, 1, 2, 3, 4, 5};
  host->GetChannelDisplayOrder(order);
  return static_cast<int>(order[row]);
}

TickLayout DocumentViewSource::Ticks() const {
  if (!ruler_ || !ruler_->Ticks().valid) return {};
  return ruler_->Ticks().layout;
}

int64_t DocumentViewSource::SnapToTick(int64_t position) const {
  return ruler_ ? ruler_->SnapToTick(position) : position;
}
