// The sound converter: input decoded by libavcodec (PCM included), resampled and remixed by
// libswresample, encoded by libavcodec.
#include <algorithm>
#include <cstring>
#include <vector>

#include "media/ffmpeg.h"

#include "kernel/debug.h"
#include "quicktime/qt_internal.h"

using vs::quicktime::CodecPtr;
using vs::quicktime::FramePtr;
using vs::quicktime::PacketPtr;
using vs::quicktime::SoundFormat;

namespace {

using ResampleFree = vs::media::av::ResamplerFree;
using vs::media::av::FifoFree;

// Takes 1 to 8 channels and whole rates from 1 to 384000 Hz. SoundConverterGetBufferSizes relies
// on this when it divides by the input rate.
bool Plausible(const SoundComponentData& d) {
  return d.numChannels >= 1 && d.numChannels <= 8 && (d.sampleRate >> 16) >= 1 && (d.sampleRate >> 16) <= 384000;
}

// The formats GetCompressionInfo answers from the sample size alone, without looking up a codec.
bool PcmFamily(OSType format) {
  return format == kSoundNotCompressed || format == k8BitOffsetBinaryFormat || format == k16BitBigEndianFormat ||
         format == k16BitLittleEndianFormat;
}

}  // namespace

// One conversion, from Begin to the end. Feed cuts input into packets, Decode turns them into
// frames, Convert resamples them to the encoder's format and Encode appends the result to a byte
// vector. Each stage may hold samples back, so output does not match input call by call; Flush
// empties the stages in the same order.
struct QtConverterObject {
  SoundComponentData in{}, out{};
  SoundFormat inFormat{}, outFormat{};
  // Set when both sides are the same PCM at the same rate and channel count. Bytes are then
  // copied, and no codec is opened.
  bool identity = false;
  bool begun = false;
  // Setup data for the decoder. Begin reads it, so it has to be set before that.
  std::vector<uint8_t> extradata;
  CodecPtr decoder, encoder;
  std::unique_ptr<SwrContext, ResampleFree> resample;
  // Exists only when the encoder insists on frames of a fixed size; null means converted frames go
  // to it directly.
  std::unique_ptr<AVAudioFifo, FifoFree> fifo;
  FramePtr decoded, converted;
  PacketPtr packet;
  // Samples handed to the encoder so far, which is also the next pts, as the encoder's time base
  // is one sample.
  int64_t encodedPts = 0;
  // Output made beyond what a FillBuffer call could take, for the next call.
  std::vector<uint8_t> spill;
  uint32_t spillFrames = 0;
  // Set once Flush has run, so that the codecs are not drained twice.
  bool inputEnded = false;

  // Bytes in one packet over all channels: 16-bit stereo gives 2 * 2 = 4. It is 0 for a codec
  // without fixed packets, so callers check for that or use at least 1.
  int InBytesPerFrame() const {
    if (inFormat.pcm) return inFormat.bytesPerPacket * in.numChannels;
    return inFormat.bytesPerPacket * in.numChannels;
  }
  int OutBytesPerFrame() const { return outFormat.bytesPerPacket * out.numChannels; }
  // A frame is one sample per channel in PCM, but a whole packet in a compressed format.
  int OutSamplesPerFrame() const { return outFormat.pcm ? 1 : std::max(outFormat.samplesPerPacket, 1); }

  OSErr Begin();
  // Decodes `bytes` of input (null: the decoder's end) and encodes what it gives.
  OSErr Feed(const uint8_t* bytes, size_t size, std::vector<uint8_t>& output, uint32_t& frames);
  OSErr Flush(std::vector<uint8_t>& output, uint32_t& frames);

 private:
  OSErr Decode(AVPacket* packet, std::vector<uint8_t>& output, uint32_t& frames);
  OSErr Convert(const AVFrame* frame, std::vector<uint8_t>& output, uint32_t& frames);
  OSErr Encode(AVFrame* frame, std::vector<uint8_t>& output, uint32_t& frames);
};

