// VsFxNoiseLearn and VsFxNoiseRemove loaded from the program folder: a learning run over noise
// leaves a profile in the folder the host names, a removal run over tones and that noise removes
// it, and mismatched, missing, damaged or planted profiles give their notices and fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "dshow/results.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/interfaces/effect_presets.h"
#include "effects/interfaces/noise_learn_params.h"
#include "effects/interfaces/noise_profile.h"
#include "effects/interfaces/noise_removal_params.h"
#include "effects/spectral/tests/spectral_signals.h"
#include "kernel/files.h"
#include "kernel/profile.h"
#include "testing/test_support.h"
#include "user/ui_forwarders.h"

namespace {

namespace fs = std::filesystem;
using namespace effect_harness;
using vs::com::ComPtr;

constexpr int kRate = 44100;
// Decibels to linear amplitude: -40 dB gives 10^-2 = 0.01 for the noise, and -12 dB gives 10^-0.6,
// about 0.251, for each tone.
const double kNoiseRms = std::pow(10.0, -40.0 / 20.0);
const double kToneAmplitude = std::pow(10.0, -12.0 / 20.0);

// Every notice shown, answered with `answer`.
class Notices {
 public:
  explicit Notices(int answer = IDOK) : answer_(answer) {
    // The hook captures `this`, so it must be taken out again before the object dies. The lock is
    // there because a notice can come from a different thread than the one that reads the texts.
    previous_ = vs::user::SetMessageBoxHook([this](const char* text, const char* caption, UINT) {
      std::lock_guard<std::mutex> hold(lock_);
      // Caption and text are joined with ": ", which lets a test check the caption by looking at
      // the start of the string.
      texts_.push_back(std::string(caption) + ": " + text);
      return answer_;
    });
  }
  // Puts back the hook found at construction, so nested instances must be destroyed in reverse
  // order of creation. The tests get this by giving each instance its own scope.
  ~Notices() { vs::user::SetMessageBoxHook(previous_); }
  // Returns a copy made under the lock, so the caller can index it while further notices arrive.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(lock_);
    return texts_;
  }

 private:
  int answer_;
  std::mutex lock_;
  std::vector<std::string> texts_;
  vs::user::MessageBoxHook previous_;
};

// Maps file name to whole binary content, so comparing two maps compares the folder byte for byte.
// A folder that does not exist gives an empty map, the same as an empty folder.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files[entry.path().filename().string()] = s.str();
  }
  return files;
}

