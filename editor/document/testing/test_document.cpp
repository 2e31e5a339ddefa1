/*
 * Supplies the document and host that command tests run against, built on the real engine, edit
 * history and journal. TestDocument forwards track and selection calls to its multi-track but
 * keeps markers in its own vector, where a marker's id is its position plus one and deletion only
 * negates it. TestHost logs what it is asked, answers from values the test sets, and renders audio
 * with the shared converters. New audio passes through RegisterData into the one instance manager
 * that HeldManager keeps alive. The closing part holds the test commands and turns a journal file
 * into a list of readable names.
 */
#include "editor/document/testing/test_document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/dsp/rate_converter.h"
#include "common/format/temp_files.h"
#include "common/stream/stream_exception.h"
#include "editor/document/edit_record.h"
#include "common/wave/sample_converter.h"
#include "kernel/byte_reader.h"
#include "common/wave/wave_format.h"
#include "editor/document/edit_command_registry.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/journal_files.h"
#include "editor/document/journal_record.h"
#include <sys/stat.h>
#include "engine/core/engine_exports.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "testing/test_support.h"

namespace vs::editortest {

namespace {

constexpr HRESULT kTrackOutOfRange = static_cast<HRESULT>(0x83E80001u);
// Range sources of the tests' own (the engine's read options are 0 to 3; 1 is playback).
constexpr LONG kRenderSourceKind = 2;

// Writes the data to a new stream, lists that stream's files under a fresh key and returns the
// resulting instance. Failures at the checked steps give an empty pointer, which callers test for.
ComPtr<IStreamInstance> RegisterData(const std::vector<BYTE>& data, WORD channels, DWORD rate, WORD bits) {
  HeldManager();
  // The serial number keeps keys distinct within a process and the process id keeps them distinct
  // between test programs running at the same time; a repeated path with the same format would
  // repeat the key.
  static int serial = 0;
  const std::string source =
      vs::testing::TestPath("source-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".wav");
  vs::testing::WriteFile(source, "RIFF");
  ComPtr<IDataStream> stream;
  if (VnCreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()) < 0) return {};
  WaveFormat wave;
  wave.SetDefaultForChannels(rate, bits, channels);
  if (stream->Create(&wave, 1024) < 0) return {};
  if (!data.empty()) stream->Write(data.data(), static_cast<DWORD>(data.size()), nullptr);
  if (stream->Close() < 0) return {};
  char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
  stream->GetFileName(dataFile, MAX_PATH - 1);
  stream->GetPeakFileName(peakFile, MAX_PATH - 1);
  StreamInstanceKey key{};
  // The key starts zeroed and the copy stops one short of MAX_PATH, so the path stays terminated
  // even when it is too long.
  std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
  key.channels = channels;
  key.bitsPerSample = bits;
  key.sampleRate = rate;
  ComPtr<IEnumStreamInstance> list;
  if (VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf()) < 0) return {};
  if (list->AddNew(&key, dataFile, peakFile, 0) < 0) return {};
  // The list was created here and holds a single entry, so the first one after Reset is the new
  // instance.
  list->Reset();
  ComPtr<IStreamInstance> instance;
  list->Next(instance.ReleaseAndGetAddressOf(), nullptr);
  return instance;
}

std::string& StoreFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

// ---- host ----

int TestHost::MessageBoxById(UINT stringId, UINT) {
  messageBoxes.push_back(stringId);
  // With no answer queued the result is 1, which is IDOK, so tests only queue answers where they
  // want something else.
  if (messageBoxAnswers.empty()) return 1;
  const int answer = messageBoxAnswers.front();
  messageBoxAnswers.pop_front();
  return answer;
}

// Replaces just the first "%s" by hand: "Open %s?" with "a.wav" is logged as "Open a.wav?", and a
// null argument inserts nothing. It then goes through MessageBoxById, so the id is logged as well
// and a queued answer is used up.
int TestHost::MessageBoxFormatted(UINT stringId, const char* argument, UINT type) {
  const std::string pattern = LoadText(stringId);
  std::string text = pattern;
  const size_t at = pattern.find("%s");
  if (at != std::string::npos) text = pattern.substr(0, at) + (argument ? argument : "") + pattern.substr(at + 2);
  messageTexts.push_back(text);
  return MessageBoxById(stringId, type);
}

std::string TestHost::LoadText(UINT stringId) {
  // The test program's own resources hold the document's strings when it compiles them.
  char text[512] = {};
  if (LoadString(GetModuleHandle(nullptr), stringId, text, sizeof(text)) > 0) return text;
  // Without a resource, the track label still has to be a usable format; other ids become a
  // recognisable text, such as "#700" for 700.
  if (stringId == kStringTrackLabel) return "Track%d";
  return "#" + std::to_string(stringId);
}

BOOL TestHost::ShowHelpTopic(UINT topic) {
  helpRequests.push_back(topic);
  // The topic is logged whether or not it is found; only topics the test listed beforehand report
  // success.
  return std::find(helpTopicsFound.begin(), helpTopicsFound.end(), topic) != helpTopicsFound.end();
}

void TestHost::GetChannelDisplayOrder(LONG* order) {
  // The caller's array must have room for six entries.
  for (LONG i = 0; i < 6; ++i) order[i] = displayOrder[i];
}

// Renders each track from its start to its end into an instance of its own and adds it to `out`
// with the track's id. When a track fails, the instances of earlier tracks remain in `out`.
HRESULT TestHost::OfflineRender(IMultiTrack* multiTrack, DWORD sampleRate, WORD bitsPerSample, HWND, LONG, DWORD,
                                IEnumStreamInstance* out) {
  if (!multiTrack || !out) return E_POINTER;
  ++renders;
  LONG count = 0;
  multiTrack->GetTrackCount(&count);
  DWORD sourceRate = 0;
  WORD sourceBits = 0;
  multiTrack->GetSampleRate(&sourceRate);
  multiTrack->GetBitsPerSample(&sourceBits);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ITrack> track;
    HRESULT result = multiTrack->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf());
    WORD channels = 0;
    if (result >= 0) result = track->GetChannels(&channels);
    ComPtr<ITrackSampleSource> source;
    if (result >= 0) result = track->GetSampleSource(source.ReleaseAndGetAddressOf(), kRenderSourceKind);
    if (result < 0) return result;
    const int64_t start = 0, end = -1;
    source->SetLoopRange(&start, &end);
    source->Rewind();
    // Conversion takes two steps, first the sample depth and then the rate. Going from 44100 Hz at
    // 16 bits to 48000 Hz at 24 bits passes through 44100 Hz at 24 bits, so the rate converter
    // sees the target depth on both sides.
    WaveFormat from, depth, to;
    from.SetDefaultForChannels(sourceRate, sourceBits, channels);
    depth.SetDefaultForChannels(sourceRate, bitsPerSample, channels);
    to.SetDefaultForChannels(sampleRate, bitsPerSample, channels);
    SampleConverter bits;
    bits.SetSource(&from);
    bits.SetTarget(&depth);
    RateConverter rate;
    rate.SetInputFormat(&depth);
    rate.SetOutputFormat(&to);
    const bool resample = sourceRate != sampleRate;
    if (resample && rate.Init() < 0) return E_FAIL;
    const DWORD inFrame = from.BlockAlign(), midFrame = depth.BlockAlign(), outFrame = to.BlockAlign();
    const DWORD chunk = RateConverter::kChunkFrames;
    std::vector<BYTE> input(chunk * inFrame), middle(chunk * std::max(inFrame, midFrame));
    // One buffer serves both Process and Flush, so it has room for a full chunk's output, the
    // flushed tail and a spare chunk. Its size is in bytes, hence the division by outFrame
    // wherever a frame capacity is passed.
    std::vector<BYTE> output((rate.MaxOutputFrames(chunk) + rate.MaxFlushFrames() + chunk) * outFrame);
    std::vector<BYTE> all;
    for (;;) {
      DWORD got = 0;
      source->Read(input.data(), static_cast<DWORD>(input.size()), &got);
      // Only whole frames are counted, and a read that yields none ends the track.
      const DWORD frames = got / inFrame;
      if (frames == 0) break;
      bits.Convert(input.data(), frames, middle.data());
      if (resample) {
        DWORD produced = 0;
        rate.Process(middle.data(), frames, output.data(), static_cast<DWORD>(output.size() / outFrame), &produced);
        all.insert(all.end(), output.begin(), output.begin() + produced * outFrame);
      } else {
        all.insert(all.end(), middle.begin(), middle.begin() + frames * midFrame);
      }
      // A short read was the last one; its frames have already been converted above.
      if (got < input.size()) break;
    }
    if (resample) {
      DWORD produced = 0;
      // The rate converter can still hold frames after the last input, and without this call the
      // end of the track would be missing.
      rate.Flush(output.data(), static_cast<DWORD>(output.size() / outFrame), &produced);
      all.insert(all.end(), output.begin(), output.begin() + produced * outFrame);
    }
    ComPtr<IStreamInstance> instance = RegisterData(all, channels, sampleRate, bitsPerSample);
    if (!instance) return E_FAIL;
    LONG id = 0;
    track->GetTrackId(&id);
    out->Add(instance.Get(), static_cast<DWORD>(id));
  }
  return S_OK;
}

