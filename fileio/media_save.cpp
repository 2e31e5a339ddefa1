/*
 * Saves a mix, with a reference video where the kind needs one, as MP2, DV AVI, MPEG, RealMedia or
 * QuickTime by running DirectShow graphs. WriteMediaFile picks the route; a route prepares its
 * feeds, creates the writer filter from a library of the program folder and wraps each feed's Fill
 * in a push source. RunToEnd then drives the connected graph and polls it for progress and cancel.
 * Filter settings travel as persisted bytes, so the instance a settings page edits and the one
 * that saves need not be the same. A feed must be prepared before its format is asked for, and
 * must outlive the run that calls it.
 */
#include "fileio/media_save.h"

#include "kernel/modules.h"
#include "kernel/paths.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "com/activation.h"
#include "com/class_factory.h"
#include "com/com_ptr.h"
#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "common/wave/sample_converter.h"
#include "dshow/format_blocks.h"
#include "dshow/interfaces.h"
#include "dshow/media_types.h"
#include "com/memory_stream.h"
#include "com/task_memory.h"
#include "filters/dvmux/dv_mux_interface.h"
#include "filters/helixencoder/helix_encoder_interface.h"
#include "common/mp2/mp2_header.h"
#include "filters/mp2/encoder/mp2_encoder_interface.h"
#include "filters/mpegencoder/mpeg_encoder_interface.h"
#include "filters/mpegmux/mpeg_mux_interface.h"
#include "filters/qtwriter/qt_writer_settings.h"
#include "ui/property_page.h"
#include "fileio/mix_reader.h"
#include "fileio/push_source.h"
#include "fileio/save_job.h"
#include "kernel/text.h"
#include "media/dv_frame_encoder.h"
#include "media/mpegencoder/mpeg_encoder_library.h"
#include "media/video_packets.h"
#include "media/video_reader.h"

namespace fileio {

namespace {

using vs::com::ComPtr;
using vs::media::DvFrameEncoder;
using vs::media::VideoPackets;
using vs::media::VideoReader;

// The graph's state is looked at this often while it runs, for the progress and a cancel.
constexpr LONG kPollMs = 100;
// The most frames mixed for one buffer; at 48000 Hz this is a tenth of a second.
constexpr LONG kAudioBlockFrames = 4800;

// The folder of the graph layer's libraries: the program folder, where the filters are built beside
// it (also when this code is linked into a test).
const std::string& LibraryFolder() {
  // Worked out once, on the first call, and kept for the process.
  static const std::string folder = [] {
    Dl_info info{};
    // dladdr tells which loaded module holds the address of CreateAudioMediaType, and that
    // module's folder is the one wanted. When it can't tell, or the path has no slash, the program
    // folder is used.
    if (!dladdr(reinterpret_cast<const void*>(&CreateAudioMediaType), &info) || !info.dli_fname) {
      return vs::kernel::ProgramFolder();
    }
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? vs::kernel::ProgramFolder() : path.substr(0, slash);
  }();
  return folder;
}

// A filter of the program folder's library `name`, created through its class object without
// registration, as the editor creates its own; the library stays loaded for the process.
HRESULT CreateProgramObject(const char* name, const CLSID& clsid, REFIID iid, void** out) {
  using GetClassObject = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
  *out = nullptr;
  HMODULE module = LoadLibrary(vs::kernel::JoinPath(LibraryFolder(), name).c_str());
  // A missing library, a missing entry point and a refused class all give this one code, so
  // callers need not tell them apart.
  if (!module) return REGDB_E_CLASSNOTREG;
  auto entry = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  ComPtr<IClassFactory> factory;
  if (!entry || FAILED(entry(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf())) || !factory) {
    return REGDB_E_CLASSNOTREG;
  }
  return factory->CreateInstance(nullptr, iid, out);
}

HRESULT CreateProgramFilter(const char* name, const CLSID& clsid, IBaseFilter** out) {
  return CreateProgramObject(name, clsid, IID_IBaseFilter, reinterpret_cast<void**>(out));
}

// Creates a filter and drops it again, so a kind is offered only when its library loads and its
// class can be made.
bool Available(const char* name, const CLSID& clsid) {
  ComPtr<IBaseFilter> probe;
  return SUCCEEDED(CreateProgramFilter(name, clsid, probe.ReleaseAndGetAddressOf()));
}

constexpr char kDvMuxLibrary[] = "VsDvMux.dll";
constexpr char kMp2EncoderLibrary[] = "VsMp2Encoder.dll";
constexpr char kMpegEncoderLibrary[] = "VsMpegEncoder.dll";
constexpr char kHelixEncoderLibrary[] = "VsHelixEncoder.dll";
constexpr char kMpegMuxLibrary[] = "VsMpegMux.dll";
// What the muxer is fed at a time of the copied video and of the coded sound.
constexpr LONG kCopyChunk = 65536;
constexpr char kQtWriterLibrary[] = "VsQtWriter.dll";

// The library, class and page of a media save type with settings of its filter.
struct MediaFilter {
  // The key of the lookup in FilterOf.
  LONG kind;
  const char* library;
  const CLSID* clsid;
  const CLSID* page;
};
constexpr MediaFilter kMediaFilters[] = {
    {kFileKindMp2, kMp2EncoderLibrary, &CLSID_Mp2Encoder, &CLSID_Mp2EncoderPropertyPage},
    {kFileKindQuickTime, kQtWriterLibrary, &CLSID_QtWriter, &CLSID_QtWriterPropertyPage},
    {kFileKindMpeg, kMpegEncoderLibrary, &CLSID_MpegEncoder, &CLSID_MpegEncoderPage},
    {kFileKindRealMedia, kHelixEncoderLibrary, &CLSID_HelixEncoder, &CLSID_HelixEncoderPage},
};

// Null for DV AVI, which is saved through a muxer without settings or a page; callers treat that
// kind on its own.
const MediaFilter* FilterOf(LONG kind) {
  for (const MediaFilter& filter : kMediaFilters) {
    if (filter.kind == kind) return &filter;
  }
  return nullptr;
}

CMediaType DvVideoType(const DvFrameEncoder& dv) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_dvsd);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = dv.FrameDuration();
  // Durations count 100 ns units, 10000000 to the second. A frame of 144000 bytes that lasts
  // 400000 units gives 28800000 bits per second.
  info.dwBitRate = static_cast<DWORD>(dv.FrameBytes() * 8 * 10000000 / dv.FrameDuration());
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = DvFrameEncoder::kWidth;
  info.bmiHeader.biHeight = dv.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // The first field of this subtype's GUID is the codec's four-character code, which is what
  // biCompression takes.
  info.bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(dv.FrameBytes());
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  mt.SetSampleSize(static_cast<ULONG>(dv.FrameBytes()));
  return mt;
}

