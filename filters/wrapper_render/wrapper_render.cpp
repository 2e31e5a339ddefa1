/*
 * Ends a filter graph in a file: the audio type agreed at connection builds a writer chain, and
 * the samples received are fed into that chain's input. The file name, writer class, bits and
 * channel choices are only stored by their setters, so they must be set before the connection,
 * where SetMediaType runs Connect, then PrepareChannels, then PrepareSettings. While streaming,
 * the chain's worker reports its end or failure through OnWorkerMessage, which sets the event that
 * EndOfStream waits for. The property page holds the filter's control interface and passes its
 * window and its Apply on to it.
 */
#include "filters/wrapper_render/wrapper_render.h"

#include <cstring>
#include <new>

#include "com/task_memory.h"
#include "common/results.h"
#include "common/settings/settings_values.h"
#include "common/stream/stream_exception.h"
#include "common/stream/stream_profile.h"
#include "dshow/results.h"
#include "filters/stream_chain/channel_plan.h"
#include "filters/stream_chain/writer_settings_rules.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "kernel/waits.h"

namespace {

// The chain has 101 turns of 100 ms to report the end of its stream.
constexpr DWORD kChainWaitMs = 101 * 100;
constexpr StreamId kAiffWriter("VNAIFW  ");
// The system's codes for a name that is too long or empty, returned as they are.
constexpr HRESULT kNameTooLong = ERROR_FILENAME_EXCED_RANGE;
constexpr HRESULT kNameInvalid = ERROR_INVALID_NAME;

// A writer missing from this list is turned into the blank class by SetWriterClass, so a new one
// has to be added here before it can be chosen by class.
bool IsKnownWriter(const StreamId& id) {
  for (const char* known : {"VNRAWW  ", "VNWAVW  ", "VNOGGW  ", "VNDSSW  ", "VNAIFW  ", "VNWMAW  ", "VNMP3W  ",
                            "VNAUW   ", "VNAC3W  "}) {
    if (id == StreamId::FromText(known)) return true;
  }
  return false;
}

// The writer settings page's container as its own settings interface.
vs::Held<IWriterSettings> SettingsOf(IStreamObject* container) {
  vs::Held<IWriterSettings> settings;
  if (!container) return settings;
  // The container's class id doubles as the id of the interface asked for, so one function serves
  // the settings of every writer.
  const StreamId own = StreamId::FromValue(container->GetClassId());
  // A failure leaves the holder empty, so callers need only test for null.
  if (FAILED(container->QueryInterface(own.lo, own.hi, settings.Out()))) settings.Reset();
  return settings;
}

vs::Held<IStreamAttributes> AttributesOf(IStreamObject* container) {
  vs::Held<IStreamAttributes> attributes;
  if (container && FAILED(container->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, attributes.Out()))) {
    attributes.Reset();
  }
  return attributes;
}

// A copy of a settings container, counted; null when it can't be had.
IStreamObject* CopyOf(IStreamObject* container) {
  vs::Held<IWriterSettings> settings = SettingsOf(container);
  IWriterSettings* copy = nullptr;
  // A null container arrives here as empty settings and gives null, so callers may pass one
  // unchecked. The clone's reference belongs to the caller.
  if (!settings || FAILED(settings->Clone(&copy))) return nullptr;
  return copy;
}

}  // namespace

// ---- filter ----

CWrapperRenderFilter::CWrapperRenderFilter(IUnknown* outer, HRESULT* result)
    : CBaseRenderer(CLSID_WrapperRender, "VsSStream Wrapper Render Filter", outer, result),
      worker_(CreateListeningWorker(this)),
      chainDone_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {
  // An error already reported by the base class is kept. Without the worker or the event the end
  // of the chain could not be waited for, so the filter isn't created.
  if (result && SUCCEEDED(*result) && (!worker_ || !chainDone_)) *result = E_FAIL;
}

// The order matters: the chain goes first, then the worker is stopped, and the event is closed
// last because a worker message may still set it.
CWrapperRenderFilter::~CWrapperRenderFilter() {
  chain_.Release();
  if (worker_) worker_->Stop();
  worker_.Reset();
  if (chainDone_) CloseHandle(chainDone_);
}

CUnknown* CWrapperRenderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  // When memory runs out this gives null instead of an exception, which must not cross the COM
  // boundary.
  return new (std::nothrow) CWrapperRenderFilter(outer, result);
}

STDMETHODIMP CWrapperRenderFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IWrapperRender) return GetInterface(static_cast<IWrapperRender*>(this), object);
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