// The names come out in the map's sorted order, so the expected lists in the tests must be sorted
// as well: digits, then "nk", "setting.ini", "vk".
std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// Fixture that gives each test an empty work folder and both plug-in libraries. Learn and Remove
// each stream one block of data through a fresh filter and graph, so the one thing handed from a
// learning to a removal is the profile on the disk.
class NoisePlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // libraries.
    ASSERT_TRUE(learnLib.Loaded()) << learnLib.Path();
    ASSERT_TRUE(removeLib.Loaded()) << removeLib.Path();
    work = fs::absolute(vs::testing::TestPath("work")).string();
    // Clears what an earlier run left, since an old profile would let a removal succeed without
    // any learning in this test.
    fs::remove_all(work);
    fs::create_directories(work);
    // The path is just composed here, not created: the tests rely on the folder being absent until
    // a learning makes it.
    profile = work + "/VsSSpectralSubtraction";
  }

  struct Run {
    HRESULT result = E_FAIL;
    LONG code = 0;
    std::vector<BYTE> out;
  };

  // `data` through the effect `clsid` of `lib`, with the work folder named unless `folder` is null.
  Run RunEffect(PluginLibrary& lib, REFCLSID clsid, const WaveFormat& format, const std::vector<BYTE>& data,
                const std::function<void(IBaseFilter*)>& setUp = {}, const char* folder = "") {
    // Only EXPECT checks are used in this function, because gtest's ASSERT macros need a function
    // that returns void.
    EffectGraph graph;
    Owned<HarnessSource> source;
    Owned<CapturingSink> sink;
    source->format = format;
    source->data = data;
    source->chunkBytes = source->bufferBytes = 16384;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(lib.Create(clsid, &filter), S_OK);
    ComPtr<INoiseProfile> noiseProfile;
    EXPECT_EQ(filter.As(&noiseProfile), S_OK);
    // Three cases: a null `folder` skips the call, the empty default names the work folder, and
    // other text is passed on as it stands, which is how a relative path reaches the filter.
    if (folder) noiseProfile->SetFolder(*folder ? folder : work.c_str());
    // Folder and parameters are set before the filter is connected and run, so the start already
    // sees them.
    if (setUp) setUp(filter.Get());
    EXPECT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Filter()}), S_OK);
    Run run;
    run.result = graph.RunToEnd(&run.code);
    // The graph is stopped before the sink is read, so the bytes are those of a finished stream.
    graph.Stop();
    run.out = sink->Bytes();
    return run;
  }

  Run Learn(const WaveFormat& format, const std::vector<BYTE>& data, int preset = 1) {
    // A failed ASSERT leaves just this lambda. The run then still takes place, with the test
    // already marked as failed.
    return RunEffect(learnLib, CLSID_NoiseLearnFilter, format, data, [preset](IBaseFilter* f) {
      ComPtr<IEffectPresets> presets;
      ASSERT_EQ(ComPtr<IBaseFilter>(f).As(&presets), S_OK);
      ASSERT_EQ(presets->ApplyPreset(preset), S_OK);
    });
  }

  Run Remove(const WaveFormat& format, const std::vector<BYTE>& data, int preset = 3) {
    return RunEffect(removeLib, CLSID_NoiseRemovalFilter, format, data, [preset](IBaseFilter* f) {
      ComPtr<IEffectPresets> presets;
      ASSERT_EQ(ComPtr<IBaseFilter>(f).As(&presets), S_OK);
      ASSERT_EQ(presets->ApplyPreset(preset), S_OK);
    });
  }

  // White noise of `seconds` on each of `channels`.
  static std::vector<BYTE> Noise(int channels, double seconds, unsigned seed, int bits = 16) {
    // Each channel gets its own seed, `seed + c`, so the channels carry different noise. The
    // length is always counted at kRate, whatever rate the format of the run names: 0.1 seconds is
    // 4410 frames.
    std::vector<std::vector<float>> parts;
    for (int c = 0; c < channels; ++c) {
      parts.push_back(spectral_test::WhiteNoise(static_cast<size_t>(seconds * kRate), kNoiseRms, seed + c));
    }
    return spectral_test::EncodeChannels(parts, bits);
  }

  std::string Setting(const char* section, const char* key) {
    char text[64];
    // A key or file that is absent reads as "missing", so a comparison with the expected value
    // fails with a readable text.
    GetPrivateProfileStringA(section, key, "missing", text, sizeof text, (profile + "/setting.ini").c_str());
    return text;
  }

  // The libraries belong to the fixture, so filters held by locals of a test body are released
  // before these members are destroyed.
  PluginLibrary learnLib{"VsFxNoiseLearn"};
  PluginLibrary removeLib{"VsFxNoiseRemove"};
  std::string work;
  std::string profile;
};