CMediaType PcmType(const WaveFormat& format) {
  CMediaType mt;
  WAVEFORMATEX wave{};
  // A PCM format block may be shorter or longer than WAVEFORMATEX, so no more than both sizes
  // allow is copied and the rest stays zero.
  std::memcpy(&wave, format.Bytes(), std::min<size_t>(sizeof(wave), format.GetSize()));
  // Extra bytes behind the structure weren't copied, so none may be announced.
  wave.cbSize = 0;
  CreateAudioMediaType(&wave, &mt, TRUE);
  return mt;
}

// The mix as the file takes it: 16-bit PCM of at most two channels.
class MixFeed {
 public:
  // Also rewinds: the mix starts again from its first frame.
  void Prepare(SaveRequest& request) {
    // Resetting the count makes a second call start the mix over, which the second pass of a
    // two-pass encoder needs.
    done_ = 0;
    // A request for 6 channels asks for 2. Without a requested count the reader gets 0, and the
    // next line prepares it again for 2 if its format came out wider.
    reader_.Prepare(request.multiTrack.Get(), request.mixedChannels > 0 ? std::min<LONG>(request.mixedChannels, 2) : 0);
    if (reader_.Format().Channels() > 2) reader_.Prepare(request.multiTrack.Get(), 2);
    output_.SetPcm(reader_.Rate(), 16, reader_.Format().Channels());
    converter_.SetSource(&reader_.Format());
    converter_.SetTarget(&output_);
    // Sized in the reader's own sample format, while BlockBytes counts the converted 16-bit
    // output.
    block_.resize(static_cast<size_t>(kAudioBlockFrames) * reader_.Format().BlockAlign());
  }
  const WaveFormat& Output() const { return output_; }
  int64_t Length() const { return reader_.Length(); }
  int64_t Done() const { return done_; }
  LONG BlockBytes() const { return kAudioBlockFrames * output_.BlockAlign(); }

  HRESULT Fill(BYTE* data, LONG capacity, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    const int64_t left = reader_.Length() - done_;
    // S_FALSE is how the feeds here say that nothing is left; errors are failing codes.
    if (left <= 0) return S_FALSE;
    // The smallest of what is left, one block and what the buffer holds. A mix of 10000 frames
    // goes out as 4800, 4800 and 400.
    const LONG frames = static_cast<LONG>(std::min<int64_t>({left, kAudioBlockFrames, capacity / output_.BlockAlign()}));
    try {
      reader_.Mix(block_.data(), frames);
    } catch (const CVsSSException& failure) {
      // The failure goes back as a code, so the exception doesn't pass through the graph that
      // called the feed.
      return failure.Code();
    }
    converter_.Convert(block_.data(), static_cast<DWORD>(frames), data);
    *length = frames * output_.BlockAlign();
    *start = done_ * 10000000 / reader_.Rate();
    // Start and stop come from the running total, not from added durations, so rounding doesn't
    // build up and the blocks join without gaps. At 44100 Hz three blocks end at 3265306, where
    // three rounded durations would add up to 3265305.
    done_ += frames;
    *stop = done_ * 10000000 / reader_.Rate();
    return S_OK;
  }

 private:
  MixReader reader_;
  WaveFormat output_;
  SampleConverter converter_;
  std::vector<BYTE> block_;
  // Atomic because RunToEnd reads it for the progress while the graph is running and Fill moves it
  // on.
  std::atomic<int64_t> done_{0};
};

// The reference video's frames as DV frames, at the DV rate: each shows the video's frame of its time.
class DvFeed {
 public:
  HRESULT Prepare(const std::string& path) {
    video_ = VideoReader::Open(path);
    if (!video_ || !video_->Decodable()) return VLS_E_UNSUPPORTED_FORMAT;
    // The video's frame rate chooses between PAL and NTSC; the frame count and the picture layout
    // below follow from that.
    dv_ = DvFrameEncoder::Open(DvFrameEncoder::IsPalRate(video_->FrameDuration()));
    if (!dv_) return VLS_E_NO_ENCODER;
    const int64_t span = video_->FrameCount() * video_->FrameDuration();
    // The video's span in DV frames, rounded to the nearest and at least one. With DV frames of
    // 400000 units, 48 frames of 416667 span 20000016 and give 50.
    frames_ = std::max<int64_t>(1, (span + dv_->FrameDuration() / 2) / dv_->FrameDuration());
    return S_OK;
  }
  const DvFrameEncoder& Encoder() const { return *dv_; }

  HRESULT Fill(BYTE* data, LONG capacity, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (next_ >= frames_) return S_FALSE;
    // Picks the source frame shown at the DV frame's start time: DV frame 30 at 400000 units
    // starts at 12000000, which falls into frame 28 of a video with 416667. The cap matters at the
    // end, where the rounded count may reach past the last frame.
    const int64_t source = std::min(video_->FrameCount() - 1, next_ * dv_->FrameDuration() / video_->FrameDuration());
    // Straight into the coder's planes; a frame the file does not yield keeps the last picture.
    uint8_t* const* planes = dv_->Planes();
    if (!planes) return E_OUTOFMEMORY;
    // The planes are read in the chroma layout of the chosen DV system, 4:2:0 for PAL and 4:1:1
    // for NTSC, so the encoder needs no further conversion.
    video_->ReadFramePlanes(source, DvFrameEncoder::kWidth, dv_->Height(),
                            dv_->Pal() ? VideoReader::Planar::Yuv420 : VideoReader::Planar::Yuv411, planes, dv_->Strides());
    if (!dv_->EncodePicture(&frame_)) return VLS_E_NO_ENCODER;
    // The buffer was sized from the encoder's frame size. A larger frame is refused, since a cut
    // one couldn't be decoded.
    if (static_cast<LONG>(frame_.size()) > capacity) return E_UNEXPECTED;
    std::memcpy(data, frame_.data(), frame_.size());
    *length = static_cast<LONG>(frame_.size());
    *start = next_ * dv_->FrameDuration();
    // Stepped between the two times, so the stop is the start of the next frame.
    ++next_;
    *stop = next_ * dv_->FrameDuration();
    return S_OK;
  }

 private:
  std::unique_ptr<VideoReader> video_;
  std::unique_ptr<DvFrameEncoder> dv_;
  std::vector<uint8_t> frame_;
  int64_t frames_ = 0;
  int64_t next_ = 0;
};

// The free pin of `direction` that offers the major type; else the first free one that offers no
// type at all.
HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID& major, IPin** out) {
  // On success `out` holds a reference that the caller must release.
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return E_FAIL;
  ComPtr<IPin> pin, untyped;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION found{};
    pin->QueryDirection(&found);
    if (found != direction) continue;
    ComPtr<IPin> partner;
    // A pin that is already connected is passed over. That is why callers connect one stream
    // before they look for the next pin: two untyped inputs would otherwise give the same pin
    // twice.
    if (pin->ConnectedTo(partner.ReleaseAndGetAddressOf()) == S_OK) continue;
    ComPtr<IEnumMediaTypes> types;
    bool matches = false, offers = false;
    if (SUCCEEDED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf()))) {
      AM_MEDIA_TYPE* type = nullptr;
      while (!matches && types->Next(1, &type, nullptr) == S_OK) {
        // Noted for types that don't match too: a pin that offers just other types must not serve
        // as the untyped fallback.
        offers = true;
        matches = type->majortype == major;
        // Each type from the enumerator belongs to the caller, so it is freed whether it matched
        // or not.
        DeleteMediaType(type);
      }
    }
    if (matches) {
      *out = pin.Detach();
      return S_OK;
    }
    // The first pin without types is remembered, but the search goes on, because a later pin that
    // names the major type is preferred.
    if (!offers && !untyped) untyped = pin;
  }
  if (!untyped) return VFW_E_NOT_FOUND;
  *out = untyped.Detach();
  return S_OK;
}

