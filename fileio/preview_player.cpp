/*
 * Plays a sound file on a worker thread and reports back to a window through a queue of event
 * codes. Start opens the file and selects its format on the caller's thread, then hands both to
 * the worker, which cycles a few wave buffers until the data runs out or the stop flag is set. The
 * event queue is shared between the threads under the lock. Stop sets the flag and waits for the
 * worker, so the player's members outlive their use there.
 */
#include "fileio/preview_player.h"

#include <memory>
#include <vector>

#include "audio/wave_out.h"
#include "common/registry/settings_store.h"
#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "fileio/file_examiner.h"
#include "fileio/pushed_reader.h"
#include "fileio/stream_access.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "user/messages.h"
#include "user/windows.h"

namespace fileio {

namespace {

constexpr int kBuffers = 4;

// The setting holds a device name, since device numbers can change between sessions. An empty
// setting or a name that no present device carries gives the system's default mapper.
UINT ChosenDevice() {
  std::string wanted;
  ReadSettingString("Settings", "WaveOutDevice", "", wanted);
  if (wanted.empty()) return WAVE_MAPPER;
  const UINT count = waveOutGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEOUTCAPSA caps{};
    if (waveOutGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR && wanted == caps.szPname) return i;
  }
  return WAVE_MAPPER;
}

}  // namespace

PreviewPlayer::~PreviewPlayer() { Stop(); }

void PreviewPlayer::Post(LONG code) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Queued before the message is posted, so that the owner finds the code when it handles the
    // message. The message itself carries nothing.
    events_.push_back(code);
  }
  if (owner_ && IsWindow(owner_)) PostMessage(owner_, kPreviewEventMessage, 0, 0);
}

// The result looks at the queue after the removal: with two codes waiting, the first call returns
// 0 and the second 1.
HRESULT PreviewPlayer::NextEvent(LONG* code) {
  std::lock_guard<std::mutex> hold(lock_);
  if (events_.empty()) return -1;
  *code = events_.front();
  events_.pop_front();
  return events_.empty() ? 1 : 0;
}

HRESULT PreviewPlayer::Start(HWND owner, const char* path) {
  owner_ = owner;
  auto file = std::make_shared<OpenedFile>();
  HRESULT result = OpenSoundFile(path, kFileKindNone, *file);
  if (FAILED(result)) return result;
  auto sync = PushedReader::PullOf(file->reader.Get());
  if (!sync || FAILED(sync->SelectFormat(0)) || !sync->GetOutputFormat() || !sync->GetOutputFormat()->Wave()) {
    return VLS_E_UNSUPPORTED_FORMAT;
  }
  // The worker shares ownership of the opened file and takes over the pull's reference, so neither
  // depends on Start's locals once it returns.
  worker_ = std::thread([this, file, reader = sync.Take()] {
    vs::Held<ISyncReader> sync(reader);
    const WaveFormat& format = *sync->GetOutputFormat()->Wave();
    HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT device = nullptr;
    const bool open = done && waveOutOpen(&device, ChosenDevice(), reinterpret_cast<LPCWAVEFORMATEX>(format.Bytes()),
                                          reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) == MMSYSERR_NOERROR;
    vs::Held<IAudioPacket> packet = Create<IAudioPacket>(kClassAudioPacket);
    // Each packet holds 100 ms, so the four buffers keep up to about 400 ms queued ahead of the
    // device.
    StreamPosition size{kUnitMilliseconds, 100};
    bool more = open && packet && SUCCEEDED(packet->SetFormat(sync->GetOutputFormat(), &size)) &&
                SUCCEEDED(sync->StartReading());
    std::vector<std::vector<BYTE>> buffers(kBuffers);
    std::vector<WAVEHDR> headers(kBuffers);
    int queued = 0;
    while (!stop_ && (more || queued > 0)) {
      for (int i = 0; i < kBuffers && more && !stop_; ++i) {
        WAVEHDR& header = headers[static_cast<size_t>(i)];
        // A buffer still with the device must not be touched. One that is done has to be
        // unprepared before its header and bytes are replaced.
        if (header.dwFlags & WHDR_PREPARED) {
          if (!(header.dwFlags & WHDR_DONE)) continue;
          waveOutUnprepareHeader(device, &header, sizeof(header));
          --queued;
        }
        if (FAILED(sync->ReadPacket(packet.Get())) || packet->IsEndOfStream()) {
          more = false;
          break;
        }
        StreamPosition length{kUnitBytes, 0};
        packet->GetLength(&length);
        const BYTE* data = static_cast<const BYTE*>(packet->GetData());
        buffers[static_cast<size_t>(i)].assign(data, data + length.value);
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(buffers[static_cast<size_t>(i)].data());
        header.dwBufferLength = static_cast<DWORD>(length.value);
        waveOutPrepareHeader(device, &header, sizeof(header));
        waveOutWrite(device, &header, sizeof(header));
        ++queued;
      }
      // Once reading has ended no header is recycled, so `queued` would never fall by itself.
      // Counting the headers still playing lets the loop end when the last one is done.
      if (!more) {
        queued = 0;
        for (WAVEHDR& header : headers) {
          if ((header.dwFlags & WHDR_PREPARED) && !(header.dwFlags & WHDR_DONE)) ++queued;
        }
      }
      // The device signals the event when a buffer finishes. The 200 ms limit bounds how long a
      // stop request can go unnoticed.
      if (queued > 0 && !stop_) WaitForSingleObject(done, 200);
    }
    if (device) {
      // Returns the buffers still queued, which cannot be unprepared while the device holds them,
      // and the device cannot be closed before that.
      waveOutReset(device);
      for (WAVEHDR& header : headers) {
        if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device, &header, sizeof(header));
      }
      waveOutClose(device);
    }
    if (done) CloseHandle(done);
    sync->StopReading();
    // Posted after a stop and after a failed device open too, not just at the end of the data.
    Post(kPreviewEnded);
  });
  return S_OK;
}

void PreviewPlayer::Stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

}  // namespace fileio
