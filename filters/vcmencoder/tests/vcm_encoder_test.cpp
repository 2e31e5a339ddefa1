// The video compression manager encoder in graphs between a push source of 24-bit RGB frames and a
// renderer that keeps every frame: which inputs each compressor takes, frames that ffmpeg decodes,
// the compressor's dialogs, and what a compressor of the test's own is asked frame by frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/format_blocks.h"
#include "dshow/renderer.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/tests/bgr_frames.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/vcmencoder/vcm_encoder_interface.h"
#include "media/vcm/vcm.h"
#include "user/ui_forwarders.h"

namespace {

using filtertest::FilterLibrary;
using filtertest::Graph;
using filtertest::PinOf;
using mediatest::TestPushSource;
using vs::com::ComPtr;

// 400,000 units of 100 nanoseconds are 40 ms, or 25 frames a second.
constexpr REFERENCE_TIME kFrameTime = 400000;
constexpr CLSID CLSID_FrameRenderer = {0x6F1C0003, 0x2211, 0x4A22, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x77}};

// Keeps each video sample apart, with the subtype of the connection.
class FrameRenderer final : public CBaseRenderer {
 public:
  explicit FrameRenderer(HRESULT* hr) : CBaseRenderer(CLSID_FrameRenderer, "frame renderer", nullptr, hr) {}
  // Any video subtype will do, so the encoder's choice of output is not narrowed and can be
  // checked afterwards through subtype.
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Video ? S_OK : E_FAIL; }
  HRESULT SetMediaType(const CMediaType* mt) override {
    subtype = mt->subtype;
    return S_OK;
  }
  // With no clock set, frames are taken on arrival and a run does not last as long as its time
  // stamps.
  HRESULT OnStartStreaming() override { return SetSyncSource(nullptr); }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard guard(lock);
    // The bytes are copied because the sample's buffer goes back to its allocator after this call.
    // Frames are only ever added, so a second run of the same renderer appends to those of the
    // first.
    frames.emplace_back(data, data + sample->GetActualDataLength());
    return S_OK;
  }
  std::mutex lock;
  GUID subtype = GUID_NULL;
  std::vector<std::vector<BYTE>> frames;
};

using mediatest::BgrFrames;
using mediatest::BgrRowBytes;

// Builds an uncompressed type by default. A compression code replaces both the header field and
// the subtype, so the two agree and the type really describes compressed video.
CMediaType RgbType(int width, int height, WORD bits = 24, DWORD compression = 0) {
  const GUID subtype = bits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
  CMediaType mt = mediatest::VideoInfoType(subtype, width, height, kFrameTime);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(mt.Format());
  info->bmiHeader.biBitCount = bits;
  info->bmiHeader.biCompression = compression;
  if (compression) {
    const GUID compressed = VS_FOURCC_GUID(compression);
    mt.SetSubtype(&compressed);
  }
  return mt;
}