// Opens the decoder, the encoder and the resampler between them. Every member made here is held by
// an owning pointer, so an early return leaks nothing.
OSErr QtConverterObject::Begin() {
  if (identity) {
    begun = true;
    return noErr;
  }
  const AVCodec* decoderCodec = avcodec_find_decoder(inFormat.codec);
  const AVCodec* encoderCodec = avcodec_find_encoder(outFormat.codec);
  if (!decoderCodec || !encoderCodec) return siInvalidCompression;
  decoder.reset(avcodec_alloc_context3(decoderCodec));
  encoder.reset(avcodec_alloc_context3(encoderCodec));
  decoded.reset(av_frame_alloc());
  converted.reset(av_frame_alloc());
  packet.reset(av_packet_alloc());
  if (!decoder || !encoder || !decoded || !converted || !packet) return memFullErr;
  AVCodecContext* d = decoder.get();
  av_channel_layout_default(&d->ch_layout, in.numChannels);
  d->sample_rate = static_cast<int>(in.sampleRate >> 16);
  d->bits_per_coded_sample = inFormat.pcm ? inFormat.bytesPerPacket * 8 : 4;
  // Left alone for codecs without fixed packets, where there is no block size to give.
  if (inFormat.bytesPerPacket > 0) d->block_align = inFormat.bytesPerPacket * in.numChannels;
  if (!extradata.empty()) {
    // The decoder context frees this itself, so it gets its own copy with the zeroed padding
    // libavcodec asks for.
    d->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!d->extradata) return memFullErr;
    std::memcpy(d->extradata, extradata.data(), extradata.size());
    d->extradata_size = static_cast<int>(extradata.size());
  }
  if (avcodec_open2(d, decoderCodec, nullptr) < 0) return siInvalidCompression;
  AVCodecContext* e = encoder.get();
  av_channel_layout_default(&e->ch_layout, out.numChannels);
  e->sample_rate = static_cast<int>(out.sampleRate >> 16);
  // The first format the encoder lists is taken; the resampler converts to it whatever the decoder
  // gives.
  e->sample_fmt = encoderCodec->sample_fmts ? encoderCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  e->time_base = AVRational{1, e->sample_rate};
  if (avcodec_open2(e, encoderCodec, nullptr) < 0) return siInvalidCompression;
  SwrContext* s = nullptr;
  // Comes after both avcodec_open2 calls, because the decoder settles its sample format while
  // opening.
  if (swr_alloc_set_opts2(&s, &e->ch_layout, e->sample_fmt, e->sample_rate, &d->ch_layout, d->sample_fmt, d->sample_rate, 0,
                          nullptr) < 0 ||
      swr_init(s) < 0) {
    swr_free(&s);
    return siInvalidCompression;
  }
  resample.reset(s);
  // frame_size is known only after the encoder is open. Room for four frames is a starting size;
  // the fifo grows when more is written.
  if (e->frame_size > 0 && !(encoderCodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
    fifo.reset(av_audio_fifo_alloc(e->sample_fmt, out.numChannels, e->frame_size * 4));
    if (!fifo) return memFullErr;
  }
  begun = true;
  return noErr;
}

