// Movie files, and writing movies through libavformat's mov muxer: samples are written as they come,
// the header at the first sample once every track's format is known.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "kernel/debug.h"
#include "quicktime/qt_internal.h"

namespace vs::quicktime {
namespace {

// Samples kept back while a track's format is still unknown; past this the header goes out with
// the tracks known so far.
constexpr size_t kPendingLimit = 64u << 20;

// One entry of the file table. An fd of -1 marks a file whose descriptor belongs to a movie being
// written, so the table must not close it.
struct FileRecord {
  int fd = -1;
  std::string path;
};

// Guards both the table and nextRef. Keys run from 1 to 32767; 0 stays free because it tells
// callers that no reference could be given.
std::mutex filesLock;
std::map<int16_t, FileRecord> files;
int16_t nextRef = 1;

// Searches from nextRef, wrapping from 32767 to 1 and stepping over numbers still in use. With 1
// and 2 open and nextRef at 1, the result is 3 and nextRef becomes 4.
int16_t AddFile(int fd, const std::string& path) {
  std::lock_guard<std::mutex> lock(filesLock);
  for (int tries = 0; tries < 32767; ++tries) {
    const int16_t ref = nextRef;
    nextRef = static_cast<int16_t>(nextRef == 32767 ? 1 : nextRef + 1);
    if (!files.count(ref)) {
      files[ref] = {fd, path};
      return ref;
    }
  }
  // All 32767 numbers are taken; the caller still owns fd and has to close it.
  return 0;
}

// The muxer's write callback. opaque points at the movie's fd field, so the movie object must stay
// in place as long as the AVIOContext lives. write may take only part of the buffer, and the loop
// carries on from there until all of it is out.
int WriteFd(void* opaque, uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, static_cast<size_t>(size - done));
    if (n < 0) {
      // A signal came before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(n);
  }
  return size;
}

// The muxer's seek callback. The mov muxer goes back to fill in sizes it could not know when it
// began.
int64_t SeekOut(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  // AVSEEK_SIZE is a question, not a move: the answer is the file's length and the position stays
  // where it is.
  if (whence == AVSEEK_SIZE) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  // AVSEEK_FORCE is a flag of libavformat that lseek does not know, so it is masked off.
  const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// A track can get a stream once it has either its own sample description or a source to copy from.
bool Described(const QtMediaObject& media) { return !media.description.empty() || !media.copyPath.empty(); }

// The stream parameters of a sound description.
bool SoundParameters(const std::vector<char>& bytes, AVCodecParameters* par) {
  // The struct starts zeroed and at most its own size is copied, so a shorter description leaves
  // the later fields at zero and nothing is read past its end.
  SoundDescriptionV1 d{};
  std::memcpy(&d, bytes.data(), std::min(bytes.size(), sizeof(d)));
  const SoundFormat format = FindSoundFormat(d.dataFormat, d.sampleSize);
  // The lower bound on the channels also keeps the divisions by numChannels further down from
  // dividing by zero.
  if (format.codec == AV_CODEC_ID_NONE || d.numChannels < 1 || d.numChannels > 8) return false;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = format.codec;
  av_channel_layout_default(&par->ch_layout, d.numChannels);
  // sampleRate is 16.16 fixed point and the shift keeps the whole hertz: 0xAC440000 becomes 44100.
  par->sample_rate = static_cast<int>(d.sampleRate >> 16);
  if (par->sample_rate <= 0) return false;
  // For PCM, bytesPerPacket is one sample of one channel, so 2 gives 16 bits. Everything else is
  // declared as 4 bits a sample.
  par->bits_per_coded_sample = format.pcm ? format.bytesPerPacket * 8 : 4;
  if (format.pcm) {
    par->block_align = format.bytesPerPacket * d.numChannels;
  } else if (format.codec == AV_CODEC_ID_ADPCM_IMA_QT) {
    // A QuickTime IMA packet has 34 bytes per channel and decodes to 64 samples, so stereo makes
    // blocks of 68 bytes.
    par->block_align = 34 * d.numChannels;
    par->frame_size = 64;
  } else if (format.codec == AV_CODEC_ID_ADPCM_MS) {
    par->block_align = 1024;
    // Each channel spends 7 bytes on a header that carries two samples; the rest holds two samples
    // to a byte. Stereo gives (1024 - 14) * 2 / 2 + 2 = 1012, mono 2036.
    par->frame_size = (1024 - 7 * d.numChannels) * 2 / d.numChannels + 2;
  } else if (format.codec == AV_CODEC_ID_ADPCM_IMA_WAV) {
    par->block_align = 1024;
    // Here the header takes 4 bytes a channel and carries one sample. Stereo gives (1024 - 8) * 8
    // / 8 + 1 = 1017, mono 2041.
    par->frame_size = (1024 - 4 * d.numChannels) * 8 / (4 * d.numChannels) + 1;
  }
  return true;
}

// Fills the parameters from the fixed part of an image description and hands whatever follows it
// to the codec as extradata. A short description, an unknown codec or an empty picture gives
// false.
bool ImageParameters(const std::vector<char>& bytes, AVCodecParameters* par) {
  if (bytes.size() < sizeof(ImageDescription)) return false;
  ImageDescription d;
  std::memcpy(&d, bytes.data(), sizeof(d));
  const AVCodecID codec = ImageCodec(d.cType);
  if (codec == AV_CODEC_ID_NONE || d.width <= 0 || d.height <= 0) return false;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = codec;
  par->width = d.width;
  par->height = d.height;
  par->bits_per_coded_sample = codec == AV_CODEC_ID_RPZA ? 16 : 24;
  // Raw pictures carry no bitstream that tells their layout, so the pixel format has to be stated.
  if (codec == AV_CODEC_ID_RAWVIDEO) par->format = AV_PIX_FMT_RGB24;
  // The bytes covered by both idSize and the buffer, less the fixed part. If idSize is smaller
  // than the struct, the unsigned subtraction wraps; the idSize test on the next line keeps that
  // value from being used.
  const size_t extra = std::min<size_t>(bytes.size(), static_cast<size_t>(std::max(d.idSize, 0))) - std::min(bytes.size(), sizeof(d));
  if (d.idSize > static_cast<int32_t>(sizeof(d)) && extra > 0) {
    // par owns this block and frees it with libavutil, so it must come from the av_malloc family.
    // Codec readers may run a little past the end, hence the zeroed padding.
    par->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::memcpy(par->extradata, bytes.data() + sizeof(d), extra);
    par->extradata_size = static_cast<int>(extra);
  }
  return true;
}

// Converts the time stamps from the media's scale to the stream's and writes the packet. The muxer
// may change a stream's time base while writing the header, so this is done only afterwards: pts
// 300 at 1/600 becomes 600 at 1/1200. The packet stays the caller's.
OSErr WritePacket(QtMovieObject* movie, QtMediaObject* media, AVPacket* packet) {
  AVStream* out = media->track->out;
  // A track that was left out of the header has no stream to write to.
  if (!out) return invalidMedia;
  packet->stream_index = out->index;
  av_packet_rescale_ts(packet, AVRational{1, media->scale}, out->time_base);
  return av_write_frame(movie->output.get(), packet) < 0 ? ioErr : noErr;
}

// The source packets of a copied track, unchanged.
OSErr CopyPackets(QtMovieObject* movie, QtMediaObject* media) {
  // The source is opened again and read from its start, and packets of other streams are passed
  // over. Two tracks copied from one file therefore cost two full passes.
  OSErr error = noErr;
  auto input = OpenInput(media->copyPath, &error);
  if (!input) return error;
  AVFormatContext* format = input->format.get();
  if (media->copyStream < 0 || media->copyStream >= static_cast<int>(format->nb_streams)) return invalidTrack;
  const AVRational base = format->streams[media->copyStream]->time_base;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return memFullErr;
  while (av_read_frame(format, packet.get()) >= 0) {
    if (packet->stream_index == media->copyStream) {
      packet->stream_index = media->track->out->index;
      // The byte position in the source means nothing in the new file; -1 marks it as unknown.
      packet->pos = -1;
      av_packet_rescale_ts(packet.get(), base, media->track->out->time_base);
      if (av_write_frame(movie->output.get(), packet.get()) < 0) return ioErr;
    }
    // av_read_frame gives a new reference each time, so the old one is dropped here, for skipped
    // packets too.
    av_packet_unref(packet.get());
  }
  return noErr;
}

// Makes the streams, writes the header, then the copied tracks, then the samples held back. The
// order is fixed: streams must exist before the header, and packets may only follow it. Tracks
// with no media, a disposed one or one of unknown format get no stream.
OSErr WriteHeader(QtMovieObject* movie) {
  AVFormatContext* output = movie->output.get();
  for (auto& track : movie->tracks) {
    QtMediaObject* media = track->media.get();
    if (!media || media->disposed || !Described(*media)) continue;
    AVStream* st = avformat_new_stream(output, nullptr);
    if (!st) return memFullErr;
    st->time_base = AVRational{1, media->scale};
    if (!media->copyPath.empty()) {
      OSErr error = noErr;
      auto input = OpenInput(media->copyPath, &error);
      if (!input) return error;
      // InsertTrackSegment has already refused negative stream numbers, so the upper end is what
      // is left to test.
      if (media->copyStream >= static_cast<int>(input->format->nb_streams)) return invalidTrack;
      const AVStream* source = input->format->streams[media->copyStream];
      if (avcodec_parameters_copy(st->codecpar, source->codecpar) < 0) return memFullErr;
      // The source's tag may belong to another container; 0 lets the mov muxer pick its own.
      st->codecpar->codec_tag = 0;
      // Asking for the source's own time base lets the copied time stamps keep their precision.
      // The muxer may still choose another, which is why CopyPackets rescales.
      st->time_base = source->time_base;
      media->scale = source->time_base.den;
    } else if (media->type == SoundMediaType ? !SoundParameters(media->description, st->codecpar)
                                              : !ImageParameters(media->description, st->codecpar)) {
      return media->type == SoundMediaType ? siInvalidCompression : badImageDescription;
    }
    track->out = st;
  }
  if (output->nb_streams == 0) return invalidMovie;
  if (avformat_write_header(output, nullptr) < 0) return badFileFormat;
  movie->headerWritten = true;
  for (auto& track : movie->tracks) {
    QtMediaObject* media = track->media.get();
    if (media && track->out && !media->copyPath.empty()) {
      const OSErr error = CopyPackets(movie, media);
      if (error != noErr) return error;
    }
  }
  while (!movie->pending.empty()) {
    QtMovieObject::Pending entry = std::move(movie->pending.front());
    movie->pending.pop_front();
    // Samples queued for a track that got no stream are dropped, such as those of a media disposed
    // in the meantime.
    if (!entry.media->track->out) continue;
    const OSErr error = WritePacket(movie, entry.media, entry.packet.get());
    if (error != noErr) return error;
  }
  movie->pendingBytes = 0;
  return noErr;
}

// Tells whether the header can go out: either no live media lacks a format, or the queue has
// passed kPendingLimit. At exactly 64 MiB it still waits. Tracks without media do not hold it
// back.
bool ReadyForHeader(const QtMovieObject* movie) {
  if (movie->pendingBytes > kPendingLimit) return true;
  for (const auto& track : movie->tracks) {
    const QtMediaObject* media = track->media.get();
    if (media && !media->disposed && !Described(*media)) return false;
  }
  return true;
}

}  // namespace

// AddFile sits in the unnamed namespace; this gives it a name other units can link to.
int16_t RegisterFile(int fd, const std::string& path) { return AddFile(fd, path); }

// Copies the path while the lock is held, so a CloseMovieFile on another thread cannot pull the
// entry away. For an unknown reference *path is left as it was.
bool FilePath(int16_t ref, std::string* path) {
  std::lock_guard<std::mutex> lock(filesLock);
  auto it = files.find(ref);
  if (it == files.end()) return false;
  *path = it->second.path;
  return true;
}

}  // namespace vs::quicktime