// Puts the encoder between a push source and a FrameRenderer. A test picks the compressor first
// and then calls Compress for a whole run, or ConnectInput when only the input connection matters.
class VcmEncoderTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    encoder = library.Create(CLSID_VcmEncoder);
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder.As(&select), S_OK);
    ASSERT_EQ(encoder.As(&dialogs), S_OK);
    HRESULT hr = S_OK;
    renderer = new FrameRenderer(&hr);
    // A new object starts with a count of zero. This reference keeps the renderer alive when the
    // graph lets go of it, so that its frames can still be read; TearDown gives it back.
    renderer->NonDelegatingAddRef();
    graph = std::make_unique<Graph>();
  }
  void TearDown() override {
    // The graph is dropped before the filters and the renderer, since it still holds references to
    // them.
    graph.reset();
    select = nullptr;
    dialogs = nullptr;
    encoder = nullptr;
    source = nullptr;
    renderer->NonDelegatingRelease();
    FilterTest::TearDown();
  }
  // Connects a source of `type` with `frames` of `width` to the encoder; the connection's result.
  HRESULT ConnectInput(const CMediaType& type, int frames = 0, int width = 0, int height = 0) {
    source = TestPushSource::Create(type);
    // With no frames asked for, the source has only its type, which is enough for tests of the
    // connection itself.
    if (frames) source->AddFrames(BgrFrames(width, height, frames), BgrRowBytes(width) * height, kFrameTime);
    EXPECT_EQ(graph->Add(source->Filter(), u"source"), S_OK);
    EXPECT_EQ(graph->Add(encoder.Get(), u"encoder"), S_OK);
    // A direct connection puts no converter in between, so a refusal comes from the encoder's own
    // input.
    return graph->graph->ConnectDirect(source->Pin(), PinOf(encoder.Get(), PINDIR_INPUT).Get(), &type);
  }
  // Compresses `count` frames of width x height; the frames that reach the renderer.
  std::vector<std::vector<BYTE>> Compress(int width, int height, int count) {
    // The input is connected before the output, because the compressed format depends on the
    // incoming frame size. The checks here do not stop the test, so callers compare the frame
    // count themselves.
    EXPECT_EQ(ConnectInput(RgbType(width, height), count, width, height), S_OK);
    EXPECT_EQ(graph->Add(renderer, u"renderer"), S_OK);
    EXPECT_EQ(graph->Connect(encoder.Get(), renderer), S_OK);
    EXPECT_EQ(graph->RunToEnd(30000), EC_COMPLETE);
    return renderer->frames;
  }
  // Writes the frames from first up to but not including end, one after another with nothing
  // between them; end may lie past the last frame.
  void WriteFile(const std::string& path, const std::vector<std::vector<BYTE>>& frames, size_t first, size_t end) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = first; i < end && i < frames.size(); ++i) {
      out.write(reinterpret_cast<const char*>(frames[i].data()), static_cast<std::streamsize>(frames[i].size()));
    }
  }

  FilterLibrary library{"VsVcmEncoder"};
  ComPtr<IBaseFilter> encoder;
  ComPtr<IVcmCodecSelect> select;
  ComPtr<IAMVfwCompressDialogs> dialogs;
  ComPtr<TestPushSource> source;
  FrameRenderer* renderer = nullptr;
  std::unique_ptr<Graph> graph;
};

TEST_F(VcmEncoderTest, EachCompressorTakesTheFrameSizesItCanCode) {
  struct Case {
    FOURCC code;
    int width, height;
    bool accepted;
  };
  // DV has fixed frame sizes, so 640 x 480 is refused under either spelling of its code. Cinepak
  // works on blocks of four pixels, and 322 leaves a remainder of two.
  const Case cases[] = {
      {mmioFOURCC('d', 'v', 's', 'd'), 720, 480, true},  {mmioFOURCC('d', 'v', 's', 'd'), 720, 576, true},
      {mmioFOURCC('d', 'v', 's', 'd'), 640, 480, false}, {mmioFOURCC('D', 'V', 'S', 'D'), 640, 480, false},
      {mmioFOURCC('M', 'J', 'P', 'G'), 640, 480, true},  {mmioFOURCC('C', 'V', 'I', 'D'), 322, 240, false},
  };
  for (const Case& c : cases) {
    // A new filter for each case, so that no compressor chosen earlier affects the answer.
    ComPtr<IBaseFilter> filter = library.Create(CLSID_VcmEncoder);
    ComPtr<IVcmCodecSelect> codec;
    ASSERT_EQ(filter.As(&codec), S_OK);
    ASSERT_EQ(codec->SetCompressor(c.code), S_OK);
    ComPtr<IPin> input = PinOf(filter.Get(), PINDIR_INPUT);
    const CMediaType type = RgbType(c.width, c.height);
    EXPECT_EQ(input->QueryAccept(&type), c.accepted ? S_OK : S_FALSE) << c.width << "x" << c.height;
  }
}

