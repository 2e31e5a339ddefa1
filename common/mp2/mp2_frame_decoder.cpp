/*
 * Turns a layer II stream into 16-bit PCM, one frame per DecodeFrame call. Sync finds a header,
 * the side information is read in stream order into alloc_, scfsi_ and scale_, the samples are
 * dequantized into frameSamples_, and the synthesis banks turn them into framePcm_. Emit passes
 * the PCM through a FIFO, so output leaves in full chunks except for the last one. Probe and
 * decoding share reader_, so Probe ends a decode in progress and Open must come after it. The FIFO
 * and the synthesis banks carry state from frame to frame.
 */
#include "common/mp2/mp2_frame_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int BitsForSteps(int steps) {
  int n = 0;
  while ((1 << n) < steps) ++n;
  return n;
}

// A code c of n bits stands for (c / 2^(n-1) - 1 + D) x C: one multiplication and one addition.
struct Dequantizer {
  double scale, offset;
};

struct DequantizerTable {
  Dequantizer of[kMp2QuantClasses];
  DequantizerTable() {
    for (int q = 0; q < kMp2QuantClasses; ++q) {
      // For 3 steps the code has 2 bits and half is 2, so code c becomes (c / 2 - 1 + D) x C.
      const double half = static_cast<double>(1 << (BitsForSteps(kMp2QuantSteps[q]) - 1));
      of[q] = {kMp2DequantC[q] / half, (kMp2DequantD[q] - 1) * kMp2DequantC[q]};
    }
  }
};

const DequantizerTable& Dequantizers() {
  static const DequantizerTable table;
  return table;
}

template <int Steps>
inline void Split(int c, int code[3]) {
  // The three codes are the base-Steps digits of c, lowest first: with 3 steps, 14 = 2 + 3 x 1 + 9
  // x 1 gives 2, 1, 1.
  code[0] = c % Steps;
  code[1] = (c / Steps) % Steps;
  code[2] = c / (Steps * Steps);
}

}  // namespace

Mp2FrameDecoder::Mp2FrameDecoder() {
  for (int i = 0; i < 64; ++i) {
    // Within this class only MatrixPlain reads this table; decoding uses the matrix of
    // Mp2Synthesis.
    for (int k = 0; k < 32; ++k) matrix_[i][k] = std::cos((16 + i) * (2 * k + 1) * kPi / 64);
  }
}

Mp2FrameDecoder::~Mp2FrameDecoder() = default;

// The result is in units of 100 ns and treats the whole file as frames of one size. At 192 kbit/s
// and 44100 Hz a frame has 626 bytes and lasts 26.12 ms, so 62600 bytes give about 2.61 s.
LONGLONG Mp2FrameDecoder::Duration(uint64_t fileSize, int bitrateKbps, int sampleRate) {
  // Whole bytes of an unpadded frame; the padding is left out of the estimate.
  const double frameBytes = std::trunc(bitrateKbps * 125.0 * (1152.0 / sampleRate));
  if (frameBytes <= 0) return 0;
  return static_cast<LONGLONG>(static_cast<double>(fileSize) * 10000.0 / frameBytes * (1152000.0 / sampleRate));
}

bool Mp2FrameDecoder::Sync() {
  for (;;) {
    reader_.AlignToByte();
    uint32_t word = reader_.GetBits(12);
    while (word != 0xFFF && reader_.dataRemaining()) word = ((word << 8) | reader_.GetBits(8)) & 0xFFF;
    if (word != 0xFFF || !reader_.dataRemaining()) return false;
    // The search starts on a byte boundary and moves 8 bits at a time, so syncStart is a whole
    // byte and position() is 12 bits past it.
    const uint64_t syncStart = reader_.position() - 12;
    headerStart_ = reader_.position();
    Mp2FrameHeader header;
    UnpackFrameHeader((0xFFFu << 20) | reader_.GetBits(20), &header);
    // A header cut off by the end of the file was filled up with zeros and must not pass as a real
    // one.
    if (IsDecodableHeader(header) && !reader_.endOfData()) {
      params_.header = header;
      return true;
    }
    // Not a header this decoder can use: search again from the next byte.
    reader_.Seek(syncStart + 8);
  }
}

