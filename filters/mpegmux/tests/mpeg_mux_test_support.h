// Support for the MPEG muxer's tests: media types of the inputs, ffmpeg-made elementary streams and
// a graph of push sources into the muxer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dshow/format_blocks.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/mpegmux/mpeg_mux_filter.h"

namespace mpegtest {

using mediatest::TestPushSource;
using vs::com::ComPtr;

// MPEG video of `kind` (1 or 2) with its video info block.
inline CMediaType VideoType(int kind, REFERENCE_TIME frameTime, DWORD bitRate, LONG width = 352, LONG height = 288) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(kind == 2 ? &MEDIASUBTYPE_MPEG2_VIDEO : &MEDIASUBTYPE_MPEG1Payload);
  if (kind == 2) {
    MPEG2VIDEOINFO info{};
    // The braces zero the whole block, so its sequence header length stays 0 and the type
    // describes only picture size, rate and frame time. bitRate is in bits per second and
    // frameTime in units of 100 ns: the tests' 400000 is 40 ms, which is the 25 frames per second
    // that Video() encodes.
    info.hdr.dwBitRate = bitRate;
    info.hdr.AvgTimePerFrame = frameTime;
    info.hdr.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, 0, 0, 0, 0, 0, 0};
    mt.SetFormatType(&FORMAT_MPEG2Video);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), Mpeg2VideoInfoSize(0));
  } else {
    MPEG1VIDEOINFO info{};
    info.hdr.dwBitRate = bitRate;
    info.hdr.AvgTimePerFrame = frameTime;
    info.hdr.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, 0, 0, 0, 0, 0, 0};
    mt.SetFormatType(&FORMAT_MPEGVideo);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), Mpeg1VideoInfoSize(0));
  }
  return mt;
}

inline CMediaType Mp2Type(DWORD bitRate) {
  MPEG1WAVEFORMAT format{};
  format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  format.wfx.nChannels = 2;
  format.wfx.nSamplesPerSec = 48000;
  format.wfx.nAvgBytesPerSec = bitRate / 8;
  format.wfx.nBlockAlign = 1;
  // cbSize counts the bytes that follow the plain WAVEFORMATEX. A reader relies on it to know that
  // the layer and head bit rate fields are there.
  format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  format.fwHeadLayer = ACM_MPEG_LAYER2;
  format.dwHeadBitrate = bitRate;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format));
  return mt;
}

inline CMediaType Ac3Type(DWORD bitRate) {
  WAVEFORMATEX format{};
  format.wFormatTag = 0x2000;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  // Bit rates come in as bits per second and this field wants bytes: 192000 becomes 24000.
  format.nAvgBytesPerSec = bitRate / 8;
  format.nBlockAlign = 1;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format));
  return mt;
}

// Elementary streams of `seconds`, made once per name in the test's folder.
inline std::string Video(const std::string& name, int kind, double seconds, const std::string& extra = "") {
  // With two B pictures between references, pictures are coded in another order than they are
  // shown, so the muxer gets video whose PTS and DTS differ. `extra` goes after the other encoder
  // options, where it can override them.
  return mediatest::Ffmpeg(name, "-f lavfi -i testsrc=size=352x288:rate=25 -t " + std::to_string(seconds) +
                                     " -c:v " + (kind == 2 ? "mpeg2video" : "mpeg1video") +
                                     " -g 12 -bf 2 -b:v 2M " + extra + (kind == 2 ? " -f mpeg2video" : " -f mpeg1video"));
}
inline std::string Audio(const std::string& name, const char* codec, double seconds) {
  // `codec` serves both as encoder name and as output format, so it must be a word ffmpeg knows as
  // both, as mp2 and ac3 are.
  return mediatest::Ffmpeg(name, "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t " + std::to_string(seconds) +
                                     " -c:a " + codec + " -b:a 192k -f " + codec);
}

// The muxer in a graph, fed by push sources in samples of `chunk` bytes.
class MuxGraph {
 public:
  MuxGraph() {
    HRESULT hr = S_OK;
    mux = new MpegMuxFilter(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    graph = std::make_unique<filtertest::Graph>();
    EXPECT_EQ(graph->Add(mux.Get(), u"mux"), S_OK);
  }
  // The graph goes first, while the filters in it are still referenced here. A test may already
  // have reset it to finish the file before reading it; a second reset does nothing.
  ~MuxGraph() {
    graph.reset();
    video = audio = nullptr;
    mux = nullptr;
  }
  void AddVideo(const CMediaType& type, const std::string& file, size_t chunk = 4096) {
    video = TestPushSource::Create(type);
    // The file is cut by byte count alone, so frames and pictures straddle samples and the muxer
    // has to find their starts itself.
    video->AddChunks(mediatest::ReadBytes(file), chunk);
    EXPECT_EQ(graph->Add(video->Filter(), u"video"), S_OK);
    // ConnectDirect puts no other filter in between, so the muxer's pin itself must take the type.
    // Both filters have to be in the graph by now.
    EXPECT_EQ(graph->graph->ConnectDirect(video->Pin(), &mux->VideoPin(), nullptr), S_OK);
  }
  void AddAudio(const CMediaType& type, const std::string& file, size_t chunk = 4096) {
    audio = TestPushSource::Create(type);
    audio->AddChunks(mediatest::ReadBytes(file), chunk);
    EXPECT_EQ(graph->Add(audio->Filter(), u"audio"), S_OK);
    EXPECT_EQ(graph->graph->ConnectDirect(audio->Pin(), &mux->AudioPin(), nullptr), S_OK);
  }
  std::string Output(const std::string& name) {
    const std::string path = vs::testing::TestPath(name);
    // Each byte becomes one UTF-16 unit, which is exact for ASCII only, so keep test names plain.
    const std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(mux->SetFileName(wide.c_str(), nullptr), S_OK);
    return path;
  }
  // Runs until the graph completes; the completion code (0 on a time-out).
  LONG Run(DWORD timeoutMs = 60000) { return graph->RunToEnd(timeoutMs); }
  // The completion events of the filter in the queue.
  int CountEvents(LONG wanted) {
    LONG code;
    LONG_PTR p1, p2;
    int n = 0;
    // The zero time-out takes only what is already queued. Events of other codes are removed too,
    // so a later call counts just what arrived since.
    while (graph->events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      n += code == wanted;
      graph->events->FreeEventParams(code, p1, p2);
    }
    return n;
  }

  ComPtr<MpegMuxFilter> mux;
  std::unique_ptr<filtertest::Graph> graph;
  // Null until AddVideo or AddAudio runs; a test with one input leaves the other null.
  ComPtr<TestPushSource> video, audio;
};

}  // namespace mpegtest
