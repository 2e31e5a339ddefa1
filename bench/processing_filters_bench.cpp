// The processing filters in real graphs over engine multitracks, each beside the sox command that
// does the same work on the same WAV files in the same run:
// - 32 two-minute stereo tracks mixed by the tracks reader into the tracks writer, beside `sox -m`;
// - one 10-minute stereo track rendered by the graph source into the tracks writer, beside
//   `sox in.wav out.raw`;
// - a two-minute 6-channel track written split, one file per channel (the deinterleave);
// - an hour of stereo through the find-space filter, beside `sox in.wav -n silence 1 0.5 0.1%`;
// - the same hour divided by the divide-file filter into 60 one-minute WAV files, beside
//   `sox in.wav out.wav trim 0 60 : newfile : restart`;
// - the hour's WAV file read through the wrapper source into the tracks writer, beside
//   `sox in.wav out.raw`.
// The inputs are made by sox in the temporary folder after a free-disk check and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/filter_graph_bench.h"
#include "com/apartment.h"
#include "com/activation.h"
#include "com/class_factory.h"
#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "dshow/interfaces.h"
#include "dshow/results.h"
#include "engine/core/engine_exports.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "filters/divide_file/divide_file_interface.h"
#include "filters/find_space/find_space_interface.h"
#include "filters/graph_source/graph_source_interface.h"
#include "filters/track_reader/tracks_reader_interface.h"
#include "filters/track_writer/tracks_writer_interface.h"
#include "filters/wrapper_source/wrapper_source_interface.h"
#include "kernel/modules.h"
#include "modules/wav_reader/tests/wave_chain_support.h"

namespace {

using vs::com::ComPtr;

// The folder is made on the first call and shared by the inputs, the hard links and the sox
// outputs. Nothing may use it after main has removed it.
std::string Folder() {
  static const std::string folder = bench_support::ScratchFolder("vs_processing_filters_bench");
  return folder;
}

// The imported data and peak files, removed at exit.
std::vector<std::string>& Imported() {
  // Import adds two names per file. They are removed one by one in main, because the engine chose
  // these names and deleting Folder() cannot be relied on to cover them.
  static std::vector<std::string> files;
  return files;
}

// The samples of a sox-made WAV file, written through the engine's data stream into a stream
// instance, as the editor imports a file.
ComPtr<IStreamInstance> Import(const std::string& wav, WORD channels) {
  // One manager serves the imports of the whole process; it is fetched on the first call, so COM
  // must be initialised by then.
  static ComPtr<IStreamInstanceMgr> manager = [] {
    ComPtr<IStreamInstanceMgr> m;
    VnGetStreamInstanceMgr(m.ReleaseAndGetAddressOf());
    return m;
  }();
  ComPtr<IStreamInstance> instance;
  FILE* file = std::fopen(wav.c_str(), "rb");
  // A null instance is how failure is reported from here on; MakeInput turns it into a reason to
  // skip.
  if (!file) return instance;
  // To the data chunk, past whatever chunks sox wrote before it.
  BYTE header[12];
  // The 12 bytes are the RIFF id, the RIFF size and the WAVE id. They are passed over, and the
  // first chunk follows them.
  if (std::fread(header, 1, 12, file) != 12) {
    std::fclose(file);
    return instance;
  }
  // Each turn reads one chunk header, a 4-byte id and a 4-byte size. A file that ends before its
  // data chunk gives a null instance.
  for (;;) {
    BYTE chunk[8];
    if (std::fread(chunk, 1, 8, file) != 8) {
      std::fclose(file);
      return instance;
    }
    // The size is little-endian: 80 FF 42 01 is 0x0142FF80 = 21168000, the data of two stereo
    // minutes. The top byte is widened to unsigned before its shift, as a byte of 0x80 or more
    // would not fit a signed int there.
    const uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<uint32_t>(chunk[7]) << 24;
    // Leaving the loop here keeps the file position at the first sample, where the copy below
    // starts.
    if (std::memcmp(chunk, "data", 4) == 0) break;
    // RIFF pads chunks to an even length without counting the pad byte: a chunk of size 5 takes 6
    // bytes. Without the odd bit the next header would be read one byte early.
    std::fseek(file, size + (size & 1), SEEK_CUR);
  }
  ComPtr<IDataStream> stream;
  CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf());
  WaveFormat format;
  // Rate and bits are not read from the file's format chunk. They must agree with what MakeInput
  // asks of sox, with the key below and with the format that Song sets.
  format.SetPcm(44100, 16, channels);
  stream->Create(&format, 1024);
  // A buffer of 1 MiB keeps memory use flat whatever the length: the hour's 635040000 bytes go
  // through in about 606 pieces.
  std::vector<BYTE> buffer(1 << 20);
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) stream->Write(buffer.data(), static_cast<DWORD>(got), nullptr);
  std::fclose(file);
  stream->Close();
  char data[MAX_PATH + 1] = {}, peaks[MAX_PATH + 1] = {};
  stream->GetFileName(data, MAX_PATH);
  stream->GetPeakFileName(peaks, MAX_PATH);
  // Recorded before the instance is created, so that the files are still removed at exit when that
  // step fails.
  Imported().push_back(data);
  Imported().push_back(peaks);
  // The key is the WAV's own path with its layout, while the samples come from the imported files
  // given in SetFiles. A path longer than MAX_PATH - 1 characters is cut.
  StreamInstanceKey key{};
  std::strncpy(key.path, wav.c_str(), MAX_PATH - 1);
  key.channels = channels;
  key.bitsPerSample = 16;
  key.sampleRate = 44100;
  manager->CreateInstance(&key, instance.ReleaseAndGetAddressOf());
  if (instance) instance->SetFiles(data, peaks);
  return instance;
}