using vs::quicktime::PacketPtr;

// Creates the file and a movie set up to write into it; no byte of the movie is written yet. The
// caller gets the movie, to be ended with DisposeMovie, and a reference, to be given back with
// CloseMovieFile.
VS_QT_API OSErr CreateMovieFile(const FSSpec* file, OSType, int16_t, int32_t flags, int16_t* resRefNum, Movie* newMovie) {
  if (!file || !newMovie || !file->path[0]) return paramErr;
  *newMovie = nullptr;
  if (resRefNum) *resRefNum = 0;
  if (!vs::quicktime::Thread().movies) return movieToolboxUninitialized;
  struct stat st;
  // lstat looks at the name itself, so a link is seen as a link and refused rather than followed.
  if (::lstat(file->path, &st) == 0) {
    // Only an old regular file is replaced; a link or a device is left alone.
    if (!S_ISREG(st.st_mode)) return permErr;
    if (!(flags & createMovieFileDeleteCurFile)) return -48;  // dupFNErr
  }
  // The name may have changed since lstat. O_NOFOLLOW refuses a link put there meanwhile, and the
  // fstat below checks the file actually opened.
  const int fd = ::open(file->path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENOENT ? fnfErr : permErr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return permErr;
  }
  auto movie = std::make_unique<QtMovieObject>();
  movie->writing = true;
  movie->path = file->path;
  movie->fd = fd;
  AVFormatContext* output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, "mov", nullptr) < 0 || !output) {
    ::close(fd);
    return memFullErr;
  }
  movie->output.reset(output);
  constexpr int kBuffer = 256 * 1024;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  // The callbacks get the address of movie->fd, not its value. The movie is on the heap and
  // release() does not move it, so the address holds until DisposeMovie.
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kBuffer, 1, &movie->fd, nullptr, &vs::quicktime::WriteFd, &vs::quicktime::SeekOut) : nullptr;
  if (!io) {
    // The buffer belongs to the AVIOContext only once that exists; until then it is freed here,
    // and av_free accepts null.
    av_free(buffer);
    ::close(fd);
    return memFullErr;
  }
  io->seekable = AVIO_SEEKABLE_NORMAL;
  output->pb = io;
  // Tells libavformat that pb was supplied from outside and is not its own to close.
  output->flags |= AVFMT_FLAG_CUSTOM_IO;
  movie->io = io;
  // Registered with -1 so that CloseMovieFile forgets the reference without closing the descriptor
  // the movie is still writing to.
  const int16_t ref = vs::quicktime::RegisterFile(-1, file->path);
  if (ref == 0) {
    vs::quicktime::AvIoFree()(io);
    ::close(fd);
    return memFullErr;
  }
  movie->fileRef = ref;
  if (resRefNum) *resRefNum = ref;
  *newMovie = movie.release();
  return noErr;
}

