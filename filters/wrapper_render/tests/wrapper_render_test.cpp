// The wrapper render filter at the end of real graphs: the graph source plays engine multitracks
// of sox-made WAV files into it, and the file its writer leaves is checked with soxi and sox.
#include <gtest/gtest.h>

#include <filesystem>

#include "com/task_memory.h"
#include "common/settings/settings_values.h"
#include "filters/common/channel_converters.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/wrapper_render/wrapper_render_interface.h"
#include "modules/testing/chain_support.h"

namespace filtertest {
namespace {

std::string Shell(const std::string& command) { return chain_test::Output(command); }
std::vector<BYTE> Decoded(const std::string& path) { return chain_test::SoxSamples(path, "signed", 16); }
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class WrapperRenderTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    ASSERT_NE(streams.manager, nullptr);
    renderer = renderLib.Create(CLSID_WrapperRender);
    ASSERT_TRUE(renderer);
    ASSERT_EQ(renderer.As(&control), S_OK);
    ASSERT_EQ(renderer.As(&sink), S_OK);
  }
  void TearDown() override {
    graph.reset();
    sink = nullptr;
    control = nullptr;
    renderer = nullptr;
    FilterTest::TearDown();
  }
  void SetWriter(const char* id) {
    const StreamId writer = StreamId::FromText(id);
    ASSERT_EQ(control->SetWriterClass(writer.lo, writer.hi), S_OK);
  }
  HRESULT Connect(Song& song, const std::string& path) {
    EXPECT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    source = PlayingSource(sourceLib, song.multitrack.Get()).filter;
    graph = std::make_unique<Graph>();
    return graph->Chain({source.Get(), renderer.Get()});
  }

  wave_test::Streams streams;
  FilterLibrary renderLib{"VsRenderFilter"};
  FilterLibrary sourceLib{"VsGraphSource"};
  ComPtr<IBaseFilter> renderer;
  ComPtr<IWrapperRender> control;
  ComPtr<IFileSinkFilter> sink;
  ComPtr<IBaseFilter> source;
  std::unique_ptr<Graph> graph;
};

TEST_F(WrapperRenderTest, WritesTheGraphThroughTheChosenWriter) {
  const std::string in = Tone("in.wav", 2, 1.3, 16, "sine 440 sine 660 vol 0.7");
  struct Case {
    const char* writer;
    const char* file;
    const char* type;
  };
  const Case cases[] = {{"VNWAVW  ", "out.wav", "wav"}, {"VNAIFW  ", "out.aif", "aiff"}, {"VNAUW   ", "out.au", "au"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    renderer = renderLib.Create(CLSID_WrapperRender);
    ASSERT_EQ(renderer.As(&control), S_OK);
    ASSERT_EQ(renderer.As(&sink), S_OK);
    SetWriter(c.writer);
    Song song;
    song.Add(in);
    const std::string out = vs::testing::TestPath(c.file);
    ASSERT_EQ(Connect(song, out), S_OK);
    EXPECT_EQ(control->GetSettingsReady(), 1);
    ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
    graph.reset();
    EXPECT_EQ(Shell("soxi -t " + out), c.type);
    EXPECT_EQ(Shell("soxi -s " + out), Shell("soxi -s " + in));
    EXPECT_EQ(Shell("soxi -c " + out), "2");
    EXPECT_EQ(Decoded(out), Decoded(in));
  }
}

TEST_F(WrapperRenderTest, NamesAndWriterClasses) {
  EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(sink->SetFileName(Wide(std::string(261, 'a')).c_str(), nullptr), 206);
  EXPECT_EQ(sink->SetFileName(u"", nullptr), 123);
  EXPECT_EQ(sink->SetFileName(Wide(std::string(260, 'a')).c_str(), nullptr), S_OK);
  LPWSTR name = nullptr;
  ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name).size(), 260u);
  CoTaskMemFree(name);
  // An unknown writer class becomes blank, and the writer is then chosen by the extension.
  SetWriter("VNXXXW  ");
  Song song;
  song.Add(Tone("short.wav", 2, 0.2));
  const std::string out = vs::testing::TestPath("by_extension.wav");
  ASSERT_EQ(Connect(song, out), S_OK);
  ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
  graph.reset();
  EXPECT_EQ(Shell("soxi -t " + out), "wav");
  // The registration entry declines.
  using Register = HRESULT (*)();
  auto reg = reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(renderLib.Module(), "DllRegisterServer")));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg(), E_NOTIMPL);
}

