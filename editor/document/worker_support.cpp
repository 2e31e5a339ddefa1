/*
 * Helpers for code that runs filter graphs on worker threads: progress messages, waits that keep a
 * thread answering, pin connection, and care of the files a writer leaves. A writer's files either
 * go into a stream-instance list through CollectWriterFiles or are deleted through
 * DiscardWriterFiles; DeleteListFiles undoes a list already filled. TrackSelectionSaver lets a
 * caller change the track selection for a while and then call Restore, which its destructor does
 * not do.
 */
#include "editor/document/worker_support.h"

#include <cstdio>
#include <cstring>

#include "dshow/media_types.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/resource_text.h"
#include "effects/interfaces/sample_type_params.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/waits.h"
#include "user/messages.h"

using vs::com::ComPtr;

LRESULT SendProgressNotice(HWND window, WPARAM code, const char* text, int32_t percent, int16_t flags,
                           LONG* cancelled) {
  // Cleared before the window test, so the caller reads a defined value even when nothing is sent.
  if (cancelled) *cancelled = 0;
  if (!window) return 0;
  ProgressNotice notice{};
  notice.percent = percent;
  if (text) {
    // The record is zeroed and one byte is held back, so a text of 320 characters or more is cut
    // to 319 and still ends in a null.
    std::strncpy(notice.text, text, sizeof(notice.text) - 1);
  }
  notice.flags = flags;
  // SendMessage returns only after the receiver has handled the message. That is why the record
  // can live on this stack and its `cancelled` field can be read right after.
  const LRESULT result = SendMessage(window, kProgressNoticeMessage, code, reinterpret_cast<LPARAM>(&notice));
  if (cancelled) *cancelled = notice.cancelled;
  return result;
}

std::string WorkerText(UINT id) {
  ResourceText text;
  return text.Load(id);
}

int32_t PercentOf(LONGLONG position, LONGLONG duration) {
  if (duration <= 0) return 0;
  // The product is formed in double, so a large position cannot overflow. Position 2 of 3 gives
  // 66, and a position past the duration gives more than 100.
  return static_cast<int32_t>(static_cast<double>(position) * 100.0 / static_cast<double>(duration));
}

// Closes the held handle before taking the new one, so the handle already held must not be passed
// in again.
void ScopedHandle::Reset(HANDLE handle) {
  if (handle_) CloseHandle(handle_);
  handle_ = handle;
}

DWORD WaitServingSentMessages(HANDLE handle) {
  for (;;) {
    // With one handle, WAIT_OBJECT_0 means that it is signalled and WAIT_OBJECT_0 + 1 that a
    // message has arrived. Any other result, such as WAIT_FAILED, also ends the wait and goes to
    // the caller.
    const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, 100, QS_SENDMESSAGE);
    if (result == WAIT_OBJECT_0 + 1 || result == WAIT_TIMEOUT) {
      // A peek serves the sent messages; the filter takes nothing posted.
      MSG message;
      PeekMessage(&message, reinterpret_cast<HWND>(-1), WM_USER + 0x7FFE, WM_USER + 0x7FFE, PM_NOREMOVE);
      continue;
    }
    return result;
  }
}

DWORD WaitPumpingMessages(HANDLE handle) {
  for (;;) {
    const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, 100, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0 + 1 || result == WAIT_TIMEOUT) {
      MSG message;
      while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          // The quit message has been taken from the queue, so it is posted again for the thread's
          // outer loop. The wait then goes on without reading posted messages; this loop would
          // otherwise fetch the same quit message over and over.
          PostQuitMessage(static_cast<int>(message.wParam));
          return WaitServingSentMessages(handle);
        }
        TranslateMessage(&message);
        DispatchMessage(&message);
      }
      continue;
    }
    return result;
  }
}

HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!filter) return E_FAIL;
  ComPtr<IEnumPins> pins;
  HRESULT result = filter->EnumPins(pins.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  for (;;) {
    ComPtr<IPin> candidate;
    // Each candidate releases its pin at the end of the pass; only a match is detached, which
    // hands its reference to the caller.
    if (pins->Next(1, candidate.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    PIN_DIRECTION found;
    if (candidate->QueryDirection(&found) >= 0 && found == direction) {
      *pin = candidate.Detach();
      return S_OK;
    }
  }
  return E_FAIL;
}

void RemoveAndRelease(IFilterGraph* graph, ComPtr<IBaseFilter>& filter) {
  // The filter leaves the graph while the pointer is still valid. Without a graph it is only
  // released.
  if (filter && graph) graph->RemoveFilter(filter.Get());
  filter = nullptr;
}

void DeleteNamedFile(const char* path) {
  if (path && path[0]) DeleteFileA(path);
}

CLSID ClassIdOf(IBaseFilter* filter) {
  CLSID id = GUID_NULL;
  if (!filter || filter->GetClassID(&id) < 0) return GUID_NULL;
  return id;
}

StreamInstanceKey MakeStreamRecord(const char* path, const WAVEFORMATEX& format) {
  StreamInstanceKey key;
  // Zeroing the whole record also supplies the null that strncpy leaves out when it cuts a long
  // path.
  std::memset(&key, 0, sizeof(key));
  if (path) std::strncpy(key.path, path, MAX_PATH - 1);
  key.channels = format.nChannels;
  key.bitsPerSample = format.wBitsPerSample;
  key.sampleRate = format.nSamplesPerSec;
  return key;
}

// Both names and the format must be read before anything is added, so a failure up to there leaves
// the list as it was.
HRESULT CollectWriterFiles(IBaseFilter* writer, LONG trackId, IEnumStreamInstance* list) {
  ComPtr<ITracksWriter> tracks;
  HRESULT result = writer ? writer->QueryInterface(IID_ITracksWriter, tracks.ReleaseAndGetVoidAddressOf()) : E_POINTER;
  if (result < 0) return result;
  char data[MAX_PATH] = {}, peaks[MAX_PATH] = {};
  result = tracks->GetDataFileName(data, MAX_PATH);
  if (result >= 0) result = tracks->GetPeakFileName(peaks, MAX_PATH);
  WAVEFORMATEX format{};
  if (result >= 0) result = tracks->GetFormat(&format);
  if (result < 0) return result;
  const StreamInstanceKey key = MakeStreamRecord(data, format);
  return list->AddNew(&key, data, peaks, static_cast<DWORD>(trackId));
}

HRESULT CollectWriterFiles(IBaseFilter* writer, ITrack* track, IEnumStreamInstance* list) {
  LONG id = 0;
  // Without a track the files are listed under id 0.
  if (track) track->GetTrackId(&id);
  return CollectWriterFiles(writer, id, list);
}

// Each file is handled by itself, so a missing peak name does not keep the data file. A file that
// cannot be deleted stays without an error.
void DiscardWriterFiles(IBaseFilter* writer) {
  ComPtr<ITracksWriter> tracks;
  if (!writer || writer->QueryInterface(IID_ITracksWriter, tracks.ReleaseAndGetVoidAddressOf()) < 0) return;
  char data[MAX_PATH] = {}, peaks[MAX_PATH] = {};
  if (tracks->GetDataFileName(data, MAX_PATH) >= 0) DeleteNamedFile(data);
  if (tracks->GetPeakFileName(peaks, MAX_PATH) >= 0) DeleteNamedFile(peaks);
}

void DeleteListFiles(IEnumStreamInstance* list) {
  if (!list) return;
  // Starts from the first entry, wherever an earlier enumeration stopped.
  list->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    if (list->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    char data[MAX_PATH] = {}, peaks[MAX_PATH] = {};
    if (instance->GetDataFileName(data, MAX_PATH) >= 0) DeleteNamedFile(data);
    if (instance->GetPeakFileName(peaks, MAX_PATH) >= 0) DeleteNamedFile(peaks);
  }
  // Emptied at the end so that the list no longer names deleted files.
  list->Clear();
}

// If the multitrack is null or has no selection interface, the lists stay empty and SelectOnly and
// Restore do nothing.
TrackSelectionSaver::TrackSelectionSaver(IMultiTrack* multitrack) : multitrack_(multitrack) {
  if (!multitrack || multitrack->QueryInterface(IID_IMultiTrackSelection, selection_.ReleaseAndGetVoidAddressOf()) < 0)
    return;
  LONG count = 0;
  multitrack->GetTrackCount(&count);
  for (LONG t = 0; t < count; ++t) {
    LONG selected = 0;
    if (selection_->IsSelected(t, &selected) < 0 || !selected) continue;
    selected_.push_back(t);
    ComPtr<ITrack> track;
    int64_t length = 0;
    if (multitrack->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf()) >= 0 && track->GetLength(&length) >= 0 &&
        length != 0)
      withMaterial_.push_back(t);
  }
}

// Tracks are named by index, so Restore finds the same ones only if none was added, removed or
// moved since construction.
void TrackSelectionSaver::SelectOnly(const std::vector<LONG>& tracks) {
  if (!selection_) return;
  selection_->SelectAll(0);
  for (LONG t : tracks) selection_->SetSelected(t, 1);
}

void TrackSelectionSaver::Restore() { SelectOnly(selected_); }

// The input side is connected first, because the channels and rate are read from that connection;
// the output follows once the converter is set up.
HRESULT ConnectWithConverter(IGraphBuilder* graph, IPin* last, IPin* sinkIn, int target) {
  HRESULT result;
  ComPtr<IBaseFilter> converter;
  result = CreateProgramDllObject("VsFxSampleType.dll", CLSID_SampleTypeFilter, IID_IBaseFilter,
                                  converter.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = graph->AddFilter(converter.Get(), nullptr);
  if (result < 0) return result;
  ComPtr<IPin> convertIn, convertOut;
  result = FindPinByDirection(converter.Get(), PINDIR_INPUT, convertIn.ReleaseAndGetAddressOf());
  if (result >= 0) result = graph->ConnectDirect(last, convertIn.Get(), nullptr);
  ComPtr<ISampleTypeParams> params;
  if (result >= 0) result = converter.As(&params);
  if (result >= 0) result = params->SetBitsPerSample(target);
  if (result >= 0) {
    AM_MEDIA_TYPE mt{};
    result = last->ConnectionMediaType(&mt);
    if (result >= 0) {
      // WAVEFORMATEX has 18 bytes. Plain PCM formats may come without the final two-byte cbSize,
      // so 16 bytes are enough for the fields read here.
      if (mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX) - 2) {
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        params->SetChannels(wave->nChannels);
        params->SetSampleRate(static_cast<int>(wave->nSamplesPerSec));
      }
      FreeMediaType(mt);
    }
  }
  if (result >= 0) result = FindPinByDirection(converter.Get(), PINDIR_OUTPUT, convertOut.ReleaseAndGetAddressOf());
  if (result >= 0) result = graph->ConnectDirect(convertOut.Get(), sinkIn, nullptr);
  if (result < 0) {
    // No converter is left behind half connected.
    if (convertIn) graph->Disconnect(convertIn.Get());
    // In DirectShow each pin holds its own side of a connection, so both are disconnected. This
    // leaves `last` free for another attempt.
    graph->Disconnect(last);
    graph->RemoveFilter(converter.Get());
  }
  return result;
}

