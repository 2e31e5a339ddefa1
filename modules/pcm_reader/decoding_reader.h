// A reader base for files whose samples need turning into the stream system's form: the concrete
// reader decodes blocks of the file into its decoded format, and this class converts them into the
// output format that pin connection chose.
#pragma once

#include <vector>

#include "common/wave/sample_converter.h"
#include "modules/skeleton/stream_reader_base.h"

class DecodingReader : public StreamReaderBase {
 protected:
  DecodingReader() = default;

  // ---- Hooks ----
  // The format the file decodes to, and whether the host and the reader take it (0x83EA0003 if not).
  virtual HRESULT DecodedFormat(WaveFormat* decoded) = 0;
  // File bytes that decode into `frames` frames, rounded down to whole coded units.
  virtual DWORD FileBytesFor(DWORD frames) const = 0;
  // Decodes `bytes` file bytes into `out`; returns the decoded bytes.
  virtual size_t DecodeBlock(const uint8_t* in, size_t bytes, uint8_t* out) = 0;

  bool ReadsDirectly(const WaveFormat&) const override { return false; }
  HRESULT OpenDecoder(WaveFormat* decoded) override;
  bool HasDecoder() const override { return Parser() != nullptr; }
  void Decode(BYTE* destination, DWORD count, DWORD* read) override;

  const WaveFormat& Decoded() const { return decoded_; }

 private:
  WaveFormat decoded_;
  SampleConverter converter_;
  std::vector<uint8_t> fileBlock_;
  std::vector<uint8_t> decodedBlock_;
};
