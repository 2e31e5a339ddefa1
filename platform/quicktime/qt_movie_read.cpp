// Reading movies through libavformat's mov demuxer and libavcodec: tracks, sample descriptions,
// sound by media time and frames by movie time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/ffmpeg.h"

#include "media/sliced_scale.h"
#include "kernel/byte_reader.h"
#include "quicktime/qt_internal.h"
#include "ui/gdi.h"

using vs::quicktime::CodecPtr;
using vs::quicktime::FramePtr;
using vs::quicktime::PacketPtr;

namespace {

// Movie time of a movie read from a file: fine enough that every frame start has a value of its own.
constexpr TimeScale kReadMovieScale = 90000;
// Packets read for one frame or one sound request before the file is taken as damaged.
constexpr int kPacketBudget = 4096;

// libavformat keeps a tag's first character in the low byte, an OSType in the high one: 'avc1'
// arrives as 0x31637661 and becomes 0x61766331.
OSType SwapTag(uint32_t tag) { return __builtin_bswap32(tag); }

// Rounds to the nearest unit, without overflow in the product: 1001 at scale 30000 is 3003 at
// 90000. An unset scale gives 0 instead of a division by zero.
int64_t ToMovie(int64_t value, TimeScale from, TimeScale to) {
  if (from <= 0) return 0;
  return av_rescale(value, to, from);
}

TimeValue Clamp32(int64_t value) { return static_cast<TimeValue>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// 0 means no tag of its own, and the caller falls back on the file's tag. Signed 8-bit and
// big-endian 16-bit share one tag; the description's sampleSize tells them apart.
OSType PcmTag(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_PCM_U8: return k8BitOffsetBinaryFormat;
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S16BE: return k16BitBigEndianFormat;
    case AV_CODEC_ID_PCM_S16LE: return k16BitLittleEndianFormat;
    case AV_CODEC_ID_PCM_S24BE: return QtFourCc('i', 'n', '2', '4');
    case AV_CODEC_ID_PCM_S24LE: return QtFourCc('2', '3', 'n', 'i');
    case AV_CODEC_ID_PCM_S32BE: return QtFourCc('i', 'n', '3', '2');
    case AV_CODEC_ID_PCM_F32BE: return QtFourCc('f', 'l', '3', '2');
    case AV_CODEC_ID_PCM_F64BE: return QtFourCc('f', 'l', '6', '4');
    default: return 0;
  }
}

// The 'name' items of each track's user data, in track order, read from the movie's own boxes.
std::vector<std::pair<bool, std::string>> TrackNames(int fd) {
  std::vector<std::pair<bool, std::string>> names;
  // Reads the box header at `at` inside a parent ending at `end`. False ends the walk of that
  // level: no room for a header, a short read or a size that does not fit. The size given back
  // includes the header.
  auto readBox = [&](int64_t at, int64_t end, uint32_t* type, int64_t* size, int64_t* header) {
    uint8_t b[16];
    if (at + 8 > end || ::pread(fd, b, 8, at) != 8) return false;
    const vs::kernel::ByteReader box(b);
    *size = box.U32BeAt(0);
    *type = box.U32BeAt(4);
    *header = 8;
    // A size of 1 means the real one follows as 64 bits, which makes the header 16 bytes; a size
    // of 0 means the box runs to the end of its parent.
    if (*size == 1) {
      if (at + 16 > end || ::pread(fd, b + 8, 8, at + 8) != 8) return false;
      *size = static_cast<int64_t>(box.U64BeAt(8));
      *header = 16;
    } else if (*size == 0) {
      *size = end - at;
    }
    // A box must at least cover its own header, so a walk moves on by 8 bytes or more; a size of
    // 4, say, ends it instead of crawling.
    return *size >= *header && at + *size <= end;
  };
  const off_t fileEnd = ::lseek(fd, 0, SEEK_END);
  uint32_t type;
  int64_t size, header;
  // The nested loops share `type`, `size` and `header`, and an inner walk overwrites them. An
  // outer level therefore has to save its box's end before going in and step on from that.
  for (int64_t at = 0; readBox(at, fileEnd, &type, &size, &header); at += size) {
    if (type != QtFourCc('m', 'o', 'o', 'v')) continue;
    const int64_t moovEnd = at + size;
    for (int64_t t = at + header; readBox(t, moovEnd, &type, &size, &header);) {
      const int64_t trakEnd = t + size;
      if (type == QtFourCc('t', 'r', 'a', 'k')) {
        std::pair<bool, std::string> name{false, {}};
        for (int64_t u = t + header; readBox(u, trakEnd, &type, &size, &header); u += size) {
          if (type != QtFourCc('u', 'd', 't', 'a')) continue;
          const int64_t udtaEnd = u + size;
          for (int64_t n = u + header; readBox(n, udtaEnd, &type, &size, &header); n += size) {
            // The first name item that can be read wins; later ones are passed over. At most 4096
            // bytes of it are kept.
            if (type != kUserDataName || name.first) continue;
            const int64_t length = std::min<int64_t>(size - header, 4096);
            std::string text(static_cast<size_t>(length), '\0');
            if (::pread(fd, text.data(), static_cast<size_t>(length), n + header) == length) name = {true, text};
          }
          // The walk over the items has left another box's size here. With udta at 1000 and ending
          // at 1060, this restores 60 so that `u += size` lands on the next box.
          size = udtaEnd - u;
        }
        // A track without a name gets an entry too, because NewMovieFromFile matches names to
        // streams by position.
        names.push_back(name);
      }
      t = trakEnd;
    }
    break;
  }
  return names;
}

}  // namespace

