/*
 * Queues chunks of audio and video with their stamps and lays them out as packs and packets of an
 * MPEG-1 system or MPEG-2 program stream. Start fixes the rates and empties the queues; after that
 * the inputs add chunks while another thread calls Multiplex. For each packet, ChooseQueue picks a
 * stream, the derived class writes the headers, and FillPayload copies the bytes and moves that
 * stream's time on, which steers the next choice. lock_ guards this state, and progress_ wakes
 * inputs that wait for room.
 */
#include "filters/mpegmux/stream_muxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "kernel/byte_reader.h"

namespace {
constexpr uint32_t kSystemHeaderSize = 18;
// An AC-3 frame counts as begun in a packet only with its whole 7-byte sync header there. Decoders
// give a packet that completes a split header its stamp for both that frame and the next, so such a
// packet carries no stamp and the frames are timed by their durations.
constexpr uint32_t kAc3HeaderBytes = 7;
constexpr BYTE kEndCode[4] = {0x00, 0x00, 0x01, 0xB9};

void StartCode(BYTE* out, BYTE id) {
  out[0] = 0x00;
  out[1] = 0x00;
  out[2] = 0x01;
  out[3] = id;
}
}  // namespace

// Spreads a 33-bit stamp over five bytes as 3, 15 and 15 bits, each group followed by a set marker
// bit, with the prefix in the top four bits. For prefix 2 and t = 90000 the bytes are 21 00 05 BF
// 21.
void StreamMuxerBase::PutStamp(BYTE* out, BYTE prefix, uint64_t t) {
  out[0] = static_cast<BYTE>((prefix << 4) | ((t >> 29) & 0x0E) | 1);
  out[1] = static_cast<BYTE>(t >> 22);
  out[2] = static_cast<BYTE>(((t >> 14) & 0xFE) | 1);
  out[3] = static_cast<BYTE>(t >> 7);
  out[4] = static_cast<BYTE>(((t << 1) & 0xFE) | 1);
}

void StreamMuxerBase::SetPacketSize(uint32_t size) {
  std::lock_guard guard(lock_);
  packetSize_ = size;
}

void StreamMuxerBase::SetPacketsPerPack(uint32_t count) {
  std::lock_guard guard(lock_);
  // Zero becomes 1 because the count is a divisor in Start and the modulus in Multiplex. The rate
  // and the clock step are worked out in Start, so a later change would not reach them.
  packetsPerPack_ = count ? count : 1;
}

bool StreamMuxerBase::Start(double audioBitRate, double videoBitRate) {
  std::lock_guard guard(lock_);
  audio_.clear();
  video_.clear();
  audioBitRate_ = audioBitRate;
  videoBitRate_ = videoBitRate;
  ta_ = tv_ = 0;
  audioQueued_ = videoQueued_ = 0;
  packetCounter_ = 0;
  clock_ = 0;
  endCodeWritten_ = false;
  const double p = packetSize_;
  // Scales the payload rate up by the share lost to headers, taken as 16 bytes a packet plus 32 a
  // pack. With 2048-byte packets, 16 to a pack, that is 18 bytes: 4192000 bit/s is 524000 bytes/s
  // of payload and about 528646 bytes/s multiplexed.
  muxByteRate_ = (audioBitRate + videoBitRate) / 8 * p / (p - (16 + 32.0 / packetsPerPack_));
  // No rate, no clock: nothing can be laid out.
  if (!(muxByteRate_ > 0)) return false;
  // Units of 50 bytes/s, rounded up: 528646.3 gives 10573.
  muxRate_ = static_cast<uint32_t>((std::ceil(muxByteRate_) + 49) * 0.02);
  // The 22-bit rate between two marker bits: 10573 becomes 0x80529B.
  muxRateField_ = ((muxRate_ << 1) | 0x800001) & 0xFFFFFF;
  // The time one full pack takes at the multiplexed rate, in clock ticks: 32768 bytes at 528646
  // bytes/s last about 0.062 s.
  clockStep_ = static_cast<uint64_t>(p * packetsPerPack_ / muxByteRate_ * ClockHz());
  return true;
}