VS_QT_API OSErr OpenMovieFile(const FSSpec* file, int16_t* resRefNum, int8_t) {
  if (!file || !resRefNum || !file->path[0]) return paramErr;
  *resRefNum = 0;
  // O_NONBLOCK keeps the open from hanging on a pipe with no writer; the fstat that follows then
  // turns such a file away.
  const int fd = ::open(file->path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fnfErr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return permErr;
  }
  // From here the table owns fd, and CloseMovieFile closes it.
  const int16_t ref = vs::quicktime::RegisterFile(fd, file->path);
  if (ref == 0) {
    ::close(fd);
    return memFullErr;
  }
  *resRefNum = ref;
  return noErr;
}

// Takes the reference out of the table, after which its number can be given out again.
VS_QT_API OSErr CloseMovieFile(int16_t resRefNum) {
  std::lock_guard<std::mutex> lock(vs::quicktime::filesLock);
  auto it = vs::quicktime::files.find(resRefNum);
  if (it == vs::quicktime::files.end()) return paramErr;
  // A movie being written owns its descriptor until it is disposed.
  if (it->second.fd >= 0) ::close(it->second.fd);
  vs::quicktime::files.erase(it);
  return noErr;
}

// Ends a movie; null does nothing. A movie being written is taken apart by hand, because the
// trailer still needs the output context, the AVIOContext and the descriptor, in that order of
// dependence.
VS_QT_API void DisposeMovie(Movie movie) {
  if (!movie) return;
  if (movie->writing) {
    // Writes the trailer if AddMovieResource has not tried to. Without a header there is nothing
    // to close off.
    if (movie->headerWritten && !movie->finished) av_write_trailer(movie->output.get());
    // Unhooks the AVIOContext first, so the output context holds no pointer to it when both are
    // freed.
    if (movie->output) movie->output->pb = nullptr;
    vs::quicktime::AvIoFree()(movie->io);
    movie->io = nullptr;
    movie->output.reset();
    if (movie->fd >= 0) ::close(movie->fd);
  }
  delete movie;
}

