#include "fileio/convert_job.h"

#include <cstring>

#include "com/com_ptr.h"
#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "common/stream/stream_exception.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/files.h"
#include "fileio/file_markers.h"
#include "fileio/stream_access.h"

namespace fileio {

namespace {

constexpr DWORD kFramesPerPeak = 1024;

std::string NameOf(IDataStream* stream, bool peak) {
  char name[MAX_PATH] = {};
  const HRESULT got = peak ? stream->GetPeakFileName(name, MAX_PATH) : stream->GetFileName(name, MAX_PATH);
  return got < 0 ? std::string() : std::string(name);
}

// The reader's entry in the engine's container: 8 or 16-bit PCM, else 32-bit float.
LONG ContainerEntry(ISyncReader* sync, WORD bits, WORD channels) {
  const StreamFormat* formats = nullptr;
  LONG count = 0;
  if (FAILED(sync->GetFormats(&formats, &count))) return -1;
  const WORD container = ContainerBits(bits);
  const WORD tag = container == 32 ? kWaveFormatIeeeFloat : kWaveFormatPcm;
  for (LONG i = 0; i < count; ++i) {
    const WaveFormat* wave = formats[i].Wave();
    if (wave && wave->FormatTag() == tag && wave->BitsPerSample() == container && wave->Channels() == channels) {
      return i;
    }
  }
  return -1;
}

void DeleteFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!name.empty()) DeleteFileA(name.c_str());
  }
}

}  // namespace

HRESULT ConvertFile(OpenedFile& file, bool split, JobProgress& progress, ConvertOutput& out) {
  out.names.clear();
  const WORD channels = file.fileFormat.Channels();
  const DWORD rate = file.fileFormat.SamplesPerSec();
  auto sync = Query<ISyncReader>(file.reader.Get(), kInterfaceSyncReader);
  if (!sync) return VLS_E_UNSUPPORTED_FORMAT;
  const LONG entry = ContainerEntry(sync.Get(), file.validBits, channels);
  if (entry < 0 || FAILED(sync->SelectFormat(entry))) return VLS_E_UNSUPPORTED_FORMAT;
  const WaveFormat* output = sync->GetOutputFormat() ? sync->GetOutputFormat()->Wave() : nullptr;
  if (!output) return VLS_E_UNSUPPORTED_FORMAT;
  const WORD bits = output->BitsPerSample();
  const size_t sampleBytes = bits / 8u;
  const size_t frameBytes = sampleBytes * channels;

  WaveFormat stored;
  const WORD storedChannels = split ? 1 : channels;
  if (bits == 32) {
    stored.SetFloat32(rate, storedChannels);
  } else {
    stored.SetPcm(rate, bits, storedChannels);
  }
  std::vector<vs::com::ComPtr<IDataStream>> streams(split ? channels : 1);
  std::vector<std::string> made;
  HRESULT result = S_OK;
  for (auto& stream : streams) {
    result = CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf());
    if (SUCCEEDED(result)) result = stream->Create(&stored, kFramesPerPeak);
    if (FAILED(result)) break;
    made.push_back(NameOf(stream.Get(), false));
    made.push_back(NameOf(stream.Get(), true));
  }

  progress.Open("Converting...");
  vs::Held<IAudioPacket> packet = Create<IAudioPacket>(kClassAudioPacket);
  if (SUCCEEDED(result) && !packet) result = E_OUTOFMEMORY;
  StreamPosition size{kUnitMilliseconds, 250};
  if (SUCCEEDED(result)) result = packet->SetFormat(sync->GetOutputFormat(), &size);
  if (SUCCEEDED(result)) result = sync->StartReading();
  std::vector<BYTE> plane;
  int64_t done = 0;
  try {
    while (SUCCEEDED(result)) {
      result = sync->ReadPacket(packet.Get());
      if (FAILED(result) || packet->IsEndOfStream()) break;
      StreamPosition length{kUnitBytes, 0};
      packet->GetLength(&length);
      const BYTE* data = static_cast<const BYTE*>(packet->GetData());
      const size_t frames = static_cast<size_t>(length.value) / frameBytes;
      if (frames == 0) break;
      if (!split || channels == 1) {
        DWORD written = 0;
        result = streams[0]->Write(data, static_cast<DWORD>(frames * frameBytes), &written);
        if (SUCCEEDED(result) && written != frames * frameBytes) result = VS_E_DISK_FULL;
      } else {
        plane.resize(frames * sampleBytes);
        for (WORD c = 0; c < channels && SUCCEEDED(result); ++c) {
          const BYTE* from = data + c * sampleBytes;
          BYTE* to = plane.data();
          for (size_t f = 0; f < frames; ++f, from += frameBytes, to += sampleBytes) std::memcpy(to, from, sampleBytes);
          DWORD written = 0;
          result = streams[c]->Write(plane.data(), static_cast<DWORD>(plane.size()), &written);
          if (SUCCEEDED(result) && written != plane.size()) result = VS_E_DISK_FULL;
        }
      }
      done += static_cast<int64_t>(frames);
      if (SUCCEEDED(result) && !progress.Update(done, file.frames)) result = VS_E_CANCELLED;
    }
  } catch (const CVsSSException& failure) {
    result = failure.Code();
  }
  sync->StopReading();
  for (auto& stream : streams) {
    if (!stream) continue;
    HRESULT closed = S_OK;
    try {
      closed = stream->Close();
    } catch (const CVsSSException& failure) {
      closed = failure.Code();
    }
    if (SUCCEEDED(result) && FAILED(closed)) result = closed;
  }
  if (FAILED(result)) {
    DeleteFiles(made);
    return result;
  }
  out.names = std::move(made);
  return S_OK;
}

char** NameBlock(const std::vector<std::string>& names) {
  size_t bytes = names.size() * sizeof(char*);
  for (const std::string& name : names) bytes += name.size() + 1;
  auto* block = static_cast<char**>(AllocLocked(bytes));
  if (!block) return nullptr;
  char* text = reinterpret_cast<char*>(block + names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    block[i] = text;
    std::memcpy(text, names[i].c_str(), names[i].size() + 1);
    text += names[i].size() + 1;
  }
  return block;
}

}  // namespace fileio
