/*
 * Opens ALSA PCM devices, moves interleaved frames through them, and lists and probes the devices
 * there are. AlsaPcm::Open negotiates the hardware settings first, then the software ones that
 * depend on them, and hands the prepared handle to an AlsaPcm, which owns it from then on. Write,
 * Read and Delay pass stream errors to Recover, which brings the stream back and keeps the xrun
 * count. Playback starts by itself once enough is queued or through Start, while capture needs
 * Start before Read. Results are given as Windows multimedia codes.
 */
#include "audio/alsa_pcm.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kernel/debug.h"

namespace vs::audio {
namespace {

// ALSA reports to stderr by default; its lines go to the layer's debug output instead.
void AlsaErrorToDebug(const char* file, int line, const char* function, int, const char* format, ...) {
  // Both buffers are bounded and vsnprintf and snprintf cut what does not fit, so a long message
  // is shortened.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  char lineText[700];
  std::snprintf(lineText, sizeof(lineText), "ALSA %s:%d (%s): %s\n", file, line, function, text);
  OutputDebugStringA(lineText);
}

}  // namespace

void RouteAlsaErrors() {
  static std::once_flag once;
  // The handler is global to alsa-lib, so it is set once, however many entry points call here and
  // from whichever threads.
  std::call_once(once, [] { snd_lib_error_set_handler(AlsaErrorToDebug); });
}

namespace {

snd_pcm_stream_t StreamOf(PcmDirection direction) {
  return direction == PcmDirection::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

// The container size decides, not the count of valid bits. The encoding matters for the default
// case alone, where 4-byte samples may be float or integer.
snd_pcm_format_t AlsaFormat(const PcmFormat& format) {
  switch (format.containerBytes) {
    case 1:
      return SND_PCM_FORMAT_U8;
    case 2:
      return SND_PCM_FORMAT_S16_LE;
    case 3:
      // Samples are left-justified, so 20 bits in 3 bytes are the top of a 24-bit sample.
      return SND_PCM_FORMAT_S24_3LE;
    default:
      return format.encoding == SampleEncoding::Float ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_S32_LE;
  }
}

// Takes ALSA's negative errno. A device held by someone else is told apart from one that does not
// exist, so the caller can report it as in use.
MMRESULT OpenResult(int error) {
  switch (-error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EINVAL:  // a definition that names no real card
      return MMSYSERR_BADDEVICEID;
    case EBUSY:
    case EAGAIN:
      return MMSYSERR_ALLOCATED;
    case ENOMEM:
      return MMSYSERR_NOMEM;
    default:
      return MMSYSERR_ERROR;
  }
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

// An empty handle means out of memory; callers test for it before use.
HwParams NewHwParams() {
  snd_pcm_hw_params_t* p = nullptr;
  if (snd_pcm_hw_params_malloc(&p) < 0) return nullptr;
  return HwParams(p);
}

}  // namespace

AlsaPcm::AlsaPcm(snd_pcm_t* pcm, PcmDirection direction, bool canPause)
    : pcm_(pcm), direction_(direction), canPause_(canPause) {}

// Dropping first discards what is still queued, so closing does not wait for it to play.
AlsaPcm::~AlsaPcm() {
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

// Sets *stream on success alone; on the error returns after the open, PcmHandle closes the device.
MMRESULT AlsaPcm::Open(const std::string& name, PcmDirection direction, const PcmFormat& format,
                       const PcmBuffering& buffering, std::unique_ptr<PcmStream>* stream) {
  RouteAlsaErrors();
  snd_pcm_t* raw = nullptr;
  int error = snd_pcm_open(&raw, name.c_str(), StreamOf(direction), 0);
  if (error < 0) return OpenResult(error);
  PcmHandle pcm(raw);
  HwParams hw = NewHwParams();
  if (!hw) return MMSYSERR_NOMEM;
  // Each call narrows the set of possible configurations, starting from everything the device can
  // do. The rate is asked for exactly (direction 0), so a device without it gives WAVERR_BADFORMAT
  // rather than a nearby rate.
  if (snd_pcm_hw_params_any(pcm.get(), hw.get()) < 0 ||
      snd_pcm_hw_params_set_access(pcm.get(), hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm.get(), hw.get(), AlsaFormat(format)) < 0 ||
      snd_pcm_hw_params_set_channels(pcm.get(), hw.get(), format.channels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm.get(), hw.get(), format.rate, 0) < 0) {
    return WAVERR_BADFORMAT;
  }
  // The two near calls write back what the device can offer, so period and size may differ from
  // the request.
  snd_pcm_uframes_t period = buffering.periodFrames;
  snd_pcm_uframes_t size = buffering.bufferFrames;
  snd_pcm_hw_params_set_period_size_near(pcm.get(), hw.get(), &period, nullptr);
  snd_pcm_hw_params_set_buffer_size_near(pcm.get(), hw.get(), &size);
  if (snd_pcm_hw_params(pcm.get(), hw.get()) < 0) return WAVERR_BADFORMAT;
  // Read back after the settings are installed, because the thresholds below must use the real
  // period.
  snd_pcm_hw_params_get_period_size(hw.get(), &period, nullptr);
  bool canPause = snd_pcm_hw_params_can_pause(hw.get()) != 0;

  // The software settings can be read only once the hardware ones are installed. The alloca memory
  // lasts until this function returns.
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_sw_params_current(pcm.get(), sw);
  // Playback starts once a period is queued; capture is started explicitly.
  snd_pcm_sw_params_set_start_threshold(pcm.get(), sw,
                                        direction == PcmDirection::Playback ? period : size * 2 + 1);
  // Wakes a blocked reader or writer when a whole period is available, not for each few frames.
  snd_pcm_sw_params_set_avail_min(pcm.get(), sw, period);
  if (snd_pcm_sw_params(pcm.get(), sw) < 0) return MMSYSERR_ERROR;
  // Leaves the stream prepared, the one state in which Start acts.
  if (snd_pcm_prepare(pcm.get()) < 0) return MMSYSERR_ERROR;
  *stream = std::make_unique<AlsaPcm>(pcm.release(), direction, canPause);
  return MMSYSERR_NOERROR;
}

// An interrupted call is retried without being counted as an xrun. False also comes back when the
// recovery itself fails, and Write and Read then give up with MMSYSERR_NODRIVER.
bool AlsaPcm::Recover(int error) {
  if (error != -EPIPE && error != -ESTRPIPE && error != -EINTR) return false;
  if (error != -EINTR) ++xruns_;
  return snd_pcm_recover(pcm_, error, 1) >= 0;
}

// Counts are in frames, not bytes, and *written may be less than asked. A negative result means
// nothing was taken from data, so after a recovery the same frames are offered again from the
// start.
MMRESULT AlsaPcm::Write(const void* data, UINT frames, UINT* written) {
  for (;;) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, frames);
    if (n >= 0) {
      *written = static_cast<UINT>(n);
      return MMSYSERR_NOERROR;
    }
    if (!Recover(static_cast<int>(n))) return MMSYSERR_NODRIVER;
  }
}

MMRESULT AlsaPcm::Read(void* data, UINT frames, UINT* read) {
  for (;;) {
    snd_pcm_sframes_t n = snd_pcm_readi(pcm_, data, frames);
    if (n >= 0) {
      *read = static_cast<UINT>(n);
      return MMSYSERR_NOERROR;
    }
    // The restart below may fail, for instance on a capture that was only interrupted and still
    // runs; its result is ignored and the next read tells.
    if (!Recover(static_cast<int>(n))) return MMSYSERR_NODRIVER;
    // A recovered capture is prepared again and must be restarted.
    snd_pcm_start(pcm_);
  }
}

// Gives the frames still between the application and the speaker or microphone. ALSA's count is
// signed, so a negative one is reported as 0 instead of wrapping to a huge number.
MMRESULT AlsaPcm::Delay(ULONGLONG* frames) {
  snd_pcm_sframes_t delay = 0;
  int error = snd_pcm_delay(pcm_, &delay);
  if (error == -EPIPE) {
    // Underrun: everything written has been played.
    Recover(error);
    delay = 0;
  } else if (error < 0) {
    return MMSYSERR_NODRIVER;
  }
  *frames = delay > 0 ? static_cast<ULONGLONG>(delay) : 0;
  return MMSYSERR_NOERROR;
}

// Pausing acts on a running stream and resuming on a paused one; in other states the call does
// nothing and succeeds, so repeated calls do no harm.
MMRESULT AlsaPcm::Pause(bool pause) {
  snd_pcm_state_t state = snd_pcm_state(pcm_);
  if (pause && state == SND_PCM_STATE_RUNNING && canPause_) {
    return snd_pcm_pause(pcm_, 1) < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
  }
  if (!pause && state == SND_PCM_STATE_PAUSED) {
    return snd_pcm_pause(pcm_, 0) < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
  }
  // A device that cannot pause plays out its ring; nothing more is written meanwhile.
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaPcm::Drop() {
  if (snd_pcm_drop(pcm_) < 0) return MMSYSERR_NODRIVER;
  // A dropped stream must be prepared again: without this the next write would fail with an error
  // Recover does not handle.
  return snd_pcm_prepare(pcm_) < 0 ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

MMRESULT AlsaPcm::Start() {
  if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) return MMSYSERR_NOERROR;
  if (direction_ == PcmDirection::Playback) {
    snd_pcm_sframes_t delay = 0;
    // An empty playback ring would underrun at once, so it is left to start when Write has queued
    // a period. With a period of 1024 and 300 frames queued, this call is what gets them played.
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay <= 0) return MMSYSERR_NOERROR;
  }
  return snd_pcm_start(pcm_) < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

std::vector<std::string> AlsaDevices(PcmDirection direction) {
  RouteAlsaErrors();
  // The default device comes first and is returned even when the hints cannot be read; the loop
  // skips it so it is not listed twice.
  std::vector<std::string> names{"default"};
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return names;
  const char* wanted = direction == PcmDirection::Playback ? "Output" : "Input";
  for (void** hint = hints; *hint; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* io = snd_device_name_get_hint(*hint, "IOID");
    // No IOID means both directions.
    if (name && (!io || std::string(io) == wanted) && std::string(name) != "default") names.emplace_back(name);
    // The hint strings are allocated for the caller, and free accepts the null of a missing one.
    std::free(name);
    std::free(io);
  }
  snd_device_name_free_hint(hints);
  return names;
}

// A device that cannot be opened or queried gives caps as constructed, with nothing filled in.
DeviceCaps AlsaProbe(const std::string& name, PcmDirection direction) {
  RouteAlsaErrors();
  DeviceCaps caps;
  snd_pcm_t* raw = nullptr;
  // Non-blocking, so that a device in use answers at once.
  if (snd_pcm_open(&raw, name.c_str(), StreamOf(direction), SND_PCM_NONBLOCK) < 0) return caps;
  PcmHandle pcm(raw);
  HwParams hw = NewHwParams();
  if (!hw || snd_pcm_hw_params_any(pcm.get(), hw.get()) < 0) return caps;
  unsigned int maxChannels = 0;
  if (snd_pcm_hw_params_get_channels_max(hw.get(), &maxChannels) == 0) {
    // Capped, since 65536 cast to a WORD would become 0.
    caps.channels = static_cast<WORD>(std::min(maxChannels, 0xFFFFu));
  }
  // One bit per rate (11025, 22050, 44100), depth (8, 16) and channel count (1, 2), in that order.
  const unsigned int rates[] = {11025, 22050, 44100};
  DWORD bit = 1;
  for (unsigned int rate : rates) {
    for (snd_pcm_format_t f : {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE}) {
      for (unsigned int channels = 1; channels <= 2; ++channels) {
        // Tests run on a copy, because each setting narrows the configuration and would spoil the
        // next combination.
        HwParams test = NewHwParams();
        if (test) {
          snd_pcm_hw_params_copy(test.get(), hw.get());
          if (snd_pcm_hw_params_set_format(pcm.get(), test.get(), f) == 0 &&
              snd_pcm_hw_params_set_channels(pcm.get(), test.get(), channels) == 0 &&
              snd_pcm_hw_params_set_rate(pcm.get(), test.get(), rate, 0) == 0) {
            caps.formats |= bit;
          }
        }
        // Shifted whether or not the test passed, so a bit's place depends on the combination
        // alone: 22050 Hz, 16 bits, stereo is the eighth, 0x80.
        bit <<= 1;
      }
    }
  }
  return caps;
}

}  // namespace vs::audio