// A multitrack of `tracks` tracks over one instance, all selected.
ComPtr<IMultiTrack> Song(IStreamInstance* instance, WORD channels, int tracks) {
  ComPtr<IMultiTrack> song;
  VnCreateMultiTrack(song.ReleaseAndGetAddressOf());
  // The same 16 bits and 44100 Hz as the imported data.
  song->SetFormat(16, 44100);
  ComPtr<IMultiTrackSelection> selection;
  song.As(&selection);
  for (int i = 0; i < tracks; ++i) {
    ComPtr<ITrack> track;
    song->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1);
    // The tracks share one instance, so 32 of them need a single imported copy on the disk, which
    // is what MakeInput allows for.
    track->InsertStreamInstance(instance, 0, 0);
    selection->SetSelected(i, 1);
  }
  return song;
}

using bench_graph::Create;
using bench_graph::RunGraph;

// Deletes what the writer made.
void DropFiles(ITracksWriter* writer, int channels) {
  // A result of 0 or less means no name for that channel, and it is passed over. Callers give 1
  // for an interleaved file and the channel count for a split write. The benchmarks call this
  // after a failed run too, so that output does not pile up between iterations.
  char name[MAX_PATH + 1];
  for (int c = 0; c < channels; ++c) {
    if (writer->GetChannelDataFileName(c, name, sizeof name) > 0) std::filesystem::remove(name);
    if (writer->GetChannelPeakFileName(c, name, sizeof name) > 0) std::filesystem::remove(name);
  }
}

// An empty `skipped` means that the input is ready and `instance` is set. Benchmarks test it
// before they touch the instance.
struct Input {
  std::string wav;
  std::string skipped;
  ComPtr<IStreamInstance> instance;
};