// Decodes one video stream's frames into 32-bit pictures of a graphics world's size.
struct QtFrameDecoder {
  // A demuxer apart from the movie's and the sound's, so seeking for a picture does not disturb
  // their read positions.
  std::unique_ptr<vs::quicktime::InputFile> input;
  CodecPtr codec;
  FramePtr frame;
  PacketPtr packet;
  SwsContext* scale = nullptr;
  int scaleKey[5] = {};  // the conversion `scale` was made for: source size and format, target size
  int stream = -1;
  // Must be sorted, since FrameAt searches it by bisection; the position in it is the frame number
  // used by Decode and Draw.
  std::vector<int64_t> starts;  // of each frame, in the stream's time base
  // -1 means the decoder's position is unknown, which makes the next Decode seek.
  int64_t last = -1;            // the frame in `frame`
  // Set once the decoder has been told that no more packets come; cleared by the flush after a
  // seek.
  bool drained = false;
  ~QtFrameDecoder() { sws_freeContext(scale); }

  // The frame at stream time `t`: the last one starting at or before it.
  int64_t FrameAt(int64_t t) const {
    // upper_bound finds the first start after `t`, so the frame wanted is the one before it. With
    // starts 0, 40 and 80, time 79 gives index 1. A time before the first start gives frame 0.
    auto it = std::upper_bound(starts.begin(), starts.end(), t);
    return it == starts.begin() ? 0 : (it - starts.begin()) - 1;
  }
  bool Decode(int64_t n);
  bool Draw(int64_t n, uint8_t* pixels, int width, int height, int stride);
};

void vs::quicktime::FrameDecoderFree::operator()(QtFrameDecoder* decoder) const { delete decoder; }

// Leaves frame `n` in `frame`, either by decoding on from the last one or by seeking to a key
// frame before it and decoding up to it. False when `n` is out of range, the stream ends first or
// the packet budget runs out.
bool QtFrameDecoder::Decode(int64_t n) {
  if (n < 0 || n >= static_cast<int64_t>(starts.size())) return false;
  // Drawing the same frame again, at another size for instance, costs no decoding.
  if (n == last) return true;
  AVFormatContext* format = input->format.get();
  AVStream* st = format->streams[stream];
  // A short step forward is decoded through, because a seek would restart from a key frame. With
  // `last` at 100, frames 101 to 112 are decoded on to, while 99 or 113 seeks.
  if (n < last || n > last + 12 || last < 0) {
    // The backward flag lands on a key frame at or before the target; if the demuxer refuses,
    // decoding starts from the first frame.
    if (av_seek_frame(format, stream, starts[static_cast<size_t>(n)], AVSEEK_FLAG_BACKWARD) < 0) {
      av_seek_frame(format, stream, starts.front(), AVSEEK_FLAG_BACKWARD);
    }
    // Drops the pictures of the old position. A decoder that has been drained also takes no new
    // packets until it is flushed.
    avcodec_flush_buffers(codec.get());
    last = -1;
    drained = false;
  }
  const int64_t want = starts[static_cast<size_t>(n)];
  for (int budget = kPacketBudget; budget > 0; --budget) {
    const int r = avcodec_receive_frame(codec.get(), frame.get());
    if (r == 0) {
      int64_t pts = frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = frame->pts;
      // A picture without a timestamp is counted as the one after the last.
      const int64_t index = pts == AV_NOPTS_VALUE ? last + 1 : FrameAt(pts);
      last = index;
      // Pictures between the key frame and the target are decoded and dropped. If the target
      // itself does not come out, the next later picture stands in for it, and `last` is set to
      // `n` so that asking again is answered at once.
      if (index >= n || pts >= want) {
        last = n;
        return true;
      }
      continue;
    }
    if (r == AVERROR_EOF) return false;
    if (drained) return false;
    const int read = av_read_frame(format, packet.get());
    // A null packet makes the decoder give out the pictures it still holds back; without it the
    // last frames of a stream with reordering would not appear.
    if (read < 0) {
      drained = true;
      avcodec_send_packet(codec.get(), nullptr);
      continue;
    }
    // The result is ignored, so a packet the decoder refuses is passed over and the loop goes on
    // to the next.
    if (packet->stream_index == stream) avcodec_send_packet(codec.get(), packet.get());
    av_packet_unref(packet.get());
    (void)st;
  }
  return false;
}