// Runs the graph to its end, updating the progress from `done` of `total`; a cancel stops it.
HRESULT RunToEnd(IGraphBuilder* graph, const std::function<int64_t()>& done, int64_t total, JobProgress& progress) {
  // Both interfaces are fetched before the graph starts, so that a missing one leaves nothing
  // running.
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
    // Waits up to one poll interval. Any result but S_OK means that the graph is still going, and
    // the loop turns to the progress.
    const HRESULT waited = events->WaitForCompletion(kPollMs, &code);
    if (waited == S_OK) {
      // Completion also covers a run ended by an error or by the user, so the event code decides.
      result = code == EC_COMPLETE ? S_OK : E_FAIL;
      break;
    }
    // The position may run past the total, so it is capped. Update returns false once the user has
    // cancelled.
    if (!progress.Update(std::min(done(), total), total)) {
      result = VS_E_CANCELLED;
      break;
    }
  }
  // Reached after completion and after a cancel alike, so the graph is stopped before its filters
  // are taken out.
  control->Stop();
  // A run that failed tells why in its abort event.
  if (result == E_FAIL) {
    LONG code = 0;
    LONG_PTR first = 0, second = 0;
    // A timeout of 0 empties the queue without waiting. If several aborts carry failing codes, the
    // last one is returned; if none does, the result stays E_FAIL.
    while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
      const bool abort = code == EC_ERRORABORT;
      // Event parameters must be released for each event fetched. The abort's code is a plain
      // number and can be used afterwards.
      events->FreeEventParams(code, first, second);
      if (abort && FAILED(static_cast<HRESULT>(first))) result = static_cast<HRESULT>(first);
    }
  }
  return result;
}

// A filter's settings as its persisted bytes, and back; an empty state leaves its defaults.
std::vector<BYTE> SaveState(IBaseFilter* filter) {
  // A null filter or a failure on the way gives an empty state, which LoadState takes as "keep the
  // defaults".
  ComPtr<IPersistStream> persist;
  ComPtr<IStream> stream;
  if (!filter || FAILED(filter->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetVoidAddressOf())) ||
      FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf())) || FAILED(persist->Save(stream.Get(), FALSE))) {
    return {};
  }
  LARGE_INTEGER start{};
  ULARGE_INTEGER end{};
  stream->Seek(start, STREAM_SEEK_END, &end);
  // The seek to the end told the size; the stream must then go back to its start, or the read
  // would find nothing.
  std::vector<BYTE> state(static_cast<size_t>(end.QuadPart));
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (FAILED(stream->Read(state.data(), static_cast<ULONG>(state.size()), &read))) return {};
  state.resize(read);
  return state;
}

HRESULT LoadState(IBaseFilter* filter, const std::vector<BYTE>& state) {
  // Success without touching the filter, so a request without settings runs with the filter's
  // defaults.
  if (state.empty()) return S_OK;
  ComPtr<IPersistStream> persist;
  ComPtr<IStream> stream;
  if (FAILED(filter->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetVoidAddressOf()))) return E_NOINTERFACE;
  HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  ULONG written = 0;
  if (FAILED(result = stream->Write(state.data(), static_cast<ULONG>(state.size()), &written))) return result;
  LARGE_INTEGER start{};
  // Writing left the position at the end, and Load reads from the current one.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return persist->Load(stream.Get());
}

// A sink that codes in two passes takes the same streams twice, from their start: how many runs
// the connected sink needs, and how the feeds start again.
struct Passes {
  // Asked once the sink is connected and before the first run; a result below 1 counts as one run.
  std::function<int(IBaseFilter* sink)> count;
  // Called before each run after the first; a failure ends the save.
  std::function<HRESULT()> rewind;
};

// The mix and, when given, the video's frames into `sink`, which writes `path`: built, run to its end
// (once per pass) and taken apart again.
HRESULT RunSink(IBaseFilter* sink, const std::string& path, MixFeed& mix, PushSource* video, JobProgress& progress,
                const Passes* passes = nullptr) {
  ComPtr<IGraphBuilder> graph;
  HRESULT result =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReleaseAndGetVoidAddressOf());
  if (FAILED(result)) return result;
  ComPtr<IFileSinkFilter> file;
  if (FAILED(sink->QueryInterface(IID_IFileSinkFilter, file.ReleaseAndGetVoidAddressOf()))) return E_NOINTERFACE;
  const std::u16string name(path.begin(), path.end());
  // The file is named before the pins are connected and the graph runs.
  if (FAILED(result = file->SetFileName(name.c_str(), nullptr))) return result;
  // The callback holds the mix by reference, which works because the run ends before this function
  // returns.
  auto audio = PushSource::Create(PcmType(mix.Output()), mix.BlockBytes(),
                                  [&](BYTE* d, LONG c, LONG* l, REFERENCE_TIME* s, REFERENCE_TIME* e) { return mix.Fill(d, c, l, s, e); });
  if (!audio) return E_OUTOFMEMORY;
  ComPtr<IPin> audioIn, videoIn;
  // Both filters must be in the graph before their pins can be connected. The sound goes first, so
  // that the search for the video pin passes over the input it has taken.
  if (FAILED(result = graph->AddFilter(sink, u"Writer")) || FAILED(result = graph->AddFilter(audio->Filter(), u"Sound")) ||
      FAILED(result = FindPin(sink, PINDIR_INPUT, MEDIATYPE_Audio, audioIn.ReleaseAndGetAddressOf())) ||
      FAILED(result = graph->ConnectDirect(audio->Pin(), audioIn.Get(), nullptr))) {
    return result;
  }
  if (video && (FAILED(result = graph->AddFilter(video->Filter(), u"Video")) ||
                FAILED(result = FindPin(sink, PINDIR_INPUT, MEDIATYPE_Video, videoIn.ReleaseAndGetAddressOf())) ||
                FAILED(result = graph->ConnectDirect(video->Pin(), videoIn.Get(), nullptr)))) {
    return result;
  }
  progress.Open("Saving...");
  const int runs = passes ? std::max(1, passes->count(sink)) : 1;
  for (int run = 0; run < runs && SUCCEEDED(result); ++run) {
    if (run > 0) result = passes->rewind();
    if (SUCCEEDED(result)) {
      // Progress covers all the runs. With two runs over 48000 frames, the second starts at 48000
      // of 96000, or 50 percent, because the rewind has set the mix's own count back to zero.
      result = RunToEnd(graph.Get(), [&] { return run * mix.Length() + mix.Done(); }, runs * mix.Length(), progress);
    }
  }
  if (video) graph->RemoveFilter(video->Filter());
  graph->RemoveFilter(audio->Filter());
  // The sink belongs to the caller, who may go on using it; this just takes it out of the graph.
  graph->RemoveFilter(sink);
  return result;
}

