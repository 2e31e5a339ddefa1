#include "project_file_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/format/temp_files.h"
#include "editor/document/project_header.h"
#include "engine/core/envelope_interfaces.h"
#include "testing/test_support.h"

namespace projtest {

using vs::editortest::TrackState;

namespace {

WORD EngineBits(WORD bits) { return bits > 16 ? 32 : bits; }
size_t EngineBytes(WORD bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

}  // namespace

std::vector<BYTE> SamplesOf(const TrackSpec& track, WORD bits) {
  std::mt19937 random(track.seed);
  const size_t samples = static_cast<size_t>(track.frames) * track.channels;
  std::vector<BYTE> bytes(samples * EngineBytes(bits));
  for (size_t i = 0; i < samples; ++i) {
    const uint32_t r = random();
    if (bits == 8) {
      bytes[i] = static_cast<BYTE>(r);
    } else if (bits == 16) {
      bytes[2 * i] = static_cast<BYTE>(r);
      bytes[2 * i + 1] = static_cast<BYTE>(r >> 8);
    } else {
      // 20 and 24 bits: whole steps of a 24-bit sample; 32 bits: any float of the range.
      const int32_t value = static_cast<int32_t>(r) >> 8;
      const float f = bits == 32 ? static_cast<float>(static_cast<int32_t>(r)) / 2147483648.0f
                                 : static_cast<float>(value) / 8388608.0f;
      std::memcpy(bytes.data() + 4 * i, &f, 4);
    }
  }
  return bytes;
}

void Build(TestDocument& doc, const DocSpec& spec) {
  IMultiTrack* multiTrack = doc.GetMultiTrack();
  const WORD engineBits = EngineBits(spec.bits);
  for (size_t i = 0; i < spec.tracks.size(); ++i) {
    const TrackSpec& t = spec.tracks[i];
    const LONG index = static_cast<LONG>(i);
    ComPtr<ITrack> track;
    multiTrack->CreateTrack(nullptr, t.channels, track.ReleaseAndGetAddressOf(), -1);
    if (t.frames > 0) {
      ComPtr<IStreamInstance> instance =
          vs::editortest::MakeInstanceOf(SamplesOf(t, spec.bits), t.channels, spec.rate, engineBits);
      track->InsertClip(vs::editortest::ClipOf(instance.Get(), spec.rate, engineBits).Get(), 0, 0);
    }
    track->SetStart(t.start);
    ComPtr<ITrackMixSource> mix;
    track.As(&mix);
    for (LONG e = 0; e < 5; ++e) {
      if (t.setDefaults) mix->SetParam(e, t.defaults[e]);
      ComPtr<IEnvelope> envelope;
      mix->GetEnvelope(e, envelope.ReleaseAndGetAddressOf());
      for (const auto& [position, value] : t.points[e]) envelope->AddPoint(position, value);
    }
    track->SetVolume(t.volume);
    track->SetPan(t.pan);
    doc.SetTrackFlag(index, kTrackMute, t.mute);
    doc.SetTrackFlag(index, kTrackSolo, t.solo);
    doc.SetTrackFlag(index, kTrackEditorBit, t.stretched);
    doc.SetTrackGroupId(track.Get(), t.group);
    if (t.colour) doc.SetTrackColor(index, t.colour);
    track->SetOutputMask(t.mask);
    track->SetLfeCutoff(static_cast<DWORD>(t.cutoff));
    track->SetLfeFilter(t.filter);
    track->SetSilenced(t.silenced);
    MarkerRecord label;
    doc.GetTrackLabel(index, &label);
    if (i < spec.labels.size()) {
      std::memset(label.name, 0, sizeof(label.name));
      spec.labels[i].copy(label.name, sizeof(label.name) - 1);
    }
    doc.Set(&label, 0);
  }
  for (const MarkerSpec& m : spec.markers) {
    MarkerRecord record;
    record.type = m.type;
    record.track = m.track < 0 ? -1 : doc.TrackIndexToId(m.track);
    record.start = m.start;
    record.end = m.end;
    m.name.copy(record.name, sizeof(record.name) - 1);
    doc.Add(&record, 0);
  }
  doc.SetSelection(0, 0, 0);
}

DocumentState Kept(const DocumentState& source, int generation, const DocumentState& freshMono,
                   const std::vector<TrackSpec>& specs) {
  DocumentState kept = source;
  const TrackState& fresh = freshMono.tracks.at(0);
  std::vector<LONG> firstOf;  // the first kept track of each source track
  if (generation == 4) {
    for (size_t i = 0; i < kept.tracks.size(); ++i) {
      firstOf.push_back(static_cast<LONG>(i));
      kept.tracks[i].silenced = fresh.silenced;
    }
  } else {
    kept.tracks.clear();
    kept.outputChannels = 2;
    for (size_t i = 0; i < source.tracks.size(); ++i) {
      const TrackState& s = source.tracks[i];
      firstOf.push_back(static_cast<LONG>(kept.tracks.size()));
      const size_t bytes = EngineBytes(source.bitsPerSample);
      for (WORD c = 0; c < s.channels; ++c) {
        TrackState t = fresh;
        t.channels = 1;
        t.start = s.start;
        t.length = s.length;
        t.samples.clear();
        // Whole frames: the state's reads need not end on one.
        const size_t whole = s.samples.size() - s.samples.size() % (bytes * s.channels);
        for (size_t at = c * bytes; at + bytes <= whole; at += bytes * s.channels)
          t.samples.insert(t.samples.end(), s.samples.begin() + at, s.samples.begin() + at + bytes);
        const float volume = s.mixValues[kParamVolume];
        const float pan = s.mixValues[kParamPan];
        float keptVolume, keptPan;
        if (generation == 2) keptVolume = static_cast<float>(static_cast<int32_t>(volume * 10000.0) * 0.0001);
        else keptVolume = static_cast<float>(projfmt::HundredthsToGain(projfmt::GainToHundredths(volume * 10000.0)) * 0.0001);
        keptPan = s.channels == 2 ? static_cast<float>((c == 0 ? -10000 : 10000) * 0.0001)
                                  : static_cast<float>(static_cast<int32_t>(pan * 10000.0) * 0.0001);
        t.envelopes[kParamVolume].defaultValue = t.mixValues[kParamVolume] = keptVolume;
        t.envelopes[kParamPan].defaultValue = t.mixValues[kParamPan] = keptPan;
        t.properties.values[0] = s.properties.values[0];
        if (generation == 2) {
          t.properties.values[1] = s.properties.values[1];
          t.flags = s.flags;
        } else {
          t.silenced = s.silenced;
        }
        kept.tracks.push_back(std::move(t));
      }
    }
  }
  // The loaded markers: one label per kept track, then the others in file order (all tracks first).
  std::vector<MarkerRecord> markers;
  for (size_t k = 0; k < kept.tracks.size(); ++k) {
    MarkerRecord label{};
    label.id = 1;
    label.track = static_cast<LONG>(k);
    markers.push_back(label);
  }
  std::vector<MarkerRecord> others;
  for (const MarkerRecord& m : source.markers) {
    if ((m.type & 0xFF) != kMarkerLabel && m.id > 0) others.push_back(m);
  }
  std::stable_sort(others.begin(), others.end(), [](const MarkerRecord& a, const MarkerRecord& b) { return a.track < b.track; });
  for (MarkerRecord m : others) {
    m.type &= 0xFF;
    if (m.track >= 0) m.track = firstOf.at(static_cast<size_t>(m.track));
    markers.push_back(m);
  }
  for (size_t i = 0; i < markers.size(); ++i) markers[i].id = static_cast<LONG>(i + 1);
  kept.markers = markers;
  kept.selectionStart = kept.selectionEnd = 0;
  (void)specs;
  return kept;
}

std::vector<std::pair<LONG, LONG>> MuteSolo(TestDocument& doc) {
  std::vector<std::pair<LONG, LONG>> bits;
  for (LONG i = 0; i < doc.GetTrackCount(); ++i)
    bits.emplace_back(doc.GetTrackFlag(i, kTrackMute) ? 1 : 0, doc.GetTrackFlag(i, kTrackSolo) ? 1 : 0);
  return bits;
}

std::string PathFor(const std::string& name) {
  const std::string folder = vs::testing::TestPath("projects");
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

project_test::Bytes EnginePeaks(TestDocument& doc, LONG index) {
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  WORD channels = 1;
  track->GetChannels(&channels);
  int64_t start = 0;
  track->GetStart(&start);
  ComPtr<IPeakReader> peaks;
  track->CreatePeakReader(peaks.ReleaseAndGetAddressOf(), 1024, 0);
  peaks->Seek(start);
  project_test::Writer w;
  std::vector<LONG> block(2 * 1024 * channels);
  for (;;) {
    LONG got = 0;
    if (peaks->ReadPeaks(block.data(), 1024u * channels, &got) < 0) break;
    for (LONG i = 0; i < 2 * got; ++i) w.U32(static_cast<uint32_t>(block[static_cast<size_t>(i)]));
    if (got < static_cast<LONG>(1024 * channels)) break;
  }
  peaks->Close();
  return w.bytes;
}

int CountFiles(const std::string& folder, const std::string& prefix) {
  int count = 0;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    if (item.path().filename().string().rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

std::string TempFolder() {
  PathPair pair;
  std::string folder = GetProgramTempFolder(pair);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

LONG LoadInto(TestDocument& doc, const std::string& path, LONG generation) {
  auto file = CreateProjectFile(generation, &doc, doc.GetMultiTrack(), &doc);
  if (!file) return 0;
  ComPtr<IEditCommand> loaded;
  const LONG result = file->Load(path.c_str(), 0, loaded.ReleaseAndGetAddressOf());
  if (result && loaded) doc.GetHistory()->Push(loaded.Get(), 1);
  return result;
}

LONG SaveFrom(TestDocument& doc, const std::string& path, LONG generation, bool own) {
  auto file = CreateProjectFile(generation, &doc, doc.GetMultiTrack(), &doc);
  if (!file) return 0;
  file->SetDocumentFile(own);
  return file->Save(path.c_str());
}

void FillHeader(TestDocument& doc) {
  vs::kernel::ByteWriter header = ProjectHeader::Writer(doc.GetHeaderBlock());
  header.U32At(4, 512);
  header.U32At(8, 3);
  header.U32At(12, 0x1A5);
  header.U32At(16, 2);
  header.U32At(20, 0x40390000);
  header.U32At(24, 0x11);
  header.U32At(28, 48000);
  header.U16At(32, 16);
  header.U16At(40, 2);
  header.U16At(42, 1);
  header.U8At(44, 5);
  header.U16At(54, 9);
  doc.SetTrackLink(1);
}

}  // namespace projtest