// Converts the instances one after another, each read whole into memory, and adds the results to
// `target` in the source's order. The same depth-then-rate sequence as in OfflineRender applies.
HRESULT TestHost::RenderConversion(IEnumStreamInstance* source, DWORD sourceRate, WORD sourceBits,
                                   IEnumStreamInstance* target, DWORD targetRate, WORD targetBits, HWND) {
  if (!source || !target) return E_POINTER;
  ++conversions;
  source->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    if (source->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    // Cancelling is noticed between instances only, so `target` may already hold some results when
    // this returns.
    if (ProgressCancelled()) return VS_E_CANCELED;
    StreamInstanceKey key{};
    instance->GetKey(&key);
    const WORD channels = key.channels;
    int64_t size = 0;
    instance->GetDataSize(&size);
    std::vector<BYTE> data(static_cast<size_t>(size));
    DWORD read = 0;
    // A read shorter than the instance's size counts as a failure. A size of 0 skips the read and
    // goes on to produce an empty instance.
    if (size > 0 && (instance->ReadData(0, data.data(), static_cast<DWORD>(size), &read) < 0 || read != size)) return E_FAIL;
    WaveFormat from, depth, to;
    from.SetDefaultForChannels(sourceRate, sourceBits, channels);
    depth.SetDefaultForChannels(sourceRate, targetBits, channels);
    to.SetDefaultForChannels(targetRate, targetBits, channels);
    const DWORD frames = static_cast<DWORD>(data.size() / from.BlockAlign());
    std::vector<BYTE> middle(static_cast<size_t>(frames) * depth.BlockAlign());
    SampleConverter bits;
    bits.SetSource(&from);
    bits.SetTarget(&depth);
    bits.Convert(data.data(), frames, middle.data());
    // This is already the final result when the rates agree; otherwise it is cleared below and
    // filled from the rate converter.
    std::vector<BYTE> all = middle;
    if (sourceRate != targetRate) {
      RateConverter rate;
      rate.SetInputFormat(&depth);
      rate.SetOutputFormat(&to);
      if (rate.Init() < 0) return E_FAIL;
      const DWORD chunk = RateConverter::kChunkFrames;
      const DWORD midFrame = depth.BlockAlign(), outFrame = to.BlockAlign();
      std::vector<BYTE> output((rate.MaxOutputFrames(chunk) + rate.MaxFlushFrames() + chunk) * outFrame);
      all.clear();
      for (DWORD done = 0; done < frames; done += chunk) {
        // The last piece may be shorter: if a chunk were 4096 frames, 10000 frames would go in as
        // 4096, 4096 and 1808.
        const DWORD n = std::min(chunk, frames - done);
        DWORD produced = 0;
        rate.Process(middle.data() + static_cast<size_t>(done) * midFrame, n, output.data(),
                     static_cast<DWORD>(output.size() / outFrame), &produced);
        all.insert(all.end(), output.begin(), output.begin() + produced * outFrame);
      }
      DWORD produced = 0;
      rate.Flush(output.data(), static_cast<DWORD>(output.size() / outFrame), &produced);
      all.insert(all.end(), output.begin(), output.begin() + produced * outFrame);
    }
    ComPtr<IStreamInstance> made = RegisterData(all, channels, targetRate, targetBits);
    if (!made) return E_FAIL;
    target->Add(made.Get(), 0);
  }
  return S_OK;
}