// Copies the bytes, so the caller may reuse its buffer. Stamp offsets count from the start of the
// chunk, which is why total is kept beside remaining.
static bool AddChunk(std::deque<MuxChunk>& queue, const BYTE* bytes, uint32_t count, const StampList& stamps) {
  MuxChunk chunk;
  chunk.bytes.reset(new (std::nothrow) BYTE[count ? count : 1]);
  if (!chunk.bytes) return false;
  if (count) std::memcpy(chunk.bytes.get(), bytes, count);
  chunk.total = chunk.remaining = count;
  chunk.stamps.assign(stamps.begin(), stamps.end());
  queue.push_back(std::move(chunk));
  return true;
}

bool StreamMuxerBase::AddAudio(const BYTE* bytes, uint32_t count, const StampList& stamps) {
  std::lock_guard guard(lock_);
  if (!stamps.empty()) audioQueued_ = stamps.back().pts;
  progress_.notify_all();
  return AddChunk(audio_, bytes, count, stamps);
}

bool StreamMuxerBase::AddVideo(const BYTE* bytes, uint32_t count, const StampList& stamps) {
  std::lock_guard guard(lock_);
  // Decoding time, where audio uses presentation time: video arrives in decoding order, in which
  // presentation times can step back.
  if (!stamps.empty()) videoQueued_ = stamps.back().dts;
  progress_.notify_all();
  return AddChunk(video_, bytes, count, stamps);
}

void StreamMuxerBase::SetAudioEnded() {
  std::lock_guard guard(lock_);
  audioEnded_ = true;
  progress_.notify_all();
}

void StreamMuxerBase::SetVideoEnded() {
  std::lock_guard guard(lock_);
  videoEnded_ = true;
  progress_.notify_all();
}

bool StreamMuxerBase::IsVideoEnded() {
  std::lock_guard guard(lock_);
  return videoEnded_;
}

bool StreamMuxerBase::IsAudioEnded() {
  std::lock_guard guard(lock_);
  return audioEnded_;
}

bool StreamMuxerBase::CanAcceptVideo() {
  std::lock_guard guard(lock_);
  return CanAcceptVideoLocked();
}

bool StreamMuxerBase::CanAcceptAudio() {
  std::lock_guard guard(lock_);
  return CanAcceptAudioLocked();
}

// Returns true at once when there is room, without asking `cancelled`. Otherwise the wait releases
// lock_ so that Multiplex can drain the queues; `cancelled` itself runs with lock_ held.
bool StreamMuxerBase::WaitToAccept(bool video, const std::function<bool()>& cancelled) {
  std::unique_lock guard(lock_);
  const auto accepted = [&] { return video ? CanAcceptVideoLocked() : CanAcceptAudioLocked(); };
  // A stop or flush sets no state of ours: look at it now and then.
  while (!progress_.wait_for(guard, std::chrono::milliseconds(20), accepted)) {
    if (cancelled()) return false;
  }
  return true;
}

uint64_t StreamMuxerBase::Queued(const std::deque<MuxChunk>& queue) {
  uint64_t bytes = 0;
  for (const MuxChunk& c : queue) bytes += c.remaining;
  return bytes;
}

// Serves the stream whose time is behind, video on a tie. A stream that is not ended needs
// packetSize_ bytes, more than a payload can hold, so short packets occur only at its end. With
// tv_ ahead and 1000 audio bytes queued of 2048, the answer is kNone even if video has plenty: the
// audio is waited for. With no audio bytes queued, video goes on.
StreamMuxerBase::Choice StreamMuxerBase::ChooseQueue() const {
  const uint64_t bv = Queued(video_), ba = Queued(audio_);
  const auto audioStep = [&] { return ba >= packetSize_ || (ba > 0 && audioEnded_) ? Choice::kAudio : Choice::kNone; };
  const auto videoStep = [&] {
    if (bv >= packetSize_ || (bv > 0 && videoEnded_)) return Choice::kVideo;
    return videoEnded_ ? audioStep() : Choice::kNone;
  };
  if (tv_ > ta_) return ba > 0 ? audioStep() : videoStep();
  return bv > 0 ? videoStep() : audioStep();
}