// Sends one frame, or null to drain the encoder, and collects every packet that is ready. An
// encoder may answer one frame with no packet or with several, so the loop runs until it asks for
// more or reports its end.
OSErr QtConverterObject::Encode(AVFrame* frame, std::vector<uint8_t>& output, uint32_t& frames) {
  if (avcodec_send_frame(encoder.get(), frame) < 0) return siInvalidCompression;
  for (;;) {
    const int r = avcodec_receive_packet(encoder.get(), packet.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return noErr;
    if (r < 0) return siInvalidCompression;
    output.insert(output.end(), packet->data, packet->data + packet->size);
    if (outFormat.pcm) {
      // A PCM packet holds many frames: 4096 bytes of 16-bit stereo count as 4096 / 4 = 1024.
      frames += static_cast<uint32_t>(packet->size / std::max(OutBytesPerFrame(), 1));
    } else {
      const int block = OutBytesPerFrame();
      // Compressed output is counted in packets of fixed size, or as one when the codec's packets
      // vary in size.
      frames += block > 0 ? static_cast<uint32_t>(packet->size / block) : 1;
    }
    av_packet_unref(packet.get());
  }
}

// Resamples one decoded frame, or with null draws out what the resampler still holds, and passes
// the result on to the encoder.
OSErr QtConverterObject::Convert(const AVFrame* frame, std::vector<uint8_t>& output, uint32_t& frames) {
  AVCodecContext* e = encoder.get();
  // This is an upper bound that includes samples held from earlier calls; swr_convert below
  // reports the true number.
  const int room = swr_get_out_samples(resample.get(), frame ? frame->nb_samples : 0);
  if (room <= 0) return noErr;
  // Fresh storage is taken each time, because the encoder may still hold a reference to the last
  // frame's.
  av_frame_unref(converted.get());
  converted->format = e->sample_fmt;
  converted->sample_rate = e->sample_rate;
  av_channel_layout_copy(&converted->ch_layout, &e->ch_layout);
  converted->nb_samples = room;
  if (av_frame_get_buffer(converted.get(), 0) < 0) return memFullErr;
  const int made = swr_convert(resample.get(), converted->data, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                               frame ? frame->nb_samples : 0);
  if (made < 0) return siInvalidCompression;
  // The buffer was allocated for room samples; the frame must now claim only those really made.
  converted->nb_samples = made;
  if (made == 0) return noErr;
  if (!fifo) {
    converted->pts = encodedPts;
    encodedPts += made;
    return Encode(converted.get(), output, frames);
  }
  if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted->data), made) < made) return memFullErr;
  // Cuts the stream into frames of exactly frame_size. With a size of 1024 and 1500 samples
  // waiting, one frame goes out and 476 stay for the next call or for Flush.
  while (av_audio_fifo_size(fifo.get()) >= e->frame_size) {
    FramePtr piece(av_frame_alloc());
    if (!piece) return memFullErr;
    piece->format = e->sample_fmt;
    piece->sample_rate = e->sample_rate;
    av_channel_layout_copy(&piece->ch_layout, &e->ch_layout);
    piece->nb_samples = e->frame_size;
    if (av_frame_get_buffer(piece.get(), 0) < 0) return memFullErr;
    av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(piece->data), e->frame_size);
    piece->pts = encodedPts;
    encodedPts += e->frame_size;
    const OSErr error = Encode(piece.get(), output, frames);
    if (error != noErr) return error;
  }
  return noErr;
}