// Stretches the picture to the whole target, whatever its proportions. `pixels` must have room for
// `height` rows of `stride` bytes.
bool QtFrameDecoder::Draw(int64_t n, uint8_t* pixels, int width, int height, int stride) {
  if (!Decode(n)) return false;
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const int key[5] = {frame->width, frame->height, frame->format, width, height};
  // The scaler is rebuilt when source size, source format or target size changes. The source is
  // part of the key because a stream may change size or format midway.
  if (!scale || !std::equal(key, key + 5, scaleKey)) {
    sws_freeContext(scale);
    scale = vs::media::NewSlicedScaler(frame->width, frame->height, format, width, height, AV_PIX_FMT_BGR0, SWS_BILINEAR);
    if (!scale) return false;
    std::copy(key, key + 5, scaleKey);
  }
  uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  return vs::media::SlicedScale(scale, frame->width, frame->height, format, frame->data, frame->linesize, width, height,
                                AV_PIX_FMT_BGR0, planes, strides);
}

namespace {

// Opens the decoder on first use. It is stored in the media after the last step has succeeded, so
// a failure leaves nothing behind and the next call tries again.
QtFrameDecoder* FramesOf(QtMediaObject* media) {
  if (media->frames) return media->frames.get();
  const QtTrackObject* track = media->track;
  OSErr error = noErr;
  auto decoder = std::unique_ptr<QtFrameDecoder, vs::quicktime::FrameDecoderFree>(new QtFrameDecoder);
  decoder->input = vs::quicktime::OpenInput(track->movie->path, &error);
  if (!decoder->input || track->stream >= static_cast<int>(decoder->input->format->nb_streams)) return nullptr;
  decoder->stream = track->stream;
  AVStream* st = decoder->input->format->streams[track->stream];
  // The demuxer then drops the other streams' packets itself, so they do not use up Decode's
  // packet budget.
  for (int i = 0; i < static_cast<int>(decoder->input->format->nb_streams); ++i) {
    if (i != track->stream) decoder->input->format->streams[i]->discard = AVDISCARD_ALL;
  }
  const int entries = avformat_index_get_entries_count(st);
  // The demuxer's index already lists the samples, so frame starts are known without reading any
  // packet.
  for (int i = 0; i < entries; ++i) decoder->starts.push_back(avformat_index_get_entry(st, i)->timestamp);
  std::sort(decoder->starts.begin(), decoder->starts.end());
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec || decoder->starts.empty()) return nullptr;
  decoder->codec.reset(avcodec_alloc_context3(codec));
  decoder->frame.reset(av_frame_alloc());
  decoder->packet.reset(av_packet_alloc());
  if (!decoder->codec || !decoder->frame || !decoder->packet) return nullptr;
  if (avcodec_parameters_to_context(decoder->codec.get(), st->codecpar) < 0) return nullptr;
  // Frame threads would make the decoder hold back more pictures before the first comes out.
  decoder->codec->thread_count = 1;
  if (avcodec_open2(decoder->codec.get(), codec, nullptr) < 0) return nullptr;
  media->frames = std::move(decoder);
  return media->frames.get();
}

// A disposed media stays allocated in its track, so a pointer the caller still has can be tested
// here.
bool Live(const QtMediaObject* media) { return media && !media->disposed; }

}  // namespace