bool StreamMuxerBase::Multiplex(PacketList& packets) {
  {
    std::lock_guard guard(lock_);
    for (;;) {
      // The end code goes out once, and only when both streams have ended and their queues are
      // empty.
      if (audioEnded_ && videoEnded_ && audio_.empty() && video_.empty()) {
        if (!endCodeWritten_) {
          MuxPacket end;
          end.bytes.reset(new (std::nothrow) BYTE[sizeof(kEndCode)]);
          if (!end.bytes) return false;
          std::memcpy(end.bytes.get(), kEndCode, sizeof(kEndCode));
          end.size = sizeof(kEndCode);
          packets.push_back(std::move(end));
          endCodeWritten_ = true;
        }
        break;
      }
      const Choice choice = ChooseQueue();
      if (choice == Choice::kNone) break;
      MuxPacket packet;
      packet.bytes.reset(new (std::nothrow) BYTE[packetSize_]);
      if (!packet.bytes) return false;
      BYTE* out = packet.bytes.get();
      uint32_t used = 0;
      // With 16 packets to a pack, packets 0, 16, 32 and so on open with a pack header, and packet
      // 0 also carries the system header. These headers come out of the same packetSize_ bytes, so
      // such a packet has less payload.
      if (packetCounter_ % packetsPerPack_ == 0) {
        WritePackHeader(out);
        used = PackHeaderSize();
        if (packetCounter_ == 0) {
          WriteSystemHeader(out + used);
          used += kSystemHeaderSize;
        }
      }
      used += WritePacket(choice == Choice::kVideo, out + used, packetSize_ - used);
      ++packetCounter_;
      packet.size = used;
      packets.push_back(std::move(packet));
    }
  }
  // Chunks have left the queues and the times have moved, so a waiting input may now be accepted.
  progress_.notify_all();
  return true;
}

// Copies up to `capacity` bytes, across chunk borders if needed, and moves the stream's time to
// the last access unit begun: dts for video, pts for audio.
uint32_t StreamMuxerBase::FillPayload(bool video, BYTE* out, uint32_t capacity, bool* stamped, AccessUnitStamp* stamp) {
  std::deque<MuxChunk>& queue = video ? video_ : audio_;
  const bool ended = video ? videoEnded_ : audioEnded_;
  double& time = video ? tv_ : ta_;
  const auto timeOf = [&](const AccessUnitStamp& s) { return static_cast<double>(video ? s.dts : s.pts) * ClockPerUnit(); };
  double last = time;
  const uint32_t header = UnitHeaderBytes(video);
  uint32_t copied = 0;
  bool unstamped = false;
  // A front stamp that lies before the read position was kept back because its header was split.
  // For a frame at offset 2020 and a packet ending at 2024, 2020 + 7 is past 2024, so the stamp
  // stays; the next packet finds it here, drops it, advances the time and goes out unstamped.
  if (header > 1 && !queue.empty() && !queue.front().stamps.empty()) {
    MuxChunk& first = queue.front();
    if (first.stamps.front().offset < first.total - first.remaining) {
      last = timeOf(first.stamps.front());
      first.stamps.pop_front();
      unstamped = true;
    }
  }
  while (capacity > 0 && !queue.empty()) {
    MuxChunk& chunk = queue.front();
    const uint32_t n = std::min(chunk.remaining, capacity);
    std::memcpy(out + copied, chunk.bytes.get() + (chunk.total - chunk.remaining), n);
    if (!*stamped && !unstamped && !chunk.stamps.empty()) {
      *stamp = chunk.stamps.front();
      *stamped = true;
    }
    capacity -= n;
    chunk.remaining -= n;
    copied += n;
    if (chunk.remaining == 0) {
      if (!chunk.stamps.empty()) last = timeOf(chunk.stamps.back());
      queue.pop_front();
      if (queue.empty() && ended) break;
    } else {
      const uint32_t consumed = chunk.total - chunk.remaining;
      // Drops the stamps of units whose header has gone out whole. With a header of 1, stamps at
      // 0, 2000 and 3000 and 2030 bytes consumed, the first two go and the time becomes that of
      // the unit at 2000.
      while (!chunk.stamps.empty() && chunk.stamps.front().offset + header <= consumed) {
        last = timeOf(chunk.stamps.front());
        chunk.stamps.pop_front();
      }
    }
  }
  if (*stamped || unstamped) time = last;
  return copied;
}