// Checks the disk, has sox make the file, then imports it; the first step that fails leaves its
// reason in `skipped` and ends the work.
Input MakeInput(const std::string& name, int channels, double seconds, const std::string& synth) {
  Input in;
  in.wav = Folder() + "/" + name;
  // Two bytes per sample: two minutes of stereo are 120 * 44100 * 2 * 2 = 21168000 bytes, and the
  // stereo hour is 635040000, so the hour asks for about 2.6 GB with the factor of 4 and the 64
  // MiB below.
  const uint64_t bytes = static_cast<uint64_t>(seconds * 44100 * 2 * channels);
  // The WAV, its imported copy, our output and the peer's, and some room.
  if (!bench_support::EnoughDisk(Folder(), bytes * 4 + (64ull << 20))) {
    in.skipped = "not enough free disk for " + std::to_string(bytes * 4) + " bytes";
    return in;
  }
  // `-D` turns dither off, here and in most of the sox commands below. `synth` may carry further
  // effects after the tones, such as a volume.
  if (!bench_support::RunQuiet("sox -D -r 44100 -n -b 16 -c " + std::to_string(channels) + " " + in.wav + " synth " +
                               std::to_string(seconds) + " " + synth)) {
    in.skipped = "sox could not make the input";
    return in;
  }
  in.instance = Import(in.wav, static_cast<WORD>(channels));
  if (!in.instance) in.skipped = "the input could not be imported";
  return in;
}

// Times are in seconds per run, and `seconds` is the length of the audio. A time of 0 means not
// measured, as when a benchmark is filtered out on the command line.
struct Result {
  double ours = 0;
  double theirs = 0;
  double seconds = 0;
};
// Our benchmark and its peer fill the two halves of a result separately, and main reads them when
// both have run.
Result gMix, gRender, gSplit, gFind, gDivide, gReadHour;

// Prints nothing without our time, and our figure alone without the peer's. For an hour of audio
// in 2 s against 5 s it prints 1800.0x, 1800 being 3600 / 2, against 720.0x, and 2.50 times sox's
// speed.
void Report(const char* what, const Result& r) {
  if (r.ours <= 0) return;
  if (r.theirs > 0) {
    std::printf("%s: %.1fx real time against sox's %.1fx: %.2f times sox's speed\n", what, r.seconds / r.ours,
                r.seconds / r.theirs, r.theirs / r.ours);
  } else {
    std::printf("%s: %.1fx real time\n", what, r.seconds / r.ours);
  }
}

// Made by whichever of the two mix benchmarks runs first; a failure is kept as well, so both skip.
// The volume leaves headroom for the sum: 32 equal tracks at 0.02 reach 0.64 of full scale.
const Input& MixInput() {
  static Input in = MakeInput("mix.wav", 2, 120, "sine 440 sine 660 vol 0.02");
  return in;
}

void MixThroughReader(benchmark::State& state) {
  const Input& in = MixInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  // The multitrack is built once, outside the timed step. The filters are made anew in each run,
  // so their creation and the deletion of the output count in our time.
  ComPtr<IMultiTrack> song = Song(in.instance.Get(), 2, 32);
  gMix.seconds = 120;
  gMix.ours = bench_support::TimeRuns(state, [&] {
    ComPtr<IBaseFilter> reader = Create("VsTrackReader", CLSID_TracksReader);
    ComPtr<IBaseFilter> writer = Create("VsTrackWriter", CLSID_TracksWriter);
    ComPtr<ITracksReader> control;
    ComPtr<ITracksWriter> written;
    if (!reader || !writer || FAILED(reader.As(&control)) || FAILED(writer.As(&written))) return false;
    control->SetMultiTrack(song.Get());
    control->SetMixChannels(2);
    // The length is in sample frames, 120 * 44100 = 5292000 whatever the channel count. A graph
    // that ends early thus fails instead of giving a flattering time.
    const bool ok = RunGraph(reader.Get(), writer.Get()) && written->GetLength() == 120 * 44100;
    // The stereo mix is interleaved in a single data file, hence one channel here.
    DropFiles(written.Get(), 1);
    return ok;
  }, "the mix failed");
  state.counters["x_realtime"] = gMix.seconds / gMix.ours;
}