TEST_F(VcmEncoderTest, ThirtyTwoBitAndCompressedInputsAreRefused) {
  ASSERT_EQ(select->SetCompressor(mmioFOURCC('M', 'J', 'P', 'G')), S_OK);
  EXPECT_EQ(ConnectInput(RgbType(320, 240, 32)), VFW_E_TYPE_NOT_ACCEPTED);
  // The first graph already holds a source and the encoder, so the second attempt starts with an
  // empty one. It is 24 bits deep, which leaves the compression as the reason for the refusal.
  graph = std::make_unique<Graph>();
  EXPECT_EQ(ConnectInput(RgbType(320, 240, 24, mmioFOURCC('M', 'J', 'P', 'G'))), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(VcmEncoderTest, ACompressorNeverOpenedRefusesEveryInput) {
  ComPtr<IPin> input = PinOf(encoder.Get(), PINDIR_INPUT);
  const CMediaType type = RgbType(320, 240);
  EXPECT_EQ(input->QueryAccept(&type), S_FALSE);  // the default compressor has no encoder here
  ASSERT_EQ(select->SetCompressor(mmioFOURCC('n', 'o', 'n', 'e')), S_OK);
  // The pin's answer follows the compressor chosen last: the unknown code is accepted by
  // SetCompressor but refuses every input, and a working code lets the same pin accept the same
  // type.
  EXPECT_EQ(input->QueryAccept(&type), S_FALSE);
  ASSERT_EQ(select->SetCompressor(mmioFOURCC('M', 'J', 'P', 'G')), S_OK);
  EXPECT_EQ(input->QueryAccept(&type), S_OK);
}

TEST_F(VcmEncoderTest, MotionJpegFramesAreJpegImages) {
  ASSERT_EQ(select->SetCompressor(mmioFOURCC('M', 'J', 'P', 'G')), S_OK);
  const auto frames = Compress(640, 480, 3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(renderer->subtype, (VS_FOURCC_GUID(mmioFOURCC('M', 'J', 'P', 'G'))));
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string path = vs::testing::TestPath("frame" + std::to_string(i) + ".jpg");
    // Each frame goes into a file of its own, because each has to decode without its neighbours.
    WriteFile(path, frames, i, i + 1);
    EXPECT_EQ(mediatest::Probe(path, "stream=codec_name,width,height"), "mjpeg,640,480");
    EXPECT_EQ(mediatest::DecodeErrors(path), "");
  }
}

TEST(VcmCompressorTest, AHigherQualityGivesLargerFrames) {
  // The positive height means rows are stored bottom-up. A row of 320 pixels takes 960 bytes,
  // already a multiple of four, so the image is 960 * 240 = 230,400 bytes.
  BITMAPINFOHEADER in{sizeof(BITMAPINFOHEADER), 320, 240, 1, 24, 0, DWORD(BgrRowBytes(320) * 240), 0, 0, 0, 0};
  std::vector<BYTE> frame = BgrFrames(320, 240, 1);
  for (DWORD code : {mmioFOURCC('M', 'J', 'P', 'G'), mmioFOURCC('F', 'M', 'P', '4')}) {
    SCOPED_TRACE(code);
    std::vector<DWORD> sizes;
    // The lowest, middle and highest values of the quality range, in rising order, so that the
    // sizes can be compared in pairs.
    for (DWORD quality : {0u, 5000u, 10000u}) {
      // A new compressor for each quality, so that nothing learned from an earlier frame affects
      // the size.
      HIC hic = ICOpen(ICTYPE_VIDEO, code, ICMODE_COMPRESS);
      ASSERT_NE(hic, nullptr);
      BITMAPINFOHEADER out{};
      ASSERT_EQ(ICSendMessage(hic, ICM_COMPRESS_GET_FORMAT, reinterpret_cast<DWORD_PTR>(&in),
                              reinterpret_cast<DWORD_PTR>(&out)), ICERR_OK);
      ASSERT_EQ(ICSendMessage(hic, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&in), reinterpret_cast<DWORD_PTR>(&out)),
                ICERR_OK);
      // At this point biSizeImage is the largest size a frame may take. ICCompress then overwrites
      // it with the size really produced, which is what gets recorded below.
      std::vector<BYTE> bytes(out.biSizeImage);
      DWORD flags = 0;
      // Compressed as a key frame with no previous frame, so the size depends on the picture and
      // the quality alone.
      ASSERT_EQ(ICCompress(hic, ICCOMPRESS_KEYFRAME, &out, bytes.data(), &in, frame.data(), nullptr, &flags, 0, 0, quality,
                           nullptr, nullptr),
                DWORD(ICERR_OK));
      sizes.push_back(out.biSizeImage);
      ICClose(hic);
      if (code == mmioFOURCC('M', 'J', 'P', 'G') && quality == 10000u) {
        // The bottom-up rows come out upright: green is the row's number from the bottom.
        const std::string jpeg = vs::testing::TestPath("quality.jpg");
        std::ofstream(jpeg, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), out.biSizeImage);
        const std::vector<BYTE> rgb =
            mediatest::ReadBytes(mediatest::Ffmpeg("quality.rgb", "-i " + jpeg + " -f rawvideo -pix_fmt rgb24"));
        ASSERT_EQ(rgb.size(), size_t(320 * 240 * 3));
        // Index 1 is the green byte of the first pixel. The top row is number 239 counted from the
        // bottom; the margin of 8 allows for lossy coding.
        EXPECT_NEAR(rgb[1], 239, 8) << "the top row";
        // Skips 239 rows of 320 pixels, 229,440 bytes, and takes the green byte that follows.
        // Swapped results for the two rows would mean an upside-down picture.
        EXPECT_NEAR(rgb[size_t(239 * 320) * 3 + 1], 0, 8) << "the bottom row";
      }
    }
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
  }
}