// Learns from one stretch of noise, checks the files and settings left behind, then removes
// different noise from under two tones and measures how far the signal-to-noise ratio rose.
TEST_F(NoisePlugins, ALearntProfileRemovesTheNoiseFromOtherMaterial) {
  Notices notices;
  const auto noise = Noise(2, 3.0, 21);
  const Run learnt = Learn(Pcm16(2), noise);
  ASSERT_EQ(learnt.result, S_OK);
  EXPECT_EQ(learnt.code, EC_COMPLETE);
  EXPECT_EQ(learnt.out, noise) << "the learning passes its audio through";
  const auto files = FolderContents(profile);
  EXPECT_EQ(Names(files), (std::vector<std::string>{"0.raw", "1.raw", "nk0.float_2d", "nk1.float_2d", "setting.ini",
                                                    "vk0.float_2d", "vk1.float_2d"}));
  // One file holds one channel: 3 seconds x 44100 frames x 4 bytes = 529200 bytes, although the
  // input was 16-bit stereo.
  EXPECT_EQ(files.at("0.raw").size(), 3u * kRate * 4) << "every sample recorded as a float";
  const std::map<std::string, std::string> expected = {{"Ch", "2"},       {"Fs", "44100"},     {"FrameSize", "4096"},
                                                       {"Overlap", "1024"}, {"AvgNum", "5"},    {"MaxSize", "80"},
                                                       {"WindowType", "1"}};
  for (const auto& [key, value] : expected) {
    // Ch and Fs describe the stream and stand in their own section; the other keys are looked up
    // under TableProperty.
    const char* section = key == "Ch" || key == "Fs" ? "StreamProperty" : "TableProperty";
    EXPECT_EQ(Setting(section, key.c_str()), value) << key;
  }

  const size_t frames = 6 * kRate;
  // The two tones together peak near 0.50, which leaves headroom for the noise. Their power is
  // about 0.063 against 0.0001 for the noise, a ratio of roughly 28 dB before the removal.
  const auto tones = spectral_test::Tones(frames, kRate, {{440, kToneAmplitude}, {1000, kToneAmplitude}});
  std::vector<std::vector<float>> channels;
  // Seeds 40 and 41 differ from the 21 and 22 that were learnt, so the removal has to work from
  // the noise's statistics and not from the same samples.
  for (int c = 0; c < 2; ++c) channels.push_back(spectral_test::Sum(tones, spectral_test::WhiteNoise(frames, kNoiseRms, 40 + c)));
  const auto input = spectral_test::EncodeChannels(channels, 16);
  const Run removed = Remove(Pcm16(2), input);
  ASSERT_EQ(removed.result, S_OK);
  ASSERT_EQ(removed.out.size(), input.size()) << "frames out equal frames in";
  for (int c = 0; c < 2; ++c) {
    const auto in = spectral_test::Decode(input, 2, 16, c);
    const auto out = spectral_test::Decode(removed.out, 2, 16, c);
    // The first and last half second stay out of the measurement, which covers frames 22050 to
    // 242550, so the start and end of the stream do not affect the figure.
    const size_t from = kRate / 2, to = frames - kRate / 2;
    // The gain is the ratio after the removal minus the ratio before it. The 12 dB asked for below
    // mean noise power cut to about a sixteenth relative to the tones.
    const double gain = spectral_test::FitTones(out, kRate, {440, 1000}, from, to).snrDb -
                        spectral_test::FitTones(in, kRate, {440, 1000}, from, to).snrDb;
    EXPECT_GE(gain, 12.0) << "channel " << c;
  }
  EXPECT_TRUE(notices.Texts().empty());
}

// The removal comes before the learning in each pass, so the first one works with the one-second
// profile made here. The first 32-bit removal likewise uses a profile learnt from 16-bit audio.
TEST_F(NoisePlugins, FramesOutEqualFramesInForEveryLengthAndBothFormats) {
  Notices notices;
  ASSERT_EQ(Learn(Pcm16(1), Noise(1, 1.0, 3), 0).result, S_OK);
  for (int bits : {16, 32}) {
    // Just the last length is larger than the 16384-byte chunk set in RunEffect: 100000 frames are
    // 200000 bytes at 16 bits and 400000 at 32.
    for (size_t frames : {size_t{100}, size_t{341}, size_t{600}, size_t{100000}}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(frames) + " frames");
      // The way from frames to seconds and back truncates to a whole number, so the checks compare
      // with data.size() and not with `frames`.
      const auto data = Noise(1, static_cast<double>(frames) / kRate, 9, bits);
      const WaveFormat format = bits == 16 ? Pcm16(1) : Float32(1);
      const Run run = Remove(format, data, 0);
      ASSERT_EQ(run.result, S_OK);
      EXPECT_EQ(run.out.size(), data.size());
      // The learning output is its input.
      const Run learnt = Learn(format, data, 0);
      ASSERT_EQ(learnt.result, S_OK);
      EXPECT_EQ(learnt.out, data);
    }
  }
  EXPECT_TRUE(notices.Texts().empty());
}

