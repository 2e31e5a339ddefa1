/*
 * Turns the packets of a stream into a RIFF WAVE file. OpenFile settles the input's format, the
 * one asked of the connection and the file's, and from them picks the route: a plain copy, a
 * repack between integer widths, a channel remap or the compression manager's encoder. Only then
 * does it create the file and write the header, leaving the data chunk open. WriteBlock follows
 * the route through encoder_ and the repack fields, so these must stay unchanged between open and
 * close. CloseFile ends the chunks, fills in the fact chunk's frame count and clears that state
 * for the next open.
 */
#include "modules/wav_writer/wave_stream_writer.h"

#include <algorithm>
#include <cstring>

#include "common/stream/results.h"
#include "kernel/byte_reader.h"
#include "kernel/mmio.h"
#include "modules/wav_writer/wave_settings_page.h"

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// Keeps the low 16 bits of the code under a fixed failure prefix: 0x80004005 becomes 0x83EC4005.
// The top bit is set whatever the code, so the result tests as FAILED.
HRESULT ChunkResult(LONG code) { return static_cast<HRESULT>(0x83EC0000u | (static_cast<DWORD>(code) & 0xFFFFu)); }

// Bytes one sample takes in its container: a 6-byte block of 2 channels gives 3. With no channels
// it gives 0, which also fails the lower bound in RepacksInto.
DWORD SampleWidth(const WaveFormat& format) { return format.Channels() ? format.BlockAlign() / format.Channels() : 0; }

// Whether the writer itself moves `input` into the integer container `file`: signed integers of
// 2 to 4 bytes and the same rate, whatever their widths and valid bits; the same channels too
// unless a channel remap stands between them.
bool RepacksInto(const WaveFormat& input, const WaveFormat& file, bool remapped = false) {
  // One-byte samples are left out because 8-bit WAVE PCM is unsigned, so moving top bytes alone
  // would not convert it.
  return input.IsPcm() && file.IsPcm() && input.SamplesPerSec() == file.SamplesPerSec() &&
         (remapped || input.Channels() == file.Channels()) && SampleWidth(input) >= 2 && SampleWidth(input) <= 4 &&
         SampleWidth(file) >= 2 && SampleWidth(file) <= 4 && input.GetValidBits() <= 8 * SampleWidth(input) &&
         file.GetValidBits() <= 8 * SampleWidth(file);
}

}  // namespace

WaveStreamWriter::WaveStreamWriter() : StreamWriterBase(new WaveSettingsPage()) {
  // RIFF sizes are unsigned 32 bits: sound data reaches 4096 bytes less than 4 GiB.
  maxSoundBytes_ = kMaxWaveSoundBytes;
}

// An extensible stereo format of 44100 Hz and 16 bits is written in its plain form without a fact
// chunk, if ToPlain can express it. At 96000 Hz and 24 bits it stays extensible and gets one, as
// does everything whose tag is not plain PCM.
WaveFormat WaveStreamWriter::WrittenFormat(const WaveFormat& container, bool* fact) {
  WaveFormat written = container;
  if (container.FormatTag() == kWaveFormatExtensible && container.SamplesPerSec() <= 48000 &&
      container.BitsPerSample() <= 16 && container.Channels() <= 2 && container.ToPlain(&written)) {
    *fact = false;
    return written;
  }
  *fact = container.FormatTag() != kWaveFormatPcm;
  return container;
}

void WaveStreamWriter::SetBlockWave(const WaveFormat& format) {
  StreamFormat* block = FormatBlock().Get();
  // The size test keeps the copy inside the existing block; a missing or shorter one is assigned
  // anew.
  if (block && block->format && block->size >= WaveFormat::kSize) {
    std::memcpy(block->format, format.Bytes(), WaveFormat::kSize);
  } else {
    ThrowIfFailed(FormatBlock().AssignWave(format));
  }
}