// Preparing can throw, and this turns the exception into a result code for callers that chain by
// HRESULT. Calling it again rewinds the mix.
HRESULT PrepareMix(SaveRequest& request, MixFeed& mix) {
  try {
    mix.Prepare(request);
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
  return S_OK;
}

HRESULT WriteDvAvi(SaveRequest& request, const std::string& path, JobProgress& progress) {
  MixFeed mix;
  DvFeed video;
  ComPtr<IBaseFilter> mux;
  HRESULT result = PrepareMix(request, mix);
  // Mix, video and muxer are made ready before RunSink names the output, so a failure in any of
  // them comes before the file is touched.
  if (SUCCEEDED(result)) result = video.Prepare(request.videoPath);
  if (SUCCEEDED(result)) result = CreateProgramFilter(kDvMuxLibrary, CLSID_DvMux, mux.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  // The type and the buffer size come from the encoder that Prepare opened, so this must follow
  // it.
  auto frames = PushSource::Create(DvVideoType(video.Encoder()), static_cast<LONG>(video.Encoder().FrameBytes()),
                                   [&](BYTE* d, LONG c, LONG* l, REFERENCE_TIME* s, REFERENCE_TIME* e) { return video.Fill(d, c, l, s, e); });
  if (!frames) return E_OUTOFMEMORY;
  return RunSink(mux.Get(), path, mix, frames.Get(), progress);
}

// The mix as MPEG audio layer II into `path`, with the encoder's `state`, or at `kbps` when given.
HRESULT EncodeMp2(SaveRequest& request, const std::vector<BYTE>& state, int kbps, const std::string& path, JobProgress& progress) {
  MixFeed mix;
  ComPtr<IBaseFilter> encoder;
  ComPtr<IMp2EncoderSettings> settings;
  HRESULT result = PrepareMix(request, mix);
  if (SUCCEEDED(result)) result = CreateProgramFilter(kMp2EncoderLibrary, CLSID_Mp2Encoder, encoder.ReleaseAndGetAddressOf());
  // The state is loaded first, so that a given bit rate overrides the one in the settings.
  if (SUCCEEDED(result)) result = LoadState(encoder.Get(), state);
  if (SUCCEEDED(result) && kbps > 0) {
    result = encoder->QueryInterface(IID_IMp2EncoderSettings, settings.ReleaseAndGetVoidAddressOf());
    // The filter hands out the address of its own variable, so it is stored atomically; BitRateOf
    // reads it the same way.
    if (SUCCEEDED(result)) std::atomic_ref<int>(*settings->GetBitRateVariable()).store(kbps);
  }
  if (FAILED(result)) return result;
  return RunSink(encoder.Get(), path, mix, nullptr, progress);
}

HRESULT WriteMp2(SaveRequest& request, const std::string& path, JobProgress& progress) {
  // A bit rate of 0 leaves the one in the loaded settings.
  return EncodeMp2(request, request.filterState, 0, path, progress);
}

// An MPEG file's video as its coded bytes, in chunks.
class EsFeed {
 public:
  explicit EsFeed(VideoPackets& packets) : packets_(packets) {}
  HRESULT Fill(BYTE* data, LONG capacity, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    // Packets are gathered until they fill the buffer or the stream ends, so chunk borders don't
    // follow packet borders.
    while (pending_.size() - used_ < static_cast<size_t>(capacity) && packets_.Next(&pending_)) {
    }
    const size_t n = std::min(pending_.size() - used_, static_cast<size_t>(capacity));
    if (n == 0) return S_FALSE;
    std::memcpy(data, pending_.data() + used_, n);
    used_ += n;
    // Sent bytes are dropped and the rest moves to the front. With 70000 bytes pending and a
    // buffer of 65536, 4464 stay for the next call.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ = 0;
    *length = static_cast<LONG>(n);
    // The muxer times the pictures from the stream itself.
    *start = *stop = 0;
    return S_OK;
  }

 private:
  VideoPackets& packets_;
  std::vector<uint8_t> pending_;
  size_t used_ = 0;
};

// An MPEG video info block (MPEG1VIDEOINFO or MPEG2VIDEOINFO) without a sequence header.
template <class Info>
void SetMpegVideoFormat(CMediaType& mt, const GUID& subtype, const GUID& format, ULONG size, const BITMAPINFOHEADER& bitmap,
                        REFERENCE_TIME frameDuration, int64_t bitRate) {
  // Zeroed first, so the fields that aren't set below stay zero.
  Info info{};
  info.hdr.dwBitRate = static_cast<DWORD>(bitRate);
  info.hdr.AvgTimePerFrame = frameDuration;
  info.hdr.bmiHeader = bitmap;
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&format);
  // The length is the caller's, worked out for an empty sequence header, and not sizeof(Info),
  // which may count space for header bytes.
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), size);
}

CMediaType MpegVideoType(const VideoPackets& packets, REFERENCE_TIME frameDuration, int64_t bitRate) {
  CMediaType mt(&MEDIATYPE_Video);
  const BITMAPINFOHEADER bitmap{sizeof(BITMAPINFOHEADER), packets.Width(), packets.Height(), 1, 24, 0, 0, 0, 0, 0, 0};
  // MPEG-2 and MPEG-1 video need different format blocks and subtypes; a kind other than 2 is
  // described as MPEG-1.
  if (packets.Kind() == 2) {
    SetMpegVideoFormat<MPEG2VIDEOINFO>(mt, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, Mpeg2VideoInfoSize(0), bitmap,
                                       frameDuration, bitRate);
  } else {
    SetMpegVideoFormat<MPEG1VIDEOINFO>(mt, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, Mpeg1VideoInfoSize(0), bitmap,
                                       frameDuration, bitRate);
  }
  return mt;
}

CMediaType Mp2AudioType(DWORD rate, WORD channels, int kbps) {
  MPEG1WAVEFORMAT format{};
  format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  format.wfx.nChannels = channels;
  format.wfx.nSamplesPerSec = rate;
  // A thousand bits are 125 bytes, so 224 kbit/s gives 28000 bytes per second. The header's own
  // rate below is in bits, 224000.
  format.wfx.nAvgBytesPerSec = static_cast<DWORD>(kbps) * 125;
  // The coded bytes are handed over in chunks that may cut through an audio frame, so no larger
  // unit is promised.
  format.wfx.nBlockAlign = 1;
  // The bytes that the MPEG structure adds behind the plain WAVEFORMATEX.
  format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  format.fwHeadLayer = ACM_MPEG_LAYER2;
  format.dwHeadBitrate = static_cast<DWORD>(kbps) * 1000;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format));
  return mt;
}