void Mpeg1SystemMuxer::WritePackHeader(BYTE* out) {
  StartCode(out, 0xBA);
  // With video, the clock reference runs at the constant multiplexed rate, one clockStep_ a pack;
  // without it, it follows the stream times.
  const double scr = videoBitRate_ != 0 ? clock_ : std::max(tv_, ta_) + 1800;
  PutStamp(out + 4, 0x2, static_cast<uint64_t>(scr));
  vs::kernel::ByteWriter({out, PackHeaderSize()}).U24BeAt(9, muxRateField_);
  clock_ += static_cast<double>(clockStep_);
}

void Mpeg1SystemMuxer::WriteSystemHeader(BYTE* out) {
  StartCode(out, 0xBB);
  vs::kernel::ByteWriter header({out, kSystemHeaderSize});
  // The length counts what follows its own field: 18 bytes less the 4-byte start code and the
  // 2-byte length. Both streams are listed even if one has no rate.
  header.U16BeAt(4, 12);
  header.U24BeAt(6, muxRateField_);
  out[9] = videoBitRate_ != 0 ? 0x07 : 0x05;
  out[10] = 0xE1;
  out[11] = 0xFF;
  const BYTE streams[6] = {0xC0, 0xC0, 0x20, 0xE0, 0xE0, 0x28};
  std::memcpy(out + 12, streams, sizeof(streams));
}

uint32_t Mpeg1SystemMuxer::WritePacket(bool video, BYTE* out, uint32_t space) {
  // The header size is fixed before FillPayload tells whether there is a stamp, so both forms must
  // fill it exactly. Video takes 6 + 2 + 10 bytes stamped and 6 + 11 + 1 unstamped; audio takes 6
  // + 5 + 5 or 6 + 9 + 1.
  const uint32_t header = video ? 18 : 16;
  bool stamped = false;
  AccessUnitStamp stamp;
  const uint32_t payload = FillPayload(video, out + header, space - header, &stamped, &stamp);
  StartCode(out, video ? 0xE0 : 0xC0);
  vs::kernel::ByteWriter({out, space}).U16BeAt(4, static_cast<uint16_t>(header + payload - 6));
  BYTE* at = out + 6;
  if (stamped) {
    const int stuffing = video ? 2 : 5;
    std::memset(at, 0xFF, stuffing);
    at += stuffing;
    PutStamp(at, video ? 0x3 : 0x2, Stamp90k(stamp.pts));
    if (video) PutStamp(at + 5, 0x1, Stamp90k(stamp.dts));
  } else {
    const int stuffing = video ? 11 : 9;
    std::memset(at, 0xFF, stuffing);
    at[stuffing] = 0x0F;
  }
  return header + payload;
}

uint32_t Mpeg2ProgramMuxer::UnitHeaderBytes(bool video) const { return !video && ac3_ ? kAc3HeaderBytes : 1; }