// On success the file stands inside the open data chunk, itself inside the open RIFF form.
// WriteBlock appends there, and CloseFile must ascend once for each of the two.
HRESULT WaveStreamWriter::WriteHeader(const std::vector<BYTE>& written, bool fact) {
  IRiffFile* riff = Riff();
  MMCKINFO form{};
  form.ckid = FOURCC_RIFF;
  form.fccType = kWave;
  LONG code = riff->CreateChunk(&form, MMIO_CREATERIFF);
  if (FAILED(code)) return ChunkResult(code);
  MMCKINFO fmt{};
  fmt.ckid = kFmt;
  fmt.cksize = static_cast<DWORD>(written.size());
  code = riff->CreateChunk(&fmt, 0);
  if (FAILED(code)) return ChunkResult(code);
  if (riff->Write(written.data(), static_cast<DWORD>(written.size())) != static_cast<LONG>(written.size())) return E_FAIL;
  code = riff->Ascend();
  if (FAILED(code)) return ChunkResult(code);
  if (fact) {
    MMCKINFO factChunk{};
    factChunk.ckid = kFact;
    factChunk.cksize = 4;
    code = riff->CreateChunk(&factChunk, 0);
    if (FAILED(code)) return ChunkResult(code);
    // The frame count is unknown until the stream ends, so a zero holds its place until PatchFact
    // overwrites it.
    const DWORD zero = 0;
    if (riff->Write(&zero, 4) != 4) return E_FAIL;
    code = riff->Ascend();
    if (FAILED(code)) return ChunkResult(code);
  }
  MMCKINFO data{};
  data.ckid = kData;
  code = riff->CreateChunk(&data, 0);
  return FAILED(code) ? ChunkResult(code) : S_OK;
}