TEST_F(WrapperRenderTest, ChannelMaskSelectsAndAiffFollowsTheDocument) {
  const std::string six = Tone("six.wav", 6, 0.3, 16, "sine 100 sine 200 sine 300 sine 400 sine 500 sine 600");
  const BYTE assign[6] = {1, 0, 2, 3, 5, 4};
  ASSERT_TRUE(WriteSettingBinary("Settings", "AiffChannelAssign", assign, 6));
  struct Case {
    const char* writer;
    const char* file;
    DWORD mask;
    LONG documentChannels;
    const char* remix;  // sox's remix of the input that gives the same channels
  };
  const Case cases[] = {
      {"VNWAVW  ", "five.wav", 0x37, 6, "remix 1 2 3 5 6"},
      {"VNWAVW  ", "all.wav", 0x3F, 6, "remix 1 2 3 4 5 6"},
      {"VNAIFW  ", "document2.aif", kAllChannels, 2, "remix 1 2 3 4 5 6"},
      {"VNAIFW  ", "assigned.aif", kAllChannels, 6, "remix 2 1 3 4 6 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    renderer = renderLib.Create(CLSID_WrapperRender);
    ASSERT_EQ(renderer.As(&control), S_OK);
    ASSERT_EQ(renderer.As(&sink), S_OK);
    SetWriter(c.writer);
    ASSERT_EQ(control->SetChannelMask(c.mask), S_OK);
    ASSERT_EQ(control->SetDocumentChannels(c.documentChannels), S_OK);
    Song song(16, 6);
    song.Add(six);
    const std::string out = vs::testing::TestPath(c.file);
    ASSERT_EQ(Connect(song, out), S_OK);
    ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
    graph.reset();
    const std::string reference = vs::testing::TestPath(std::string("ref_") + c.file + ".wav");
    ASSERT_EQ(Shell("sox " + six + " " + reference + " " + c.remix + " && echo ok"), "ok");
    EXPECT_EQ(Shell("soxi -c " + out), Shell("soxi -c " + reference));
    EXPECT_EQ(Decoded(out), Decoded(reference));
  }
  WriteSettingBinary("Settings", "AiffChannelAssign", nullptr, 0);
}

TEST_F(WrapperRenderTest, AiffSettingsTextNamesTheAssignedChannels) {
  SetWriter("VNAIFW  ");
  ASSERT_EQ(control->SetChannelMask(0x3F), S_OK);
  ASSERT_EQ(control->SetDocumentChannels(6), S_OK);
  Song song(16, 6);
  song.Add(Tone("six.wav", 6, 0.1, 16, "sine 100 sine 200 sine 300 sine 400 sine 500 sine 600"));
  ASSERT_EQ(Connect(song, vs::testing::TestPath("text.aif")), S_OK);
  char text[256] = {};
  EXPECT_EQ(control->GetSettingsText(text, sizeof text), 0);
  const std::string named(text);
  ASSERT_NE(named.find("6ch ("), std::string::npos) << named;
  EXPECT_EQ(named.substr(named.find("6ch (")), "6ch (LRCLfeLsRs)");
  // All channels: the text ends with the count.
  ASSERT_EQ(control->SetChannelMask(kAllChannels), S_OK);
  EXPECT_EQ(control->GetSettingsText(text, sizeof text), 0);
  EXPECT_EQ(std::string(text).substr(std::string(text).size() - 3), "6ch");
  // A buffer the text fills.
  char small[6] = {};
  EXPECT_EQ(control->GetSettingsText(small, sizeof small), 1);
  graph.reset();
}

}  // namespace
}  // namespace filtertest