// The sound's bit rate that the MPEG encoder's settings in `state` choose for `channels`.
int MpegAudioKbps(const std::vector<BYTE>& state, WORD channels) {
  // Stays in force when the encoder can't be created, rejects the state or lacks the interface.
  int code = 5;
  ComPtr<IBaseFilter> encoder;
  ComPtr<IMpegEncoderParams> settings;
  if (SUCCEEDED(CreateProgramFilter(kMpegEncoderLibrary, CLSID_MpegEncoder, encoder.ReleaseAndGetAddressOf())) &&
      SUCCEEDED(LoadState(encoder.Get(), state)) &&
      SUCCEEDED(encoder->QueryInterface(IID_IMpegEncoderParams, settings.ReleaseAndGetVoidAddressOf()))) {
    MpegEncoderParams params{};
    settings->GetParams(&params);
    const int32_t given = params.value[MpegEncoderParams::kAudioBitRateCode];
    // A code outside 0 to 9 is ignored and the default above is kept.
    if (given >= 0 && given <= 9) code = given;
  }
  // The same code can mean a different rate for mono, so the encoder's own table is asked with the
  // channel layout.
  return EncoderAudioKbps(code, channels != 1);
}

// A reference video that already is MPEG video keeps its pictures: they are copied into the MPEG
// muxer beside the mix coded as layer II, which goes through a file of its own first. S_FALSE,
// before anything is written, for a mix that layer II cannot code at the settings' bit rate.
HRESULT WriteMpegCopy(SaveRequest& request, VideoPackets& packets, const std::string& path, JobProgress& progress) {
  // Opened just for the frame duration and length, and closed again before the long work starts.
  auto reader = VideoReader::Open(request.videoPath);
  if (!reader) return VLS_E_UNSUPPORTED_FORMAT;
  const REFERENCE_TIME frameDuration = reader->FrameDuration();
  const double seconds = static_cast<double>(reader->FrameCount()) * static_cast<double>(frameDuration) / 1e7;
  reader.reset();
  MixFeed mix;
  HRESULT result = PrepareMix(request, mix);
  if (FAILED(result)) return result;
  const DWORD rate = mix.Output().SamplesPerSec();
  const WORD channels = mix.Output().Channels();
  const int kbps = MpegAudioKbps(request.filterState, channels);
  // Tested before any output is made, so the caller can turn to the encoder on S_FALSE with
  // nothing to undo.
  if (!IsAllowedBitRate(static_cast<int>(rate), channels, kbps)) return S_FALSE;
  const std::string sound = path + ".mp2";
  // Deletes the intermediate sound file on every way out from here, a failed or cancelled encode
  // included. It refers to `sound`, which is declared earlier and so outlives it.
  struct Removed {
    const std::string& path;
    ~Removed() { std::remove(path.c_str()); }
  } removed{sound};
  // Encoder defaults with the bit rate set explicitly, so the result matches the type announced to
  // the muxer. This run also opens the progress window that the muxing below goes on using.
  result = EncodeMp2(request, {}, kbps, sound, progress);
  if (FAILED(result)) return result;
  std::vector<BYTE> coded;
  {
    FILE* file = std::fopen(sound.c_str(), "rb");
    if (!file) return E_FAIL;
    BYTE block[kCopyChunk];
    // The coded sound is read whole into memory, where the audio callback cuts its chunks from it.
    for (size_t n; (n = std::fread(block, 1, sizeof(block), file)) > 0;) coded.insert(coded.end(), block, block + n);
    std::fclose(file);
  }
  // A stream that tells no bit rate is given the file's mean one.
  int64_t bitRate = packets.BitRate();
  // Five million bytes over 40 seconds give 1000000 bits per second. Without a length there is
  // nothing to divide by, and the test below refuses the video.
  if (bitRate <= 0 && seconds > 0) bitRate = static_cast<int64_t>(static_cast<double>(packets.Size()) * 8 / seconds);
  if (bitRate <= 0) return VLS_E_UNSUPPORTED_FORMAT;

  ComPtr<IBaseFilter> mux;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IFileSinkFilter> file;
  if (FAILED(result = CreateProgramFilter(kMpegMuxLibrary, CLSID_MpegMux, mux.ReleaseAndGetAddressOf())) ||
      FAILED(result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                       graph.ReleaseAndGetVoidAddressOf())) ||
      FAILED(result = mux->QueryInterface(IID_IFileSinkFilter, file.ReleaseAndGetVoidAddressOf()))) {
    return result;
  }
  const std::u16string name(path.begin(), path.end());
  if (FAILED(result = file->SetFileName(name.c_str(), nullptr))) return result;
  // Holds the packets by reference, so the caller's reader must stay open for the whole run.
  EsFeed es(packets);
  auto video = PushSource::Create(MpegVideoType(packets, frameDuration, bitRate), kCopyChunk,
                                  [&](BYTE* d, LONG c, LONG* l, REFERENCE_TIME* s, REFERENCE_TIME* e) { return es.Fill(d, c, l, s, e); });
  // How far the audio callback has got in `coded`; it lives in this function because the callback
  // takes it by reference.
  size_t fed = 0;
  auto audio = PushSource::Create(Mp2AudioType(rate, channels, kbps), kCopyChunk,
                                  [&](BYTE* d, LONG c, LONG* l, REFERENCE_TIME* s, REFERENCE_TIME* e) -> HRESULT {
                                    const size_t n = std::min(coded.size() - fed, static_cast<size_t>(c));
                                    // When `fed` reaches the end there is nothing left to copy,
                                    // which ends the sound stream.
                                    if (n == 0) return S_FALSE;
                                    std::memcpy(d, coded.data() + fed, n);
                                    fed += n;
                                    *l = static_cast<LONG>(n);
                                    *s = *e = 0;
                                    return S_OK;
                                  });
  if (!video || !audio) return E_OUTOFMEMORY;
  ComPtr<IPin> videoIn, audioIn;
  // The video pin is connected before the audio pin is looked for, so the two searches can't
  // settle on one input.
  if (FAILED(result = graph->AddFilter(mux.Get(), u"Muxer")) || FAILED(result = graph->AddFilter(video->Filter(), u"Video")) ||
      FAILED(result = graph->AddFilter(audio->Filter(), u"Sound")) ||
      FAILED(result = FindPin(mux.Get(), PINDIR_INPUT, MEDIATYPE_Video, videoIn.ReleaseAndGetAddressOf())) ||
      FAILED(result = graph->ConnectDirect(video->Pin(), videoIn.Get(), nullptr)) ||
      FAILED(result = FindPin(mux.Get(), PINDIR_INPUT, MEDIATYPE_Audio, audioIn.ReleaseAndGetAddressOf())) ||
      FAILED(result = graph->ConnectDirect(audio->Pin(), audioIn.Get(), nullptr))) {
    return result;
  }
  // Progress follows the bytes read from the video, the larger part of the work here; at least 1
  // keeps the total positive for an empty stream.
  const int64_t total = std::max<int64_t>(1, packets.Size());
  result = RunToEnd(graph.Get(), [&] { return packets.Position(); }, total, progress);
  graph->RemoveFilter(video->Filter());
  graph->RemoveFilter(audio->Filter());
  graph->RemoveFilter(mux.Get());
  return result;
}