// Tracks can be added only until the header is written, since its streams are fixed then. The
// movie owns the track; the pointer returned is borrowed. Indexes count from 1.
VS_QT_API Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t) {
  if (!movie || !movie->writing || movie->headerWritten) return nullptr;
  auto track = std::make_unique<QtTrackObject>();
  track->movie = movie;
  track->index = static_cast<int>(movie->tracks.size()) + 1;
  track->width = width;
  track->height = height;
  movie->tracks.push_back(std::move(track));
  return movie->tracks.back().get();
}

// Gives a track its one media, of sound or video. The time scale must be positive because it
// becomes the denominator of the stream's time base.
VS_QT_API Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle, OSType) {
  if (!track || !track->movie->writing || track->media || timeScale <= 0) return nullptr;
  if (mediaType != SoundMediaType && mediaType != VideoMediaType) return nullptr;
  track->type = mediaType;
  track->media = std::make_unique<QtMediaObject>();
  track->media->track = track;
  track->media->type = mediaType;
  track->media->scale = timeScale;
  return track->media.get();
}

// Opens the media for AddMediaSample, which refuses samples while editing is false.
VS_QT_API OSErr BeginMediaEdits(Media media) {
  if (!media) return invalidMedia;
  media->editing = true;
  return noErr;
}

// Only closes the media to further samples. Those already queued stay queued until the header is
// written.
VS_QT_API OSErr EndMediaEdits(Media media) {
  if (!media) return invalidMedia;
  media->editing = false;
  return noErr;
}

