/*
 * Saves a document's mixed sound together with a reference video as a DV AVI, by running a
 * DirectShow graph in which two push sources feed a DV muxer that writes the file. One source
 * pulls 16-bit PCM from the multitrack mix; the other pulls the video's pictures, resampled in
 * time and coded as DV. Both are pulled through callbacks that refer to local objects of the
 * writing function, so those must outlive the running graph. The remaining functions tell callers
 * whether the format can be offered, how to describe it and which sound it takes.
 */
#include "fileio/video_save.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "com/activation.h"
#include "com/com_ptr.h"
#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "common/wave/sample_converter.h"
#include "dshow/format_blocks.h"
#include "dshow/interfaces.h"
#include "dshow/media_types.h"
#include "filters/dvmux/dv_mux_interface.h"
#include "fileio/mix_reader.h"
#include "fileio/push_source.h"
#include "fileio/save_job.h"
#include "media/dv_frame_encoder.h"
#include "media/video_reader.h"

namespace fileio {

namespace {

using vs::com::ComPtr;
using vs::media::DvFrameEncoder;
using vs::media::VideoReader;

// The graph's state is looked at this often while it runs, for the progress and a cancel.
constexpr LONG kPollMs = 100;
// The most sound one buffer carries, in sample frames: a tenth of a second at 48 kHz.
constexpr LONG kAudioBlockFrames = 4800;

// Creates the object and lets it go at once, so a class counts as present only if it can really be
// made in this process.
bool Registered(const CLSID& clsid) {
  ComPtr<IUnknown> probe;
  return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, probe.ReleaseAndGetVoidAddressOf()));
}

CMediaType DvVideoType(const DvFrameEncoder& dv) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_dvsd);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = dv.FrameDuration();
  // Bits per second from bytes per frame and 100 ns units per frame: 144000 bytes every 400000
  // units give 28800000.
  info.dwBitRate = static_cast<DWORD>(dv.FrameBytes() * 8 * 10000000 / dv.FrameDuration());
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = DvFrameEncoder::kWidth;
  info.bmiHeader.biHeight = dv.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // The first field of a FOURCC-based subtype GUID is the FOURCC itself.
  info.bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(dv.FrameBytes());
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  mt.SetSampleSize(static_cast<ULONG>(dv.FrameBytes()));
  return mt;
}

CMediaType PcmType(const WaveFormat& format) {
  CMediaType mt;
  WAVEFORMATEX wave{};
  // Copies no more than the format holds; fields a shorter format lacks stay zero. The extra size
  // is cleared next because no extra bytes follow the structure.
  std::memcpy(&wave, format.Bytes(), std::min<size_t>(sizeof(wave), format.GetSize()));
  wave.cbSize = 0;
  CreateAudioMediaType(&wave, &mt, TRUE);
  return mt;
}

// The mix as the file takes it: 16-bit PCM of at most two channels.
class MixFeed {
 public:
  void Prepare(SaveRequest& request) {
    // A request for 6 channels is mixed to 2 straight away. With no count given, 0 is passed and
    // the format that comes back decides whether a second preparation, limited to two channels, is
    // needed.
    reader_.Prepare(request.multiTrack.Get(), request.mixedChannels > 0 ? std::min<LONG>(request.mixedChannels, 2) : 0);
    if (reader_.Format().Channels() > 2) reader_.Prepare(request.multiTrack.Get(), 2);
    // Output, converter and block size depend on the reader's format, so they are set only after
    // its last preparation.
    output_.SetPcm(reader_.Rate(), 16, reader_.Format().Channels());
    converter_.SetSource(&reader_.Format());
    converter_.SetTarget(&output_);
    // Sized by the reader's own frame, not the 16-bit output's, since the mix lands here before it
    // is converted.
    block_.resize(static_cast<size_t>(kAudioBlockFrames) * reader_.Format().BlockAlign());
  }
  const WaveFormat& Output() const { return output_; }
  int64_t Length() const { return reader_.Length(); }
  int64_t Done() const { return done_; }
  LONG BlockBytes() const { return kAudioBlockFrames * output_.BlockAlign(); }

