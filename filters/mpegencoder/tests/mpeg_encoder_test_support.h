// Support for the MPEG encoder's tests: raw pictures and PCM made by ffmpeg and sox in the test's
// folder, their media types, and a graph of push sources into the encoder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/format_blocks.h"
#include "dshow/renderer.h"
#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/mpegencoder/mpeg_encoder_filter.h"
#include "kernel/text.h"

namespace mpegenctest {

using mediatest::TestPushSource;
using vs::com::ComPtr;

// Takes exactly a four-character literal and puts its first character in the low byte, so "YUY2"
// gives 0x32595559. The step through uint8_t keeps a character above 0x7F from sign-extending into
// the higher bytes.
constexpr DWORD FourCc(const char (&c)[5]) {
  return static_cast<DWORD>(static_cast<uint8_t>(c[0])) | static_cast<DWORD>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<DWORD>(static_cast<uint8_t>(c[2])) << 16 | static_cast<DWORD>(static_cast<uint8_t>(c[3])) << 24;
}

// An input layout: its subtype, the bitmap header's bit count and compression, and the ffmpeg
// pixel format of its raw frames.
struct Layout {
  const char* name;
  GUID subtype;
  WORD bits;
  DWORD compression;
  // Null marks a layout without raw frames. RawVideo appends this pointer to a string, so such a
  // layout must not be passed to it.
  const char* ffmpegFormat;
  // Makes RawVideo flip the picture, because an RGB bitmap of positive height holds its bottom row
  // first.
  bool bottomUp;
};
inline const Layout kI420{"I420", VS_FOURCC_GUID(FourCc("I420")), 12, FourCc("I420"), "yuv420p", false};
inline const Layout kYuy2{"YUY2", VS_FOURCC_GUID(FourCc("YUY2")), 16, FourCc("YUY2"), "yuyv422", false};
inline const Layout kRgb24{"RGB24", MEDIASUBTYPE_RGB24, 24, 0, "bgr24", true};
inline const Layout kVyuy{"VYUY", VS_FOURCC_GUID(FourCc("VYUY")), 16, FourCc("VYUY"), nullptr, false};

// Rows are rounded up to 4 bytes: RGB24 at width 50 needs 150 bytes and gets 152. For planar I420
// the 12 bits are an average over the planes, so 352x288 gives rows of 528 bytes and 152064 in
// all, which is 352 * 288 * 3 / 2. The height must be positive, as it is cast to an unsigned type.
inline size_t FrameBytes(const Layout& layout, LONG width, LONG height) {
  return static_cast<size_t>(((width * layout.bits + 31) / 32) * 4) * static_cast<size_t>(height);
}

// A video type with a VIDEOINFOHEADER for `layout`.
inline CMediaType VideoType(const Layout& layout, LONG width, LONG height, REFERENCE_TIME frameTime) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&layout.subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = frameTime;
  // Filled by position: the 1 is the plane count, and the zeros at the end are the resolution and
  // colour-table fields.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, layout.bits, layout.compression,
                    static_cast<DWORD>(FrameBytes(layout, width, height)), 0, 0, 0, 0};
  mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  mt.SetSampleSize(static_cast<ULONG>(FrameBytes(layout, width, height)));
  return mt;
}

// `seconds` of ffmpeg's test picture as raw frames of `layout` (bitmaps bottom row first).
inline std::vector<BYTE> RawVideo(const Layout& layout, LONG width, LONG height, const char* rate, double seconds) {
  // The length goes into the name in milliseconds, so 4.0 seconds of I420 at 352x288 become
  // I420_352x288_4000.raw.
  const std::string name = std::string(layout.name) + "_" + std::to_string(width) + "x" + std::to_string(height) +
                           "_" + std::to_string(static_cast<int>(seconds * 1000)) + ".raw";
  const std::string flip = layout.bottomUp ? " -vf vflip" : "";
  const std::string path = mediatest::Ffmpeg(
      name, "-f lavfi -i testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + rate +
                " -t " + std::to_string(seconds) + flip + " -pix_fmt " + layout.ffmpegFormat + " -f rawvideo");
  // A failed ffmpeg run shows as an empty vector, so callers check for that before using the
  // frames.
  return path.empty() ? std::vector<BYTE>() : mediatest::ReadBytes(path);
}

// `seconds` of a 16-bit sine tone made by sox.
inline std::vector<BYTE> RawPcm(int rate, int channels, double seconds) {
  const std::string path = vs::testing::TestPath("tone_" + std::to_string(rate) + "_" + std::to_string(channels) +
                                                 "_" + std::to_string(static_cast<int>(seconds * 1000)) + ".raw");
  int status = 0;
  mediatest::Shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 -e signed " +
                       path + " synth " + std::to_string(seconds) + " sine 440 2>&1",
                   &status);
  // As with RawVideo, failure is an empty vector. Four seconds of 44100 Hz stereo come to 44100 *
  // 4 * 4 = 705600 bytes.
  return status == 0 ? mediatest::ReadBytes(path) : std::vector<BYTE>();
}