// ---- document ----

TestDocument::TestDocument(DWORD sampleRate, WORD bitsPerSample, bool surround) : surround_(surround) {
  RegisterTestCommands();
  HeldManager();
  VnCreateMultiTrack(multiTrack_.ReleaseAndGetAddressOf());
  multiTrack_->SetFormat(bitsPerSample, sampleRate);
  multiTrack_->SetOutputChannels(surround ? 6 : 2);
  // The declared format is stored apart from the multi-track's own. They start equal, and
  // afterwards only SetDeclaredFormat moves this one, so the two can differ while a conversion is
  // under way.
  declaredBits_ = bitsPerSample;
  declaredRate_ = sampleRate;
  CreateEditHistory(this, history_.ReleaseAndGetAddressOf());
  ComPtr<IEditJournal> journal;
  // History and journal are two interfaces of one object, so the multi-track and document set here
  // serve every journal this document later starts or resumes.
  history_.As(&journal);
  journal->SetMultiTrack(multiTrack_.Get());
  journal->SetDocument(this);
}

TestDocument::~TestDocument() {
  // The body runs before the members are released, so the history and its multi-track still exist
  // while the journal is ended.
  if (history_) EndEditJournal(history_.Get());
}

// Gives an empty pointer for an index without a track. Negative values are stopped here because
// the cast to DWORD would turn -1 into 4294967295.
ComPtr<ITrack> TestDocument::Track(LONG index) {
  ComPtr<ITrack> track;
  if (index >= 0) multiTrack_->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  return track;
}