  // Hands out the next block of the mix and its time span, or S_FALSE once the whole length is
  // delivered. A mix of 10000 frames goes out as 4800, 4800 and 400 when the buffer has room.
  HRESULT Fill(BYTE* data, LONG capacity, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    const int64_t left = reader_.Length() - done_;
    if (left <= 0) return S_FALSE;
    const LONG frames = static_cast<LONG>(std::min<int64_t>({left, kAudioBlockFrames, capacity / output_.BlockAlign()}));
    try {
      reader_.Mix(block_.data(), frames);
    } catch (const CVsSSException& failure) {
      // The exception becomes a result code here, so a failed read does not unwind into the source
      // that called.
      return failure.Code();
    }
    converter_.Convert(block_.data(), static_cast<DWORD>(frames), data);
    *length = frames * output_.BlockAlign();
    *start = done_ * 10000000 / reader_.Rate();
    // Both times come from the running total, so a block's stop equals the next one's start and
    // rounding never adds up. At 44100 Hz the first block ends at 1088435.
    done_ += frames;
    *stop = done_ * 10000000 / reader_.Rate();
    return S_OK;
  }

 private:
  MixReader reader_;
  WaveFormat output_;
  SampleConverter converter_;
  std::vector<BYTE> block_;
  // Atomic because the progress loop in RunToEnd reads it while the running graph advances it.
  std::atomic<int64_t> done_{0};
};

// The reference video's frames as DV frames, at the DV rate: each shows the video's frame of its time.
class DvFeed {
 public:
  HRESULT Prepare(const std::string& path) {
    video_ = VideoReader::Open(path);
    if (!video_ || !video_->Decodable()) return VLS_E_UNSUPPORTED_FORMAT;
    // The video's own frame duration picks PAL or NTSC, which then fixes the height and the DV
    // frame duration.
    dv_ = DvFrameEncoder::Open(DvFrameEncoder::IsPalRate(video_->FrameDuration()));
    if (!dv_) return VLS_E_NO_ENCODER;
    const int64_t span = video_->FrameCount() * video_->FrameDuration();
    // Rounds to the nearest whole DV frame, and at least one. With 400000-unit frames, a span of
    // 10100000 gives 25 and 10200000 gives 26.
    frames_ = std::max<int64_t>(1, (span + dv_->FrameDuration() / 2) / dv_->FrameDuration());
    // Four bytes a pixel, zeroed at first and kept between calls to Fill.
    picture_.resize(static_cast<size_t>(DvFrameEncoder::kWidth) * dv_->Height() * 4);
    return S_OK;
  }
  const DvFrameEncoder& Encoder() const { return *dv_; }

  HRESULT Fill(BYTE* data, LONG capacity, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (next_ >= frames_) return S_FALSE;
    // Maps the DV frame's start time to the video frame showing then. With DV frames of 400000, a
    // video of 200000 a frame skips (frame 3 takes 6), and one of 800000 repeats (2 and 3 both
    // take 1). The limit holds the last picture when rounding made the DV stream longer.
    const int64_t source = std::min(video_->FrameCount() - 1, next_ * dv_->FrameDuration() / video_->FrameDuration());
    // A frame the file does not yield keeps the last picture.
    video_->ReadFrame(source, DvFrameEncoder::kWidth, dv_->Height(), picture_.data(), DvFrameEncoder::kWidth * 4);
    if (!dv_->Encode(picture_.data(), DvFrameEncoder::kWidth * 4, &frame_)) return VLS_E_NO_ENCODER;
    if (static_cast<LONG>(frame_.size()) > capacity) return E_UNEXPECTED;
    std::memcpy(data, frame_.data(), frame_.size());
    *length = static_cast<LONG>(frame_.size());
    *start = next_ * dv_->FrameDuration();
    ++next_;
    *stop = next_ * dv_->FrameDuration();
    return S_OK;
  }