// The steps build on each other: no profile at first, then a stereo profile at 44100 Hz that is
// met with another rate, with another channel count, and finally with damage.
TEST_F(NoisePlugins, MismatchedMissingAndDamagedProfilesGiveTheirNotices) {
  {
    Notices notices;
    EXPECT_TRUE(FAILED(Remove(Pcm16(1), Noise(1, 0.1, 1)).result));
    ASSERT_EQ(notices.Texts().size(), 1u);
    EXPECT_NE(notices.Texts()[0].find("No noise profile has been learnt"), std::string::npos) << notices.Texts()[0];
  }
  ASSERT_EQ(Learn(Pcm16(2), Noise(2, 1.0, 5), 0).result, S_OK);
  {
    Notices notices;
    // Only the declared rate differs from the profile; the samples do not matter, as the run is
    // expected to fail.
    WaveFormat other = Pcm16(2, 48000);
    EXPECT_TRUE(FAILED(Remove(other, Noise(2, 0.1, 1)).result));
    ASSERT_EQ(notices.Texts().size(), 1u);
    EXPECT_NE(notices.Texts()[0].find("サンプリング周波数が異なります"), std::string::npos);
    // A result of 0 from rfind with position 0 means the string begins with this caption.
    EXPECT_EQ(notices.Texts()[0].rfind("お知らせ: ", 0), 0u);
  }
  // This snapshot serves twice: to show that the mono run changed nothing, and to restore the
  // folder before each kind of damage.
  const auto before = FolderContents(profile);
  {
    // A different channel count is a question rather than a refusal: IDOK lets the run finish, and
    // IDCANCEL in the next block makes it fail.
    Notices notices(IDOK);
    const auto mono = Noise(1, 0.5, 1);
    const Run run = Remove(Pcm16(1), mono);
    EXPECT_EQ(run.result, S_OK);
    EXPECT_EQ(run.out.size(), mono.size());
    ASSERT_EQ(notices.Texts().size(), 1u);
    EXPECT_NE(notices.Texts()[0].find("チャンネル数が異なります"), std::string::npos);
    EXPECT_EQ(FolderContents(profile), before) << "the rebuilt tables serve the run only";
  }
  {
    Notices notices(IDCANCEL);
    EXPECT_TRUE(FAILED(Remove(Pcm16(1), Noise(1, 0.5, 1)).result));
    EXPECT_EQ(notices.Texts().size(), 1u);
  }
  // Damaged settings and tables.
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  const std::string settings = profile + "/setting.ini";
  const Damage damages[] = {
      {"text frame size", [&] { WritePrivateProfileStringA("TableProperty", "FrameSize", "abc", settings.c_str()); }},
      {"huge frame size", [&] { WritePrivateProfileStringA("TableProperty", "FrameSize", "999999999", settings.c_str()); }},
      {"negative channels", [&] { WritePrivateProfileStringA("StreamProperty", "Ch", "-2", settings.c_str()); }},
      {"bad window", [&] { WritePrivateProfileStringA("TableProperty", "WindowType", "77", settings.c_str()); }},
      {"truncated table", [&] { fs::resize_file(profile + "/nk1.float_2d", 10); }},
      {"missing table", [&] { fs::remove(profile + "/vk0.float_2d"); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // All files are written back first, so each case meets exactly one damage, and a table that
    // the case before cut short or deleted is whole again.
    for (const auto& [name, bytes] : before) vs::testing::WriteFile(profile + "/" + name, bytes);
    d.apply();
    Notices notices;
    // The format matches the learnt one, which leaves the damage as the cause of the failure. The
    // notice is answered with IDOK here, and the run must fail all the same.
    EXPECT_TRUE(FAILED(Remove(Pcm16(2), Noise(2, 0.2, 1)).result));
    ASSERT_EQ(notices.Texts().size(), 1u);
    EXPECT_NE(notices.Texts()[0].find("cannot be read"), std::string::npos) << notices.Texts()[0];
  }
}

TEST_F(NoisePlugins, OnlyACompletedRunReplacesTheProfile) {
  Notices notices;
  // Six channels, then two: only the files of channels 0 and 1 remain.
  ASSERT_EQ(Learn(Pcm16(6), Noise(6, 0.5, 1), 0).result, S_OK);
  // Three files for each of six channels plus the settings make 19.
  EXPECT_EQ(FolderContents(profile).size(), 6u * 3 + 1);
  ASSERT_EQ(Learn(Pcm16(2), Noise(2, 0.5, 2), 0).result, S_OK);
  EXPECT_EQ(Names(FolderContents(profile)), (std::vector<std::string>{"0.raw", "1.raw", "nk0.float_2d", "nk1.float_2d",
                                                                      "setting.ini", "vk0.float_2d", "vk1.float_2d"}));
  // A run stopped before its end leaves the profile byte for byte.
  const auto before = FolderContents(profile);
  {
    // The graph is built by hand because RunEffect runs to the end of the stream, and this run has
    // to be stopped midway.
    EffectGraph graph;
    Owned<HarnessSource> source;
    source->format = Pcm16(2);
    // Twenty seconds of stereo are 3528000 bytes. If the source got through them before the Stop,
    // the run would count as completed and the test would no longer show what it is for.
    source->data = Noise(2, 20.0, 7);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(learnLib.Create(CLSID_NoiseLearnFilter, &filter), S_OK);
    ComPtr<INoiseProfile> noiseProfile;
    ASSERT_EQ(filter.As(&noiseProfile), S_OK);
    noiseProfile->SetFolder(work.c_str());
    ComPtr<IBaseFilter> sink = MakeNullRenderer();
    ASSERT_EQ(graph.Chain({source.Filter(), filter.Get(), sink.Get()}), S_OK);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(ComPtr<IGraphBuilder>(graph.Graph()).As(&control), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    while (source->delivered.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // By now at least four deliveries have been counted, so the learning was under way and not
    // merely started.
    ASSERT_EQ(control->Stop(), S_OK);
  }
  // Compared after the block has released the filter and the graph, so a change made while they
  // are torn down would show as well.
  EXPECT_EQ(FolderContents(profile), before);
  EXPECT_TRUE(notices.Texts().empty());
}

// The file events of the process, file names only.
struct FileEvent {
  // For a "rename", `name` is the file moved and `other` the name it receives.
  std::string operation, name, other;
};
// The hook is a plain function with no place for a context, so the events are kept in globals
// behind a lock.
std::mutex gFileEventsLock;
std::vector<FileEvent> gFileEvents;

void LogFileEvent(const char* operation, const char* path, const char* other) {
  // A null path is recorded as an empty name, since not every operation has a second path.
  const auto name = [](const char* p) { return fs::path(p ? p : "").filename().string(); };
  std::lock_guard hold(gFileEventsLock);
  gFileEvents.push_back({operation, name(path), name(other)});
}

// A crash at any moment must not leave "setting.ini" naming files that are not wholly on the disk:
// every recording and table is in place before the settings are, and a flush comes after the last
// write to any of them and before the settings' move.
TEST_F(NoisePlugins, TheSettingsArePlacedOnlyOnceEveryFileTheyNameIsOnTheDisk) {
  Notices notices;
  // The first run makes the files; the second moves its files over them.
  for (int run = 0; run < 2; ++run) {
    {
      // The lock has its own scope because LogFileEvent takes the same non-recursive mutex;
      // holding it during the run would block the hook.
      std::lock_guard hold(gFileEventsLock);
      gFileEvents.clear();
    }
    VsSetFileEventHook(&LogFileEvent);
    const Run learnt = Learn(Pcm16(2), Noise(2, 0.5, 40 + run), 0);
    // The hook is taken out before the first ASSERT, so a failed run cannot leave it installed for
    // later tests.
    VsSetFileEventHook(nullptr);
    ASSERT_EQ(learnt.result, S_OK);
    std::lock_guard hold(gFileEventsLock);
    const auto& events = gFileEvents;
    // Returns the index of the first match at or after `from`, or events.size() when there is
    // none. A comparison with `placed` therefore fails for a missing event just as it does for a
    // late one.
    const auto find = [&](auto&& match, size_t from = 0) {
      for (size_t i = from; i < events.size(); ++i)
        if (match(events[i])) return i;
      return events.size();
    };
    const size_t placed = find([](const FileEvent& e) { return e.operation == "rename" && e.other == "setting.ini"; });
    ASSERT_LT(placed, events.size()) << "run " << run;
    EXPECT_EQ(events[placed].name, "setting.ini.new");
    // The search starts at the settings' rename, so a directory flush from before it does not
    // count.
    EXPECT_LT(find([](const FileEvent& e) { return e.operation == "flushdir"; }, placed), events.size()) << "run " << run;
    size_t lastWrite = 0;
    for (const char* file : {"0.raw", "1.raw", "vk0.float_2d", "nk0.float_2d", "vk1.float_2d", "nk1.float_2d"}) {
      // The rename event gives the name under which the file was written, and that name is then
      // used to find its last write before the move.
      const size_t moved = find([&](const FileEvent& e) { return e.operation == "rename" && e.other == file; });
      ASSERT_LT(moved, placed) << file << ", run " << run;
      for (size_t i = 0; i < moved; ++i)
        if (events[i].operation == "write" && events[i].name == events[moved].name) lastWrite = std::max(lastWrite, i);
    }
    // With the last write at index 9 and the settings' rename at 14, a flush must stand between
    // them. The match is on the whole word, so "flushdir" does not satisfy it.
    EXPECT_LT(find([](const FileEvent& e) { return e.operation == "flush"; }, lastWrite), placed) << "run " << run;
  }
  EXPECT_TRUE(notices.Texts().empty());
}

TEST_F(NoisePlugins, TheProfileStaysInsideAPrivateFolderItWasNamed) {
  Notices notices;
  // Without a folder nothing is created and the start fails.
  const Run none = RunEffect(learnLib, CLSID_NoiseLearnFilter, Pcm16(1), Noise(1, 0.1, 1), {}, nullptr);
  EXPECT_EQ(none.result, E_UNEXPECTED);
  const Run relative = RunEffect(learnLib, CLSID_NoiseLearnFilter, Pcm16(1), Noise(1, 0.1, 1), {}, "relative/dir");
  EXPECT_EQ(relative.result, E_UNEXPECTED);
  // Looked up against the current directory, where a relative name would have ended up had it been
  // accepted.
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_TRUE(FAILED(RunEffect(removeLib, CLSID_NoiseRemovalFilter, Pcm16(1), Noise(1, 0.1, 1), {}, nullptr).result));
  EXPECT_TRUE(notices.Texts().empty());
  // A link planted as the profile folder is refused by both.
  const std::string elsewhere = work + "/elsewhere";
  fs::create_directories(elsewhere);
  // The link can be created because the failed starts above left no profile folder; an existing
  // one would make this call throw.
  fs::create_directory_symlink(elsewhere, profile);
  EXPECT_TRUE(FAILED(Learn(Pcm16(1), Noise(1, 0.1, 1), 0).result));
  ASSERT_EQ(notices.Texts().size(), 1u);
  EXPECT_NE(notices.Texts()[0].find("一時フォルダへのアクセスに失敗しました"), std::string::npos);
  // Shows that the refusal came before anything was written through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(FAILED(Remove(Pcm16(1), Noise(1, 0.1, 1)).result));
  EXPECT_EQ(notices.Texts().size(), 2u);
}

TEST_F(NoisePlugins, ParametersPresetsRecordsAndTheFolderText) {
  ComPtr<IBaseFilter> remove, learn;
  ASSERT_EQ(removeLib.Create(CLSID_NoiseRemovalFilter, &remove), S_OK);
  ASSERT_EQ(learnLib.Create(CLSID_NoiseLearnFilter, &learn), S_OK);
  ComPtr<INoiseRemovalParams> rp;
  ComPtr<INoiseLearnParams> lp;
  ASSERT_EQ(remove.As(&rp), S_OK);
  ASSERT_EQ(learn.As(&lp), S_OK);

  // Values outside the range are accepted and limited, not refused: -5 comes back as 0 and 900 as
  // 600.
  NoiseRemovalParamBlock r{-5, 900};
  ASSERT_EQ(rp->SetParams(&r), S_OK);
  ASSERT_EQ(rp->GetParams(&r), S_OK);
  EXPECT_EQ(r.attenuation, 0);
  EXPECT_EQ(r.activationThreshold, 600);
  // Each field has its own bounds: 0, 20, 0, 9 come back as 5, 14, 1, 4.
  NoiseLearnParamBlock l{0, 20, 0, 9};
  ASSERT_EQ(lp->SetParams(&l), S_OK);
  ASSERT_EQ(lp->GetParams(&l), S_OK);
  EXPECT_EQ((std::vector<int>{l.trainingSets, l.noiseResolution, l.trainingIterations, l.noiseType}),
            (std::vector<int>{5, 14, 1, 4}));

  struct PresetCase {
    IBaseFilter* filter;
    int index;
    std::vector<int> block;
  };
  for (const PresetCase& c : {PresetCase{remove.Get(), 2, {200, 450}}, PresetCase{learn.Get(), 3, {160, 14, 10, 1}}}) {
    ComPtr<IEffectPresets> presets;
    ASSERT_EQ(ComPtr<IBaseFilter>(c.filter).As(&presets), S_OK);
    int count = 0;
    ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
    EXPECT_EQ(count, 4);
    WCHAR name[64];
    // With four presets the valid indexes are 0 to 3, so 4 and -1 test the first value beyond each
    // end.
    EXPECT_EQ(presets->GetPresetName(4, name, 64), E_INVALIDARG);
    EXPECT_EQ(presets->ApplyPreset(-1), E_INVALIDARG);
    ASSERT_EQ(presets->ApplyPreset(c.index), S_OK);
  }
  ASSERT_EQ(rp->GetParams(&r), S_OK);
  EXPECT_EQ((std::vector<int>{r.attenuation, r.activationThreshold}), (std::vector<int>{200, 450}));

  // Records of 28 and 36 bytes; a foreign size is refused and changes nothing.
  ComPtr<IPersistStream> rs, ls;
  ASSERT_EQ(remove.As(&rs), S_OK);
  ASSERT_EQ(learn.As(&ls), S_OK);
  // Saved after preset 2 was applied, so this record carries an attenuation of 200.
  const auto removalRecord = SavedRecord(rs.Get());
  const auto learnRecord = SavedRecord(ls.Get());
  EXPECT_EQ(removalRecord.size(), 28u);
  EXPECT_EQ(learnRecord.size(), 36u);
  EXPECT_EQ(LoadRecord(rs.Get(), learnRecord), E_FAIL);
  EXPECT_EQ(LoadRecord(ls.Get(), removalRecord), E_FAIL);
  // Moves the attenuation away from 200, so that the load below has a visible effect.
  ASSERT_EQ(rp->SetAttenuation(7), S_OK);
  ASSERT_EQ(LoadRecord(rs.Get(), removalRecord), S_OK);
  int attenuation = 0;
  rp->GetAttenuation(&attenuation);
  EXPECT_EQ(attenuation, 200);
  WAVEFORMATEX format{};
  EXPECT_EQ(rp->GetMediaFormat(&format, 0), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(lp->GetMediaFormat(&format, 1), VFW_E_NOT_CONNECTED);

  // The folder text, cut to the buffer.
  ComPtr<INoiseProfile> folder;
  ASSERT_EQ(remove.As(&folder), S_OK);
  ASSERT_EQ(folder->SetFolder("/tmp/some/work"), S_OK);
  char text[32];
  EXPECT_EQ(folder->GetFolder(nullptr, 4), E_POINTER);
  EXPECT_EQ(folder->GetFolder(text, 0), E_INVALIDARG);
  // The size counts the terminator: 1 leaves room for an empty string, and 5 for the four
  // characters of "/tmp".
  ASSERT_EQ(folder->GetFolder(text, 1), S_OK);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(folder->GetFolder(text, 5), S_OK);
  EXPECT_STREQ(text, "/tmp");
  ASSERT_EQ(folder->GetFolder(text, sizeof text), S_OK);
  EXPECT_STREQ(text, "/tmp/some/work");
}

}  // namespace