void TestDocument::GetDeclaredFormat(WORD* bits, DWORD* rate) {
  if (bits) *bits = declaredBits_;
  if (rate) *rate = declaredRate_;
}

// Only records the notification for tests to inspect; the declared format stays untouched.
void TestDocument::OnFormatChanged(DWORD sampleRate, WORD bitsPerSample, LONG changeFlags) {
  formatRate = sampleRate;
  formatBits = bitsPerSample;
  formatChangeFlags = changeFlags;
  ++zoomStatusUpdates;
}

void TestDocument::SetDeclaredFormat(WORD bits, DWORD rate) {
  declaredBits_ = bits;
  declaredRate_ = rate;
}

DWORD TestDocument::GetSampleRate() {
  DWORD rate = 0;
  multiTrack_->GetSampleRate(&rate);
  return rate;
}

WORD TestDocument::GetBitsPerSample() {
  WORD bits = 16;
  multiTrack_->GetBitsPerSample(&bits);
  return bits;
}

int64_t TestDocument::GetTotalLength() {
  int64_t length = 0;
  multiTrack_->GetLength(&length, 0);
  return length;
}

LONG TestDocument::GetTrackCount() {
  LONG count = 0;
  multiTrack_->GetTrackCount(&count);
  return count;
}

WORD TestDocument::GetTrackChannels(LONG index) {
  ComPtr<ITrack> track = Track(index);
  // A missing track counts as having one channel.
  WORD channels = 1;
  if (track) track->GetChannels(&channels);
  return channels;
}

// For a track at 100 with length 50, part -1 gives 100, part 0 gives 50 and any other part gives
// the end, 150.
int64_t TestDocument::GetTrackExtent(LONG index, LONG part) {
  int64_t start = 0, end = 0;
  const int64_t length = GetTrackSpan(index, &start, &end);
  return part == -1 ? start : part == 0 ? length : end;
}

// Both outputs are zeroed first, so a missing track reads as an empty span at 0. Neither pointer
// may be null.
int64_t TestDocument::GetTrackSpan(LONG index, int64_t* start, int64_t* end) {
  *start = *end = 0;
  ComPtr<ITrack> track = Track(index);
  if (!track) return 0;
  int64_t length = 0;
  track->GetStart(start);
  track->GetLength(&length);
  *end = *start + length;
  return length;
}

LONG TestDocument::GetTrackFlag(LONG index, LONG bit) {
  ComPtr<ITrack> track = Track(index);
  LONG value = 0;
  if (track) track->GetFlag(bit, &value);
  return value;
}

void TestDocument::SetTrackFlag(LONG index, LONG bit, LONG on) {
  if (ComPtr<ITrack> track = Track(index)) track->SetFlag(bit, on);
}

LONG TestDocument::GetTrackGroupId(LONG index) {
  ComPtr<ITrack> track = Track(index);
  if (!track) return -1;
  TrackProperties properties;
  track->GetProperties(&properties);
  return properties.values[1];
}

void TestDocument::SetTrackGroupId(ITrack* track, LONG groupId) {
  if (!track) return;
  TrackProperties properties;
  // The properties are set as a whole, so they are read first to keep the other values, such as
  // the colour, intact.
  track->GetProperties(&properties);
  properties.values[1] = groupId;
  track->SetProperties(&properties);
}

// A stored 0 means that no colour was chosen yet. The first query then writes grey into the track,
// so this getter can change the properties that a state comparison looks at.
DWORD TestDocument::GetTrackColor(LONG index) {
  ComPtr<ITrack> track = Track(index);
  if (!track) return 0;
  TrackProperties properties;
  track->GetProperties(&properties);
  if (properties.values[0] == 0) {
    properties.values[0] = 0x00808080;
    track->SetProperties(&properties);
  }
  return static_cast<DWORD>(properties.values[0]);
}

void TestDocument::SetTrackColor(LONG index, DWORD colour) {
  ComPtr<ITrack> track = Track(index);
  if (!track) return;
  TrackProperties properties;
  track->GetProperties(&properties);
  properties.values[0] = static_cast<LONG>(colour);
  track->SetProperties(&properties);
}

LONG TestDocument::TrackIdOfIndex(LONG index) {
  LONG id = -1;
  // The sign is tested before the cast for the same reason as in Track; -1 stands for no such
  // track.
  if (index < 0 || multiTrack_->GetTrackIdAt(static_cast<DWORD>(index), &id) < 0) return -1;
  return id;
}

LONG TestDocument::TrackIndexOfId(LONG id) {
  LONG index = -1;
  // Only S_OK counts as found, so a success code such as S_FALSE also leads to -1.
  if (id == -1 || multiTrack_->IndexOfTrackById(id, &index) != S_OK) return -1;
  return index;
}