// The reference video's frames as 24-bit RGB at its own size and rate, bottom-up as RGB runs.
class RgbFeed {
 public:
  HRESULT Prepare(const std::string& path) {
    video_ = VideoReader::Open(path);
    if (!video_ || !video_->Decodable()) return VLS_E_UNSUPPORTED_FORMAT;
    // Starts at the video's own size. A later Scale must come before Type, FrameBytes and the
    // creation of the push source, which fix the frame size.
    Scale(video_->Width(), video_->Height());
    return S_OK;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Frames of this size, the video's scaled to it.
  void Scale(int width, int height) {
    width_ = width;
    height_ = height;
    // RGB rows are padded to a multiple of 4 bytes: a width of 322 takes 966 bytes and becomes
    // 968.
    stride_ = (width_ * 3 + 3) & ~3;
    // The reader delivers 4 bytes per pixel; Fill packs them to 3.
    picture_.resize(static_cast<size_t>(width_) * height_ * 4);
  }
  LONG FrameBytes() const { return stride_ * height_; }
  // Goes back to the first frame for a second pass; the last picture stays in the buffer.
  void Rewind() { next_ = 0; }
  REFERENCE_TIME FrameDuration() const { return video_->FrameDuration(); }

  CMediaType Type() const {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = video_->FrameDuration();
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    // A positive height announces rows from bottom to top, which is the order Fill writes.
    info.bmiHeader.biHeight = height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(FrameBytes());
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
    mt.SetSampleSize(static_cast<ULONG>(FrameBytes()));
    return mt;
  }

  HRESULT Fill(BYTE* data, LONG capacity, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (next_ >= video_->FrameCount()) return S_FALSE;
    // The buffer was sized from FrameBytes, so a smaller one is an error and not a reason to cut
    // the picture.
    if (capacity < FrameBytes()) return E_UNEXPECTED;
    // A frame the file does not yield keeps the last picture.
    video_->ReadFrame(next_, width_, height_, picture_.data(), width_ * 4);
    for (int row = 0; row < height_; ++row) {
      const uint8_t* in = picture_.data() + static_cast<size_t>(row) * width_ * 4;
      // Turns the picture upside down: the first row read goes to the last place in the buffer.
      // The bytes that pad a row are left as they are.
      BYTE* out = data + static_cast<size_t>(height_ - 1 - row) * stride_;
      // Copies three of the four bytes of a pixel and drops the fourth.
      for (int x = 0; x < width_; ++x) std::memcpy(out + x * 3, in + x * 4, 3);
    }
    *length = FrameBytes();
    *start = next_ * video_->FrameDuration();
    *stop = ++next_ * video_->FrameDuration();
    return S_OK;
  }

 private:
  std::unique_ptr<VideoReader> video_;
  int width_ = 0, height_ = 0, stride_ = 0;
  std::vector<uint8_t> picture_;
  int64_t next_ = 0;
};

// The MPEG frame-rate code of a frame duration, or -1 for a rate without one.
int32_t MpegFrameRateCode(REFERENCE_TIME duration) {
  // Durations in 100 ns units for codes 1 to 5; 400000, for example, is 25 frames per second and
  // code 3.
  static constexpr REFERENCE_TIME kDurations[] = {417083, 416667, 400000, 333667, 333333};
  for (int32_t code = 1; code <= 5; ++code) {
    // The tolerance takes in rounded durations: 333600 is 67 away from 333667 and gives code 4.
    // Neighbouring entries lie more than 200 apart, so no duration fits two codes.
    if (std::abs(duration - kDurations[code - 1]) <= 100) return code;
  }
  return -1;
}

// The picture size the MPEG encoder takes for a video of this size: its own width when the encoder
// takes it, else the nearest multiple of 48 with the height in proportion (even).
std::pair<int, int> MpegPictureSize(int width, int height) {
  // A width on this list keeps the height untouched as well, even an odd one.
  if (width % 48 == 0 || width == 320 || width == 352 || width == 640 || width == 720) return {width, height};
  // Rounded to the nearest multiple and at least 48: 800 gives 824 / 48 = 17, and so 816.
  const int fitted = std::max(48, (width + 24) / 48 * 48);
  // The height follows the change in width and is rounded up to even: 600 becomes 600 * 816 / 800
  // = 612. The product is made in 64 bits so that large sizes don't overflow.
  return {fitted, std::max(2, static_cast<int>((static_cast<int64_t>(height) * fitted / width + 1) / 2 * 2))};
}

// Settings that leave the frame rate or the sound's rate to the encoder's defaults take the
// video's and the mix's own: the stream lasts as long as the video and its sound is not resampled.
HRESULT FollowTheSources(IBaseFilter* encoder, REFERENCE_TIME frameDuration, DWORD sampleRate) {
  ComPtr<IMpegEncoderParams> settings;
  if (FAILED(encoder->QueryInterface(IID_IMpegEncoderParams, settings.ReleaseAndGetVoidAddressOf()))) return E_NOINTERFACE;
  MpegEncoderParams params{};
  settings->GetParams(&params);
  int32_t& frameRate = params.value[MpegEncoderParams::kFrameRateCode];
  int32_t& audioRate = params.value[MpegEncoderParams::kAudioRate];
  // -1 stands for the encoder's default. A duration without a code gives -1 again, which leaves
  // the choice with the encoder; a rate chosen in the settings is not touched.
  if (frameRate == -1) frameRate = MpegFrameRateCode(frameDuration);
  static constexpr DWORD kCodedRates[] = {16000, 22050, 24000, 32000, 44100, 48000};
  // A mix rate outside the list leaves -1 in place, so the encoder picks the rate.
  if (audioRate == -1 && std::find(std::begin(kCodedRates), std::end(kCodedRates), sampleRate) != std::end(kCodedRates)) {
    audioRate = static_cast<int32_t>(sampleRate);
  }
  return settings->SetParams(&params) == 0 ? S_OK : E_FAIL;
}

// A writer that takes 24-bit RGB frames and the mix (the QuickTime writer, the MPEG encoder).
HRESULT WriteRgbMovie(SaveRequest& request, const std::string& path, JobProgress& progress, const char* library,
                      const CLSID& clsid) {
  MixFeed mix;
  RgbFeed video;
  ComPtr<IBaseFilter> writer;
  HRESULT result = PrepareMix(request, mix);
  if (SUCCEEDED(result)) result = video.Prepare(request.videoPath);
  if (SUCCEEDED(result)) result = CreateProgramFilter(library, clsid, writer.ReleaseAndGetAddressOf());
  // The state must be loaded before FollowTheSources, which edits the loaded settings; in the
  // other order the load would overwrite its changes.
  if (SUCCEEDED(result)) result = LoadState(writer.Get(), request.filterState);
  if (SUCCEEDED(result) && request.record.kind == kFileKindMpeg) {
    const auto [width, height] = MpegPictureSize(video.Width(), video.Height());
    // Comes before the push source is created, because the type and buffer size are taken from the
    // scaled picture.
    video.Scale(width, height);
    result = FollowTheSources(writer.Get(), video.FrameDuration(), mix.Output().SamplesPerSec());
  }
  if (FAILED(result)) return result;
  auto frames = PushSource::Create(video.Type(), video.FrameBytes(),
                                   [&](BYTE* d, LONG c, LONG* l, REFERENCE_TIME* s, REFERENCE_TIME* e) { return video.Fill(d, c, l, s, e); });
  if (!frames) return E_OUTOFMEMORY;
  // The other writers take their streams in one run; just the RealMedia encoder may ask for a
  // second.
  if (request.record.kind != kFileKindRealMedia) return RunSink(writer.Get(), path, mix, frames.Get(), progress);
  // The encoder's first stop ends its first pass; the second run of the graph writes the file.
  const Passes twoPass{[](IBaseFilter* sink) {
                         ComPtr<IHelixEncoderSettings> settings;
                         // Without the settings interface a single run is assumed.
                         if (FAILED(sink->QueryInterface(IID_IHelixEncoderSettings, settings.ReleaseAndGetVoidAddressOf()))) return 1;
                         return settings->IsTwoPassActive() ? 2 : 1;
                       },
                       [&] {
                         // Both feeds must go back to their start, or the second pass would get no
                         // frames and no sound.
                         video.Rewind();
                         return PrepareMix(request, mix);
                       }};
  return RunSink(writer.Get(), path, mix, frames.Get(), progress, &twoPass);
}

int BitRateOf(IBaseFilter* filter) {
  ComPtr<IMp2EncoderSettings> settings;
  if (!filter || FAILED(filter->QueryInterface(IID_IMp2EncoderSettings, settings.ReleaseAndGetVoidAddressOf()))) return 0;
  // Read atomically, as EncodeMp2 writes it, because the variable lives inside the filter.
  return std::atomic_ref<int>(*settings->GetBitRateVariable()).load();
}

}  // namespace