// Sends one packet, or null to drain the decoder, and converts every frame that comes out.
// Decoding errors end the packet quietly; errors from Convert are passed on.
OSErr QtConverterObject::Decode(AVPacket* p, std::vector<uint8_t>& output, uint32_t& frames) {
  const int sent = avcodec_send_packet(decoder.get(), p);
  // A damaged packet is skipped: the sound goes on after it.
  if (sent < 0 && sent != AVERROR_EOF) return noErr;
  for (;;) {
    const int r = avcodec_receive_frame(decoder.get(), decoded.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return noErr;
    if (r < 0) return noErr;
    const OSErr error = Convert(decoded.get(), output, frames);
    // Lets go of the frame before the error is checked, so the shared frame is empty on both
    // paths.
    av_frame_unref(decoded.get());
    if (error != noErr) return error;
  }
}

// Splits the input into packets and runs each through Decode, appending to output and adding to
// frames. The same vector can be passed again and again, as FillBuffer does with its spill.
OSErr QtConverterObject::Feed(const uint8_t* bytes, size_t size, std::vector<uint8_t>& output, uint32_t& frames) {
  if (identity) {
    output.insert(output.end(), bytes, bytes + size);
    frames += static_cast<uint32_t>(size / std::max(InBytesPerFrame(), 1));
    return noErr;
  }
  // PCM and codecs without fixed packets are sent as one packet; the others go block by block.
  const size_t block = inFormat.pcm || inFormat.bytesPerPacket == 0 ? size : static_cast<size_t>(InBytesPerFrame());
  // An incomplete block at the end is not decoded: 200 bytes in blocks of 68 make two packets and
  // leave 64 bytes out. Empty input makes block 0 in the whole-packet case, and the loop does not
  // run.
  for (size_t at = 0; at + (block ? block : 1) <= size && block > 0; at += block) {
    PacketPtr p(av_packet_alloc());
    if (!p || av_new_packet(p.get(), static_cast<int>(block)) < 0) return memFullErr;
    // The copy gives the decoder an owned, padded packet, so the caller's buffer is free again
    // after the call.
    std::memcpy(p->data, bytes + at, block);
    const OSErr error = Decode(p.get(), output, frames);
    if (error != noErr) return error;
  }
  return noErr;
}

// Drains decoder, resampler, fifo and encoder in that order, since each can still push samples
// into the next. Afterwards the codecs are at their end and take no more input.
OSErr QtConverterObject::Flush(std::vector<uint8_t>& output, uint32_t& frames) {
  if (identity) return noErr;
  OSErr error = Decode(nullptr, output, frames);
  if (error != noErr) return error;
  error = Convert(nullptr, output, frames);
  if (error != noErr) return error;
  AVCodecContext* e = encoder.get();
  if (fifo && av_audio_fifo_size(fifo.get()) > 0) {
    // The last packet is filled up with silence.
    FramePtr piece(av_frame_alloc());
    if (!piece) return memFullErr;
    piece->format = e->sample_fmt;
    piece->sample_rate = e->sample_rate;
    av_channel_layout_copy(&piece->ch_layout, &e->ch_layout);
    piece->nb_samples = e->frame_size;
    if (av_frame_get_buffer(piece.get(), 0) < 0) return memFullErr;
    // Silence goes in first and the remaining samples are then read over its front. With 476 left
    // of 1024, the last 548 stay silent.
    av_samples_set_silence(piece->data, 0, e->frame_size, out.numChannels, e->sample_fmt);
    av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(piece->data), av_audio_fifo_size(fifo.get()));
    piece->pts = encodedPts;
    encodedPts += e->frame_size;
    error = Encode(piece.get(), output, frames);
    if (error != noErr) return error;
  }
  // The null frame makes the encoder give up the packets it was holding back.
  return Encode(nullptr, output, frames);
}

// Describes a format's packets for sizing buffers. info is cleared first, so fields not set here
// read as zero, also when the format is refused.
VS_QT_API OSErr GetCompressionInfo(int16_t, OSType format, int16_t numChannels, int16_t sampleSize, CompressionInfoPtr info) {
  if (!info || numChannels < 1) return paramErr;
  std::memset(info, 0, sizeof(*info));
  info->recordSize = sizeof(CompressionInfo);
  info->format = format;
  if (PcmFamily(format)) {
    // Whole bytes only, with 2 for a size outside 8 to 32: 24 bits give 3 bytes, so stereo has 6
    // to the frame.
    const int bytes = sampleSize >= 8 && sampleSize <= 32 ? sampleSize / 8 : 2;
    info->samplesPerPacket = 1;
    info->bytesPerPacket = static_cast<uint16_t>(bytes);
    info->bytesPerFrame = static_cast<uint16_t>(bytes * numChannels);
    info->bytesPerSample = static_cast<uint16_t>(bytes);
    return noErr;
  }
  const SoundFormat found = vs::quicktime::FindSoundFormat(format, sampleSize);
  // The format must be one that can be encoded; being able to decode it is not enough.
  if (found.codec == AV_CODEC_ID_NONE || !found.encodes) return siInvalidCompression;
  info->compressionID = found.pcm ? 0 : fixedCompression;
  info->samplesPerPacket = static_cast<uint16_t>(std::max(found.samplesPerPacket, 1));
  info->bytesPerPacket = static_cast<uint16_t>(found.bytesPerPacket);
  info->bytesPerFrame = static_cast<uint16_t>(found.bytesPerPacket * numChannels);
  info->bytesPerSample = static_cast<uint16_t>(found.pcm ? found.bytesPerPacket : 2);
  return noErr;
}