IEnvelope* TestDocument::GetTrackEnvelope(LONG index, LONG mixIndex) {
  ComPtr<ITrack> track = Track(index);
  ComPtr<ITrackMixSource> mix;
  if (!track || track.As(&mix) < 0) return nullptr;
  ComPtr<IEnvelope> envelope;
  if (mix->GetEnvelope(mixIndex, envelope.ReleaseAndGetAddressOf()) < 0) return nullptr;
  return envelope.Get();  // the track keeps it alive
}

// Levels are in ten-thousandths: a volume of 0.5 gives 5000, with fractions cut off. If the engine
// cannot tell, full volume is reported.
LONG TestDocument::GetMasterVolume() {
  float volume = 1.0f;
  if (multiTrack_->GetMasterVolume(&volume) < 0) return 10000;
  return static_cast<LONG>(volume * 10000);
}

void TestDocument::SetMasterVolume(LONG level) { multiTrack_->SetMasterVolume(static_cast<float>(level * 0.0001)); }

// An index of -1 applies to every track. Solo is cleared whether muting is turned on or off, and
// the silenced state follows the mute.
void TestDocument::SetTrackMute(LONG index, LONG on) {
  const LONG count = GetTrackCount();
  for (LONG i = 0; i < count; ++i) {
    if (index != -1 && i != index) continue;
    ComPtr<ITrack> track = Track(i);
    track->SetFlag(kTrackMute, on);
    track->SetFlag(kTrackSolo, 0);
    track->SetSilenced(on);
  }
}

// Moves markers to the same moment at the new rate; labels are left alone. Deleted records are
// rescaled too, so one that is restored later still fits.
void TestDocument::RescaleMarkers(DWORD oldRate, DWORD newRate) {
  if (oldRate == newRate || oldRate == 0) return;
  for (MarkerRecord& record : markers_) {
    if ((record.type & 0xFF) == kMarkerLabel) continue;
    // Multiplying first keeps the precision: frame 100 from 44100 to 48000 becomes 4800000 / 44100
    // = 108, while dividing first would give 0. The result is rounded down for positive positions.
    record.start = record.start * newRate / oldRate;
    record.end = record.end * newRate / oldRate;
  }
}

// The argument is ignored, and the history alone decides; a call merely refreshes the flag.
void TestDocument::SetModifiedFlag(BOOL) { modified_ = history_->IsUnmodified() != 1; }

HRESULT TestDocument::SetVideoFile(const char* path, LONG) {
  videoPath_ = path ? path : "";
  return S_OK;
}

HRESULT TestDocument::StartFreshEditJournal() {
  ++freshJournals_;
  return StartJournal(savedPath_);
}

HRESULT TestDocument::StartJournal(const std::string& path) {
  return StartEditJournal(this, history_.Get(), path.c_str(), "Untitled");
}

std::string TestDocument::JournalPath() {
  ComPtr<IEditJournal> journal;
  history_.As(&journal);
  char path[MAX_PATH * 4] = {};
  journal->GetJournalPath(path, sizeof(path));
  return path;
}

HRESULT TestDocument::ResumeJournal(const std::string& path) {
  ComPtr<IEditJournal> journal;
  history_.As(&journal);
  const HRESULT result = journal->OpenJournal(path.c_str());
  // The flag is refreshed even if opening failed, so it matches whatever the history then holds.
  SetModifiedFlag(TRUE);
  return result;
}

// ---- selection ----

LONG TestDocument::GetSelection(int64_t* start, int64_t* end) {
  ComPtr<IMultiTrackSelection> selection;
  multiTrack_.As(&selection);
  selection->GetSelection(start, end);
  // Start may lie after end here; GetOrderedSelection swaps them for callers that need a forward
  // range. Both pointers are written and must not be null.
  return *start != *end ? 1 : 0;
}

LONG TestDocument::GetOrderedSelection(int64_t* start, int64_t* end) {
  GetSelection(start, end);
  if (*end < *start) std::swap(*start, *end);
  return *start != *end ? 1 : 0;
}

LONG TestDocument::HasSelection() {
  int64_t start = 0, end = 0;
  return GetSelection(&start, &end);
}

void TestDocument::SetSelection(int64_t start, int64_t end, LONG) {
  ComPtr<IMultiTrackSelection> selection;
  multiTrack_.As(&selection);
  selection->SetSelection(start, end);
}

LONG TestDocument::IsTrackSelected(LONG index) { return GetTrackFlag(index, kTrackSelected) ? 1 : 0; }

LONG TestDocument::CountSelectedChannels() {
  LONG channels = 0;
  for (LONG i = 0; i < GetTrackCount(); ++i) {
    if (IsTrackSelected(i)) channels += GetTrackChannels(i);
  }
  return channels;
}