 private:
  std::unique_ptr<VideoReader> video_;
  std::unique_ptr<DvFrameEncoder> dv_;
  std::vector<uint8_t> picture_;
  std::vector<uint8_t> frame_;
  int64_t frames_ = 0;
  int64_t next_ = 0;
};

// Returns the first pin of the direction that offers the major type, connected or not. The caller
// owns the reference it receives.
HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID& major, IPin** out) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return E_FAIL;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION found{};
    pin->QueryDirection(&found);
    if (found != direction) continue;
    ComPtr<IEnumMediaTypes> types;
    bool matches = false;
    if (SUCCEEDED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf()))) {
      AM_MEDIA_TYPE* type = nullptr;
      while (!matches && types->Next(1, &type, nullptr) == S_OK) {
        matches = type->majortype == major;
        // Each enumerated type is allocated for the caller, so it is freed whether or not it
        // matched.
        DeleteMediaType(type);
      }
    }
    if (matches) {
      *out = pin.Detach();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// Runs the graph to its end, updating the progress from `done` of `total`; a cancel stops it.
HRESULT RunToEnd(IGraphBuilder* graph, const std::function<int64_t()>& done, int64_t total, JobProgress& progress) {
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  if (FAILED(graph->QueryInterface(IID_IMediaControl, control.ReleaseAndGetVoidAddressOf())) ||
      FAILED(graph->QueryInterface(IID_IMediaEvent, events.ReleaseAndGetVoidAddressOf()))) {
    return E_NOINTERFACE;
  }
  HRESULT result = control->Run();
  if (FAILED(result)) return result;
  for (;;) {
    LONG code = 0;
    // Waits at most one poll interval; a result other than S_OK leads to a progress update and
    // another wait.
    const HRESULT waited = events->WaitForCompletion(kPollMs, &code);
    if (waited == S_OK) {
      // The graph can also end through an abort event, which is a failure even though the wait
      // itself succeeded.
      result = code == EC_COMPLETE ? S_OK : E_FAIL;
      break;
    }
    if (!progress.Update(std::min(done(), total), total)) {
      result = VS_E_CANCELLED;
      break;
    }
  }
  control->Stop();
  // A run that failed tells why in its abort event.
  if (result == E_FAIL) {
    LONG code = 0;
    LONG_PTR first = 0, second = 0;
    while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
      const bool abort = code == EC_ERRORABORT;
      events->FreeEventParams(code, first, second);
      // The first parameter of an abort event is the HRESULT behind it. It is a plain value, so
      // reading it after the parameters are freed is fine; if it is no failure code, E_FAIL
      // stands.
      if (abort && FAILED(static_cast<HRESULT>(first))) result = static_cast<HRESULT>(first);
    }
  }
  return result;
}