vs::Held<IStreamObject> CWrapperRenderFilter::Container() {
  vs::Held<IStreamObject> container;
  IWriterSettingsPage* page = chain_.Settings();
  // No page and a failed call both end as an empty holder, the one case callers have to check.
  if (!page || FAILED(page->GetSettings(reinterpret_cast<IStreamObject**>(container.Out())))) container.Reset();
  return container;
}

STDMETHODIMP_(HWND) CWrapperRenderFilter::CreateSettingsWindow(HWND parent, const RECT* rect, HINSTANCE, DWORD) {
  IWriterSettingsPage* page = chain_.Settings();
  if (!page) return nullptr;
  // The edges go in the order left, top, right, bottom; a null rectangle becomes four zeros.
  const LONG place[4] = {rect ? rect->left : 0, rect ? rect->top : 0, rect ? rect->right : 0, rect ? rect->bottom : 0};
  return page->CreatePage(parent, place, 0, 0);
}

STDMETHODIMP CWrapperRenderFilter::SetSettingsSource(IStreamObject* settings) {
  if (!settings) return E_INVALIDARG;
  // The filter keeps its own copy, so later changes by the caller don't reach it. It is used at
  // the next PrepareSettings, and a failed copy leaves the earlier source in place.
  IStreamObject* copy = CopyOf(settings);
  if (!copy) return E_FAIL;
  settingsSource_.Reset(copy);
  return S_OK;
}

STDMETHODIMP CWrapperRenderFilter::GetSettings(IStreamObject** settings) {
  if (!settings) return E_POINTER;
  *settings = nullptr;
  // A stored source wins over the page's settings and is handed out as a copy.
  if (settingsSource_) {
    *settings = CopyOf(settingsSource_.Get());
    return *settings ? S_OK : E_FAIL;
  }
  // Without a stored source the caller gets the page's own container, not a copy, and Take passes
  // its reference on.
  vs::Held<IStreamObject> container = Container();
  if (!container) return E_FAIL;
  *settings = container.Take();
  return S_OK;
}

STDMETHODIMP CWrapperRenderFilter::StoreSettings() {
  IWriterSettingsPage* page = chain_.Settings();
  if (!page) return E_FAIL;
  vs::Held<IStreamObject> container = Container();
  // The copy must be made before Exchange, which brings the window's values into the settings;
  // afterwards there would be nothing to go back to when the writer refuses them.
  vs::Held<IStreamObject> previous(CopyOf(container.Get()));
  page->Exchange(1);
  settingsReady_ = page->CanApply();
  if (settingsReady_) return S_OK;
  if (previous) page->SetSettings(previous.Get());
  return E_FAIL;
}

STDMETHODIMP CWrapperRenderFilter::SaveSettings() {
  vs::Held<IStreamObject> container = Container();
  vs::Held<IWriterSettings> settings = SettingsOf(container.Get());
  IStreamManager* manager = StreamManager();
  if (!settings || !manager) return E_FAIL;
  vs::Held<IStreamProfile> profile;
  HRESULT result = manager->GetProfile(reinterpret_cast<IStreamProfile**>(profile.Out()));
  if (FAILED(result)) return result;
  // The stored source is replaced only after this has succeeded, so a failed save leaves it as it
  // was. After a good one, later connections with the same writer class start from the saved
  // values.
  result = settings->Persist(profile.Get(), 1);
  if (FAILED(result)) return result;
  IStreamObject* copy = CopyOf(container.Get());
  if (!copy) return E_OUTOFMEMORY;
  settingsSource_.Reset(copy);
  return S_OK;
}

STDMETHODIMP CWrapperRenderFilter::PrepareSettings() {
  settingsReady_ = 1;
  IWriterSettingsPage* page = chain_.Settings();
  if (!page) {
    settingsReady_ = 0;
    return E_FAIL;
  }
  vs::Held<IStreamObject> container = Container();
  // Settings fit only their own writer: a source stored for the WAV writer is passed over when the
  // chain ends in the AIFF writer, which then keeps its own settings.
  if (settingsSource_ && container && settingsSource_->GetClassId() == container->GetClassId()) {
    page->SetSettings(settingsSource_.Get());
    // The container is fetched again so that the attributes fitted below belong to what the page
    // holds after SetSettings.
    container.Reset(Container().Take());
  }
  HRESULT result = S_OK;
  // A zero tag means that no connection has set the format yet, so there is nothing to fit the
  // settings to.
  if (format_.FormatTag() != 0) {
    vs::Held<IStreamAttributes> attributes = AttributesOf(container.Get());
    result = writer_settings::FitConnection(StreamId::FromValue(page->GetClassId()), attributes.Get(), format_);
  }
  // A refusal here is not an error: the connection stands, and the application learns of it
  // through GetSettingsReady.
  if (SUCCEEDED(result) && !page->CanApply()) settingsReady_ = 0;
  // The chain was built before the settings were fitted, so the writer has to negotiate again with
  // the new values.
  if (SUCCEEDED(result)) result = chain_.RenegotiateWriter();
  if (FAILED(result)) settingsReady_ = 0;
  return result;
}