HRESULT Mp2FrameDecoder::Probe(const char* path, Mp2StreamInfo* info) {
  HRESULT hr = reader_.Open(path);
  if (FAILED(hr)) return hr;
  // The first syncword followed by a well-formed header decides: it must be layer II with a known
  // rate and a fixed bit rate.
  hr = E_FAIL;
  Mp2FrameHeader header{};
  for (;;) {
    reader_.AlignToByte();
    uint32_t word = reader_.GetBits(12);
    while (word != 0xFFF && reader_.dataRemaining()) word = ((word << 8) | reader_.GetBits(8)) & 0xFFF;
    if (word != 0xFFF || !reader_.dataRemaining()) break;
    const uint64_t syncStart = reader_.position() - 12;
    UnpackFrameHeader((0xFFFu << 20) | reader_.GetBits(20), &header);
    if (reader_.endOfData()) break;
    // These values mark a chance match of the sync bits, so the search goes on. Any other header
    // settles the result, even one that IsDecodableHeader refuses, whereas Sync would keep
    // looking.
    if (header.layer == 4 || header.samplingFrequency == 3 || header.bitrateIndex == 15) {
      reader_.Seek(syncStart + 8);
      continue;
    }
    if (IsDecodableHeader(header)) hr = S_OK;
    break;
  }
  // The handle must be closed before the file is opened again below: that open shares nothing and
  // would fail while the reader still holds the file.
  reader_.Close();
  if (SUCCEEDED(hr)) {
    info->channels = header.mode == 3 ? 1 : 2;
    info->sampleRate = static_cast<uint32_t>(HeaderSampleRate(header));
    info->bitRate = static_cast<uint32_t>(HeaderBitRate(header));
  }

  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : S_OK;
  }
  LARGE_INTEGER size{};
  const BOOL sized = GetFileSizeEx(file, &size);
  const DWORD error = sized ? 0 : GetLastError();
  CloseHandle(file);
  if (!sized) return error ? HRESULT_FROM_WIN32(error) : S_OK;
  if (SUCCEEDED(hr)) {
    // duration_ changes only here, so it survives a later Open.
    duration_ = Duration(static_cast<uint64_t>(size.QuadPart), static_cast<int>(info->bitRate),
                         static_cast<int>(info->sampleRate));
  }
  return hr;
}

HRESULT Mp2FrameDecoder::Open(const char* path) {
  Close();
  const HRESULT hr = reader_.Open(path);
  if (FAILED(hr)) return hr;
  // The banks carry the tail of earlier sound, which must not leak into a new file.
  for (Mp2Synthesis& bank : synthesis_) bank.Reset();
  layoutChannels_ = 0;
  fifoFrames_ = 0;
  done_ = false;
  frames_ = dropped_ = clipped_ = 0;
  return S_OK;
}

void Mp2FrameDecoder::Close() {
  reader_.Close();
}

void Mp2FrameDecoder::Matrix(const double s[32], double v[64]) {
  Mp2Synthesis::Matrix(s, v);
}

void Mp2FrameDecoder::MatrixPlain(const double s[32], double v[64]) const {
  for (int i = 0; i < 64; ++i) {
    double sum = 0;
    for (int k = 0; k < 32; ++k) sum += matrix_[i][k] * s[k];
    v[i] = sum;
  }
}

void Mp2FrameDecoder::FlushFifo(uint8_t* out, size_t* written) {
  // An empty FIFO copies nothing, so callers need not check for it.
  const size_t bytes = static_cast<size_t>(fifoFrames_) * static_cast<size_t>(layoutChannels_) * 2;
  std::memcpy(out + *written, fifo_, bytes);
  *written += bytes;
  fifoFrames_ = 0;
}