HRESULT WriteDvAvi(SaveRequest& request, const std::string& path, JobProgress& progress) {
  MixFeed mix;
  try {
    mix.Prepare(request);
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
  DvFeed video;
  // Sound and video are both prepared before the muxer is given the path, so an unusable video is
  // refused first.
  if (const HRESULT prepared = video.Prepare(request.videoPath); FAILED(prepared)) return prepared;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> mux;
  HRESULT result =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReleaseAndGetVoidAddressOf());
  if (SUCCEEDED(result)) {
    result = CoCreateInstance(CLSID_DvMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mux.ReleaseAndGetVoidAddressOf());
  }
  if (FAILED(result)) return result;
  ComPtr<IFileSinkFilter> sink;
  if (FAILED(mux->QueryInterface(IID_IFileSinkFilter, sink.ReleaseAndGetVoidAddressOf()))) return E_NOINTERFACE;
  const std::u16string name(path.begin(), path.end());
  if (FAILED(result = sink->SetFileName(name.c_str(), nullptr))) return result;
  auto audio = PushSource::Create(PcmType(mix.Output()), mix.BlockBytes(),
                                  [&](BYTE* d, LONG c, LONG* l, REFERENCE_TIME* s, REFERENCE_TIME* e) { return mix.Fill(d, c, l, s, e); });
  auto frames = PushSource::Create(DvVideoType(video.Encoder()), static_cast<LONG>(video.Encoder().FrameBytes()),
                                   [&](BYTE* d, LONG c, LONG* l, REFERENCE_TIME* s, REFERENCE_TIME* e) { return video.Fill(d, c, l, s, e); });
  if (!audio || !frames) return E_OUTOFMEMORY;
  ComPtr<IPin> audioIn, videoIn;
  // The chain stops at the first failure and keeps its code. Filters join the graph before their
  // pins are connected, as ConnectDirect requires.
  if (FAILED(result = graph->AddFilter(mux.Get(), u"DV muxer")) ||
      FAILED(result = graph->AddFilter(audio->Filter(), u"Sound")) ||
      FAILED(result = graph->AddFilter(frames->Filter(), u"Video")) ||
      FAILED(result = FindPin(mux.Get(), PINDIR_INPUT, MEDIATYPE_Audio, audioIn.ReleaseAndGetAddressOf())) ||
      FAILED(result = FindPin(mux.Get(), PINDIR_INPUT, MEDIATYPE_Video, videoIn.ReleaseAndGetAddressOf())) ||
      FAILED(result = graph->ConnectDirect(audio->Pin(), audioIn.Get(), nullptr)) ||
      FAILED(result = graph->ConnectDirect(frames->Pin(), videoIn.Get(), nullptr))) {
    return result;
  }
  // Opened only once the graph is connected, so earlier failures return without showing progress.
  progress.Open("Saving...");
  // Progress counts sound frames alone; it can reach the total while video is still being written.
  result = RunToEnd(graph.Get(), [&] { return mix.Done(); }, mix.Length(), progress);
  graph->RemoveFilter(frames->Filter());
  graph->RemoveFilter(audio->Filter());
  graph->RemoveFilter(mux.Get());
  return result;
}

}  // namespace

bool IsVideoSaveKind(LONG kind) { return kind == kFileKindDvAvi; }

std::vector<FileTypeRecord> VideoSaveTypes() {
  std::vector<FileTypeRecord> types;
  // Offered only where the muxer can be created, as the save could not run without it.
  if (Registered(CLSID_DvMux)) {
    FileTypeRecord dv;
    dv.code = kFileKindDvAvi;
    dv.flags = kFileTypeWritable;
    dv.description = "DV AVI Files";
    dv.extensions = "avi";
    types.push_back(dv);
  }
  return types;
}

std::string VideoSaveDescription(LONG kind, const std::string& videoPath) {
  if (kind != kFileKindDvAvi) return {};
  auto video = VideoReader::Open(videoPath);
  // A video that cannot be opened is described as PAL.
  const bool pal = !video || DvFrameEncoder::IsPalRate(video->FrameDuration());
  return pal ? "DV PAL 720x576 25 fps, PCM 16 bit" : "DV NTSC 720x480 29.97 fps, PCM 16 bit";
}

// Channels have no upper limit here because MixFeed brings the mix down to two.
bool IsVideoWritable(LONG kind, DWORD rate, WORD channels) {
  // DV carries its sound at 48, 44.1 or 32 kHz.
  return kind == kFileKindDvAvi && (rate == 48000 || rate == 44100 || rate == 32000) && channels >= 1;
}

HRESULT WriteVideoFile(SaveRequest& request, const std::string& path, JobProgress& progress) {
  if (request.videoPath.empty()) return VLS_E_UNSUPPORTED_FORMAT;
  if (request.record.kind == kFileKindDvAvi) return WriteDvAvi(request, path, progress);
  return E_INVALIDARG;
}

}  // namespace fileio