// Builds one track for each stream, in stream order, and gives it a media where the stream has
// usable timing. The movie keeps the path as well as the demuxer, since picture and sound reading
// later open the file again for themselves.
VS_QT_API OSErr NewMovieFromFile(Movie* movie, int16_t resRefNum, int16_t* resId, StringPtr, int16_t, Boolean* changed) {
  if (!movie) return paramErr;
  *movie = nullptr;
  if (resId) *resId = 0;
  if (changed) *changed = 0;
  if (!vs::quicktime::Thread().movies) return movieToolboxUninitialized;
  std::string path;
  if (!vs::quicktime::FilePath(resRefNum, &path)) return paramErr;
  OSErr error = noErr;
  auto input = vs::quicktime::OpenInput(path, &error);
  if (!input) return error == badFileFormat ? static_cast<OSErr>(invalidMovie) : error;
  auto made = std::make_unique<QtMovieObject>();
  made->path = path;
  made->scale = kReadMovieScale;
  const auto names = TrackNames(input->fd);
  AVFormatContext* format = input->format.get();
  int width = 0, height = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* st = format->streams[i];
    auto track = std::make_unique<QtTrackObject>();
    track->movie = made.get();
    track->index = static_cast<int>(i) + 1;
    track->stream = static_cast<int>(i);
    if (i < names.size()) {
      track->hasName = names[i].first;
      track->name = names[i].second;
    }
    const AVCodecParameters* par = st->codecpar;
    // A cover picture is a video stream to libavformat but not a video track here; it falls
    // through to the last branch and becomes 'data'.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      track->type = VideoMediaType;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      track->type = SoundMediaType;
    } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      track->type = QtFourCc('t', 'e', 'x', 't');
    } else {
      track->type = par->codec_tag == MKTAG('t', 'm', 'c', 'd') ? QtFourCc('t', 'm', 'c', 'd') : QtFourCc('d', 'a', 't', 'a');
    }
    const int entries = avformat_index_get_entries_count(st);
    const int64_t duration = st->duration > 0 ? st->duration : 0;
    // With a time base of 1/30000 the media scale is simply 30000; other numerators have no such
    // whole scale. A stream that fails the test still gets a track, so numbering is kept, but
    // GetTrackMedia gives null for it.
    if (entries > 0 && duration > 0 && st->time_base.num == 1 && st->time_base.den > 0) {
      auto media = std::make_unique<QtMediaObject>();
      media->track = track.get();
      media->type = track->type;
      media->scale = st->time_base.den;
      media->duration = duration;
      // Sound is counted in sample frames, not packets: duration 1200 at scale 600 is two seconds,
      // or 88200 frames at 44100 Hz.
      if (track->type == SoundMediaType) {
        media->sampleCount = par->sample_rate > 0 ? av_rescale(duration, par->sample_rate, media->scale) : 0;
      } else {
        media->sampleCount = entries;
      }
      track->media = std::move(media);
    }
    if (track->type == VideoMediaType) {
      // Width and height are maximised separately: tracks of 1920 x 800 and 1280 x 1080 give a box
      // of 1920 x 1080.
      width = std::max(width, par->width);
      height = std::max(height, par->height);
    }
    made->tracks.push_back(std::move(track));
  }
  // Rect holds 16-bit sides in the order top, left, bottom, right, so larger sizes are cut to
  // 32767 before the cast.
  made->box = Rect{0, 0, static_cast<int16_t>(std::min(height, 32767)), static_cast<int16_t>(std::min(width, 32767))};
  made->input = std::move(input);
  *movie = made.release();
  return noErr;
}

// Disposed tracks are included, which keeps the count in step with the indexes GetMovieIndTrack
// takes.
VS_QT_API int32_t GetMovieTrackCount(Movie movie) { return movie ? static_cast<int32_t>(movie->tracks.size()) : 0; }

// Indexes are 1-based and stay put: a disposed track gives null and the ones after it are not
// renumbered.
VS_QT_API Track GetMovieIndTrack(Movie movie, int32_t index) {
  if (!movie || index < 1 || index > static_cast<int32_t>(movie->tracks.size())) return nullptr;
  QtTrackObject* track = movie->tracks[static_cast<size_t>(index - 1)].get();
  return track->disposed ? nullptr : track;
}

// Here the index counts live tracks of the one type, so disposing one moves the later ones down.
VS_QT_API Track GetMovieIndTrackType(Movie movie, int32_t index, OSType trackType, int32_t) {
  if (!movie || index < 1) return nullptr;
  int32_t seen = 0;
  for (auto& track : movie->tracks) {
    if (track->disposed || track->type != trackType) continue;
    if (++seen == index) return track.get();
  }
  return nullptr;
}

VS_QT_API Media GetTrackMedia(Track track) { return track && Live(track->media.get()) ? track->media.get() : nullptr; }
VS_QT_API Track GetMediaTrack(Media media) { return media ? media->track : nullptr; }
VS_QT_API int32_t GetMediaSampleCount(Media media) {
  return Live(media) ? static_cast<int32_t>(std::min<int64_t>(media->sampleCount, INT32_MAX)) : 0;
}
VS_QT_API TimeValue GetMediaDuration(Media media) { return media ? Clamp32(media->duration) : 0; }
VS_QT_API TimeScale GetMediaTimeScale(Media media) { return media ? media->scale : 0; }

// Converts from the media's scale to the movie's: 60000 at 30000 becomes 180000 in a movie read at
// 90000.
VS_QT_API TimeValue GetTrackDuration(Track track) {
  if (!track || !track->media) return 0;
  return Clamp32(ToMovie(track->media->duration, track->media->scale, track->movie->scale));
}

VS_QT_API TimeValue GetMovieDuration(Movie movie) {
  if (!movie) return 0;
  int64_t longest = 0;
  for (auto& track : movie->tracks) {
    if (track->media) longest = std::max(longest, ToMovie(track->media->duration, track->media->scale, movie->scale));
  }
  return Clamp32(longest);
}

