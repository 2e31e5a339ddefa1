/*
 * Turns the settings block into its 1404 stored bytes and back. The writer and the reader walk the
 * fields through the same two helpers, numbers first and texts after, so the stored order is laid
 * down in one place. The reader fills a local block and hands it over once its checks have passed.
 */
#include "filters/helixencoder/helix_encoder_settings.h"

#include <cstring>

#include "kernel/byte_reader.h"

namespace {

// The block's 32-bit fields in their order: the eleven settings, then the audience entries.
template <class Block, class Visit>
void EachNumber(Block& b, Visit visit) {
  // Block is deduced as const when writing and as mutable when reading, so one list serves both.
  // Its order is the stored format; changing it makes older settings unreadable.
  for (auto* field : {&b.videoMode, &b.audioMode, &b.twoPass, &b.videoCodec, &b.highQualityResampler,
                      &b.contentRating, &b.outputWidth, &b.outputHeight, &b.resize, &b.keepAspectRatio, &b.vbr}) {
    visit(*field);
  }
  for (auto& entry : b.audiences) visit(entry);
}

template <class Block, class Visit>
void EachText(Block& b, Visit visit) {
  for (auto* text : {&b.title, &b.author, &b.copyright, &b.keywords, &b.description}) visit(*text);
}

}  // namespace

void SetDefaultSettings(HelixEncoderSettings* block) {
  std::memset(block, 0, sizeof *block);
  block->keepAspectRatio = 1;
  for (auto& entry : block->audiences) entry = -1;
}

void WriteSettings(const HelixEncoderSettings& block, std::span<BYTE, sizeof(HelixEncoderSettings)> out) {
  vs::kernel::ByteWriter writer(out);
  EachNumber(block, [&](const int32_t& v) { writer.U32(static_cast<uint32_t>(v)); });
  EachText(block, [&](const char (&text)[HelixEncoderSettings::kTextBytes]) {
    writer.Bytes(std::span<const BYTE>(reinterpret_cast<const BYTE*>(text), sizeof text));
  });
}

bool ReadSettings(std::span<const BYTE> bytes, HelixEncoderSettings* block) {
  if (bytes.size() != sizeof(HelixEncoderSettings)) return false;
  HelixEncoderSettings read{};
  vs::kernel::ByteReader reader(bytes);
  bool ok = true;
  EachNumber(read, [&](int32_t& v) {
    uint32_t u = 0;
    // The read stands before `&& ok`, so it runs even after a failure, and one failed read keeps
    // ok false to the end.
    ok = reader.U32(u) && ok;
    v = static_cast<int32_t>(u);
  });
  EachText(read, [&](char (&text)[HelixEncoderSettings::kTextBytes]) {
    std::span<const BYTE> raw;
    ok = reader.Bytes(sizeof text, raw) && ok;
    if (!ok) return;
    std::memcpy(text, raw.data(), sizeof text);
    if (!std::memchr(text, 0, sizeof text)) ok = false;  // a text must end within its bytes
  });
  if (!ok) return false;
  // These four numbers pick entries from fixed name lists, so a value outside would reach past an
  // array.
  if (read.videoMode < 0 || read.videoMode > 3 || read.audioMode < 0 || read.audioMode > 1 || read.videoCodec < 0 ||
      read.videoCodec > 2 || read.contentRating < 0 || read.contentRating > 6) {
    return false;
  }
  *block = read;
  return true;
}
