// The fields of a generator's record, little-endian one after the other. The writer keeps the
// result of its last write; the reader stops at the first failed read and keeps that failure, so
// the fields after it are left as they were.
#pragma once

#include <cstdint>
#include <cstring>

#include "com/stream.h"

class RecordWriter {
 public:
  explicit RecordWriter(IStream* stream) : stream_(stream) {}
  RecordWriter& Int(int32_t value) { return Put(&value, sizeof value); }
  RecordWriter& Int64(int64_t value) { return Put(&value, sizeof value); }
  RecordWriter& Double(double value) { return Put(&value, sizeof value); }
  HRESULT Result() const { return result_; }

 private:
  RecordWriter& Put(const void* value, size_t size);
  IStream* stream_;
  HRESULT result_ = S_OK;
};

class RecordReader {
 public:
  explicit RecordReader(IStream* stream) : stream_(stream) {}
  // Each reads its field when nothing failed before it; false once anything has.
  bool Int(int32_t* value) { return Get(value, sizeof *value); }
  bool Int64(int64_t* value) { return Get(value, sizeof *value); }
  bool Double(double* value) { return Get(value, sizeof *value); }
  HRESULT Result() const { return result_; }

 private:
  bool Get(void* value, size_t size);
  IStream* stream_;
  HRESULT result_ = S_OK;
};

// Whether the record's stored length (frames, `offset` bytes into the record that starts at the
// stream's position) is one the engine can play; the stream is left where it was. A record too
// short to hold a length has none to refuse. The generators check it before applying any field,
// so that a refused record changes nothing.
bool StoredLengthFits(IStream* stream, size_t offset);