// Unlike the saves, this returns with the graph built but not run, and the caller plays it later.
// Whatever the frame callback uses must therefore live on after the return.
HRESULT RenderVideo(IGraphBuilder* graph, IBaseFilter* renderer, const char* path) {
  if (!graph || !renderer || !path) return E_POINTER;
  std::shared_ptr<VideoReader> video = VideoReader::Open(path);
  if (!video || !video->Decodable()) return VLS_E_UNSUPPORTED_FORMAT;
  const int width = video->Width(), height = video->Height();
  // Rows of 32-bit pixels are multiples of 4 bytes already, so no padding is added.
  const LONG frameBytes = width * height * 4;
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = video->FrameDuration();
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(frameBytes);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  mt.SetSampleSize(static_cast<ULONG>(frameBytes));
  // The position, the picture and the reader are held by shared pointers that the callback copies,
  // so they last as long as the push source that holds the callback.
  auto next = std::make_shared<int64_t>(0);
  auto picture = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(frameBytes));
  auto frames = PushSource::Create(mt, frameBytes, [=](BYTE* data, LONG capacity, LONG* length, REFERENCE_TIME* start,
                                                       REFERENCE_TIME* stop) -> HRESULT {
    if (*next >= video->FrameCount()) return S_FALSE;
    if (capacity < frameBytes) return E_UNEXPECTED;
    // A frame the file does not yield keeps the last picture.
    video->ReadFrame(*next, width, height, picture->data(), width * 4);
    // RGB video runs bottom-up.
    for (int row = 0; row < height; ++row) {
      // The row order is reversed as in RgbFeed, but whole rows are copied because source and
      // target both use 4 bytes per pixel.
      std::memcpy(data + static_cast<size_t>(height - 1 - row) * width * 4, picture->data() + static_cast<size_t>(row) * width * 4,
                  static_cast<size_t>(width) * 4);
    }
    *length = frameBytes;
    *start = *next * video->FrameDuration();
    *stop = ++*next * video->FrameDuration();
    return S_OK;
  });
  if (!frames) return E_OUTOFMEMORY;
  ComPtr<IPin> input;
  // The renderer's pin is looked up before anything is added, so a renderer without a free input
  // leaves the graph unchanged.
  HRESULT result = FindPin(renderer, PINDIR_INPUT, MEDIATYPE_Video, input.ReleaseAndGetAddressOf());
  if (SUCCEEDED(result)) result = graph->AddFilter(frames->Filter(), u"Video file");
  if (FAILED(result)) return result;
  result = graph->ConnectDirect(frames->Pin(), input.Get(), nullptr);
  // A renderer that takes no RGB gets what the graph puts between.
  if (FAILED(result)) result = graph->Connect(frames->Pin(), input.Get());
  // When both ways of connecting fail, the source is taken out again so that the caller's graph
  // isn't left with a loose filter.
  if (FAILED(result)) graph->RemoveFilter(frames->Filter());
  return result;
}

bool IsMediaSaveKind(LONG kind) { return kind == kFileKindDvAvi || FilterOf(kind); }

// Of the kinds saved here, MP2 is the one that needs no picture.
bool NeedsVideo(LONG kind) {
  return kind == kFileKindDvAvi || kind == kFileKindQuickTime || kind == kFileKindMpeg || kind == kFileKindRealMedia;
}

std::vector<FileTypeRecord> MediaSaveTypes(bool withVideo) {
  struct Listed {
    LONG kind;
    const char* library;
    const CLSID* clsid;
    DWORD flags;
    const char* description;
    const char* extensions;
  };
  static const Listed kListed[] = {
      {kFileKindMp2, kMp2EncoderLibrary, &CLSID_Mp2Encoder, kFileTypeWritable | kFileTypeReadable, "MPEG Audio Layer II Files", "mp2"},
      {kFileKindMpeg, kMpegEncoderLibrary, &CLSID_MpegEncoder, kFileTypeWritable, "MPEG Files", "mpg"},
      {kFileKindRealMedia, kHelixEncoderLibrary, &CLSID_HelixEncoder, kFileTypeWritable, "RealMedia Files", "rm"},
      {kFileKindQuickTime, kQtWriterLibrary, &CLSID_QtWriter, kFileTypeWritable, "QuickTime Movie Files", "mov"},
      {kFileKindDvAvi, kDvMuxLibrary, &CLSID_DvMux, kFileTypeWritable, "DV AVI Files", "avi"},
  };
  std::vector<FileTypeRecord> types;
  for (const Listed& listed : kListed) {
    // The video test comes first, so no library is loaded for a kind that couldn't be offered
    // anyway.
    if ((NeedsVideo(listed.kind) && !withVideo) || !Available(listed.library, *listed.clsid)) continue;
    FileTypeRecord type;
    type.code = listed.kind;
    type.flags = listed.flags;
    type.description = listed.description;
    type.extensions = listed.extensions;
    types.push_back(type);
  }
  return types;
}