LONG WaveStreamWriter::OpenFile() {
  millisecondsWritten_ = 0;
  bytesWritten_ = 0;
  if (!File()) return E_FAIL;
  try {
    if (!TakeConnectionFormat() || InputWave()->SamplesPerSec() == 0 || InputWave()->Channels() == 0) {
      CloseFile();
      return E_FAIL;
    }
    const WaveFormat input = *InputWave();
    // A remap left from an earlier open would otherwise count below as one chosen for this stream.
    Remap().reset();
    StreamRef<WriterSettingsContainer> settings = Settings();
    if (!settings) return E_FAIL;
    // The raw bytes go to the encoder and the fmt chunk, while the decisions below are made on the
    // WaveFormat.
    std::vector<BYTE> target = settings->FormatBytes();
    const WaveFormat container = settings->Format();
    settings.Reset();
    fileFormat_ = container;

    DWORD largest = 0;
    const MMRESULT metrics = acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest);
    if (metrics != MMSYSERR_NOERROR) return AcmResult(metrics);

    WaveFormat wanted;
    const bool encoded = !container.IsPcmOrFloat();
    if (!encoded) {
      // Mono and stereo extensible formats are asked for in their plain form where one exists;
      // with more channels, or when ToPlain fails, the container's own format is used.
      if (container.FormatTag() != kWaveFormatExtensible || container.Channels() > 2 || !container.ToPlain(&wanted)) {
        wanted = container;
      }
    } else {
      std::vector<BYTE> suggested(largest + 18 + WaveFormat::kSize, 0);
      // The buffer is zeroed, so this low byte alone sets the little-endian tag to PCM. The
      // suggest flag makes the manager keep that tag and fill in the rest from the encoded target.
      suggested[0] = kWaveFormatPcm;
      const MMRESULT error = acmFormatSuggest(nullptr, AcmStream::Wfx(target.data()), AcmStream::Wfx(suggested.data()),
                                              largest + 18, ACM_FORMATSUGGESTF_WFORMATTAG);
      // Without the PCM form the encoder takes there is nothing to ask the stream for.
      if (error != MMSYSERR_NOERROR) return AcmResult(error);
      wanted = WaveFormat::FromBytes(suggested.data(), suggested.size());
    }
    SetBlockWave(wanted);

    // From here q is the format the packets will arrive in, and remapTarget the one they have
    // after a channel remap.
    WaveFormat q = input;
    WaveFormat remapTarget = container;
    if (container.Channels() > 2 || input.Channels() > 2) {
      // Passing true ignores the channel counts, since the remap settles them. Six channels of 24
      // bits going to 16-bit stereo at the same rate need no request: they are remapped to 24-bit
      // stereo, then repacked from 3 bytes to 2.
      const bool repacks = RepacksInto(input, container, true);
      if (!repacks &&
          (container.BitsPerSample() != input.BitsPerSample() || container.SamplesPerSec() != input.SamplesPerSec())) {
        q.ChangeWithKind(container.SamplesPerSec(), container.BitsPerSample(), 0);
        const HRESULT requested = RequestFormat(q);
        if (FAILED(requested)) return requested;
        TakeConnectionFormat();
      }
      // Integers are remapped at the input's width and moved into the file's below.
      if (repacks) {
        remapTarget.SetExtensiblePcm(container.SamplesPerSec(), static_cast<WORD>(8 * SampleWidth(q)), container.Channels(),
                                     q.GetValidBits(), container.ChannelMask());
      }
      WaveFormat from;
      WaveFormat to;
      from.SetExtensibleFrom(q);
      to.SetExtensibleFrom(remapTarget);
      auto remap = std::make_unique<ChannelRemap>();
      // A remap that can't be set up would leave the file's channels empty: the open fails instead.
      if (FAILED(remap->SetFromMasks(&from, &to))) return VLS_E_UNSUPPORTED_FORMAT;
      Remap() = std::move(remap);
    } else if (!input.IsEquivalent(wanted) && (encoded || !RepacksInto(input, container))) {
      // Reached with at most two channels on both sides, when the input is not already what is
      // wanted and the writer can't repack it. A 44100 Hz input for a 48000 Hz file comes here,
      // because RepacksInto demands equal rates.
      Base()->SetOwnFormat(FormatBlock().Get());
      const HRESULT requested = RequestFormat(wanted);
      if (FAILED(requested)) return requested;
      TakeConnectionFormat();
      q = wanted;
    }

    // Integers move between container widths and valid bits here: the top bytes of each sample to
    // the top of the file's container, bits below its valid bits cleared.
    repackFrom_ = repackTo_ = 0;
    // Equal widths still need the repack when the input has more valid bits than the file, since
    // the surplus low bits must be cleared. Fewer valid bits in the same width pass unchanged.
    if (!encoded && (SampleWidth(q) != SampleWidth(container) || q.GetValidBits() > container.GetValidBits())) {
      if (!RepacksInto(q, container, Remap() != nullptr)) return VLS_E_UNSUPPORTED_FORMAT;
      repackFrom_ = SampleWidth(q);
      repackTo_ = SampleWidth(container);
      // For 20 valid bits in 3 bytes the shift is 24 - 20 = 4 and the mask 0xFFFFFFF0, which
      // clears the low four bits of a sample's first byte.
      repackMask_ = container.GetValidBits() >= 32 ? 0xFFFFFFFFu : ~((1u << (8 * repackTo_ - container.GetValidBits())) - 1u);
    }

    try {
      // The file is created only after the format requests and the remap have succeeded, so a
      // refusal there leaves the path untouched.
      File()->Open(kStreamFileCreate);
    } catch (const CVsSSException& failure) {
      CloseFile();
      return failure.Code();
    }
    if (encoded) {
      std::vector<BYTE> source(q.Bytes(), q.Bytes() + WaveFormat::kSize);
      if (encoder_.Open(source.data(), target.data()) != MMSYSERR_NOERROR) {
        CloseFile();
        return VLS_E_NO_ENCODER;
      }
    }
    // The packets take q as it arrives; a target format is passed only when a remap has to change
    // it.
    HRESULT result = CreatePackets(q, Remap() ? &remapTarget : nullptr);
    if (FAILED(result)) {
      CloseFile();
      return result;
    }
    fill_ = 0;
    if (encoded) {
      // The encoder's source buffer is sized from the read packet's capacity, so the packets must
      // exist before Prepare runs.
      StreamPosition capacity{kUnitBytes, 0};
      ReadPacketObject()->GetCapacity(&capacity);
      const MMRESULT error = encoder_.Prepare(static_cast<DWORD>(capacity.value));
      if (error != MMSYSERR_NOERROR) {
        CloseFile();
        return AcmResult(error);
      }
    }

    const WaveFormat written = WrittenFormat(container, &factDue_);
    std::vector<BYTE> writtenBytes;
    if (written.FormatTag() != container.FormatTag()) {
      writtenBytes.assign(written.Bytes(), written.Bytes() + written.GetSize());
    } else if (written.FormatTag() == kWaveFormatPcm) {
      // Plain PCM takes the first 16 bytes only, without the extra-size field that follows them in
      // other formats.
      writtenBytes.assign(target.begin(), target.begin() + 16);
    } else {
      writtenBytes.assign(target.begin(), target.begin() + std::min<size_t>(container.GetSize(), target.size()));
    }
    // Integer samples narrower than their container are written left-justified with zero low
    // bits, which is the container's full width of the same values: the header says so, since
    // readers refuse or misread padded samples.
    if (written.FormatTag() == kWaveFormatExtensible && written.GetSubFormatTag() == kWaveFormatPcm &&
        writtenBytes.size() >= 20 && written.GetValidBits() < written.BitsPerSample()) {
      // Offset 18 is the valid-bits field of an extensible format; the size test above keeps the
      // two-byte write inside the vector.
      vs::kernel::ByteWriter(writtenBytes).U16At(18, written.BitsPerSample());
    }
    result = WriteHeader(writtenBytes, factDue_);
    if (FAILED(result)) {
      CloseFile();
      return result;
    }
  } catch (const CVsSSException& failure) {
    CloseFile();
    return failure.Code();
  }
  // Reached only when the header is complete, so no failed open is marked as open.
  MarkOpen();
  return S_OK;
}