void MixSox(benchmark::State& state) {
  const Input& in = MixInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  std::string command = "sox -D -m";
  for (int i = 0; i < 32; ++i) {
    // Hard links give sox 32 inputs without 32 copies on the disk. The test for an existing link
    // lets the function run again, since creating one over an existing name throws.
    const std::string link = Folder() + "/mix" + std::to_string(i) + ".wav";
    if (!std::filesystem::exists(link)) std::filesystem::create_hard_link(in.wav, link);
    // An explicit volume of 1 stops sox from scaling each input by 1/32, so that it sums at full
    // level.
    command += " -v 1 " + link;
  }
  command += " " + Folder() + "/soxmix.wav";
  gMix.theirs = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "sox failed");
  // The length is written out because gMix.seconds is set by our benchmark alone, which may not
  // have run.
  state.counters["x_realtime"] = 120 / gMix.theirs;
}

// One selected track through the graph source into the tracks writer, interleaved or split.
bool WriteThroughGraphSource(IMultiTrack* song, bool split, int channels, int64_t seconds) {
  // False covers a filter that could not be created, a missing interface, a failed run and a wrong
  // length alike; the caller's message stands for them all.
  ComPtr<IBaseFilter> source = Create("VsGraphSource", CLSID_GraphSource);
  ComPtr<IBaseFilter> writer = Create("VsTrackWriter", CLSID_TracksWriter);
  ComPtr<IGraphSource> control;
  ComPtr<ITracksWriter> written;
  if (!source || !writer || FAILED(source.As(&control)) || FAILED(writer.As(&written))) return false;
  control->SetMultiTrack(song, 0, 0);
  control->SetMode(1);
  // The tag has to be set before the graph runs, as it decides whether the writer makes one file
  // or one per channel.
  if (split) written->SetSplitTag(kSplitTagLow, kSplitTagHigh);
  // Frames again, so six split channels of 120 s are expected to give 5292000, not six times that.
  const bool ok = RunGraph(source.Get(), writer.Get()) && written->GetLength() == seconds * 44100;
  DropFiles(written.Get(), split ? channels : 1);
  return ok;
}

const Input& RenderInput() {
  static Input in = MakeInput("render.wav", 2, 600, "sine 440 sine 660 vol 0.5");
  return in;
}

void RenderThroughGraphSource(benchmark::State& state) {
  const Input& in = RenderInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  ComPtr<IMultiTrack> song = Song(in.instance.Get(), 2, 1);
  gRender.seconds = 600;
  gRender.ours = bench_support::TimeRuns(state, [&] { return WriteThroughGraphSource(song.Get(), false, 2, 600); },
                                         "the render failed");
  state.counters["x_realtime"] = gRender.seconds / gRender.ours;
}

void RenderSox(benchmark::State& state) {
  const Input& in = RenderInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  // The raw output keeps the input's rate, channels and 16-bit samples, so sox does little more
  // than copy them.
  const std::string command = "sox -D " + in.wav + " " + Folder() + "/render.raw";
  gRender.theirs = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "sox failed");
  state.counters["x_realtime"] = 600 / gRender.theirs;
}

// There is no sox counterpart, so gSplit.theirs stays 0 and Report prints our speed alone. The
// input is local because no other benchmark uses it.
void SplitSixChannels(benchmark::State& state) {
  static Input in = MakeInput("six.wav", 6, 120, "sine 100 sine 200 sine 300 sine 400 sine 500 sine 600 vol 0.5");
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  ComPtr<IMultiTrack> song = Song(in.instance.Get(), 6, 1);
  gSplit.seconds = 120;
  gSplit.ours = bench_support::TimeRuns(state, [&] { return WriteThroughGraphSource(song.Get(), true, 6, 120); },
                                        "the split write failed");
  state.counters["x_realtime"] = gSplit.seconds / gSplit.ours;
}

const Input& HourInput() {
  // Shared by the find, divide and read benchmarks. The tremolo at 0.2 Hz and full depth takes the
  // level down to silence once in 5 s, about 720 times in the hour, which gives the search quiet
  // places to meet.
  static Input in = MakeInput("hour.wav", 2, 3600, "sine 440 sine 660 vol 0.5 tremolo 0.2 100");
  return in;
}

