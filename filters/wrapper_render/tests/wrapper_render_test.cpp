// The wrapper render filter at the end of real graphs: the graph source plays engine multitracks
// of sox-made WAV files into it, and the file its writer leaves is checked with soxi and sox.
#include <gtest/gtest.h>

#include <filesystem>

#include "com/task_memory.h"
#include "common/settings/settings_values.h"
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
  // The graph goes first because it holds the filter too; then the extra interfaces and the filter
  // itself are dropped, before the base class cleans up.
  void TearDown() override {
    graph.reset();
    sink = nullptr;
    control = nullptr;
    renderer = nullptr;
    FilterTest::TearDown();
  }
  void SetWriter(const char* id) {
    const StreamId writer = StreamId::FromText(id);
    // S_OK says only that the call was made: an unknown class gets the same answer, so a misspelt
    // id would not fail here.
    ASSERT_EQ(control->SetWriterClass(writer.lo, writer.hi), S_OK);
  }
  HRESULT Connect(Song& song, const std::string& path) {
    // EXPECT is used because ASSERT needs a function that returns void. The name must be set
    // before Chain, since the connection builds the writer for it.
    EXPECT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    source = PlayingSource(sourceLib, song.multitrack.Get()).filter;
    graph = std::make_unique<Graph>();
    return graph->Chain({source.Get(), renderer.Get()});
  }

  wave_test::Streams streams;
  // The libraries are declared before the interface pointers, so they are destroyed after them and
  // outlast the objects they created.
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
  // Ids are eight characters, filled up with blanks: "VNAUW" takes three and "VNWAVW" two.
  const Case cases[] = {{"VNWAVW  ", "out.wav", "wav"}, {"VNAIFW  ", "out.aif", "aiff"}, {"VNAUW   ", "out.au", "au"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    // Each case gets a new filter, so no writer class, name or settings carry over from the case
    // before.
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
    // The graph is let go before soxi and sox read the file.
    graph.reset();
    EXPECT_EQ(Shell("soxi -t " + out), c.type);
    EXPECT_EQ(Shell("soxi -s " + out), Shell("soxi -s " + in));
    EXPECT_EQ(Shell("soxi -c " + out), "2");
    // Both files are decoded to 16-bit signed samples, so differences in header or byte order
    // between the formats don't count, only the audio.
    EXPECT_EQ(Decoded(out), Decoded(in));
  }
}

TEST_F(WrapperRenderTest, NamesAndWriterClasses) {
  EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
  // One character over the limit of 260. The codes 206 and 123 are the plain system values, not
  // wrapped as HRESULTs, so they are compared exactly.
  EXPECT_EQ(sink->SetFileName(Wide(std::string(261, 'a')).c_str(), nullptr), 206);
  EXPECT_EQ(sink->SetFileName(u"", nullptr), 123);
  EXPECT_EQ(sink->SetFileName(Wide(std::string(260, 'a')).c_str(), nullptr), S_OK);
  LPWSTR name = nullptr;
  ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
  ASSERT_NE(name, nullptr);
  // The name comes back whole at the limit, in memory that the caller frees.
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
  // GetProcAddress returns a generic function pointer, which must be cast to the entry's real
  // signature before the call.
  auto reg = reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(renderLib.Module(), "DllRegisterServer")));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg(), E_NOTIMPL);
}

}  // namespace
}  // namespace filtertest