LONG WaveStreamWriter::WriteEncoded(DWORD produced) {
  if (produced == 0) return 0;
  // The sum is taken in 64 bits because near the 4 GiB end a 32-bit one could wrap and pass the
  // test. Output that would cross the limit is not written at all, not even in part.
  if (static_cast<uint64_t>(bytesWritten_) + produced > maxSoundBytes_) return StopAtLimit();
  if (File()->Write(encoder_.Destination(), produced) != static_cast<LONG>(produced)) throw CVsSSException(E_FAIL);
  bytesWritten_ += produced;
  return 0;
}

LONG WaveStreamWriter::ConvertStep(DWORD flags, DWORD* produced, DWORD* consumed) {
  const MMRESULT error = encoder_.Convert(fill_, flags, produced, consumed);
  if (error != MMSYSERR_NOERROR) {
    Worker()->SetIdlePeriod(kWorkerNoIdle);
    return AcmResult(error);
  }
  if (const LONG limit = WriteEncoded(*produced)) return limit;
  // Input the encoder left over moves to the front, where the next data is appended: with 4096
  // bytes held and 4000 consumed, 96 remain and fill_ becomes 96. The ranges may overlap, hence
  // memmove.
  if (*consumed < fill_) std::memmove(encoder_.Source(), encoder_.Source() + *consumed, fill_ - *consumed);
  fill_ -= *consumed;
  return 0;
}

// Fills the source buffer as far as it goes, converts, and repeats, so a block larger than the
// free space is taken in several rounds. An incomplete encoder block stays in the source for the
// next call or for DrainEncoder.
LONG WaveStreamWriter::Encode(const BYTE* data, DWORD length) {
  DWORD done = 0;
  while (done < length) {
    const DWORD take = std::min(length - done, encoder_.SourceCapacity() - fill_);
    std::memcpy(encoder_.Source() + fill_, data + done, take);
    fill_ += take;
    done += take;
    DWORD produced = 0;
    DWORD consumed = 0;
    if (const LONG result = ConvertStep(ACM_STREAMCONVERTF_BLOCKALIGN, &produced, &consumed)) return result;
  }
  return 0;
}

LONG WaveStreamWriter::DrainEncoder() {
  // Whole blocks first; then conversions with the end flag, which pad the last partial block with
  // silence and make the encoder give out what it holds, until nothing more comes.
  for (int round = 0; round < 64; ++round) {
    const DWORD flags = round == 0 ? ACM_STREAMCONVERTF_BLOCKALIGN : ACM_STREAMCONVERTF_END;
    DWORD produced = 0;
    DWORD consumed = 0;
    if (const LONG result = ConvertStep(flags, &produced, &consumed)) return result;
    // Round 0 can't end the loop, as it runs without the end flag. Later rounds stop once nothing
    // comes out and the source is empty or no longer consumed.
    if (round > 0 && produced == 0 && (fill_ == 0 || consumed == 0)) break;
  }
  fill_ = 0;
  return 0;
}

