/*
 * Builds an empty ISO 9660 volume with libisofs and hands it out as a stream of 2048-byte blocks.
 * One stream exists at a time, held in gStream: making a new one or calling the delete function
 * destroys the previous one, and pointers to it become invalid. The lock covers making and
 * releasing but not Read, so a caller must have finished reading before either happens.
 */
#include "cd/drives/iso_builder.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs/libisofs.h>

namespace {

// Owns one reference to the image and one to its source, and gives both back when destroyed.
class NullItemStream final : public CIsoInputStream {
 public:
  NullItemStream(IsoImage* image, burn_source* source) : image_(image), source_(source) {}
  ~NullItemStream() override {
    if (source_) {
      // Order matters: cancel ends production while the source's data still exists, then the last
      // reference frees that data, and the structure itself goes last.
      if (source_->version >= 1 && source_->cancel) source_->cancel(source_);
      if (--source_->refcount <= 0) {
        if (source_->free_data) source_->free_data(source_);
        std::free(source_);
      }
    }
    if (image_) iso_image_unref(image_);
  }
  NullItemStream(const NullItemStream&) = delete;
  NullItemStream& operator=(const NullItemStream&) = delete;

  int32_t Read(uint8_t* buffer, int32_t blocks) override {
    if (!buffer || blocks <= 0 || ended_) return 0;
    int32_t delivered = 0;
    while (delivered < blocks) {
      unsigned char* at = buffer + static_cast<size_t>(delivered) * 2048;
      const int got = source_->version >= 1 && source_->read_xt ? source_->read_xt(source_, at, 2048)
                                                                 : source_->read(source_, at, 2048);
      // A short block or an error ends the stream for good. The partial block is not counted, so
      // the caller sees whole blocks only.
      if (got < 2048) {
        ended_ = true;
        break;
      }
      ++delivered;
    }
    return delivered;
  }

 private:
  IsoImage* image_;
  burn_source* source_;
  bool ended_ = false;
};

std::mutex gLock;
std::unique_ptr<NullItemStream> gStream;

}  // namespace

namespace drivelib {

CIsoInputStream* CreateNullItemInputStream(uint32_t startAddress) {
  std::lock_guard guard(gLock);
  gStream.reset();
  if (iso_init() < 0) return nullptr;
  IsoImage* image = nullptr;
  if (iso_image_new("CDROM", &image) < 0 || !image) return nullptr;
  IsoWriteOpts* options = nullptr;
  if (iso_write_opts_new(&options, 0) < 0) {
    iso_image_unref(image);
    return nullptr;
  }
  // Block addresses inside the volume are absolute on the disc, so the layout must know where the
  // volume will start.
  iso_write_opts_set_ms_block(options, startAddress);
  burn_source* source = nullptr;
  const int made = iso_image_create_burn_source(image, options, &source);
  // The options are needed only while the source is made, and are released whether that worked or
  // not.
  iso_write_opts_free(options);
  if (made < 0 || !source) {
    iso_image_unref(image);
    return nullptr;
  }
  gStream = std::make_unique<NullItemStream>(image, source);
  return gStream.get();
}

void DeleteNullItemInputStream() {
  std::lock_guard guard(gLock);
  gStream.reset();
}

}  // namespace drivelib