// The test must also have set allRowsFlag. With it set, a document without tracks counts as fully
// selected.
LONG TestDocument::AreAllRowsSelected() {
  if (!allRowsFlag) return 0;
  for (LONG i = 0; i < GetTrackCount(); ++i) {
    if (!IsTrackSelected(i)) return 0;
  }
  return 1;
}

HRESULT TestDocument::SelectTrack(LONG index, LONG on) {
  // With three tracks, -1 to 2 is accepted; -1 is passed on to the engine as it is.
  if (index >= GetTrackCount() || index < -1) return kTrackOutOfRange;
  ComPtr<IMultiTrackSelection> selection;
  multiTrack_.As(&selection);
  return selection->SetSelected(index, on);
}

// ---- markers ----

LONG TestDocument::Add(MarkerRecord* record, LONG) {
  const bool loop = (record->type & 0xFF) == 4;
  // Only one live loop may exist at a time, so a second is refused with 0 and leaves both the list
  // and the record unchanged.
  if (loop && liveLoop_) return 0;
  // Ids are positions plus one. They stay valid because deletion keeps the entry in place, and the
  // new id is also handed back through the caller's record.
  record->id = static_cast<LONG>(markers_.size()) + 1;
  if (loop) liveLoop_ = true;
  markers_.push_back(*record);
  return 1;
}

// Negates the id instead of erasing the entry, as erasing would shift the ids behind it. Marker 3
// becomes -3 and can be revived through Replace. Unknown ids are ignored and still return 1.
LONG TestDocument::Delete(LONG* id, LONG, LONG) {
  if (!id || *id <= 0 || static_cast<size_t>(*id) > markers_.size()) return 1;
  MarkerRecord& entry = markers_[static_cast<size_t>(*id - 1)];
  // The test keeps a second deletion from turning the id positive again.
  if (entry.id > 0) entry.id = -entry.id;
  if ((entry.type & 0xFF) == 4) liveLoop_ = false;
  return 1;
}

// The sign of the id decides the outcome: 3 and -3 both address the third entry, but 3 stores it
// live and -3 stores it deleted. The loop flag follows that sign.
LONG TestDocument::Replace(const MarkerRecord* record, LONG, LONG) {
  const LONG index = record->id < 0 ? -record->id : record->id;
  if (index <= 0 || static_cast<size_t>(index) > markers_.size()) return 0;
  markers_[static_cast<size_t>(index - 1)] = *record;
  if ((record->type & 0xFF) == 4) liveLoop_ = record->id > 0;
  SetModifiedFlag(TRUE);
  return 1;
}

// Replaces the entry when the id is known, deleted entries included, and otherwise adds the record
// under a new id.
LONG TestDocument::Set(MarkerRecord* record, LONG flag) {
  MarkerRecord existing;
  if (record->id != 0 && GetById(record->id, &existing)) return Replace(record, 0, 0);
  return Add(record, flag);
}

LONG TestDocument::GetById(LONG id, MarkerRecord* out) {
  const LONG index = id < 0 ? -id : id;
  if (index <= 0 || static_cast<size_t>(index) > markers_.size()) return 0;
  *out = markers_[static_cast<size_t>(index - 1)];
  return 1;
}

LONG TestDocument::GetCount(LONG type) {
  // Loops are counted by the flag, so only a live one shows. Other kinds, and -1 for all of them,
  // include deleted entries.
  if (type == 4) return liveLoop_ ? 1 : 0;
  LONG count = 0;
  for (const MarkerRecord& record : markers_) {
    if (type == -1 || (record.type & 0xFF) == type) ++count;
  }
  return count;
}

// Returns 1 with the track's live label, or 0 with a suggested one that is not stored.
LONG TestDocument::GetTrackLabel(LONG index, MarkerRecord* out) {
  const LONG id = TrackIdOfIndex(index);
  for (const MarkerRecord& record : markers_) {
    if (record.id > 0 && (record.type & 0xFF) == kMarkerLabel && record.track == id) {
      *out = record;
      return 1;
    }
  }
  *out = MarkerRecord{};
  out->track = id;
  // Deleted labels count as well, so with two labels made and one of them deleted the suggestion
  // is "Track3" and not a repeated "Track2".
  std::snprintf(out->name, sizeof(out->name), "Track%d", static_cast<int>(GetCount(kMarkerLabel) + 1));
  return 0;
}

LONG TestDocument::TrackIndexToId(LONG index) { return index == -1 ? -1 : TrackIdOfIndex(index); }

LONG TestDocument::TrackIdToIndex(LONG id) { return id == -1 ? -1 : TrackIndexOfId(id); }