TEST_F(VcmEncoderTest, StreamCompressorsWriteStreamsThatDecode) {
  struct Case {
    FOURCC code;
    int width, height;
    const char* file;
    const char* codec;
  };
  const Case cases[] = {
      {mmioFOURCC('d', 'v', 's', 'd'), 720, 480, "out.dv", "dvvideo,720,480"},
      {mmioFOURCC('d', 'v', 's', 'd'), 720, 576, "pal.dv", "dvvideo,720,576"},
      {mmioFOURCC('F', 'M', 'P', '4'), 320, 240, "out.m4v", "mpeg4,320,240"},
      {mmioFOURCC('H', '2', '6', '4'), 320, 240, "out.h264", "h264,320,240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The test framework prepares the fixture once per test, so each case rebuilds it here.
    // Otherwise the renderer would still hold the frames of the case before.
    TearDown();
    SetUp();
    ASSERT_EQ(select->SetCompressor(c.code), S_OK);
    const auto frames = Compress(c.width, c.height, 4);
    ASSERT_EQ(frames.size(), 4u);
    const std::string path = vs::testing::TestPath(c.file);
    // These compressors give pieces of a raw stream, so all frames go into one file and are
    // decoded in sequence.
    WriteFile(path, frames, 0, frames.size());
    EXPECT_EQ(mediatest::Probe(path, "stream=codec_name,width,height"), c.codec);
    // Counts frames by decoding them, so a stream whose header reads well but whose frames do not
    // decode would fail here.
    EXPECT_EQ(mediatest::Probe(path, "stream=nb_read_frames", "-count_frames"), "4");
    std::string errors = mediatest::DecodeErrors(path);
    // The DV reader remarks on the missing time code of any bare DV stream, ffmpeg's own included.
    if (errors.find("Detected timecode is invalid") != std::string::npos && errors.find('\n') == std::string::npos) {
      // Forgiven only when it is the single line reported; a line break means there was something
      // else, and the whole text is then kept and fails the check.
      errors.clear();
    }
    EXPECT_EQ(errors, "");
  }
}

TEST_F(VcmEncoderTest, TheLosslessAndCinepakCompressorsGiveFrames) {
  // The frame size of 160 x 120 suits all three, Cinepak included, as both sides divide by four.
  for (FOURCC code : {mmioFOURCC('H', 'F', 'Y', 'U'), mmioFOURCC('F', 'F', 'V', '1'), mmioFOURCC('C', 'V', 'I', 'D')}) {
    TearDown();
    SetUp();
    ASSERT_EQ(select->SetCompressor(code), S_OK);
    const auto frames = Compress(160, 120, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_GT(frames[0].size(), 0u);
    // An uncompressed frame is 160 * 120 * 3 = 57,600 bytes. The limit of 61,696 leaves 4,096 for
    // headers, so lossless output may be slightly larger than its input but not much.
    EXPECT_LT(frames[0].size(), 160u * 120 * 3 + 4096);
  }
}

TEST_F(VcmEncoderTest, DialogsOfACompressorWithoutConfiguration) {
  ASSERT_EQ(select->SetCompressor(mmioFOURCC('M', 'J', 'P', 'G')), S_OK);
  std::vector<std::string> boxes;
  // Collects the text of each box and answers OK, so that no real dialog waits for a user.
  vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT) {
    boxes.push_back(text);
    return IDOK;
  });
  const HWND window = reinterpret_cast<HWND>(0x10);
  EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_Config, window), S_FALSE);
  EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, window), S_FALSE);
  // Asking whether an about box exists must not show it, which the empty list below confirms.
  EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryAbout, window), S_OK);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_About, window), S_OK);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Motion JPEG"), std::string::npos);
  // 16 is the next bit after the four defined dialog values and 0 selects none, so both get the
  // answer for a dialog that is not there.
  EXPECT_EQ(dialogs->ShowDialog(16, window), S_FALSE);
  EXPECT_EQ(dialogs->ShowDialog(0, window), S_FALSE);
  int size = 0;
  EXPECT_EQ(dialogs->GetState(nullptr, &size), E_NOTIMPL);
  EXPECT_EQ(dialogs->SetState(nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(dialogs->SendDriverMessage(0, 0, 0), E_NOTIMPL);
  // Taken off because the hook refers to boxes, which ends with this test.
  vs::user::SetMessageBoxHook({});
}

// A compressor of the test's own: it records what each frame is compressed with and fails on
// request.
struct TestCompressorLog {
  // What the encoder passed for one frame; previous tells only whether a previous picture was
  // given, not which.
  struct Frame {
    LONG number;
    DWORD flags, frameSize, quality;
    bool previous;
  };
  std::vector<Frame> frames;
  int begins = 0, ends = 0;
  // Frame numbers start at 0, so -1 matches none and the compressor does not fail.
  LONG failAt = -1;
} g_log;

constexpr FOURCC kTestCode = mmioFOURCC('T', 'E', 'S', 'T');

// Plays the driver side of the compression manager. Its output is just the frame number, so a test
// can tell from the renderer's bytes which call produced a frame.
LRESULT TestCompressor(DWORD_PTR, HDRVR, UINT message, LPARAM p1, LPARAM p2) {
  switch (message) {
    case DRV_OPEN:
      return 1;
    case DRV_CLOSE:
      return 1;
    case ICM_GETINFO: {
      auto* info = reinterpret_cast<ICINFO*>(p1);
      *info = ICINFO{};
      info->dwSize = sizeof(ICINFO);
      info->fccHandler = kTestCode;
      return sizeof(ICINFO);
    }
    case ICM_COMPRESS_GET_FORMAT:
      // Without an output header the question is only how large that header must be.
      if (!p2) return sizeof(BITMAPINFOHEADER);
      *reinterpret_cast<BITMAPINFOHEADER*>(p2) = *reinterpret_cast<BITMAPINFOHEADER*>(p1);
      reinterpret_cast<BITMAPINFOHEADER*>(p2)->biCompression = kTestCode;
      // The promised maximum is 8 bytes, while each frame uses the 4 of a LONG.
      reinterpret_cast<BITMAPINFOHEADER*>(p2)->biSizeImage = 8;
      return ICERR_OK;
    case ICM_GETDEFAULTQUALITY:
      *reinterpret_cast<DWORD*>(p1) = 12000;
      return ICERR_OK;
    case ICM_COMPRESS_BEGIN:
      ++g_log.begins;
      return ICERR_OK;
    case ICM_COMPRESS_END:
      ++g_log.ends;
      return ICERR_OK;
    case ICM_COMPRESS: {
      auto* c = reinterpret_cast<ICCOMPRESS*>(p1);
      // Recorded before the failure check, so the frame that fails is in the log too.
      g_log.frames.push_back({c->lFrameNum, c->dwFlags, c->dwFrameSize, c->dwQuality, c->lpPrev != nullptr});
      if (c->lFrameNum == g_log.failAt) return ICERR_ERROR;
      std::memcpy(c->lpOutput, &c->lFrameNum, sizeof(LONG));
      // Reports the real size, replacing the maximum given with the format.
      c->lpbiOutput->biSizeImage = sizeof(LONG);
      return ICERR_OK;
    }
    default:
      // Every other message ends up here, ICM_COMPRESS_QUERY among them, so the encoder has to
      // manage with a compressor that does not answer it.
      return ICERR_UNSUPPORTED;
  }
}

class TestCompressorTest : public VcmEncoderTest {
 protected:
  void SetUp() override {
    // The log is global and outlives each test, so it is emptied before anything can write to it.
    // The compressor is installed before SetCompressor asks for its code.
    g_log = TestCompressorLog{};
    ASSERT_TRUE(ICInstall(ICTYPE_VIDEO, kTestCode, reinterpret_cast<LPARAM>(&TestCompressor), nullptr,
                          ICINSTALL_FUNCTION));
    VcmEncoderTest::SetUp();
    ASSERT_EQ(select->SetCompressor(kTestCode), S_OK);
  }
  void TearDown() override {
    // The encoder is released first, so that it no longer uses the compressor when that is
    // removed.
    VcmEncoderTest::TearDown();
    ICRemove(ICTYPE_VIDEO, kTestCode, 0);
  }
};

// The two runs split the log into frames 0 to 2 and 3 to 5. Numbering goes on across them, but the
// chain of previous pictures starts afresh.
TEST_F(TestCompressorTest, ASecondRunStartsWithoutAPreviousFrameAndGoesOnCounting) {
  EXPECT_EQ(Compress(64, 48, 3).size(), 3u);
  // The same graph again from the start.
  EXPECT_EQ(graph->RunToEnd(10000), EC_COMPLETE);
  ASSERT_EQ(g_log.frames.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_log.frames[i].number, LONG(i));
    // False for 0 and 3, the first frame of each run, and true for the others.
    EXPECT_EQ(g_log.frames[i].previous, i % 3 != 0);
    EXPECT_EQ(g_log.frames[i].flags, DWORD(ICCOMPRESS_KEYFRAME));
    EXPECT_EQ(g_log.frames[i].frameSize, 0u);
    EXPECT_EQ(g_log.frames[i].quality, 0u);  // the default of 12000 is out of range
  }
  // Each run begins and ends compression once, so the second does not reuse the state of the
  // first.
  EXPECT_EQ(g_log.begins, 2);
  EXPECT_EQ(g_log.ends, 2);
  ASSERT_EQ(renderer->frames.size(), 6u);
  LONG number = 0;
  // Entry 4 is the second frame of the second run. Its content shows that the number passed to the
  // compressor and the order at the renderer agree.
  std::memcpy(&number, renderer->frames[4].data(), sizeof number);
  EXPECT_EQ(number, 4);
}

TEST_F(TestCompressorTest, AFailureInTheMiddleOfARunStopsIt) {
  // Frames 0 and 1 succeed and the third call fails, with two more frames waiting in the source.
  g_log.failAt = 2;
  EXPECT_EQ(ConnectInput(RgbType(64, 48), 5, 64, 48), S_OK);
  ASSERT_EQ(graph->Add(renderer, u"renderer"), S_OK);
  ASSERT_EQ(graph->Connect(encoder.Get(), renderer), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph->control->Run()));
  source->WaitDelivered(5, 10000);
  // The compressor's error comes back to the source as the result of its delivery, which is how
  // the source learns to stop.
  EXPECT_EQ(source->DeliverResult(), E_FAIL);
  graph->control->Stop();
  // Three calls were logged, the failed one included, but only two frames reached the renderer:
  // nothing is passed on for the failed frame and no later one is tried.
  EXPECT_EQ(g_log.frames.size(), 3u);
  EXPECT_EQ(renderer->frames.size(), 2u);
}

}  // namespace