// A renderer that keeps every byte and stamp reaching it, whatever the type.
class ByteRenderer final : public CBaseRenderer {
 public:
  static constexpr CLSID kClsid = {0x5B0C2A11, 0x7D3E, 0x4F60, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}};
  explicit ByteRenderer(HRESULT* hr) : CBaseRenderer(kClsid, "byte renderer", nullptr, hr) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  // Without a clock the renderer takes samples as they come instead of holding each one until its
  // start time.
  HRESULT OnStartStreaming() override { return SetSyncSource(nullptr); }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // A sample without stamps is recorded as -1, which can't be mistaken for time 0.
    REFERENCE_TIME start = -1, stop = -1;
    sample->GetTime(&start, &stop);
    std::lock_guard guard(lock);
    bytes.insert(bytes.end(), data, data + sample->GetActualDataLength());
    times.push_back({start, stop});
    // This is the buffer's capacity, not the length of the data in it.
    sizes.push_back(sample->GetSize());
    return S_OK;
  }
  // Guards the three vectors below, which the streaming thread fills while the test's thread may
  // read them. Each sample adds one entry to `times` and one to `sizes`.
  std::mutex lock;
  std::vector<BYTE> bytes;
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
  std::vector<LONG> sizes;
};

inline std::u16string Wide(const std::string& text) { return vs::kernel::Utf8ToUtf16(text); }

// The encoder in a graph, fed by push sources.
class EncoderGraph {
 public:
  explicit EncoderGraph(const MpegEncoderLibrary& library = StandardMpegEncoderLibrary()) {
    HRESULT hr = S_OK;
    encoder = new MpegEncoderFilter(nullptr, &hr, library);
    EXPECT_EQ(hr, S_OK);
    graph = std::make_unique<filtertest::Graph>();
    EXPECT_EQ(graph->Add(encoder.Get(), u"encoder"), S_OK);
  }
  ~EncoderGraph() {
    // The graph is let go while the sources and the encoder are still referenced. Left to the
    // members' own order of destruction, the sources would be released before it.
    graph.reset();
    video = audio = nullptr;
    encoder = nullptr;
  }
  // Frames of `frameBytes` stamped `frameTime` apart.
  void AddVideo(const CMediaType& type, const std::vector<BYTE>& bytes, size_t frameBytes, REFERENCE_TIME frameTime) {
    video = TestPushSource::Create(type);
    video->AddFrames(bytes, frameBytes, frameTime);
    ConnectVideo();
  }
  // Kept apart from AddVideo so that a test can set `video` and its frames itself and connect
  // afterwards.
  void ConnectVideo() {
    // The filter must be in the graph before ConnectDirect can join its pin.
    EXPECT_EQ(graph->Add(video->Filter(), u"video"), S_OK);
    EXPECT_EQ(graph->graph->ConnectDirect(video->Pin(), &encoder->VideoPin(), nullptr), S_OK);
  }
  // PCM in samples of 100 ms, stamped.
  void AddAudio(const CMediaType& type, const std::vector<BYTE>& bytes) {
    audio = TestPushSource::Create(type);
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
    // `type` must carry a WAVEFORMATEX. For 44100 Hz 16-bit stereo, 176400 / 10 gives samples of
    // 17640 bytes, or 4410 PCM frames, stamped 1000000 units of 100 ns apart.
    audio->AddFrames(bytes, format->nAvgBytesPerSec / 10, UNITS / 10);
    ConnectAudio();
  }
  void ConnectAudio() {
    EXPECT_EQ(graph->Add(audio->Filter(), u"audio"), S_OK);
    EXPECT_EQ(graph->graph->ConnectDirect(audio->Pin(), &encoder->AudioPin(), nullptr), S_OK);
  }
  std::string Output(const std::string& name) {
    const std::string path = vs::testing::TestPath(name);
    EXPECT_EQ(encoder->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    return path;
  }
  // Reads the whole block and writes it back with one entry changed, so earlier settings stay.
  // `index` isn't checked against the array.
  void SetParam(int index, int32_t value) {
    MpegEncoderParams params{};
    encoder->GetParams(&params);
    params.value[index] = value;
    encoder->SetParams(&params);
  }
  LONG Run(DWORD timeoutMs = 60000) { return graph->RunToEnd(timeoutMs); }

  ComPtr<MpegEncoderFilter> encoder;
  std::unique_ptr<filtertest::Graph> graph;
  ComPtr<TestPushSource> video, audio;
};

}  // namespace mpegenctest