// Appends the matching live markers of one track to `out` without clearing it, and returns how
// many were added. A negative `end` leaves the range open, and type -1 accepts every kind.
LONG TestDocument::FindOverlapping(LONG track, std::vector<MarkerRecord>* out, int64_t start, int64_t end, LONG type) {
  const LONG id = TrackIndexToId(track);
  LONG found = 0;
  for (const MarkerRecord& record : markers_) {
    if (record.id <= 0 || (record.type & 0x100) || record.track != id) continue;
    if (type != -1 && (record.type & 0xFF) != type) continue;
    // A marker with a length must reach past the start, while one without may sit right on it:
    // from 100 on, a marker of 50 to 100 is left out and a point at 100 is included.
    const bool endsInside = record.end > record.start ? record.end > start : record.end >= start;
    if (!endsInside || (end >= 0 && record.start > end)) continue;
    out->push_back(record);
    ++found;
  }
  return found;
}

// ---- instances ----

void UseStoreFolder(const std::string& folder) {
  std::string where = folder;
  if (where.empty()) {
    PathPair pair;
    where = GetProgramTempFolder(pair);
  }
  StoreFolder() = where;
  IStreamInstanceMgr* manager = HeldManager();
  ComPtr<IStreamInstanceStore> store;
  ComPtr<IStreamInstanceMgr>(manager).As(&store);
  // The folder is set before Load, which takes no folder of its own.
  store->SetFolder(where.c_str(), nullptr);
  manager->Load();
}

IStreamInstanceMgr* HeldManager() {
  // The manager lives while someone holds it, as the application does from start to exit; its
  // instances keep their files for the store, as the application's do.
  static ComPtr<IStreamInstanceMgr> manager = [] {
    ComPtr<IStreamInstanceMgr> made;
    VnGetStreamInstanceMgr(made.ReleaseAndGetAddressOf());
    ComPtr<IStreamInstanceStore> store;
    made.As(&store);
    store->SetTempLogging(1);
    return made;
  }();
  // The static pointer keeps the reference, so callers only borrow the result and must not release
  // it.
  return manager.Get();
}

// Fills the instance with noise that depends only on the seed, so a test can recreate the same
// bytes. The size is frames times channels times bytes per sample: 100 stereo frames at 16 bits
// take 400 bytes. The depth must be a multiple of 8.
ComPtr<IStreamInstance> MakeInstance(int64_t frames, WORD channels, DWORD rate, WORD bits, uint32_t seed) {
  std::mt19937 random(seed);
  const size_t bytes = static_cast<size_t>(frames) * channels * (bits / 8);
  std::vector<BYTE> data(bytes);
  for (BYTE& b : data) b = static_cast<BYTE>(random());
  return RegisterData(data, channels, rate, bits);
}

ComPtr<IStreamInstance> MakeInstanceOf(const std::vector<BYTE>& data, WORD channels, DWORD rate, WORD bits) {
  return RegisterData(data, channels, rate, bits);
}

// Wraps the whole instance in a clip. The channel count comes from the instance's key, whereas
// rate and depth are taken from the caller and should match the data.
ComPtr<IClip> ClipOf(IStreamInstance* instance, DWORD rate, WORD bits) {
  StreamInstanceKey key{};
  instance->GetKey(&key);
  ComPtr<IClip> clip;
  VnCreateClip(clip.ReleaseAndGetAddressOf());
  ClipFormat format{rate, bits, key.channels};
  clip->SetFormat(&format);
  clip->SetStreamInstance(instance, 0, -1);
  return clip;
}

// Reads through a copied clip instead of the track itself. Samples come back interleaved, and the
// result is empty when a checked step fails or the audio is not 16-bit.
std::vector<int16_t> ReadTrackFrames(ITrack* track, int64_t start, int64_t frames) {
  ComPtr<IClip> clip;
  ComPtr<ISampleReader> reader;
  if (!track || track->CopyRange(clip.ReleaseAndGetAddressOf(), start, frames) < 0 ||
      clip->CreateReader(reader.ReleaseAndGetAddressOf(), 0) < 0) {
    return {};
  }
  ClipFormat format;
  clip->GetFormat(&format);
  std::vector<int16_t> samples(static_cast<size_t>(frames) * format.channels);
  DWORD got = 0;
  if (format.bitsPerSample != 16 || reader->Seek(0) < 0 ||
      reader->Read(samples.data(), static_cast<DWORD>(samples.size() * sizeof(int16_t)), &got) < 0) {
    return {};
  }
  // Trimmed to what was really read, so a short read gives fewer samples instead of trailing
  // zeros.
  samples.resize(got / sizeof(int16_t));
  return samples;
}

// ---- test commands ----

std::string ProbeCommand::typeName;
std::string TestGroup::typeName;

// One log is shared by all probes, in the order their steps ran; it is created on first use.
std::vector<std::string>& ProbeCommand::Log() {
  static std::vector<std::string> log;
  return log;
}

// Logs the step and the id together, so 'x' on probe 7 becomes "x7", and returns the given code so
// that a test can make a chosen step fail.
HRESULT ProbeCommand::Step(char what, HRESULT failure) {
  Log().push_back(std::string(1, what) + std::to_string(id_));
  return failure;
}