void FindSpaceHour(benchmark::State& state) {
  const Input& in = HourInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  ComPtr<IMultiTrack> song = Song(in.instance.Get(), 2, 1);
  gFind.seconds = 3600;
  gFind.ours = bench_support::TimeRuns(state, [&] {
    ComPtr<IBaseFilter> source = Create("VsGraphSource", CLSID_GraphSource);
    ComPtr<IBaseFilter> finder = Create("VsFindSpace", CLSID_FindSpace);
    ComPtr<IGraphSource> control;
    ComPtr<IFindSpace> find;
    if (!source || !finder || FAILED(source.As(&control)) || FAILED(finder.As(&find))) return false;
    control->SetMultiTrack(song.Get(), 0, 0);
    control->SetMode(1);
    control->SetBufferLength(100);
    control->SetOutputBits(16);
    find->SetSpaceParameters(200, 3000, 500);
    // The search writes no audio, so a run counts as good when the graph completes; what was found
    // is not compared with anything.
    return RunGraph(source.Get(), finder.Get());
  }, "the search failed");
  state.counters["x_realtime"] = gFind.seconds / gFind.ours;
}

void FindSpaceSox(benchmark::State& state) {
  const Input& in = HourInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  // The null output keeps disk writes out of sox's time, as in our graph.
  const std::string command = "sox " + in.wav + " -n silence 1 0.5 0.1%";
  gFind.theirs = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet(command); }, "sox failed");
  state.counters["x_realtime"] = 3600 / gFind.theirs;
}

// The stream manager with the modules of the program folder, for the filters that write and read
// through it.
wave_test::ChainStreams& Streams() {
  // The cache lies inside Folder() and goes with it. Callers test `manager` before use, and that
  // first call also brings the stream manager up before their timed runs.
  static wave_test::ChainStreams streams(VS_BIN_DIR, Folder() + "/cache", 0x333);
  return streams;
}

// Subfolders are neither counted nor entered.
size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

void DivideHour(benchmark::State& state) {
  const Input& in = HourInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  if (!Streams().manager) return state.SkipWithError("VsStreams could not be initialised");
  ComPtr<IMultiTrack> song = Song(in.instance.Get(), 2, 1);
  const std::string folder = Folder() + "/divided/";
  gDivide.seconds = 3600;
  gDivide.ours = bench_support::TimeRuns(state, [&] {
    // Emptied inside the step on both sides, so that the count below sees this run's files and not
    // those of the run before.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ComPtr<IBaseFilter> source = Create("VsGraphSource", CLSID_GraphSource);
    ComPtr<IBaseFilter> divider = Create("VsDivideFilter", CLSID_DivideFile);
    ComPtr<IGraphSource> control;
    ComPtr<IDivideFile> divide;
    if (!source || !divider || FAILED(source.As(&control)) || FAILED(divider.As(&divide))) return false;
    control->SetMultiTrack(song.Get(), 0, 0);
    control->SetMode(1);
    divide->SetFolder(folder.c_str());
    // 59 points make 60 pieces: the first is at frame 2646000, the last at 59 * 2646000 =
    // 156114000, a minute before the end.
    for (int64_t minute = 1; minute < 60; ++minute) divide->AddDividePoint(minute * 60 * 44100);
    if (FAILED(divide->SetOutputType(kDivideWav))) return false;
    return RunGraph(source.Get(), divider.Get()) && FilesIn(folder) == 60;
  }, "the division failed");
  // The pieces take as much room as the hour itself, so they go before the next benchmark writes
  // its own.
  std::filesystem::remove_all(folder);
  state.counters["x_realtime"] = gDivide.seconds / gDivide.ours;
}

void DivideHourSox(benchmark::State& state) {
  const Input& in = HourInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  const std::string folder = Folder() + "/soxdivided/";
  gDivide.theirs = bench_support::TimeRuns(state, [&] {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // sox takes 60 s, opens the next numbered file and starts the chain again until the input
    // ends. The count confirms that the hour came out as 60 files, as for ours.
    return bench_support::RunQuiet("sox " + in.wav + " " + folder + "out.wav trim 0 60 : newfile : restart") &&
           FilesIn(folder) == 60;
  }, "sox failed");
  std::filesystem::remove_all(folder);
  state.counters["x_realtime"] = 3600 / gDivide.theirs;
}

