/*
 * Pulls decoded packets from the reader on the calling thread while a BlockWriter passes them to
 * the channel files on its own. ConvertFile selects the reader's format that fits the engine's
 * container, creates the files and packets, then cycles the packets until the stream ends, a step
 * fails or the progress refuses. The writer is finished before the files are closed, and the
 * result is either their names or their deletion. NameBlock packs such names into one allocation.
 */
#include "fileio/convert_job.h"

#include <cstring>

#include "com/com_ptr.h"
#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "common/stream/stream_exception.h"
#include "engine/core/channel_files.h"
#include "kernel/files.h"
#include "fileio/block_writer.h"
#include "fileio/file_markers.h"
#include "fileio/pushed_reader.h"
#include "fileio/stream_access.h"

namespace fileio {

namespace {

// The reader's entry in the engine's container: 8 or 16-bit PCM, else 32-bit float.
LONG ContainerEntry(ISyncReader* sync, WORD bits, WORD channels) {
  const StreamFormat* formats = nullptr;
  LONG count = 0;
  if (FAILED(sync->GetFormats(&formats, &count))) return -1;
  const WORD container = ContainerBits(bits);
  const WORD tag = container == 32 ? kWaveFormatIeeeFloat : kWaveFormatPcm;
  for (LONG i = 0; i < count; ++i) {
    const WaveFormat* wave = formats[i].Wave();
    // The tag must match as well as the width, so 32-bit integer PCM is passed over for float.
    if (wave && wave->FormatTag() == tag && wave->BitsPerSample() == container && wave->Channels() == channels) {
      return i;
    }
  }
  return -1;
}

}  // namespace

HRESULT ConvertFile(OpenedFile& file, bool split, JobProgress& progress, ConvertOutput& out) {
  out.names.clear();
  const WORD channels = file.fileFormat.Channels();
  const DWORD rate = file.fileFormat.SamplesPerSec();
  auto sync = PushedReader::PullOf(file.reader.Get());
  if (!sync) return VLS_E_UNSUPPORTED_FORMAT;
  const LONG entry = ContainerEntry(sync.Get(), file.validBits, channels);
  if (entry < 0 || FAILED(sync->SelectFormat(entry))) return VLS_E_UNSUPPORTED_FORMAT;
  const WaveFormat* output = sync->GetOutputFormat() ? sync->GetOutputFormat()->Wave() : nullptr;
  if (!output) return VLS_E_UNSUPPORTED_FORMAT;
  // Sizes come from the format selected, not from validBits: a 24-bit stereo file is read as
  // 32-bit float, 8 bytes a frame.
  const WORD bits = output->BitsPerSample();
  const size_t sampleBytes = bits / 8u;
  const size_t frameBytes = sampleBytes * channels;

  // The view reads the data interleaved, or one file per channel when split.
  WaveFormat interleaved;
  if (bits == 32) {
    interleaved.SetFloat32(rate, channels);
  } else {
    interleaved.SetPcm(rate, bits, channels);
  }
  ChannelFiles files;
  HRESULT result = files.Create(interleaved, split);

  progress.Open("Converting...");
  // The reader fills one packet while the writer takes the ones before it to the disk.
  constexpr size_t kPackets = 3;
  vs::Held<IAudioPacket> packets[kPackets];
  StreamPosition size{kUnitMilliseconds, 250};
  for (vs::Held<IAudioPacket>& packet : packets) {
    if (FAILED(result)) break;
    packet.Reset(Create<IAudioPacket>(kClassAudioPacket).Take());
    result = packet ? packet->SetFormat(sync->GetOutputFormat(), &size) : E_OUTOFMEMORY;
  }
  if (SUCCEEDED(result)) result = sync->StartReading();
  int64_t done = 0;
  // Declared after the files and packets, so if the scope is left early the writer's thread is
  // joined before the memory it uses goes away.
  BlockWriter writer([&files](const BYTE* data, DWORD bytes) {
    DWORD written = 0;
    const HRESULT wrote = files.Write(data, bytes, &written);
    // A short write that reports success becomes a failure here, since the writer looks only at
    // the result.
    return SUCCEEDED(wrote) && written != bytes ? VS_E_DISK_FULL : wrote;
  });
  try {
    for (size_t turn = 0; SUCCEEDED(result); ++turn) {
      // Turn 3 reuses packet 0. By then blocks 0 to 2 were handed over, and waiting for at most
      // two pending ensures block 0 is written before its bytes are overwritten.
      IAudioPacket* packet = packets[turn % kPackets].Get();
      // The packet's last block has been written.
      writer.WaitUntilPending(kPackets - 1);
      result = sync->ReadPacket(packet);
      if (FAILED(result) || packet->IsEndOfStream()) break;
      StreamPosition length{kUnitBytes, 0};
      packet->GetLength(&length);
      const BYTE* data = static_cast<const BYTE*>(packet->GetData());
      // The division drops a trailing partial frame, so channels stay aligned from block to block.
      const size_t frames = static_cast<size_t>(length.value) / frameBytes;
      if (frames == 0) break;
      result = writer.Hand(data, static_cast<DWORD>(frames * frameBytes));
      done += static_cast<int64_t>(frames);
      if (SUCCEEDED(result) && !progress.Update(done, file.frames)) result = VS_E_CANCELLED;
    }
  } catch (const CVsSSException& failure) {
    result = failure.Code();
  }
  sync->StopReading();
  // A write can fail after the last Hand, so its result is collected here. An earlier failure or a
  // cancel keeps precedence.
  const HRESULT written = writer.Finish();
  if (SUCCEEDED(result) && FAILED(written)) result = written;
  const HRESULT closed = files.Close();
  if (SUCCEEDED(result) && FAILED(closed)) result = closed;
  if (FAILED(result)) {
    files.DeleteFiles();
    return result;
  }
  out.names = files.Names();
  return S_OK;
}

char** NameBlock(const std::vector<std::string>& names) {
  // Pointers first, then the strings with their terminators: names of 3 and 4 characters with
  // 8-byte pointers take 16 + 4 + 5 = 25 bytes, and the text starts at offset 16.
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