// Splits 27 MHz ticks into a 33-bit 90 kHz base and a remainder of 0 to 299, with marker bits
// between. One second, 27000000 ticks, gives base 90000 and remainder 0: 44 00 16 FC 84 01.
void Mpeg2ProgramMuxer::PutScr27(BYTE* out, uint64_t ticks) {
  const uint64_t base = ticks / 300;
  const uint64_t ext = ticks % 300;
  out[0] = static_cast<BYTE>(0x40 | ((base >> 27) & 0x38) | 0x04 | ((base >> 28) & 0x03));
  out[1] = static_cast<BYTE>(base >> 20);
  out[2] = static_cast<BYTE>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03));
  out[3] = static_cast<BYTE>(base >> 5);
  out[4] = static_cast<BYTE>(((base << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03));
  out[5] = static_cast<BYTE>(((ext << 1) & 0xFE) | 1);
}

void Mpeg2ProgramMuxer::WritePackHeader(BYTE* out) {
  StartCode(out, 0xBA);
  // Here the constant-rate clock needs both streams; with either alone the reference follows the
  // stream times.
  const double scr = audioBitRate_ != 0 && videoBitRate_ != 0 ? clock_ : std::max(tv_, ta_);
  PutScr27(out + 4, static_cast<uint64_t>(scr));
  // Unlike muxRateField_, the rate here is followed by two marker bits: 10573 becomes 0x00A537.
  vs::kernel::ByteWriter({out, PackHeaderSize()}).U24BeAt(10, (muxRate_ << 2) | 0x3);
  out[13] = 0xF8;
  clock_ += static_cast<double>(clockStep_);
}

void Mpeg2ProgramMuxer::WriteSystemHeader(BYTE* out) {
  StartCode(out, 0xBB);
  vs::kernel::ByteWriter header({out, kSystemHeaderSize});
  header.U16BeAt(4, 12);
  header.U24BeAt(6, muxRateField_);
  out[9] = 0x04;
  out[10] = 0x21;
  out[11] = 0x7F;
  const BYTE video[3] = {0xE0, 0xE0, 0xE0};
  const BYTE mpegAudio[3] = {0xC0, 0xC0, 0x20};
  const BYTE ac3Audio[3] = {0xBD, 0xE0, 0x20};
  std::memcpy(out + 12, video, 3);
  std::memcpy(out + 15, ac3_ ? ac3Audio : mpegAudio, 3);
}

uint32_t Mpeg2ProgramMuxer::WritePacket(bool video, BYTE* out, uint32_t space) {
  // Nine fixed bytes plus room for the stamps, 10 for video and 5 for audio, and for AC-3 four
  // substream bytes. The room is kept and filled with 0xFF when there is no stamp, because the
  // payload is already in place behind it.
  const uint32_t header = video ? 19 : (ac3_ ? 18 : 14);
  bool stamped = false;
  AccessUnitStamp stamp;
  const uint32_t payload = FillPayload(video, out + header, space - header, &stamped, &stamp);
  StartCode(out, video ? 0xE0 : (ac3_ ? 0xBD : 0xC0));
  vs::kernel::ByteWriter({out, space}).U16BeAt(4, static_cast<uint16_t>(header + payload - 6));
  out[6] = 0x80;
  if (video) {
    out[7] = stamped ? 0xC0 : 0x00;
    out[8] = 0x0A;
    if (stamped) {
      PutStamp(out + 9, 0x3, Stamp90k(stamp.pts));
      PutStamp(out + 14, 0x1, Stamp90k(stamp.dts));
    } else {
      std::memset(out + 9, 0xFF, 10);
    }
  } else {
    out[7] = stamped ? 0x80 : 0x00;
    out[8] = 0x05;
    if (stamped) {
      PutStamp(out + 9, 0x2, Stamp90k(stamp.pts));
    } else {
      std::memset(out + 9, 0xFF, 5);
    }
    if (ac3_) {
      // Substream 0x80, no frame count, no first access unit pointer.
      const BYTE substream[4] = {0x80, 0x00, 0x00, 0x00};
      std::memcpy(out + 14, substream, 4);
    }
  }
  return header + payload;
}