VS_QT_API void GetMovieBox(Movie movie, Rect* box) {
  if (movie && box) *box = movie->box;
}

// Resizes the caller's handle and fills it; other code must read the length from the handle or the
// first field. A wrong index or a handle the layer did not make returns silently with the handle
// unchanged.
VS_QT_API void GetMediaSampleDescription(Media media, int32_t index, SampleDescriptionHandle description) {
  if (!media || !description || index != 1 || !vs::quicktime::BlockOf(reinterpret_cast<Handle>(description))) return;
  Handle h = reinterpret_cast<Handle>(description);
  // A movie being written has no demuxer to ask, so it gives back the description kept in the
  // media.
  if (media->track->movie->writing) {
    if (vs::quicktime::ResizeHandle(h, static_cast<int32_t>(media->description.size())))
      std::memcpy(*h, media->description.data(), media->description.size());
    return;
  }
  const AVStream* st = media->track->movie->input->format->streams[media->track->stream];
  const AVCodecParameters* par = st->codecpar;
  const int32_t extra = std::max(par->extradata_size, 0);
  if (media->type == VideoMediaType) {
    const int32_t size = static_cast<int32_t>(sizeof(ImageDescription)) + extra;
    if (!vs::quicktime::ResizeHandle(h, size)) return;
    // Filled in as a zeroed local and copied over whole, so that fields not set here are zero in
    // the handle too. The codec's extradata follows directly behind.
    ImageDescription d{};
    d.idSize = size;
    d.cType = vs::quicktime::ImageCodecType(par->codec_id);
    // A codec the layer has no type for keeps the tag it has in the file.
    if (!d.cType) d.cType = SwapTag(par->codec_tag);
    d.dataRefIndex = 1;
    d.spatialQuality = codecNormalQuality;
    d.width = static_cast<int16_t>(par->width);
    d.height = static_cast<int16_t>(par->height);
    d.hRes = d.vRes = 72 << 16;
    d.frameCount = 1;
    const char* name = avcodec_get_name(par->codec_id);
    const size_t n = std::min<size_t>(std::strlen(name), 31);
    d.name[0] = static_cast<unsigned char>(n);
    std::memcpy(d.name + 1, name, n);
    d.depth = static_cast<int16_t>(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    d.clutID = -1;
    std::memcpy(*h, &d, sizeof(d));
    if (extra) std::memcpy(*h + sizeof(d), par->extradata, static_cast<size_t>(extra));
    return;
  }
  // Extradata goes into an atom behind the description: four bytes of size, four of type, then the
  // data. With 35 bytes of extradata the atom is 43 bytes long; without extradata there is none.
  const int32_t wave = extra > 0 ? 8 + extra : 0;
  const int32_t size = static_cast<int32_t>(sizeof(SoundDescriptionV1)) + wave;
  if (!vs::quicktime::ResizeHandle(h, size)) return;
  SoundDescriptionV1 d{};
  d.descSize = size;
  OSType tag = PcmTag(par->codec_id);
  if (!tag) tag = SwapTag(par->codec_tag);
  d.dataFormat = tag;
  d.dataRefIndex = 1;
  d.version = 1;
  d.numChannels = static_cast<int16_t>(par->ch_layout.nb_channels);
  const int bits = av_get_bits_per_sample(par->codec_id);
  // The two companded formats have no entry in PcmTag, but their samples have a fixed width, so
  // they are described like PCM: 8 bits and no compression ID.
  const bool pcm = PcmTag(par->codec_id) != 0 || par->codec_id == AV_CODEC_ID_PCM_MULAW || par->codec_id == AV_CODEC_ID_PCM_ALAW;
  d.sampleSize = static_cast<int16_t>(pcm && bits > 0 ? bits : 16);
  d.compressionID = pcm ? 0 : fixedCompression;
  // Unsigned 16.16 fixed point leaves 16 bits for whole hertz: 48000 fits, while 96000 is reported
  // as 65535.
  d.sampleRate = static_cast<UnsignedFixed>(std::clamp(par->sample_rate, 0, 65535)) << 16;
  d.samplesPerPacket = par->frame_size > 0 ? par->frame_size : 1;
  d.bytesPerFrame = par->block_align;
  // This field is for one channel: 16-bit stereo has a block of 4 bytes and so 2 bytes per packet.
  d.bytesPerPacket = d.numChannels > 0 ? par->block_align / d.numChannels : 0;
  d.bytesPerSample = 2;
  std::memcpy(*h, &d, sizeof(d));
  if (wave) {
    const OSType type = siDecompressionParams;
    std::memcpy(*h + sizeof(d), &wave, 4);
    std::memcpy(*h + sizeof(d) + 4, &type, 4);
    std::memcpy(*h + sizeof(d) + 8, par->extradata, static_cast<size_t>(extra));
  }
}

VS_QT_API void GetMediaHandlerDescription(Media media, OSType* mediaType, Str255 creatorName, OSType* creatorManufacturer) {
  if (mediaType) *mediaType = media ? media->type : 0;
  if (creatorName) creatorName[0] = 0;
  if (creatorManufacturer) *creatorManufacturer = 0;
}

VS_QT_API UserData GetTrackUserData(Track track) { return track ? &track->userData : nullptr; }

// Knows a single item, the first name, as read by TrackNames. The text is copied without a
// terminator, so its length is the handle's size.
VS_QT_API OSErr GetUserDataItem(UserData data, Handle item, OSType type, int32_t index) {
  if (!data || !item) return paramErr;
  const QtTrackObject* track = data->track;
  if (type != kUserDataName || index != 1 || !track->hasName) return userDataItemNotFound;
  if (!vs::quicktime::ResizeHandle(item, static_cast<int32_t>(track->name.size()))) return memFullErr;
  std::memcpy(*item, track->name.data(), track->name.size());
  return noErr;
}

// Releases the decoder, the held packet and the demuxer, but leaves the object in its track, so
// old pointers stay valid and Live answers false.
VS_QT_API void DisposeTrackMedia(Media media) {
  if (!media) return;
  media->disposed = true;
  media->frames.reset();
  media->held.reset();
  media->input.reset();
}

// The track keeps its place in the movie's list so that the other tracks' indexes do not shift.
VS_QT_API void DisposeMovieTrack(Track track) {
  if (!track) return;
  track->disposed = true;
  if (track->media) DisposeTrackMedia(track->media.get());
}

// Gathers sound from `time` onwards into the handle until a limit, a gap or the end of the file.
// Uncompressed and IMA packets are joined and cut as needed, with one sample frame counted as one
// unit of media time; other codecs give one whole packet a call. The read position is kept, so
// calls that follow on need no seek.
VS_QT_API OSErr GetMediaSample(Media media, Handle dataOut, int32_t maxSizeToGrow, int32_t* size, TimeValue time,
                               TimeValue* sampleTime, TimeValue* durationPerSample, SampleDescriptionHandle,
                               int32_t* sampleDescriptionIndex, int32_t maxNumberOfSamples, int32_t* numberOfSamples,
                               int16_t* sampleFlags) {
  if (size) *size = 0;
  if (numberOfSamples) *numberOfSamples = 0;
  if (!Live(media) || media->track->movie->writing || media->type != SoundMediaType) return invalidMedia;
  if (!dataOut || !vs::quicktime::BlockOf(dataOut) || time < 0) return paramErr;
  if (time >= media->duration) return eofErr;
  if (!media->input) {
    OSErr error = noErr;
    media->input = vs::quicktime::OpenInput(media->track->movie->path, &error);
    if (!media->input) return error;
    for (unsigned i = 0; i < media->input->format->nb_streams; ++i) {
      if (static_cast<int>(i) != media->track->stream) media->input->format->streams[i]->discard = AVDISCARD_ALL;
    }
    // -1 cannot equal a valid time, so a newly opened demuxer seeks first.
    media->readNext = -1;
  }
  AVFormatContext* format = media->input->format.get();
  const AVCodecParameters* par = format->streams[media->track->stream]->codecpar;
  // Bytes and sample frames of one unit that can be cut out of a packet; 0 takes packets whole.
  int unitBytes = 0, unitFrames = 1;
  const int bits = av_get_bits_per_sample(par->codec_id);
  // 16-bit stereo can be cut every 4 bytes, one sample frame. IMA is left to the next branch,
  // where a block covers 64 frames and cannot be divided.
  if (bits > 0 && par->codec_id != AV_CODEC_ID_ADPCM_IMA_QT && par->ch_layout.nb_channels > 0 && bits % 8 == 0) {
    unitBytes = bits / 8 * par->ch_layout.nb_channels;
  } else if (par->codec_id == AV_CODEC_ID_ADPCM_IMA_QT && par->block_align > 0) {
    unitBytes = par->block_align;
    unitFrames = 64;
  }
  // A request that starts where the last one ended goes on reading. Otherwise the held packet
  // belongs to the old position and must go before the seek.
  if (media->readNext != time) {
    media->held.reset();
    if (av_seek_frame(format, media->track->stream, time, AVSEEK_FLAG_BACKWARD) < 0) return eofErr;
  }
  // A limit of 0 or less means none, apart from what a 32-bit size can express.
  const int64_t limitBytes = maxSizeToGrow > 0 ? maxSizeToGrow : INT32_MAX;
  const int64_t limitFrames = maxNumberOfSamples > 0 ? maxNumberOfSamples : INT32_MAX;
  std::vector<uint8_t> gathered;
  int64_t start = -1, end = -1;
  for (int budget = kPacketBudget; budget > 0; --budget) {
    PacketPtr packet;
    int64_t pts;
    if (media->held) {
      packet = std::move(media->held);
      pts = media->heldTime;
    } else {
      packet.reset(av_packet_alloc());
      if (!packet) return memFullErr;
      if (av_read_frame(format, packet.get()) < 0) break;
      if (packet->stream_index != media->track->stream) continue;
      // With neither timestamp the packet is taken to follow on from what is gathered, or to start
      // at the requested time if it is the first.
      pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (pts == AV_NOPTS_VALUE) pts = end >= 0 ? end : time;
    }
    // An IMA packet of 680 bytes with blocks of 68 holds 10 * 64 = 640 frames. Packets that are
    // taken whole count by their duration, and as 1 when they have none.
    int64_t frames = unitBytes ? packet->size / unitBytes * unitFrames : (packet->duration > 0 ? packet->duration : 1);
    // The seek may land early; packets that end at or before `time` are passed over.
    if (pts + frames <= time && start < 0) continue;
    if (start >= 0 && pts != end) {
      // A gap or overlap: what is gathered ends here.
      media->held = std::move(packet);
      media->heldTime = pts;
      break;
    }
    // Rounded down to a whole unit: asked for frame 100 of an IMA packet starting at 0, it skips
    // 64, not 100. The sound then starts before the request, and `sampleTime` tells the caller
    // where.
    int64_t skipFrames = start < 0 && pts < time ? (time - pts) / unitFrames * unitFrames : 0;
    if (!unitBytes) skipFrames = 0;
    const uint8_t* bytes = packet->data + (unitBytes ? skipFrames / unitFrames * unitBytes : 0);
    int64_t available = frames - skipFrames;
    int64_t take = available;
    if (unitBytes) {
      // What is left of both limits, in frames and whole units: 1000 bytes of room at 4 bytes a
      // frame is 250 frames, and a limit of 100 IMA frames allows 64.
      const int64_t roomFrames = std::min(limitFrames - (end - start > 0 ? end - start : 0),
                                          (limitBytes - static_cast<int64_t>(gathered.size())) / unitBytes * unitFrames);
      take = std::min(available, roomFrames / unitFrames * unitFrames);
      if (take <= 0) {
        media->held = std::move(packet);
        media->heldTime = pts;
        // Nothing gathered and still no room means that the limits are smaller than one unit,
        // which a further call could not cure.
        if (start < 0) return paramErr;
        break;
      }
    } else if (start >= 0) {
      media->held = std::move(packet);
      media->heldTime = pts;
      break;
    }
    if (start < 0) start = pts + skipFrames;
    const size_t takeBytes = unitBytes ? static_cast<size_t>(take / unitFrames * unitBytes) : static_cast<size_t>(packet->size);
    // A compressed packet cannot be cut, so one larger than the limit is refused.
    if (!unitBytes && static_cast<int64_t>(takeBytes) > limitBytes) return paramErr;
    gathered.insert(gathered.end(), bytes, bytes + takeBytes);
    end = start + (end >= 0 ? end - start : 0) + take;
    if (take < available) {
      // The rest of the packet starts the next request.
      PacketPtr rest(av_packet_alloc());
      // The remainder leaves out both the skipped and the taken bytes: of 4096 bytes, with 400
      // skipped and 2400 taken, 1296 are kept for the next call.
      if (rest && av_new_packet(rest.get(), static_cast<int>(packet->size - (bytes - packet->data) - takeBytes)) == 0) {
        std::memcpy(rest->data, bytes + takeBytes, static_cast<size_t>(rest->size));
        rest->stream_index = packet->stream_index;
        media->held = std::move(rest);
        media->heldTime = end;
      }
      break;
    }
    if (!unitBytes) break;
  }
  // Forgets the position, so the next request seeks whatever its time.
  if (gathered.empty()) {
    media->readNext = -1;
    return eofErr;
  }
  if (!vs::quicktime::ResizeHandle(dataOut, static_cast<int32_t>(gathered.size()))) return memFullErr;
  std::memcpy(*dataOut, gathered.data(), gathered.size());
  // A request for exactly this time continues from the held packet or the next one in the file.
  media->readNext = end;
  if (size) *size = static_cast<int32_t>(gathered.size());
  if (sampleTime) *sampleTime = Clamp32(start);
  if (durationPerSample) *durationPerSample = 1;
  if (numberOfSamples) *numberOfSamples = Clamp32(end - start);
  if (sampleDescriptionIndex) *sampleDescriptionIndex = 1;
  if (sampleFlags) *sampleFlags = 0;
  return noErr;
}

// The movie keeps the bare pointer, so the world must outlive the calls to MoviesTask that draw
// into it. A null port stops the drawing.
VS_QT_API void SetMovieGWorld(Movie movie, CGrafPtr port, GDHandle) {
  if (movie) movie->world = port;
}

VS_QT_API void SetMovieTimeValue(Movie movie, TimeValue time) {
  if (movie) movie->time = std::max<TimeValue>(time, 0);
}

namespace {

// The video media a movie shows: the live one with the most samples.
QtMediaObject* ShownMedia(Movie movie) {
  QtMediaObject* shown = nullptr;
  for (auto& track : movie->tracks) {
    QtMediaObject* media = track->media.get();
    if (track->type != VideoMediaType || !Live(media)) continue;
    // On a tie the earlier track stays.
    if (!shown || media->sampleCount > shown->sampleCount) shown = media;
  }
  return shown;
}

// The frame of `media` shown at movie time `time`: one movie time unit of slack absorbs the
// rounding of a time computed from a frame number.
int64_t FrameAtMovieTime(QtFrameDecoder* decoder, QtMediaObject* media, TimeValue time) {
  // A frame starting at 1001 in scale 24000 lies at 3753.75 in movie time. A caller's 3753 becomes
  // 3754, which converts to 1001 and finds that frame.
  const int64_t mediaTime = av_rescale(static_cast<int64_t>(time) + 1, media->scale, media->track->movie->scale);
  return decoder->FrameAt(mediaTime);
}

}  // namespace

// Draws nothing; the picture is put into the world by MoviesTask.
VS_QT_API OSErr UpdateMovie(Movie movie) { return movie ? noErr : invalidMovie; }

// Draws the frame at the movie's current time and does not move that time on: the caller sets it
// with SetMovieTimeValue, after giving the movie a world with SetMovieGWorld. The frame is scaled
// to the world's full size.
VS_QT_API void MoviesTask(Movie movie, int32_t) {
  if (!movie || movie->writing || !movie->world) return;
  QtMediaObject* media = ShownMedia(movie);
  if (!media) return;
  QtFrameDecoder* decoder = FramesOf(media);
  if (!decoder) return;
  QtGWorldObject* world = movie->world;
  decoder->Draw(FrameAtMovieTime(decoder, media, movie->time), world->pixels, world->width, world->height, world->stride);
}

// Gives the frame as a packed DIB in a new handle, header first and rows after it, which the
// caller frees with KillPicture. It shares the media's decoder with MoviesTask, so it moves that
// decoder's position.
VS_QT_API PicHandle GetTrackPict(Track track, TimeValue time) {
  if (!track || track->movie->writing || track->type != VideoMediaType || !Live(track->media.get())) return nullptr;
  QtMediaObject* media = track->media.get();
  QtFrameDecoder* decoder = FramesOf(media);
  if (!decoder) return nullptr;
  const AVCodecParameters* par = decoder->input->format->streams[decoder->stream]->codecpar;
  const int width = par->width, height = par->height;
  // At the limit the rows take 49152 * 16384 = 805306368 bytes, so the handle's size stays within
  // an int32_t.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  if (!decoder->Draw(FrameAtMovieTime(decoder, media, time), pixels.data(), width, height, width * 4)) return nullptr;
  // DIB rows are padded to four bytes: a width of 5 needs 15 bytes and takes 16.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  Handle picture = NewHandleClear(static_cast<int32_t>(sizeof(BITMAPINFOHEADER) + stride * height));
  if (!picture) return nullptr;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(stride * height);
  std::memcpy(*picture, &header, sizeof(header));
  uint8_t* bits = reinterpret_cast<uint8_t*>(*picture) + sizeof(header);
  for (int y = 0; y < height; ++y) {
    // A positive biHeight means bottom-up rows, while Draw delivers them top-down, so output row 0
    // takes the last input row.
    const uint8_t* in = pixels.data() + static_cast<size_t>(height - 1 - y) * width * 4;
    uint8_t* out = bits + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      // Both sides are in blue, green, red order; the unused fourth byte of the input is dropped.
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  return picture;
}

VS_QT_API void KillPicture(PicHandle picture) { DisposeHandle(picture); }

// A picture from GetTrackPict is already a DIB, so this makes a plain copy. The caller owns the
// copy, and the picture still has to be freed by itself.
VS_QT_API OSErr PictureToDIB(PicHandle picture, Handle* dib) {
  if (!picture || !dib) return paramErr;
  *dib = nullptr;
  const int32_t size = GetHandleSize(picture);
  if (size < static_cast<int32_t>(sizeof(BITMAPINFOHEADER))) return paramErr;
  Handle copy = NewHandle(size);
  if (!copy) return memFullErr;
  std::memcpy(*copy, *picture, static_cast<size_t>(size));
  *dib = copy;
  return noErr;
}