STDMETHODIMP CWrapperRenderFilter::SetBits(WORD bits) {
  bits_ = bits;
  return S_OK;
}

STDMETHODIMP CWrapperRenderFilter::SetChannelMask(DWORD mask) {
  channelMask_ = mask;
  return S_OK;
}

STDMETHODIMP CWrapperRenderFilter::SetDocumentChannels(LONG channels) {
  documentChannels_ = channels;
  return S_OK;
}

STDMETHODIMP CWrapperRenderFilter::GetSettingsText(char* buffer, LONG size) {
  IWriterSettingsPage* page = chain_.Settings();
  if (!page || !buffer || size <= 0) return 0;
  std::string text(static_cast<size_t>(size), '\0');
  const LONG length = page->GetDescription(text.data(), static_cast<DWORD>(size));
  text.resize(static_cast<size_t>(length > 0 ? length : 0));
  // For AIFF the channel part is rewritten. With "6 ch (x)" the mark is 2: keeping mark + 2
  // characters leaves "6 ch", while mark + 4 leaves "6 ch (", and the names follow. The assignment
  // 0 to 5 then gives "6 ch (LRCLfeLsRs)". Whatever stood after the bracket is dropped.
  const size_t mark = text.find("ch (");
  if (writerClass_ == kAiffWriter && mark != std::string::npos) {
    if (channelMask_ == kAllChannels) {
      text.resize(mark + 2);
    } else {
      static const char* const kNames[6] = {"L", "R", "C", "Lfe", "Ls", "Rs"};
      BYTE assign[6];
      ReadAiffChannelAssign(assign);
      text.resize(mark + 4);
      // The remainder keeps the index inside the six names whatever number was read.
      for (WORD i = 0; i < format_.Channels() && i < 6; ++i) text += kNames[assign[i] % 6];
      text += ")";
    }
  }
  // Filling with zeros first ends a shorter text properly.
  std::memset(buffer, 0, static_cast<size_t>(size));
  std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(size)));
  // The answer is 1 when no room is left for the final zero: with a size of 8, a text of 7
  // characters gives 0 and one of 8 gives 1.
  return static_cast<LONG>(text.size()) >= size ? 1 : 0;
}

STDMETHODIMP CWrapperRenderFilter::SetWriterClass(DWORD low, DWORD high) {
  const StreamId id(low, high);
  writerClass_ = IsKnownWriter(id) ? id : StreamId();
  return S_OK;
}

STDMETHODIMP_(LONG) CWrapperRenderFilter::GetSettingsReady() { return settingsReady_; }

STDMETHODIMP CWrapperRenderFilter::SetFileName(LPCWSTR name, const AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  const std::u16string given(name);
  // The limit counts UTF-16 units here; Connect checks the converted bytes again. A refused name
  // leaves the earlier one in place.
  if (given.size() > kMaxName) return kNameTooLong;
  if (given.empty()) return kNameInvalid;
  fileName_ = given;
  if (mt) mediaType_ = *mt;
  return S_OK;
}

STDMETHODIMP CWrapperRenderFilter::GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  *name = nullptr;
  // Without a name the call still succeeds and the pointer stays null.
  if (!fileName_.empty()) {
    // One more unit for the final zero: 260 characters take 522 bytes.
    const size_t bytes = (fileName_.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, fileName_.c_str(), bytes);
    *name = copy;
  }
  if (mt) return CopyMediaType(mt, &mediaType_);
  return S_OK;
}

STDMETHODIMP CWrapperRenderFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 1;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) {
    // The count is cleared so that nobody reads an array that isn't there.
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->pElems[0] = CLSID_WrapperRenderPropertyPage;
  return S_OK;
}