// Copies one sample, or a run of them, into a packet and writes it, or queues it while the header
// is waiting. Time stamps follow from the durations added so far: two calls of 1024 samples
// lasting 1 each get pts 0 and 1024.
VS_QT_API OSErr AddMediaSample(Media media, Handle dataIn, int32_t inOffset, uint32_t size, TimeValue durationPerSample,
                               SampleDescriptionHandle description, int32_t numberOfSamples, int16_t sampleFlags,
                               TimeValue* sampleTime) {
  if (!media || !media->track->movie->writing) return invalidMedia;
  QtMovieObject* movie = media->track->movie;
  if (!dataIn || !*dataIn || inOffset < 0 || size == 0 || durationPerSample <= 0 || numberOfSamples <= 0) return paramErr;
  // A media that copies a source track takes no samples of its own.
  if (!media->editing || movie->finished || !media->copyPath.empty()) return invalidMedia;
  // The first description fixes the media's format; those passed with later samples are not looked
  // at.
  if (media->description.empty()) {
    if (!description || !*description || (*description)->descSize < static_cast<int32_t>(sizeof(SampleDescription)))
      return invalidSampleDescription;
    const char* bytes = reinterpret_cast<const char*>(*description);
    media->description.assign(bytes, bytes + (*description)->descSize);
  }
  PacketPtr packet(av_packet_alloc());
  if (!packet || av_new_packet(packet.get(), static_cast<int>(size)) < 0) return memFullErr;
  std::memcpy(packet->data, *dataIn + inOffset, size);
  const int64_t duration = static_cast<int64_t>(durationPerSample) * numberOfSamples;
  packet->pts = packet->dts = media->duration;
  packet->duration = duration;
  if (!(sampleFlags & mediaSampleNotSync)) packet->flags |= AV_PKT_FLAG_KEY;
  // The media counts in 64 bits but the caller's time value has 32, so it is capped.
  if (sampleTime) *sampleTime = static_cast<TimeValue>(std::min<int64_t>(media->duration, INT32_MAX));
  media->duration += duration;
  // Sound counts its samples one by one; a video call counts as one, whatever numberOfSamples
  // says.
  media->sampleCount += media->type == SoundMediaType ? numberOfSamples : 1;
  // Once the header is out the sample goes straight to the file, and packet frees it on return.
  if (movie->headerWritten) return vs::quicktime::WritePacket(movie, media, packet.get());
  movie->pendingBytes += size;
  movie->pending.push_back({media, std::move(packet)});
  if (!vs::quicktime::ReadyForHeader(movie)) return noErr;
  // This sample made the header possible, so the result also covers writing the header and
  // everything queued before it.
  return vs::quicktime::WriteHeader(movie);
}

VS_QT_API OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                                     Fixed) {
  if (!track || !track->media) return invalidTrack;
  // Media go into their track from its start, whole.
  if (trackStart != 0 || mediaTime != 0 || mediaDuration < 0) return paramErr;
  // Just marks the track: the samples already reach the file through AddMediaSample, and
  // mediaDuration is checked but not used.
  track->inserted = true;
  return noErr;
}

