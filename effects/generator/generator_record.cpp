/*
 * Moves fixed-size fields between memory and a stream, turning short transfers into failures, and
 * can check a stored length ahead of the actual read.
 */
#include "effects/generator/generator_record.h"

#include <bit>

#include "common/format/audio_format.h"

static_assert(std::endian::native == std::endian::little, "records are read and written in host order");

RecordWriter& RecordWriter::Put(const void* value, size_t size) {
  ULONG written = 0;
  result_ = stream_->Write(value, static_cast<ULONG>(size), &written);
  if (SUCCEEDED(result_) && written != size) result_ = STG_E_MEDIUMFULL;
  return *this;
}

bool RecordReader::Get(void* value, size_t size) {
  if (FAILED(result_)) return false;
  // Holds the widest field, 8 bytes. Reading here first keeps the caller's variable untouched when
  // the stream fails or ends early.
  BYTE bytes[8];
  ULONG read = 0;
  result_ = stream_->Read(bytes, static_cast<ULONG>(size), &read);
  // A stream that ends early fails the read.
  if (SUCCEEDED(result_) && read != size) result_ = E_FAIL;
  if (FAILED(result_)) return false;
  std::memcpy(value, bytes, size);
  return true;
}

bool StoredLengthFits(IStream* stream, size_t offset) {
  LARGE_INTEGER move{};
  ULARGE_INTEGER start{};
  // A move of 0 only asks for the current position, which the absolute seek below returns to.
  if (FAILED(stream->Seek(move, STREAM_SEEK_CUR, &start))) return true;
  move.QuadPart = static_cast<LONGLONG>(offset);
  int64_t length = 0;
  ULONG read = 0;
  const bool held = SUCCEEDED(stream->Seek(move, STREAM_SEEK_CUR, nullptr)) &&
                    SUCCEEDED(stream->Read(&length, sizeof length, &read)) && read == sizeof length;
  move.QuadPart = static_cast<LONGLONG>(start.QuadPart);
  stream->Seek(move, STREAM_SEEK_SET, nullptr);
  return !held || FitsEngineFrames(length);
}