void Mp2FrameDecoder::Emit(const int16_t pcm[2][Mp2Synthesis::kSets][32], int frameChannels, uint8_t* out,
                           size_t* written) {
  // Either capacity makes 3200 bytes. In stereo the first frame sends 800 of its 1152 sample
  // frames and leaves 352; the second sends one chunk and leaves 704; the third sends two and
  // leaves 256. Two chunks is the most one frame can release.
  const int capacity = layoutChannels_ == 1 ? 1600 : 800;
  const int16_t* first = pcm[0][0];
  // A mono frame in a stereo layout plays the same samples on both sides.
  const int16_t* second = pcm[frameChannels == 1 ? 0 : 1][0];
  // A full FIFO goes out when the next sample frame arrives, so runs stop where it fills.
  for (int j = 0; j < Mp2Synthesis::kSets * 32;) {
    if (fifoFrames_ == capacity) FlushFifo(out, written);
    const int n = std::min(Mp2Synthesis::kSets * 32 - j, capacity - fifoFrames_);
    int16_t* at = fifo_ + fifoFrames_ * layoutChannels_;
    if (layoutChannels_ == 2) {
      for (int i = 0; i < n; ++i) {
        at[2 * i] = first[j + i];
        at[2 * i + 1] = second[j + i];
      }
    } else if (frameChannels == 1) {
      std::memcpy(at, first + j, sizeof(int16_t) * static_cast<size_t>(n));
    } else {
      // The sum is formed as int, so two loud samples cannot overflow before the halving, which
      // rounds towards zero.
      for (int i = 0; i < n; ++i) at[i] = static_cast<int16_t>((first[j + i] + second[j + i]) / 2);
    }
    fifoFrames_ += n;
    j += n;
  }
}