LONG WaveStreamWriter::WriteBlock() {
  IAudioPacket* packet = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
  ReadBlock(&packet, &bytes, &frames);
  // An open encoder selects the encoding path; otherwise a repackTo_ of 0 means the packet's bytes
  // go out as they are.
  if (!encoder_.IsOpen()) {
    if (repackTo_ == 0) {
      if (static_cast<uint64_t>(bytesWritten_) + bytes > maxSoundBytes_) return StopAtLimit();
      return WriteOut(packet, packet->GetData(), bytes, frames);
    }
    const size_t samples = bytes / repackFrom_;
    const DWORD written = static_cast<DWORD>(samples * repackTo_);
    if (static_cast<uint64_t>(bytesWritten_) + written > maxSoundBytes_) return StopAtLimit();
    repacked_.resize(written);
    const BYTE* in = static_cast<const BYTE*>(packet->GetData());
    const DWORD kept = std::min(repackFrom_, repackTo_);
    for (size_t i = 0; i < samples; ++i) {
      BYTE* out = repacked_.data() + i * repackTo_;
      std::memset(out, 0, repackTo_ - kept);
      // Keeps the most significant bytes, which come last in little-endian order. From 4 bytes to
      // 2 it copies bytes 2 and 3; from 2 to 3 it puts a zero byte first, so 0x1234 becomes
      // 0x123400.
      std::memcpy(out + repackTo_ - kept, in + i * repackFrom_ + repackFrom_ - kept, kept);
      for (DWORD b = 0; b < repackTo_; ++b) out[b] &= static_cast<BYTE>(repackMask_ >> (8 * b));
    }
    return WriteOut(packet, repacked_.data(), written, frames);
  }
  // These are frames of the unencoded input, the count PatchFact later stores.
  framesWritten_ += frames;
  if (bytes) {
    if (const LONG result = Encode(static_cast<const BYTE*>(packet->GetData()), bytes)) return result;
  }
  // The drain comes after this packet's own data has been encoded, since the end flag pads the
  // last partial block.
  if (packet->IsEndOfStream()) {
    if (const LONG result = DrainEncoder()) return result;
  }
  return FinishBlock(packet);
}

// Reopens the finished file and walks from the RIFF form into the fact chunk, so the count
// replaces the zero from WriteHeader. CloseFile must have closed the file first and must not yet
// have cleared framesWritten_.
LONG WaveStreamWriter::PatchFact() {
  IRiffFile* riff = Riff();
  riff->Open(kStreamFileReadWrite);
  MMCKINFO form{};
  form.ckid = FOURCC_RIFF;
  form.fccType = kWave;
  LONG code = riff->Descend(&form, MMIO_FINDRIFF);
  if (FAILED(code)) {
    riff->Close();
    return ChunkResult(code);
  }
  MMCKINFO fact{};
  fact.ckid = kFact;
  code = riff->Descend(&fact, MMIO_FINDCHUNK);
  if (FAILED(code)) {
    riff->Close();
    return ChunkResult(code);
  }
  const DWORD frames = framesWritten_;
  riff->Write(&frames, 4);
  // The chunk was entered with Descend rather than created, so it is marked as changed by hand
  // before Ascend leaves it.
  riff->GetCurrentChunk()->dwFlags |= MMIO_DIRTY;
  riff->Ascend();
  riff->Close();
  return S_OK;
}

// Also the way out of failed opens, so a null or unopened file is accepted and only the state is
// cleared.
LONG WaveStreamWriter::CloseFile() {
  open_ = 0;
  encoder_.Close();
  fill_ = 0;
  LONG result = S_OK;
  IRiffFile* riff = Riff();
  if (riff && riff->IsOpen()) {
    try {
      // The first Ascend ends the data chunk, the second the RIFF form around it.
      riff->Ascend();
      riff->Ascend();
      riff->Close();
      if (factDue_) result = PatchFact();
    } catch (const CVsSSException& failure) {
      if (riff->IsOpen()) riff->Close();
      result = failure.Code();
    }
  }
  factDue_ = false;
  repackFrom_ = repackTo_ = 0;
  repacked_.clear();
  ReleasePackets();
  framesWritten_ = 0;
  Remap().reset();
  return result;
}