// Checks both formats and works out whether plain copying will do; codecs are opened later, in
// Begin. The caller owns the converter until SoundConverterClose.
VS_QT_API OSErr SoundConverterOpen(const SoundComponentData* input, const SoundComponentData* output, SoundConverter* converter) {
  if (!input || !output || !converter) return paramErr;
  *converter = nullptr;
  if (!Plausible(*input) || !Plausible(*output)) return paramErr;
  auto made = std::make_unique<QtConverterObject>();
  made->in = *input;
  made->out = *output;
  made->inFormat = vs::quicktime::FindSoundFormat(input->format, input->sampleSize);
  made->outFormat = vs::quicktime::FindSoundFormat(output->format, output->sampleSize);
  if (made->inFormat.codec == AV_CODEC_ID_NONE || !avcodec_find_decoder(made->inFormat.codec)) return siInvalidCompression;
  if (made->outFormat.codec == AV_CODEC_ID_NONE || !made->outFormat.encodes) return siInvalidCompression;
  // Rates are compared in whole hertz, the fraction being cut off. Compressed sound is decoded and
  // encoded again even when both sides match.
  made->identity = made->inFormat.codec == made->outFormat.codec && input->numChannels == output->numChannels &&
                   (input->sampleRate >> 16) == (output->sampleRate >> 16) && made->inFormat.pcm;
  *converter = made.release();
  return noErr;
}

// Keeps a copy of the decoder's setup data, so the caller's handle may go afterwards. It takes
// effect at the next SoundConverterBeginConversion. The two compression selectors are accepted and
// change nothing.
VS_QT_API OSErr SoundConverterSetInfo(SoundConverter converter, OSType selector, void* info) {
  if (!converter) return paramErr;
  if (selector == siDecompressionParams) {
    // info is the handle itself here, not a pointer to one. A null or empty handle clears the
    // stored data.
    auto extension = static_cast<Handle>(info);
    const int32_t size = extension ? GetHandleSize(extension) : 0;
    converter->extradata.assign(size > 0 ? reinterpret_cast<uint8_t*>(*extension) : nullptr,
                                size > 0 ? reinterpret_cast<uint8_t*>(*extension) + size : nullptr);
    return noErr;
  }
  if (selector == siCompressionChannels || selector == siCompressionParams) return noErr;
  return -231;  // siUnknownInfoType
}

// What info points to depends on the selector: a CompressionInfo record for the factor, a Handle
// for the parameters.
VS_QT_API OSErr SoundConverterGetInfo(SoundConverter converter, OSType selector, void* info) {
  if (!converter || !info) return paramErr;
  if (selector == siCompressionFactor) {
    return GetCompressionInfo(fixedCompression, converter->out.format, converter->out.numChannels, converter->out.sampleSize,
                              static_cast<CompressionInfoPtr>(info));
  }
  if (selector == siCompressionParams) {
    // None of the layer's encoders has parameters to store.
    *static_cast<Handle*>(info) = nullptr;
    return noErr;
  }
  return -231;
}