// S_OK with nothing written is normal: the FIFO may not be full yet, or the frame was dropped.
// Callers must go on until S_FALSE rather than stop at an empty result.
HRESULT Mp2FrameDecoder::DecodeFrame(uint8_t* out, size_t capacity, size_t* written) {
  *written = 0;
  if (!reader_.isOpen()) return E_UNEXPECTED;
  if (capacity < kMaxFrameOutput) return E_INVALIDARG;
  if (done_) return S_FALSE;
  // The flag was set by an earlier read past the end of the file, where missing bits count as 0.
  if (reader_.endOfData()) {
    // A cut last frame: what the FIFO holds still goes out.
    done_ = true;
    if (layoutChannels_) FlushFifo(out, written);
    return *written ? S_OK : S_FALSE;
  }

  if (!Sync()) {
    done_ = true;
    if (layoutChannels_) FlushFifo(out, written);
    return S_OK;
  }
  DeriveFrameParams(params_);
  const int nch = params_.channels;
  const int sblimit = params_.sblimit;
  const int jsbound = params_.jsbound;
  const Layer2AllocTable& table = *params_.alloc;
  uint32_t crcRead = 0;
  if (params_.header.errorProtection) crcRead = reader_.GetBits(16);

  // All 32 subbands are cleared, because a frame may use fewer than the one before and old entries
  // would remain.
  for (int sb = 0; sb < 32; ++sb) {
    for (int ch = 0; ch < 2; ++ch) alloc_[ch][sb] = 0;
  }
  for (int sb = 0; sb < sblimit; ++sb) {
    const int width = table.entry[sb][0].bits;
    if (sb < jsbound) {
      for (int ch = 0; ch < nch; ++ch) alloc_[ch][sb] = static_cast<int>(reader_.GetBits(width));
    } else {
      // From jsbound on, the stream holds one allocation for both channels.
      alloc_[0][sb] = alloc_[1][sb] = static_cast<int>(reader_.GetBits(width));
    }
  }
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < nch; ++ch) {
      // An entry without steps carries no samples. Setting it to 0 before scfsi is read lets every
      // later step test alloc_ alone and keeps the bit position right.
      if (table.entry[sb][alloc_[ch][sb]].steps == 0) alloc_[ch][sb] = 0;
      scfsi_[ch][sb] = alloc_[ch][sb] ? static_cast<int>(reader_.GetBits(2)) : 0;
    }
  }
  for (int ch = 0; ch < 2; ++ch) {
    for (int sb = 0; sb < 32; ++sb) scale_[ch][0][sb] = scale_[ch][1][sb] = scale_[ch][2][sb] = 63;
  }
  for (int sb = 0; sb < sblimit; ++sb) {
    for (int ch = 0; ch < nch; ++ch) {
      if (!alloc_[ch][sb]) continue;
      int* s0 = &scale_[ch][0][sb];
      int* s1 = &scale_[ch][1][sb];
      int* s2 = &scale_[ch][2][sb];
      // scfsi says which of the three parts share a scale factor: 0 sends three, 1 shares the
      // first two, 2 shares one among all, and 3 shares the last two.
      switch (scfsi_[ch][sb]) {
        case 0:
          *s0 = static_cast<int>(reader_.GetBits(6));
          *s1 = static_cast<int>(reader_.GetBits(6));
          *s2 = static_cast<int>(reader_.GetBits(6));
          break;
        case 1:
          *s0 = *s1 = static_cast<int>(reader_.GetBits(6));
          *s2 = static_cast<int>(reader_.GetBits(6));
          break;
        case 2:
          *s0 = *s1 = *s2 = static_cast<int>(reader_.GetBits(6));
          break;
        default:
          *s0 = static_cast<int>(reader_.GetBits(6));
          *s1 = *s2 = static_cast<int>(reader_.GetBits(6));
          break;
      }
    }
  }

  if (params_.header.errorProtection) {
    uint32_t crc = 0;
    ComputeFrameCrc(params_, alloc_, scfsi_, &crc);
    if (crc != crcRead) {
      // Nothing is written, and the next call searches for a syncword from just after the scale
      // factors. The synthesis banks and the FIFO stay as the last good frame left them.
      ++dropped_;
      return S_OK;
    }
  }

  const int frameChannels = nch;
  // Set only after the CRC check, so a dropped frame cannot fix the output layout.
  if (!layoutChannels_) layoutChannels_ = frameChannels;
  // The whole frame is dequantized first; the synthesis then takes each channel's 36 sets at once.
  std::memset(frameSamples_, 0, sizeof frameSamples_);
  const DequantizerTable& dequantizers = Dequantizers();
  for (int gr = 0; gr < 12; ++gr) {
    // Where the granule's three sets lie among the lanes of one subband.
    int lane[3];
    // Four consecutive sets share one vector per subband, and a group of 32 such vectors spans 128
    // doubles. Granule 1 holds sets 3, 4 and 5, which land at 3, 128 and 129.
    for (int s = 0; s < 3; ++s) lane[s] = (3 * gr + s) / 4 * 32 * 4 + (3 * gr + s) % 4;
    for (int sb = 0; sb < sblimit; ++sb) {
      const int coded = sb < jsbound ? nch : 1;
      for (int ch = 0; ch < coded; ++ch) {
        const int a = alloc_[ch][sb];
        if (!a) continue;
        const Layer2AllocEntry& e = table.entry[sb][a];
        int code[3];
        if (e.group == 3) {
          for (int& c : code) c = static_cast<int>(reader_.GetBits(e.bits));
        } else {
          const int c = static_cast<int>(reader_.GetBits(e.bits));
          // Constant divisors let the compiler multiply instead of divide.
          switch (e.steps) {
            case 3: Split<3>(c, code); break;
            case 5: Split<5>(c, code); break;
            default: Split<9>(c, code); break;
          }
        }
        const Dequantizer& dq = dequantizers.of[e.quant];
        // A code shared by both channels is read once and stored for each, scaled by that
        // channel's own factor.
        const int last = coded == 1 ? nch : ch + 1;
        for (int target = ch; target < last; ++target) {
          double* at = reinterpret_cast<double*>(&frameSamples_[target][0][sb]);
          // Granules 0 to 3, 4 to 7 and 8 to 11 use the first, second and third scale factor.
          const double factor = kMp2ScaleFactors[scale_[target][gr / 4][sb]];
          for (int s = 0; s < 3; ++s) at[lane[s]] = (code[s] * dq.scale + dq.offset) * factor;
        }
      }
    }
  }
  for (int ch = 0; ch < nch; ++ch) clipped_ += synthesis_[ch].Run(frameSamples_[ch], framePcm_[ch]);
  Emit(framePcm_, frameChannels, out, written);
  ++frames_;

  const int64_t frameBits = static_cast<int64_t>(FrameSlots(params_.header) + params_.header.padding) * 8;
  // headerStart_ lies after the 12-bit syncword, so those bits are added to count from the start
  // of the frame.
  const int64_t used = static_cast<int64_t>(reader_.position() - headerStart_) + 12;
  // Jumps over what is left of the frame, so that sync bits imitated there are not taken for a
  // header. A frame that used up its length needs no move.
  if (frameBits > used) reader_.Skip(static_cast<uint64_t>(frameBits - used));
  return S_OK;
}