HRESULT MediaSettings::Create(LONG kind, const std::vector<BYTE>& state, std::unique_ptr<MediaSettings>* out) {
  if (!IsMediaSaveKind(kind)) return E_INVALIDARG;
  auto settings = std::make_unique<MediaSettings>();
  settings->kind_ = kind;
  // DV AVI has no entry, so its settings hold no filter: its state is empty and GetPage fails.
  if (const MediaFilter* filter = FilterOf(kind)) {
    HRESULT result = CreateProgramFilter(filter->library, *filter->clsid, settings->filter_.ReleaseAndGetAddressOf());
    if (SUCCEEDED(result)) result = LoadState(settings->filter_.Get(), state);
    // `out` is written on success only; a failure here drops the half-made settings.
    if (FAILED(result)) return result;
  }
  *out = std::move(settings);
  return S_OK;
}

HRESULT MediaSettings::GetPage(IPropertyPage** page) {
  *page = nullptr;
  const MediaFilter* filter = FilterOf(kind_);
  if (!filter_ || !filter) return E_FAIL;
  HRESULT result = CreateProgramObject(filter->library, *filter->page, IID_IPropertyPage, reinterpret_cast<void**>(page));
  if (FAILED(result)) return result;
  // The page gets this very filter, so State reads the settings from the same object that the page
  // works on.
  IUnknown* objects[] = {filter_.Get()};
  result = (*page)->SetObjects(1, objects);
  // A page that didn't accept the filter is released and the out pointer cleared, so the caller
  // has nothing to free.
  if (FAILED(result)) {
    (*page)->Release();
    *page = nullptr;
  }
  return result;
}

std::vector<BYTE> MediaSettings::State() const { return SaveState(filter_.Get()); }

std::string MediaSettings::Description(const std::string& videoPath) const {
  if (kind_ == kFileKindMp2) return "MPEG Audio Layer II, " + std::to_string(BitRateOf(filter_.Get())) + " kbit/s";
  if (kind_ == kFileKindQuickTime) {
    ComPtr<IQtWriterSettings> qt;
    if (!filter_ || FAILED(filter_->QueryInterface(IID_IQtWriterSettings, qt.ReleaseAndGetVoidAddressOf()))) return {};
    const QtWriterSettings* block = qt->GetSettings();
    // An empty codec name means that the settings name none, and a general phrase takes its place.
    return std::string("QuickTime movie, ") + (block->codecName[0] ? block->codecName : "video as its settings say");
  }
  if (kind_ == kFileKindMpeg || kind_ == kFileKindRealMedia) {
    LPWSTR text = nullptr;
    HRESULT got = E_NOINTERFACE;
    // The MPEG interface is tried first and the RealMedia one second. With neither, `got` keeps
    // its failing code and the description is empty.
    if (ComPtr<IMpegEncoderOptions> mpeg; filter_ && SUCCEEDED(filter_->QueryInterface(IID_IMpegEncoderOptions, mpeg.ReleaseAndGetVoidAddressOf()))) {
      got = mpeg->GetDescriptionText(&text);
    } else if (ComPtr<IHelixEncoderSettings> real;
               filter_ && SUCCEEDED(filter_->QueryInterface(IID_IHelixEncoderSettings, real.ReleaseAndGetVoidAddressOf()))) {
      got = real->GetDescriptionText(&text);
    }
    if (FAILED(got) || !text) return {};
    std::string lines = vs::kernel::Utf16ToUtf8(text);
    // The text was allocated for the caller, so it is freed once the UTF-8 copy exists.
    CoTaskMemFree(text);
    // One line for the dialog.
    for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.replace(at, 2, ", ");
    // Lone line feeds come after the pairs; replaced first, they would break up each pair and
    // leave its carriage return behind.
    for (size_t at; (at = lines.find('\n')) != std::string::npos;) lines.replace(at, 1, ", ");
    return lines;
  }
  if (kind_ != kFileKindDvAvi) return {};
  auto video = VideoReader::Open(videoPath);
  // When the video can't be opened, the text falls back to PAL.
  const bool pal = !video || DvFrameEncoder::IsPalRate(video->FrameDuration());
  return pal ? "DV PAL 720x576 25 fps, PCM 16 bit" : "DV NTSC 720x480 29.97 fps, PCM 16 bit";
}

bool MediaSettings::IsWritable(DWORD rate, WORD channels) const {
  // MP2 is the kind where the answer depends on the bit rate in the settings, so a changed setting
  // can change it for the same rate and channels.
  if (kind_ == kFileKindMp2) {
    // The mix goes in as at most two channels.
    return IsAllowedBitRate(static_cast<int>(rate), std::min<WORD>(channels, 2), BitRateOf(filter_.Get()));
  }
  // A movie takes its sound's rate from the input.
  if (kind_ == kFileKindQuickTime) return rate > 0 && channels >= 1;
  // The RealMedia encoder takes 16-bit PCM of one or two channels at any rate.
  if (kind_ == kFileKindRealMedia) return rate > 0 && channels >= 1;
  // The encoder's sound is MPEG audio at these rates only.
  if (kind_ == kFileKindMpeg) {
    return (rate == 11025 || rate == 22050 || rate == 32000 || rate == 44100 || rate == 48000) && channels >= 1;
  }
  // DV carries its sound at 48, 44.1 or 32 kHz.
  return kind_ == kFileKindDvAvi && (rate == 48000 || rate == 44100 || rate == 32000) && channels >= 1;
}

HRESULT WriteMediaFile(SaveRequest& request, const std::string& path, JobProgress& progress) {
  // Handled before the test for a video, because it needs none.
  if (request.record.kind == kFileKindMp2) return WriteMp2(request, path, progress);
  if (request.videoPath.empty()) return VLS_E_UNSUPPORTED_FORMAT;
  if (request.record.kind == kFileKindDvAvi) return WriteDvAvi(request, path, progress);
  if (request.record.kind == kFileKindMpeg) {
    // The encoder codes what the copy cannot carry.
    if (auto packets = VideoPackets::Open(request.videoPath)) {
      // Only S_FALSE falls through to the encoder. A cancel or a real failure of the copy is
      // returned as it is, without a second attempt by another route.
      const HRESULT copied = WriteMpegCopy(request, *packets, path, progress);
      if (copied != S_FALSE) return copied;
    }
  }
  // Serves QuickTime, RealMedia and the MPEG files that weren't copied; the same function writes
  // all three with the library and class found here.
  if (const MediaFilter* filter = FilterOf(request.record.kind); filter && request.record.kind != kFileKindMp2) {
    return WriteRgbMovie(request, path, progress, filter->library, *filter->clsid);
  }
  return E_INVALIDARG;
}

}  // namespace fileio
