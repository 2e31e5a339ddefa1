/*
 * Records PCM into a voice file through an encoder that Open takes from the codec instance. File
 * name and recording type have to be set before Open, which reads both; Write calls follow, then
 * Finish or Cancel. They share encoder_: until Open has fetched it, Write throws while Finish and
 * Cancel return S_OK with nothing done.
 */
#include "common/icrec/rpx_codec_file.h"

#include <algorithm>
#include <cstring>

#include "common/results.h"
#include "common/icrec/editor_registry.h"
#include "common/icrec/recording_types.h"

RpxCodecFile::RpxCodecFile() {
  // Zeroed because a missing key leaves both buffers untouched; PlugInFolder then gets an empty
  // string, not stray stack bytes.
  char appDir[kAppDirSize] = {};
  char version[kVersionSize] = {};
  // An editor older than 2.2 still gives its folder.
  ReadEditorRegistry(appDir, version);
  instance_ = std::make_unique<CKruInstance>(PlugInFolder(appDir).c_str());
}

uint64_t RpxCodecFile::Open(DWORD mode) {
  CodecFormatDesc pcm;
  CodecFormatDesc codec;
  // Bit 2 is needed in both modes: 2 makes a new file, 3 appends, and 1 alone throws before the
  // codec is touched.
  if (!(mode & 2)) throw CVsSSException(E_FAIL);
  const RecordingType* type = FindRecordingType(recordingType_);
  if (type) pcm.SetPcm("", type->rate, type->channels, 16);
  int result = 0;
  CKruClass* found = nullptr;
  if (mode & 1) {
    CodecFormatDesc existing;
    if (instance_->GetClassInterface(CKruInstance::kReaderKind, &found) != 0) throw CVsSSException(E_FAIL);
    auto* reader = static_cast<CKruReader*>(found);
    result = reader->OpenExisting(path_.c_str(), -1);
    if (result == 0) result = reader->GetCodecFormat(&existing);
    const void* info = result == 0 ? reader->GetAppendInfo() : nullptr;
    // Fetched even when the reader has failed, since the failure path below calls Cancel on
    // encoder_.
    if (instance_->GetClassInterface(CKruInstance::kEncoderKind, &found) != 0) throw CVsSSException(E_FAIL);
    encoder_ = static_cast<CKruEncoder*>(found);
    if (result == 0) result = encoder_->Create(&pcm, path_.c_str(), &existing);
    if (result == 0) result = encoder_->SetAppendInfo(info);
  } else {
    if (instance_->GetClassInterface(CKruInstance::kEncoderKind, &found) != 0) throw CVsSSException(E_FAIL);
    encoder_ = static_cast<CKruEncoder*>(found);
    if (type) codec.SetCodec("", type->codecName, type->code);
    result = encoder_->Create(&pcm, path_.c_str(), &codec);
  }
  if (result != 0) {
    encoder_->Cancel();
    throw CVsSSException(VLS_E_OPEN_FAILED);
  }
  return 0;
}

LONG RpxCodecFile::Write(const void* data, DWORD count) {
  if (!encoder_) throw CVsSSException(E_FAIL);
  const int32_t size = static_cast<int32_t>(std::min<DWORD>(count, 0x7FFFFFFF));
  CodecDataBuffer buffer(size);
  if (size > 0 && !buffer.data) throw CVsSSException(E_OUTOFMEMORY);
  if (size > 0) std::memcpy(buffer.data, data, static_cast<size_t>(size));
  buffer.SetLength(size);
  if (encoder_->Write(&buffer) != 0) throw CVsSSException(VLS_E_WRITE_FAILED);
  return static_cast<LONG>(count);
}

HRESULT RpxCodecFile::SetRecordingType(LONG code) {
  if (!FindRecordingType(code)) return E_FAIL;
  recordingType_ = code;
  return S_OK;
}

HRESULT RpxCodecFile::Finish() {
  if (!encoder_) return S_OK;
  return encoder_->Finish() == 0 ? S_OK : VLS_E_WRITE_FAILED;
}

HRESULT RpxCodecFile::Cancel() {
  if (!encoder_) return S_OK;
  return encoder_->Cancel() == 0 ? S_OK : VLS_E_WRITE_FAILED;
}

char* RpxCodecFile::GetFileName(char* destination, LONG length) {
  if (!destination || length <= 0) return destination;
  std::memset(destination, 0, static_cast<size_t>(length));
  // Copying at most length - 1 bytes keeps the last zero as terminator: "voice" with a length of 4
  // gives "voi".
  std::memcpy(destination, path_.data(), std::min<size_t>(path_.size(), static_cast<size_t>(length) - 1));
  return destination;
}