HRESULT ProbeCommand::SaveRecord(IEditJournal* journal) {
  // Makes the next failSaves saves fail before anything is written: with 2, two saves fail and the
  // third goes through.
  if (failSaves > 0) {
    --failSaves;
    return E_FAIL;
  }
  // The id fills the last four of the 264 bytes. LoadRecord and DescribeChunk read it at the same
  // offset, so the three must change together.
  EditRecordWriter record(264);
  FillHeader(record);
  record.U32(260, static_cast<uint32_t>(id_));
  return WriteRecord(journal, record);
}

HRESULT ProbeCommand::LoadRecord(IEditJournal* journal) {
  EditRecordReader record(264);
  EditDocument* document = nullptr;
  const HRESULT result = ReadClassRecord(journal, record, &document);
  // A failed read leaves the old id in place.
  if (result >= 0) id_ = record.I32(260);
  return result;
}

namespace {

// Names one chunk, calling itself for the children of a group. `limit` is the end of the enclosing
// chunk or file, beyond which nothing may be read.
std::string DescribeChunk(const FileImage& file, const RawChunk& chunk, uint64_t limit) {
  if (chunk.id == kChunkDocument) return "DOC";
  if (chunk.id == kChunkSaveMark) return "SAV";
  if (chunk.id == kChunkFullPath) return "PTH";
  if (chunk.id == kChunkEditJournalPath) return "JNL";
  if (!IsCommandId(chunk.id)) return "other";
  // Wholeness is checked before any command data is copied, as a chunk cut off at the end of the
  // file would lead past the image.
  if (!IsWholeCommandChunk(file, chunk, limit)) return "torn";
  if (chunk.id == kChunkCommand) {
    BYTE header[264] = {};
    // A shorter chunk leaves the rest of the buffer zero, so the fields below can still be read.
    std::memcpy(header, file.data() + chunk.dataOffset, static_cast<size_t>(std::min<uint64_t>(chunk.size, sizeof(header))));
    std::string name = FieldText(header + 2, 128);
    if (name == "probe") {
      const LONG id = vs::kernel::ByteReader(header).I32At(260);
      name += " " + std::to_string(id);
    }
    return name;
  }
  // The first child names the group and the others are its members: testgroup, probe 1 and probe 2
  // become "testgroup(probe 1,probe 2)".
  std::string text;
  uint64_t at = chunk.dataOffset;
  const uint64_t end = chunk.dataOffset + chunk.size;
  bool first = true;
  while (at < end) {
    RawChunk child;
    // One unreadable child makes the whole group "torn"; the names gathered so far are dropped.
    if (!ReadRawChunk(file, at, end, child)) return "torn";
    const std::string described = DescribeChunk(file, child, end);
    if (first) {
      text = described + "(";
    } else {
      text += (text.back() == '(' ? "" : ",") + described;
    }
    first = false;
    at = child.End();
  }
  return text + ")";
}

}  // namespace

// Lists the top-level chunks in file order without loading a document, so tests can compare a
// journal with expected names.
std::vector<std::string> ListJournal(const std::string& path) {
  std::vector<std::string> list;
  ChunkFileRef file(CreateChunkFile());
  try {
    file->SetFileName(path.c_str());
    const uint64_t size = file->Open(kStreamFileRead);
    const FileImage image = ReadFileImage(file.Get(), size);
    // Starts behind the file's own chunk header, whose contents are the chunks to list.
    uint64_t at = kChunkHeaderSize;
    while (at < size) {
      RawChunk chunk;
      if (!ReadRawChunk(image, at, size, chunk)) {
        // The start of the next chunk is known only from this one, so the walk has to stop here.
        list.push_back("torn");
        break;
      }
      list.push_back(DescribeChunk(image, chunk, size));
      at = chunk.End();
    }
    file->Close();
  } catch (const CVsSSException&) {
    // Entries found before the error stay in the list, with this one added at the end.
    list.push_back("unreadable");
  }
  return list;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  // A missing file gives 0, just as an empty one does.
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void RegisterTestCommands() {
  RegisterEditCommands();
  // Every TestDocument calls this function, so the two test types are registered only the first
  // time.
  static bool done = false;
  if (done) return;
  done = true;
  const char* probe = RegisterEditCommand("probe", &CreateCommandOf<ProbeCommand>);
  // The type name is whatever registration returns. A null result becomes an empty string, because
  // building a std::string from null is undefined.
  ProbeCommand::typeName = probe ? probe : "";
  const char* group = RegisterEditCommand("testgroup", &CreateCommandOf<TestGroup>);
  TestGroup::typeName = group ? group : "";
}

}  // namespace vs::editortest