// Suggests buffer sizes for about inputBytesTarget bytes of input. From 16-bit stereo at 44100 Hz
// to the same at 22050, a target of 8192 gives 2048 input frames, then 1024 + 512 samples, 1538
// frames and 6152 output bytes.
VS_QT_API OSErr SoundConverterGetBufferSizes(SoundConverter converter, uint32_t inputBytesTarget, uint32_t* inputFrames,
                                             uint32_t* inputBytes, uint32_t* outputBytes) {
  if (!converter) return paramErr;
  const int inFrame = converter->InBytesPerFrame();
  // Packets of a codec without fixed packets are taken whole.
  const uint32_t frames = inFrame > 0 ? std::max<uint32_t>(inputBytesTarget / static_cast<uint32_t>(inFrame), 1) : 1;
  // Without fixed packets the sample count is unknown, so each input byte is counted as a sample,
  // with 8192 as the least.
  const int64_t inSamples = inFrame > 0 ? static_cast<int64_t>(frames) * std::max(converter->inFormat.samplesPerPacket, 1)
                                        : std::max<int64_t>(inputBytesTarget, 8192);
  const int64_t inRate = converter->in.sampleRate >> 16, outRate = converter->out.sampleRate >> 16;
  // The 512 samples, and the 2 frames added below, leave room for what the stages held back
  // earlier and for rounding down.
  const int64_t outSamples = inSamples * outRate / inRate + 512;
  const int perFrame = converter->OutSamplesPerFrame();
  const int64_t outFrames = outSamples / perFrame + 2;
  const int64_t bytes = outFrames * std::max(converter->OutBytesPerFrame(), 1) * (converter->outFormat.pcm ? 1 : 1);
  if (inputFrames) *inputFrames = frames;
  // At least one frame is given, so this can exceed a target smaller than a frame.
  if (inputBytes) *inputBytes = inFrame > 0 ? frames * static_cast<uint32_t>(inFrame) : inputBytesTarget;
  if (outputBytes) *outputBytes = static_cast<uint32_t>(std::min<int64_t>(bytes, INT32_MAX));
  return noErr;
}

// Must succeed before buffers are converted; until then ConvertBuffer, FillBuffer and
// EndConversion return paramErr.
VS_QT_API OSErr SoundConverterBeginConversion(SoundConverter converter) {
  if (!converter) return paramErr;
  return converter->Begin();
}

// Converts one buffer in one go. No output capacity is passed in, so output must have room for
// everything made; SoundConverterGetBufferSizes gives the figure to allocate. Fewer frames than
// expected, or none, can come back while the stages hold samples, and SoundConverterEndConversion
// delivers those.
VS_QT_API OSErr SoundConverterConvertBuffer(SoundConverter converter, const void* input, uint32_t inputFrames, void* output,
                                            uint32_t* outputFrames, uint32_t* outputBytes) {
  if (!converter || !output || (!input && inputFrames)) return paramErr;
  if (!converter->begun) return paramErr;
  std::vector<uint8_t> made;
  uint32_t frames = 0;
  // For codecs without fixed packets the frame size is 0, and inputFrames is then taken as a
  // number of bytes.
  const size_t bytes = static_cast<size_t>(inputFrames) * static_cast<size_t>(std::max(converter->InBytesPerFrame(), 1));
  if (converter->identity) {
    if (bytes) std::memcpy(output, input, bytes);
    if (outputFrames) *outputFrames = inputFrames;
    if (outputBytes) *outputBytes = static_cast<uint32_t>(bytes);
    return noErr;
  }
  const OSErr error = converter->Feed(static_cast<const uint8_t*>(input), bytes, made, frames);
  if (error != noErr) return error;
  if (!made.empty()) std::memcpy(output, made.data(), made.size());
  if (outputFrames) *outputFrames = frames;
  if (outputBytes) *outputBytes = static_cast<uint32_t>(made.size());
  return noErr;
}

