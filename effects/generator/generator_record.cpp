#include "effects/generator/generator_record.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "records are read and written in host order");

RecordWriter& RecordWriter::Put(const void* value, size_t size) {
  ULONG written = 0;
  result_ = stream_->Write(value, static_cast<ULONG>(size), &written);
  if (SUCCEEDED(result_) && written != size) result_ = STG_E_MEDIUMFULL;
  return *this;
}

bool RecordReader::Get(void* value, size_t size) {
  if (FAILED(result_)) return false;
  BYTE bytes[8];
  ULONG read = 0;
  result_ = stream_->Read(bytes, static_cast<ULONG>(size), &read);
  // A stream that ends early fails the read.
  if (SUCCEEDED(result_) && read != size) result_ = E_FAIL;
  if (FAILED(result_)) return false;
  std::memcpy(value, bytes, size);
  return true;
}