HRESULT CWrapperRenderFilter::CheckMediaType(const CMediaType* mt) {
  // Sixteen bytes reach from the format tag through the bits per sample, the least that describes
  // the audio.
  if (!mt || mt->majortype != MEDIATYPE_Audio || !mt->pbFormat || mt->cbFormat < 16) return E_INVALIDARG;
  const WaveFormat format = WaveFormat::FromBytes(mt->pbFormat, mt->cbFormat);
  // Beyond two channels the speaker positions matter, and only the extensible format carries a
  // mask for them.
  if (format.Channels() > 2 && format.FormatTag() != kWaveFormatExtensible) return E_INVALIDARG;
  return S_OK;
}

HRESULT CWrapperRenderFilter::SetMediaType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  // Stored before Connect, which reads the format from this member. Building the chain now lets a
  // writer that fails refuse the connection instead of the later run.
  mediaType_ = *mt;
  const HRESULT connected = Connect();
  if (FAILED(connected)) {
    settingsReady_ = 0;
    return connected;
  }
  return CBaseRenderer::SetMediaType(mt);
}

HRESULT CWrapperRenderFilter::PrepareChannels(WaveFormat* copy) {
  // The converters of an earlier connection go first, since they were made for its format.
  selector_.reset();
  reorder_.reset();
  const WORD channels = copy->Channels();
  const WORD valid = copy->GetValidBits();
  try {
    if (channels >= 3 && channels <= 6 && channelMask_ != kAllChannels) {
      const WORD kept = CountMaskChannels(channelMask_);
      // Only a real reduction needs the selector. Six channels with mask 0x07 keep three, so the
      // chain is told of three; a mask that keeps as many as arrive, or none, changes nothing.
      if (kept != channels && kept > 0) {
        const DWORD mask = channelMask_ & 0x3Fu;
        const BOOL changed =
            copy->IsFloat() ? copy->SetExtensibleFloat(copy->SamplesPerSec(), copy->BitsPerSample(), kept, valid, mask)
                            : copy->SetExtensiblePcm(copy->SamplesPerSec(), copy->BitsPerSample(), kept, valid, mask);
        if (!changed) return E_INVALIDARG;
        selector_ = CreateChannelSelector(valid, channels, kept, mask);
      }
    }
    if (writerClass_ == kAiffWriter) {
      BYTE assign[6] = {0, 1, 2, 3, 4, 5};
      // The order stays 0 to 5 unless the document has exactly six channels.
      if (copy->Channels() <= 6 && documentChannels_ == 6) ReadAiffChannelAssign(assign);
      // Built for the channels that arrive, not for those kept, because DoRenderSample reorders
      // before it selects.
      reorder_ = CreateAiffWriteReorder(valid, channels, assign);
      if (copy->FormatTag() == kWaveFormatExtensible) copy->SetChannelMask(FirstChannelsMask(copy->Channels()));
    }
  } catch (const CVsSSException& failure) {
    // Both are dropped, so a failure leaves no half-prepared conversion behind.
    selector_.reset();
    reorder_.reset();
    return failure.Code();
  }
  return S_OK;
}

HRESULT CWrapperRenderFilter::Connect() {
  if (fileName_.empty()) return kNameInvalid;
  const std::string path = vs::kernel::Utf16ToUtf8(fileName_);
  // UTF-8 can need more bytes than there are characters: 100 characters of three bytes each make
  // 300, which SetFileName accepts and this refuses.
  if (path.size() >= kMaxName) return kNameTooLong;
  HRESULT result = chain_.Build(writerClass_, path.c_str());
  // If the chosen writer can't be built, the blank class leaves the choice to the file's
  // extension.
  if (FAILED(result)) result = chain_.Build(StreamId(), path.c_str());
  if (FAILED(result)) return result;
  if (mediaType_.pbFormat && mediaType_.cbFormat >= 16) {
    // A copy is changed, so mediaType_ keeps the type as it was agreed with upstream.
    WaveFormat copy = WaveFormat::FromBytes(mediaType_.pbFormat, mediaType_.cbFormat);
    result = PrepareChannels(&copy);
    if (FAILED(result)) return result;
    result = chain_.Input()->SetWaveFormat(&copy);
    if (FAILED(result)) return result;
    // This comes after the chain's input has its format, which must describe the samples as they
    // arrive. With 24-bit input and bits_ at 16 the input is told 24, while the settings are
    // fitted to 16.
    if (bits_ && bits_ != copy.BitsPerSample()) copy.Change(0, bits_, 0);
    format_.Assign(copy);
  }
  return PrepareSettings();
}