void ReadHourThroughWrapperSource(benchmark::State& state) {
  const Input& in = HourInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  // The wrapper source reads through the stream manager, which therefore has to exist before the
  // filter loads a file.
  if (!Streams().manager) return state.SkipWithError("VsStreams could not be initialised");
  gReadHour.seconds = 3600;
  gReadHour.ours = bench_support::TimeRuns(state, [&] {
    ComPtr<IBaseFilter> source = Create("VsSourceFilter", CLSID_WrapperSource);
    ComPtr<IBaseFilter> writer = Create("VsTrackWriter", CLSID_TracksWriter);
    ComPtr<IFileSourceFilter> file;
    ComPtr<ITracksWriter> written;
    if (!source || !writer || FAILED(source.As(&file)) || FAILED(writer.As(&written))) return false;
    // Load takes UTF-16, and each byte of the path becomes one unit, which presumes an ASCII path.
    const std::u16string name(in.wav.begin(), in.wav.end());
    if (FAILED(file->Load(name.c_str(), nullptr))) return false;
    const bool ok = RunGraph(source.Get(), writer.Get()) && written->GetLength() == 3600 * 44100;
    DropFiles(written.Get(), 1);
    return ok;
  }, "the read failed");
  state.counters["x_realtime"] = gReadHour.seconds / gReadHour.ours;
}

void ReadHourSox(benchmark::State& state) {
  const Input& in = HourInput();
  if (!in.skipped.empty()) return state.SkipWithError(in.skipped.c_str());
  const std::string out = Folder() + "/hour.raw";
  gReadHour.theirs = bench_support::TimeRuns(state, [&] { return bench_support::RunQuiet("sox " + in.wav + " " + out); },
                                             "sox failed");
  // Each run overwrites the same file, so one removal after the last run is enough.
  std::filesystem::remove(out);
  state.counters["x_realtime"] = 3600 / gReadHour.theirs;
}

// Wall-clock time is used because sox works in child processes, whose CPU time the library's
// default measure of this process would not include.
BENCHMARK(MixThroughReader)->Name("Filters/Mix32TracksReaderToWriter")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(MixSox)->Name("Filters/Mix32TracksSox")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RenderThroughGraphSource)->Name("Filters/Render10MinGraphSourceToWriter")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RenderSox)->Name("Filters/Render10MinSox")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(SplitSixChannels)->Name("Filters/SplitWrite6Channels")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FindSpaceHour)->Name("Filters/FindSpaceHour")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FindSpaceSox)->Name("Filters/FindSpaceHourSox")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(DivideHour)->Name("Filters/DivideHourInto60Wav")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(DivideHourSox)->Name("Filters/DivideHourInto60WavSox")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadHourThroughWrapperSource)->Name("Filters/ReadHourWrapperSourceToWriter")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReadHourSox)->Name("Filters/ReadHourSox")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks create COM objects on this thread, so this comes before them, and
  // CoUninitialize comes last.
  CoInitialize(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("Mix of 32 tracks, tracks reader to tracks writer", gMix);
  Report("Render of one track, graph source to tracks writer", gRender);
  Report("Split write of 6 channels", gSplit);
  Report("Find-space over an hour", gFind);
  if (gFind.ours > 0) std::printf("Find-space: %.2f s per hour\n", gFind.ours);
  Report("Division of an hour into 60 WAV files, graph source to divide-file filter", gDivide);
  Report("Read of an hour's WAV file, wrapper source to tracks writer", gReadHour);
  benchmark::Shutdown();
  // The reports use only the stored times, so the files can go now; the imported data and peaks
  // follow by name.
  std::filesystem::remove_all(Folder());
  for (const std::string& file : Imported()) std::filesystem::remove(file);
  CoUninitialize();
  return 0;
}