// Notes where a track is to be copied from; WriteHeader does the copying, so the source file must
// still be readable then. The source must be a movie opened for reading, and the destination's
// media must still be empty. The whole track is taken, whatever duration is passed.
VS_QT_API OSErr InsertTrackSegment(Track source, Track destination, TimeValue sourceIn, TimeValue, TimeValue destinationIn) {
  if (!source || !destination || !destination->media || source->movie->writing || source->stream < 0) return invalidTrack;
  QtMediaObject* media = destination->media.get();
  if (media->duration > 0 || !media->description.empty() || destination->movie->headerWritten) return unimpErr;
  if (sourceIn != 0 || destinationIn != 0) return paramErr;
  media->copyPath = source->movie->path;
  media->copyStream = source->stream;
  if (source->media) {
    media->sampleCount = source->media->sampleCount;
    media->duration = source->media->duration;
    media->scale = source->media->scale;
  }
  destination->inserted = true;
  return noErr;
}

// Completes the file. If the header was still waiting for a track's format, it goes out now
// without that track. resRefNum must be the one CreateMovieFile gave.
VS_QT_API OSErr AddMovieResource(Movie movie, int16_t resRefNum, int16_t*, ConstStr255Param) {
  if (!movie || !movie->writing) return invalidMovie;
  if (resRefNum != movie->fileRef || movie->finished) return paramErr;
  if (!movie->headerWritten) {
    const OSErr error = vs::quicktime::WriteHeader(movie);
    if (error != noErr) return error;
  }
  // Set before the trailer is tried, so DisposeMovie does not write a second one if this fails.
  movie->finished = true;
  if (av_write_trailer(movie->output.get()) < 0) return ioErr;
  avio_flush(movie->io);
  // The flush hands the buffered bytes to the system and fsync sends them to the disk. EINVAL
  // means the file cannot be synced at all, which is not counted as a write error.
  return ::fsync(movie->fd) == 0 || errno == EINVAL ? noErr : ioErr;
}

// Appends an extension to the description: a 4-byte size that counts its own 8-byte header, a
// 4-byte type, then the data. With 20 bytes of data and descSize at 52, the size written is 28 and
// descSize becomes 80.
VS_QT_API OSErr AddSoundDescriptionExtension(SoundDescriptionHandle description, Handle extension, OSType type) {
  if (!description || !extension || !vs::quicktime::BlockOf(reinterpret_cast<Handle>(description))) return paramErr;
  const int32_t length = GetHandleSize(extension);
  const int32_t at = (*description)->descSize;
  if (!vs::quicktime::ResizeHandle(reinterpret_cast<Handle>(description), at + 8 + length)) return memFullErr;
  // Read only after the resize, which may have moved the block.
  char* bytes = reinterpret_cast<char*>(*description);
  const int32_t size = 8 + length;
  std::memcpy(bytes + at, &size, 4);
  std::memcpy(bytes + at + 4, &type, 4);
  std::memcpy(bytes + at + 8, *extension, static_cast<size_t>(length));
  (*description)->descSize = at + size;
  return noErr;
}

// Walks the extensions from the end of the fixed part and returns a copy of the first one of the
// given type, without its 8-byte header. The caller owns the new handle.
VS_QT_API OSErr GetSoundDescriptionExtension(SoundDescriptionHandle description, Handle* extension, OSType type) {
  if (!description || !*description || !extension) return paramErr;
  *extension = nullptr;
  const char* bytes = reinterpret_cast<const char*>(*description);
  const int32_t total = (*description)->descSize;
  // The fixed part is 36 bytes in version 0 and longer from version 1 on.
  int32_t at = (*description)->version >= 1 ? static_cast<int32_t>(sizeof(SoundDescriptionV1)) : 36;
  while (at + 8 <= total) {
    int32_t size;
    OSType kind;
    std::memcpy(&size, bytes + at, 4);
    std::memcpy(&kind, bytes + at + 4, 4);
    // A size below 8 could not cover its own header, and 0 would keep the walk in place for ever;
    // either ends the search, as does a size running past the description.
    if (size < 8 || at + size > total) break;
    if (kind == type) {
      Handle copy = NewHandle(size - 8);
      if (!copy) return memFullErr;
      std::memcpy(*copy, bytes + at + 8, static_cast<size_t>(size - 8));
      *extension = copy;
      return noErr;
    }
    at += size;
  }
  return -2026;  // no such extension
}