HRESULT CWrapperRenderFilter::AbortOnFailure(HRESULT result) {
  if (FAILED(result)) NotifyEvent(EC_ERRORABORT, result, 0);
  return result;
}

HRESULT CWrapperRenderFilter::OnStartStreaming() {
  // A signal left from an earlier run would let EndOfStream pass before this run's file is
  // finished.
  ResetEvent(chainDone_);
  const HRESULT started = chain_.Start(worker_.Get());
  if (FAILED(started)) {
    // Set so that EndOfStream doesn't wait out its time for a chain that never started. The graph
    // learns of the failure through the abort event, not the return value.
    SetEvent(chainDone_);
    chain_.Stop(worker_.Get());
    AbortOnFailure(started);
  }
  // No clock: the file is written as fast as the samples arrive.
  SetSyncSource(nullptr);
  return S_OK;
}

HRESULT CWrapperRenderFilter::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  // A sample without data, or one that comes when there is no chain, is dropped without stopping
  // the stream.
  if (!sample || FAILED(sample->GetPointer(&data)) || !data || !chain_.Input()) return S_OK;
  const LONG actual = sample->GetActualDataLength();
  DWORD length = actual > 0 ? static_cast<DWORD>(actual) : 0;
  // The reordering works in the sample's own memory, while the selector fills a buffer of its own,
  // so the data pointer has to move to it. Both may change the length.
  if (reorder_) length = reorder_->Convert(data, length);
  if (selector_) {
    length = selector_->Convert(data, length);
    data = selector_->GetBuffer();
  }
  // A failing write is reported by the chain's worker, which aborts the graph.
  LONG written = 0;
  chain_.Input()->WriteData(data, length, &written);
  return S_OK;
}

HRESULT CWrapperRenderFilter::EndOfStream() {
  if (chain_.Input()) {
    chain_.Input()->EndOfData();
    // The wait ends on either message of the worker, an end or a failure, and lasts at most 10.1
    // seconds.
    if (WaitForSingleObject(chainDone_, kChainWaitMs) != WAIT_OBJECT_0) {
      // The file may be cut short: it is not left as if it were complete.
      chain_.Stop(worker_.Get());
      // The chain is let go before the deletion, since an open file might not be removable.
      chain_.Release();
      DeleteFile(vs::kernel::Utf16ToUtf8(fileName_).c_str());
      AbortOnFailure(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    }
  }
  // Passed to the base last, so the graph isn't told of the end while the chain is still writing.
  return CBaseRenderer::EndOfStream();
}

HRESULT CWrapperRenderFilter::OnStopStreaming() {
  // The chain is stopped but not released, so its settings page can still be asked for after a
  // run.
  chain_.Stop(worker_.Get());
  return S_OK;
}

LONG CWrapperRenderFilter::OnWorkerMessage(DWORD code, LONG value, LONG) {
  if (code == kWorkerLinkedEnd) {
    SetEvent(chainDone_);
  } else if (code == kWorkerLinkedFailure) {
    // A failure also sets the event; otherwise EndOfStream would sit out the whole wait for an end
    // that won't come.
    SetEvent(chainDone_);
    NotifyEvent(EC_ERRORABORT, value, 0);
  }
  return 0;
}

// ---- page ----

CWrapperRenderPropertyPage::CWrapperRenderPropertyPage(IUnknown* outer)
    : CSettingsWindowPage("VsSStream Wrapper Renderer Property Page", outer) {}

CUnknown* CWrapperRenderPropertyPage::CreateInstance(IUnknown* outer, HRESULT*) {
  return new (std::nothrow) CWrapperRenderPropertyPage(outer);
}

HRESULT CWrapperRenderPropertyPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  // The query adds a reference to the filter, which OnDisconnect gives back.
  return object->QueryInterface(IID_IWrapperRender, reinterpret_cast<void**>(&filter_));
}

HRESULT CWrapperRenderPropertyPage::OnDisconnect() {
  if (filter_) filter_->Release();
  // Cleared so that a second disconnect releases nothing and the calls below take their null
  // branch.
  filter_ = nullptr;
  return S_OK;
}

HRESULT CWrapperRenderPropertyPage::OnApplyChanges() { return filter_ ? filter_->StoreSettings() : E_UNEXPECTED; }

HWND CWrapperRenderPropertyPage::CreateSettingsWindow(HWND parent, const RECT* rect) {
  // The filter uses neither the instance nor the flags, so null and 0 are enough.
  return filter_ ? filter_->CreateSettingsWindow(parent, rect, nullptr, 0) : nullptr;
}