// Pulls input through the callback until output can be filled or the input ends. Whatever is made
// goes into spill first and is handed out from its front, so a surplus waits for the next call.
VS_QT_API OSErr SoundConverterFillBuffer(SoundConverter converter, SoundConverterFillBufferDataUPP fill, void* refCon,
                                         void* output, uint32_t outputBytes, uint32_t* bytesWritten, uint32_t* framesWritten,
                                         uint32_t* outputFlags) {
  if (!converter || !fill || !output) return paramErr;
  if (!converter->begun) return paramErr;
  const uint32_t frameBytes = static_cast<uint32_t>(std::max(converter->OutBytesPerFrame(), 1));
  // Only whole frames are delivered: 1000 bytes with 68-byte frames leave room for 14 frames, or
  // 952 bytes. Below one frame, room is 0 and the callback is not asked.
  const uint32_t room = outputBytes / frameBytes * frameBytes;
  while (converter->spill.size() < room && !converter->inputEnded) {
    SoundComponentDataPtr data = nullptr;
    const bool more = fill(&data, refCon) != 0;
    // Feed's frame count is not needed, since framesWritten is worked out from the bytes
    // delivered.
    uint32_t ignored = 0;
    if (data && data->buffer) {
      size_t size = static_cast<size_t>(std::max(data->sampleCount, 0)) * static_cast<size_t>(std::max(converter->InBytesPerFrame(), 1));
      // An extended record states its size in bytes, which matters for packets of varying size,
      // where a sample count does not give it.
      if (data->flags & kExtendedSoundData) size = static_cast<size_t>(std::max(reinterpret_cast<ExtendedSoundComponentData*>(data)->bufferSize, 0));
      const OSErr error = converter->Feed(data->buffer, size, converter->spill, ignored);
      if (error != noErr) return error;
    }
    // The input ends when the callback returns 0 or brings no buffer. A last buffer that comes
    // along with the 0 has already been fed above.
    if (!more || !data || !data->buffer) {
      converter->inputEnded = true;
      const OSErr error = converter->Flush(converter->spill, ignored);
      if (error != noErr) return error;
    }
  }
  const uint32_t take = std::min<uint32_t>(room, static_cast<uint32_t>(converter->spill.size()));
  // An input that gave nothing (a chunk past the end of the file) leaves the spill without storage.
  if (take) std::memcpy(output, converter->spill.data(), take);
  converter->spill.erase(converter->spill.begin(), converter->spill.begin() + take);
  if (bytesWritten) *bytesWritten = take;
  // Counts samples per channel, not packets: 952 bytes in packets of 68 with 64 samples each make
  // 14 * 64 = 896.
  if (framesWritten) *framesWritten = take / frameBytes * static_cast<uint32_t>(converter->OutSamplesPerFrame());
  // The end is reported only when the input is over and nothing waits in spill, so callers should
  // go on until they see the 1.
  if (outputFlags) *outputFlags = converter->inputEnded && converter->spill.empty() ? 1 : 0;
  return noErr;
}

// Delivers what the stages still hold after the last ConvertBuffer call. As there, output must
// have room for it all. Afterwards begun is false, and further conversion calls are refused.
VS_QT_API OSErr SoundConverterEndConversion(SoundConverter converter, void* output, uint32_t* outputFrames, uint32_t* outputBytes) {
  if (!converter || !output) return paramErr;
  if (!converter->begun) return paramErr;
  std::vector<uint8_t> made;
  uint32_t frames = 0;
  // If FillBuffer has already met the end of the input, it has flushed the codecs too, and both
  // counts come back as 0.
  if (!converter->inputEnded) {
    const OSErr error = converter->Flush(made, frames);
    if (error != noErr) return error;
    converter->inputEnded = true;
  }
  if (!made.empty()) std::memcpy(output, made.data(), made.size());
  if (outputFrames) *outputFrames = frames;
  if (outputBytes) *outputBytes = static_cast<uint32_t>(made.size());
  converter->begun = false;
  return noErr;
}

// Deleting the object also frees the codecs, the resampler and the fifo through their owning
// pointers, whether or not the conversion was ended.
VS_QT_API OSErr SoundConverterClose(SoundConverter converter) {
  if (!converter) return paramErr;
  delete converter;
  return noErr;
}
