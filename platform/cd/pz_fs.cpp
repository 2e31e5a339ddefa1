// Data-disc file systems: ISO 9660 with Rock Ridge, Joliet and El Torito, built by libisofs from the
// caller's folders and files; an earlier session imported from a recorder's disc; and the input that
// delivers the computed image's 2048-byte blocks to a recording or an image job.
#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs/libisofs.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cd/pz_internal.h"

namespace vs::cd::kit {

namespace {

// Data sector size of a disc. Sector counts and libisofs byte counts convert through it: an image
// of 1,048,576 bytes is 512 sectors.
constexpr int32_t kBlock = 2048;

// Starts libisofs once per process. call_once makes parallel first callers wait for the outcome,
// and a failed start stays failed: later calls return the same false without trying again.
bool IsoReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    ready = iso_init() >= 0;
    if (ready) {
      // The kit's texts are UTF-8 whatever the process's locale says.
      static char utf8[] = "UTF-8";
      iso_set_local_charset(utf8, 0);
      // The first severity governs the message queue, which then collects none; the second governs
      // stderr, which gets fatal messages only. The arrays are writable because the library takes
      // plain char pointers.
      static char never[] = "NEVER", fatal[] = "FATAL", name[] = "";
      iso_set_msgs_severities(never, fatal, name);
    }
  });
  return ready;
}

// Drops this side's reference to a generator and nulls the caller's pointer, so a second call does
// nothing. The struct has a cancel member only from version 1 on, hence the version test before it
// is read. Cancel comes before the release so that the generator has stopped when its data is
// freed.
void FreeBurnSource(burn_source*& source) {
  if (!source) return;
  if (source->version >= 1 && source->cancel) source->cancel(source);
  if (--source->refcount < 1) {
    if (source->free_data) source->free_data(source);
    std::free(source);
  }
  source = nullptr;
}

// One file system under construction. The calls that build, compute or open it hold `lock` while
// they touch the other fields. It is shared: the handle table holds one reference and an opened
// input another, so it outlives PzFSEnd while an input still reads it.
struct FileSystem {
  std::mutex lock;
  IsoImage* image = nullptr;
  std::string bootImage;
  int32_t emulation = 0;
  burn_source* source = nullptr;  // the computed image being generated
  int32_t sectors = 0;
  int32_t msBlock = 0;
  bool joliet = false;
  bool imported = false;
  bool taken = false;  // an input reads the computed image
  // The generator works on the image's tree, so it is released before the image reference is
  // dropped.
  ~FileSystem() {
    FreeBurnSource(source);
    if (image) iso_image_unref(image);
  }
};

PzHandles<FileSystem>& FileSystems() {
  static PzHandles<FileSystem> systems;
  return systems;
}

// "\a\b" or "/a/b" into its names; false for an empty name or "." and "..".
bool SplitPath(const char* path, std::vector<std::string>& names) {
  names.clear();
  if (!path) return false;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (!part.empty()) {
        if (part == "." || part == ".." || part.size() > 255) return false;
        names.push_back(part);
      }
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  return true;
}

// Looks in one folder only. A lookup error counts as not there, and the returned node still
// belongs to the folder, so callers must not free it.
IsoNode* Child(IsoDir* dir, const std::string& name) {
  IsoNode* node = nullptr;
  return iso_dir_get_node(dir, name.c_str(), &node) == 1 ? node : nullptr;
}

// The folder that holds the last name, made where missing; null when a file stands in the way.
IsoDir* ParentOf(FileSystem& fs, const std::vector<std::string>& names, int32_t& result) {
  IsoDir* dir = iso_image_get_root(fs.image);
  result = PZ_OK;
  // Stops before the last name: for "a", "b", "c.txt" it enters or makes "a" and "b" and returns
  // "b". Written as i + 1 < size so that an empty list cannot wrap below zero; it yields the root.
  // Folders already made stay when a later step fails.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    IsoNode* node = Child(dir, names[i]);
    if (!node) {
      IsoDir* made = nullptr;
      if (iso_tree_add_new_dir(dir, names[i].c_str(), &made) < 0) {
        result = PZ_PARAMETER_ERROR;
        return nullptr;
      }
      node = reinterpret_cast<IsoNode*>(made);
    }
    if (iso_node_get_type(node) != LIBISO_DIR) {
      result = PZ_PATH_EXISTS;
      return nullptr;
    }
    dir = reinterpret_cast<IsoDir*>(node);
  }
  return dir;
}

// Walks from the root one name at a time and returns null when a name is missing, a file stands
// where a folder is needed, or the path is malformed. An empty path returns the root, so callers
// that change nodes must exclude it themselves.
IsoNode* Find(FileSystem& fs, const char* path) {
  std::vector<std::string> names;
  if (!SplitPath(path, names)) return nullptr;
  IsoNode* node = reinterpret_cast<IsoNode*>(iso_image_get_root(fs.image));
  for (const auto& name : names) {
    if (iso_node_get_type(node) != LIBISO_DIR) return nullptr;
    node = Child(reinterpret_cast<IsoDir*>(node), name);
    if (!node) return nullptr;
  }
  return node;
}

// Takes a node out of its folder and frees it, a folder after everything under it. libisofs's own
// tree removal reports a failure for a file node.
bool RemoveTree(IsoNode* node) {
  if (iso_node_get_type(node) == LIBISO_DIR) {
    // Opens a new iterator for each child and frees it before the removal, because removing a node
    // changes the list that the iterator walks. When a removal fails, the children already removed
    // stay gone.
    for (;;) {
      IsoDirIter* iter = nullptr;
      if (iso_dir_get_children(reinterpret_cast<IsoDir*>(node), &iter) < 0) return false;
      IsoNode* child = nullptr;
      const bool more = iso_dir_iter_next(iter, &child) == 1;
      iso_dir_iter_free(iter);
      if (!more) break;
      if (!RemoveTree(child)) return false;
    }
  }
  return iso_node_remove(node) >= 0;
}

// A FILETIME (100 ns since 1601) as a time_t; 0 is now.
time_t FromFileTime(int64_t ft) {
  if (ft <= 0) return std::time(nullptr);
  // The constant is the span from 1601 to 1970 in 100 ns units. 116444736010000000 leaves 10000000
  // units, which is one second after the start of 1970.
  return static_cast<time_t>((ft - 116444736000000000LL) / 10000000LL);
}

// The callers have no access time, so the modification time serves for it too. The creation time
// goes into the ctime field.
void SetTimes(IsoNode* node, time_t created, time_t modified) {
  iso_node_set_mtime(node, modified);
  iso_node_set_atime(node, modified);
  iso_node_set_ctime(node, created);
}

// Hidden entries stay in the Rock Ridge tree and leave the Joliet one, which Windows reads.
void SetHidden(IsoNode* node, int32_t hidden) {
  // Only ever hides: with 0 the node keeps whatever setting it has.
  if (hidden) iso_node_set_hidden(node, LIBISO_HIDE_ON_JOLIET);
}

// Shared by PzFSNewDir and PzFSNewDirEx. Missing parents are made on the way, and only the last
// folder gets the given time and hidden setting. An existing folder and an existing file of that
// name return different codes, so a caller can treat the first as harmless.
int32_t NewDir(uint32_t handle, const char* path, int64_t time, int32_t hidden) {
  auto fs = FileSystems().Find(handle);
  std::vector<std::string> names;
  if (!fs || !SplitPath(path, names) || names.empty()) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(fs->lock);
  int32_t result = PZ_OK;
  IsoDir* parent = ParentOf(*fs, names, result);
  if (!parent) return result;
  if (IsoNode* there = Child(parent, names.back())) {
    return iso_node_get_type(there) == LIBISO_DIR ? PZ_DIRECTORY_EXISTS : PZ_PATH_EXISTS;
  }
  IsoDir* dir = nullptr;
  if (iso_tree_add_new_dir(parent, names.back().c_str(), &dir) < 0) return PZ_PARAMETER_ERROR;
  const time_t t = FromFileTime(time);
  SetTimes(reinterpret_cast<IsoNode*>(dir), t, t);
  SetHidden(reinterpret_cast<IsoNode*>(dir), hidden);
  return PZ_OK;
}

// Shared by PzFSNewFile and PzFSNewFileEx. Only the source's path and attributes are taken here;
// libisofs reads the contents while the image is generated, so the source must stay in place and
// unchanged until the recording is done.
int32_t NewFile(uint32_t handle, const char* path, const char* source, int64_t created, int64_t modified,
                int32_t hidden) {
  auto fs = FileSystems().Find(handle);
  std::vector<std::string> names;
  if (!fs || !source || !SplitPath(path, names) || names.empty()) return PZ_PARAMETER_ERROR;
  struct stat st {};
  // The source is checked before the lock is taken, so a slow disk does not hold up other calls on
  // this file system.
  if (::stat(source, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PZ_FILE_NOT_FOUND : PZ_PARAMETER_ERROR;
  if (!S_ISREG(st.st_mode) || ::access(source, R_OK) != 0) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(fs->lock);
  int32_t result = PZ_OK;
  IsoDir* parent = ParentOf(*fs, names, result);
  if (!parent) return result;
  if (Child(parent, names.back())) return PZ_PATH_EXISTS;
  IsoNode* node = nullptr;
  if (iso_tree_add_new_node(fs->image, parent, names.back().c_str(), source, &node) < 0 || !node) {
    Debug(std::string("disc kit: the file system does not take ") + source);
    return PZ_PARAMETER_ERROR;
  }
  // Each time falls back to the source file's own when the caller passes 0, so the "0 is now" rule
  // of FromFileTime applies here only to negative values.
  SetTimes(node, created ? FromFileTime(created) : st.st_ctime, modified ? FromFileTime(modified) : st.st_mtime);
  SetHidden(node, hidden);
  return PZ_OK;
}

// Totals that PzFSInfo gathers during its walk; bytes are 64-bit because the files together can
// pass 2 GB.
struct Counts {
  int32_t files = 0, folders = 0;
  int64_t bytes = 0;
};

template <class Visit>
void Walk(IsoDir* dir, const std::string& path, Visit&& visit, int depth = 0) {
  IsoDirIter* iter = nullptr;
  if (depth > 255 || iso_dir_get_children(dir, &iter) < 0) return;
  IsoNode* node = nullptr;
  while (iso_dir_iter_next(iter, &node) == 1) {
    const std::string child = path + "/" + iso_node_get_name(node);
    const bool folder = iso_node_get_type(node) == LIBISO_DIR;
    if (!visit(node, child, folder)) break;
    if (folder) Walk(reinterpret_cast<IsoDir*>(node), child, visit, depth + 1);
  }
  iso_dir_iter_free(iter);
}

// An earlier session's blocks: from the kit's track files, or from the drive for a disc it did not
// record.
struct ImportSource {
  std::shared_ptr<Recorder> recorder;
  std::vector<Track> tracks;
};

// Nothing to open or close, since ImportRead opens the track file for each block; 1 reports
// success to libisofs.
int ImportOpen(IsoDataSource*) { return 1; }
int ImportClose(IsoDataSource*) { return 1; }
// Called by libisofs when the last reference to the data source goes, which may be well after
// PzFSLoadExisting has returned, since imported files still refer to it.
void ImportFree(IsoDataSource* src) { delete static_cast<ImportSource*>(src->data); }

// Delivers one block by its address on the whole disc. The data track that contains it is
// searched; audio tracks and addresses between tracks lead to a failure. A track without a file is
// read through the drive, others from the recorder's folder.
int ImportRead(IsoDataSource* src, uint32_t lba, uint8_t* buffer) {
  auto* from = static_cast<ImportSource*>(src->data);
  for (const Track& t : from->tracks) {
    if (!(t.flags & PZ_TRACK_MODE1) || lba < static_cast<uint32_t>(t.start) ||
        lba >= static_cast<uint32_t>(t.start + t.length)) {
      continue;
    }
    if (t.file.empty()) {
      Failure failure;
      return ReadBlocks(*from->recorder, static_cast<int32_t>(lba), 1, false, buffer, failure) ? 1 : ISO_DATA_SOURCE_FAILURE;
    }
    const int fd = ::open((from->recorder->folder + "/" + t.file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return ISO_DATA_SOURCE_FAILURE;
    // The file starts at the track's first block, so the address is made relative: with a track
    // start of 1000, block 1200 lies at 200 * 2048 = 409600. A short read counts as a failure, so
    // libisofs never gets a partly filled block.
    const ssize_t n = ::pread(fd, buffer, kBlock, off_t(lba - t.start) * kBlock);
    ::close(fd);
    return n == kBlock ? 1 : ISO_DATA_SOURCE_FAILURE;
  }
  return ISO_DATA_SOURCE_FAILURE;
}

// Starts libisofs's generator of the file system's image as it was computed; false when it fails.
bool MakeSource(FileSystem& fs) {
  IsoWriteOpts* opts = nullptr;
  if (iso_write_opts_new(&opts, 0) < 0) return false;
  // Level 3 lets a file span several extents, which files of 4 GB and more need.
  iso_write_opts_set_iso_level(opts, 3);
  iso_write_opts_set_rockridge(opts, 1);
  if (fs.joliet) {
    iso_write_opts_set_joliet(opts, 1);
    // These two relax the Joliet limits on path length and on names of 64 characters, so that long
    // Windows names are kept rather than cut short.
    iso_write_opts_set_joliet_longer_paths(opts, 1);
    iso_write_opts_set_joliet_long_names(opts, 1);
  }
  // A start other than 0 makes an add-on session: the addresses inside the image are shifted by
  // msBlock, and files from the imported session are referred to, not written again. With msBlock
  // 20000, what lies 30 blocks into the image is addressed as 20030. With 0 the image stands
  // alone.
  if (fs.msBlock) {
    iso_write_opts_set_appendable(opts, 1);
    iso_write_opts_set_ms_block(opts, static_cast<uint32_t>(fs.msBlock));
  }
  const int made = iso_image_create_burn_source(fs.image, opts, &fs.source);
  iso_write_opts_free(opts);
  if (made < 0 || !fs.source) {
    fs.source = nullptr;
    return false;
  }
  return true;
}

// The computed image's blocks, read from libisofs's generator.
class IsoTrackSource : public TrackSource {
 public:
  explicit IsoTrackSource(std::shared_ptr<FileSystem> fs) : fs_(std::move(fs)) {}
  // The generator runs once: a second recording of the input starts it again.
  int32_t Open(Failure& failure) override {
    std::lock_guard guard(fs_->lock);
    // The first recording uses the generator that PzFSCompute started; after a Close there is none
    // and it is made anew.
    if (fs_->source) return PZ_OK;
    // The new image must have exactly the sector count computed before, because the input has
    // already announced that length. A source file that grew or shrank in between shows up here.
    if (MakeSource(*fs_) && static_cast<int32_t>(fs_->source->get_size(fs_->source) / kBlock) == fs_->sectors) {
      return PZ_OK;
    }
    FreeBurnSource(fs_->source);
    failure = Failure{};
    Debug("disc kit: the file system image cannot be made again");
    return PZ_INTERNAL_ERROR;
  }
  // Fills the whole request or fails. The generator may return fewer bytes than asked, so it is
  // called until all are there: 16 sectors mean 32768 bytes, in however many pieces. Blocks come
  // strictly in order, and Open must have succeeded first.
  int32_t Read(uint8_t* out, int32_t sectors, Failure& failure) override {
    burn_source* source = fs_->source;
    size_t want = size_t(sectors) * kBlock;
    while (source && want > 0) {
      // A burn_source offers either read or read_xt; when read is null, the other one must be
      // used.
      const int n = source->read ? source->read(source, out, static_cast<int>(want))
                                 : source->read_xt(source, out, static_cast<int>(want));
      if (n <= 0) break;
      out += n;
      want -= static_cast<size_t>(n);
    }
    if (want == 0) return PZ_OK;
    failure = Failure{};
    Debug("disc kit: the file system image ended early");
    return PZ_INTERNAL_ERROR;
  }
  void Close() override {
    std::lock_guard guard(fs_->lock);
    // Also stops a generator that was not read to its end, as after a cancelled job. The next Open
    // then begins at the first block again.
    FreeBurnSource(fs_->source);
  }

 private:
  std::shared_ptr<FileSystem> fs_;
};

}  // namespace

}  // namespace vs::cd::kit

using namespace vs::cd::kit;

// The handle is written only on success. When libisofs cannot make the image, the shared pointer
// frees the object and its null image is skipped.
VS_API int32_t PzFSInit(uint32_t* fileSystem) {
  if (!fileSystem) return PZ_PARAMETER_ERROR;
  if (!IsoReady()) return PZ_INTERNAL_ERROR;
  auto fs = std::make_shared<FileSystem>();
  static char empty[] = "";
  if (iso_image_new(empty, &fs->image) < 0) return PZ_INTERNAL_ERROR;
  // Symbolic links are not followed when libisofs adds files from disk.
  iso_tree_set_follow_symlinks(fs->image, 0);
  *fileSystem = FileSystems().Add(std::move(fs));
  return PZ_OK;
}

// Closes the handle only. The object goes with its last reference, so an input opened from it can
// still be recorded.
VS_API int32_t PzFSEnd(uint32_t fileSystem) { return FileSystems().Remove(fileSystem) ? PZ_OK : PZ_PARAMETER_ERROR; }

// The unnamed parameters are accepted for the interface and ignored, here and in the calls below.
VS_API int32_t PzFSNewDir(uint32_t fileSystem, const char* path, int64_t time, int32_t, void*) {
  return NewDir(fileSystem, path, time, 0);
}

VS_API int32_t PzFSNewDirEx(uint32_t fileSystem, const char* path, int64_t time, int32_t, void*, int32_t hidden) {
  return NewDir(fileSystem, path, time, hidden);
}

VS_API int32_t PzFSNewFile(uint32_t fileSystem, const char* path, const char* source, int64_t created,
                           int64_t modified, uint32_t, uint32_t, int32_t, void*, void*) {
  return NewFile(fileSystem, path, source, created, modified, 0);
}

VS_API int32_t PzFSNewFileEx(uint32_t fileSystem, const char* path, const char* source, int64_t created,
                             int64_t modified, uint32_t, uint32_t, int32_t, void*, void*, int32_t hidden) {
  return NewFile(fileSystem, path, source, created, modified, hidden);
}

VS_API int32_t PzFSSetStrings(uint32_t fileSystem, const char* label, const char* text2, const char* text3,
                              const char* text4, const char*, const char*, const char*, const char*, const char*,
                              const char*, const char*) {
  auto fs = FileSystems().Find(fileSystem);
  if (!fs) return PZ_PARAMETER_ERROR;
  auto length = [](const char* t) { return t ? std::strlen(t) : 0; };
  // Field widths of the ISO 9660 volume descriptor, counted in bytes, so a non-ASCII UTF-8
  // character uses more than one. All lengths are checked before the first text is set, so a
  // refused call changes nothing.
  if (length(label) > 32 || length(text2) > 128 || length(text3) > 128 || length(text4) > 128) {
    return PZ_PARAMETER_ERROR;
  }
  std::lock_guard guard(fs->lock);
  // A null label clears the volume name, while a null in the other texts leaves the earlier value.
  iso_image_set_volume_id(fs->image, label ? label : "");
  if (text2) iso_image_set_publisher_id(fs->image, text2);
  if (text3) iso_image_set_data_preparer_id(fs->image, text3);
  if (text4) iso_image_set_application_id(fs->image, text4);
  return PZ_OK;
}

// Checks the boot image and remembers its path; PzFSCompute puts it into the tree, so the file
// must still be there then. A refused call leaves an earlier choice in place.
VS_API int32_t PzFSElTorito(uint32_t fileSystem, int32_t emulation, const char* image, int32_t, int32_t) {
  auto fs = FileSystems().Find(fileSystem);
  if (!fs || !image || emulation < 2 || emulation > 4) return PZ_PARAMETER_ERROR;
  struct stat st {};
  if (::stat(image, &st) != 0) return PZ_FILE_NOT_FOUND;
  if (!S_ISREG(st.st_mode)) return PZ_PARAMETER_ERROR;
  // A floppy image has the floppy's exact size; a hard-disk image starts with its boot record.
  if ((emulation == 2 && st.st_size != 1474560) || (emulation == 3 && st.st_size != 2949120)) {
    Debug(std::string("disc kit: ") + image + " is not the size of the floppy it emulates");
    return PZ_PARAMETER_ERROR;
  }
  if (emulation == 4) {
    uint8_t mbr[512] = {};
    const int fd = ::open(image, O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0 && ::pread(fd, mbr, sizeof mbr, 0) == 512;
    if (fd >= 0) ::close(fd);
    // The last two bytes of the 512-byte boot record carry its signature. A file shorter than 512
    // bytes fails the read and is refused as well.
    if (!read || mbr[510] != 0x55 || mbr[511] != 0xAA) return PZ_PARAMETER_ERROR;
  }
  std::lock_guard guard(fs->lock);
  fs->bootImage = image;
  fs->emulation = emulation;
  return PZ_OK;
}

VS_API int32_t PzFSInfo(uint32_t fileSystem, int32_t* files, int32_t* folders, int64_t* bytes) {
  auto fs = FileSystems().Find(fileSystem);
  if (!fs) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(fs->lock);
  Counts c;
  // The root itself is not counted. Entries that are neither folder nor regular file, such as
  // links or the boot catalog, add to none of the totals.
  Walk(iso_image_get_root(fs->image), "", [&c](IsoNode* node, const std::string&, bool folder) {
    if (folder) {
      ++c.folders;
    } else if (iso_node_get_type(node) == LIBISO_FILE) {
      ++c.files;
      c.bytes += iso_file_get_size(reinterpret_cast<IsoFile*>(node));
    }
    return true;
  });
  if (files) *files = c.files;
  if (folders) *folders = c.folders;
  if (bytes) *bytes = c.bytes;
  return PZ_OK;
}

// Calls `visit` with the file system's lock held. The lock is not recursive, so the visitor must
// not call back into a function that takes it for the same file system. PZ_OK is returned also
// when the visitor ends the scan early.
VS_API int32_t PzFSScan(uint32_t fileSystem, const char* path, PzWalkVisit visit, void* context, int32_t flags) {
  auto fs = FileSystems().Find(fileSystem);
  if (!fs || !visit) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(fs->lock);
  IsoNode* start = Find(*fs, path ? path : "");
  if (!start) return PZ_FILE_NOT_FOUND;
  if (iso_node_get_type(start) != LIBISO_DIR) return PZ_PARAMETER_ERROR;
  bool stopped = false;
  std::vector<std::string> names;
  // Splitting the path and joining it again gives every reported path one form: "\a\b" becomes
  // "/a/b".
  SplitPath(path ? path : "", names);
  std::string base;
  for (const auto& n : names) base += "/" + n;
  Walk(reinterpret_cast<IsoDir*>(start), base, [&](IsoNode*, const std::string& p, bool folder) {
    // Walk leaves only one level on false, so the flag makes every outer level leave at its next
    // entry without calling the visitor again.
    if (stopped) return false;
    // Without PZ_WALK_RECURSE only the folder's own entries.
    if (!(flags & PZ_WALK_RECURSE) && std::count(p.begin(), p.end(), '/') > static_cast<long>(names.size()) + 1) return true;
    stopped = visit(context, p.c_str(), folder ? 1 : 0) != 0;
    return !stopped;
  });
  return PZ_OK;
}

VS_API int32_t PzFSErase(uint32_t fileSystem, const char* path) {
  auto fs = FileSystems().Find(fileSystem);
  if (!fs || !path) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(fs->lock);
  IsoNode* node = Find(*fs, path);
  // The root cannot be erased; it is reported like a path that does not exist.
  if (!node || node == reinterpret_cast<IsoNode*>(iso_image_get_root(fs->image))) return PZ_FILE_NOT_FOUND;
  return RemoveTree(node) ? PZ_OK : PZ_INTERNAL_ERROR;
}

VS_API int32_t PzFSRename(uint32_t fileSystem, const char* path, const char* newName) {
  auto fs = FileSystems().Find(fileSystem);
  std::vector<std::string> names;
  // The new name must be a single one, so a rename cannot move a node to another folder.
  if (!fs || !path || !SplitPath(newName, names) || names.size() != 1) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(fs->lock);
  IsoNode* node = Find(*fs, path);
  if (!node || node == reinterpret_cast<IsoNode*>(iso_image_get_root(fs->image))) return PZ_FILE_NOT_FOUND;
  // The node's own present name also counts as taken, so renaming to the same name returns
  // PZ_PATH_EXISTS.
  if (Child(iso_node_get_parent(node), names[0])) return PZ_PATH_EXISTS;
  return iso_image_set_node_name(fs->image, node, names[0].c_str(), 0) < 0 ? PZ_PARAMETER_ERROR : PZ_OK;
}

// libisofs keeps every folder sorted.
VS_API int32_t PzFSSort(uint32_t fileSystem) { return FileSystems().Find(fileSystem) ? PZ_OK : PZ_PARAMETER_ERROR; }

// Must come before files are added, because libisofs replaces the image's tree and attributes with
// those of the imported session. New entries then go on top of the old ones, and PzFSCompute makes
// an add-on session of the result.
VS_API int32_t PzFSLoadExisting(uint32_t fileSystem, uint32_t drive, int32_t session, int32_t) {
  auto fs = FileSystems().Find(fileSystem);
  auto r = DriveOf(drive);
  if (!fs || !r || session < 0) return PZ_PARAMETER_ERROR;
  auto from = std::make_unique<ImportSource>();
  from->recorder = r;
  int32_t start = 0;
  {
    // The drive's lock covers only this block and is released before the file system's lock is
    // taken. PzFSCompute nests them as file system, then drive, so holding the drive here while
    // waiting for the file system could deadlock.
    std::lock_guard guard(r->lock);
    KnowDisc(*r);
    const Disc& d = r->disc;
    if (!d.medium) return Fail(*r, Failure{2, 0x3A, 0, 0x28});
    if (session >= static_cast<int32_t>(d.sessions.size()) || d.spoiled) return PZ_PARAMETER_ERROR;
    const Session& s = d.sessions[session];
    if (s.count < 1 || !(d.tracks[s.firstTrack].flags & PZ_TRACK_MODE1)) return PZ_PARAMETER_ERROR;
    start = d.tracks[s.firstTrack].start;
    from->tracks = d.tracks;
  }
  // Allocated with calloc because libisofs frees the struct with free, and zeroed so that members
  // not set below are null.
  IsoDataSource* src = static_cast<IsoDataSource*>(std::calloc(1, sizeof(IsoDataSource)));
  if (!src) return PZ_INTERNAL_ERROR;
  src->refcount = 1;
  src->open = ImportOpen;
  src->close = ImportClose;
  src->read_block = ImportRead;
  src->free_data = ImportFree;
  // From here the data source owns the ImportSource, and there is no return before the unref
  // below, which frees it through ImportFree when nothing else refers to it.
  src->data = from.release();
  IsoReadOpts* opts = nullptr;
  int32_t result = PZ_PARAMETER_ERROR;
  std::lock_guard guard(fs->lock);
  if (iso_read_opts_new(&opts, 0) >= 0) {
    // libisofs looks for the volume descriptors 16 blocks after this start: for a session at
    // 20000, at block 20016.
    iso_read_opts_set_start_block(opts, static_cast<uint32_t>(start));
    const int imported = iso_image_import(fs->image, src, opts, nullptr);
    if (imported >= 0) {
      fs->imported = true;
      result = PZ_OK;
    } else {
      Debug("disc kit: the earlier session's file system cannot be read");
    }
    iso_read_opts_free(opts);
  }
  iso_data_source_unref(src);
  return result;
}

// Fixes the layout and the size of the image and starts its generator, after which PzInputFSOpen
// can hand it out. Bit 0x10 is required, 0x40 adds Joliet and 0x20000 asks for an image after the
// disc's earlier sessions: 0x50 is a Joliet image that starts at 0 unless a session was imported.
VS_API int32_t PzFSCompute(uint32_t fileSystem, uint32_t drive, int32_t layout) {
  auto fs = FileSystems().Find(fileSystem);
  if (!fs || !(layout & 0x10)) return PZ_PARAMETER_ERROR;
  if (layout & 0x1000) {
    Debug("disc kit: UDF is not built by this kit");
    return PZ_PARAMETER_ERROR;
  }
  if (layout & 1) {
    Debug("disc kit: the XA form is not built by this kit");
    return PZ_PARAMETER_ERROR;
  }
  int32_t msBlock = 0;
  const bool after = (layout & 0x20000) != 0;
  std::lock_guard guard(fs->lock);
  // An imported session needs the drive even without the layout bit, because the new blocks must
  // be addressed from where the disc will take them. A blank or absent disc gives start 0.
  if (after || fs->imported) {
    auto r = DriveOf(drive);
    if (!r) return PZ_PARAMETER_ERROR;
    std::lock_guard rg(r->lock);
    KnowDisc(*r);
    msBlock = r->disc.Blank() || !r->disc.medium ? 0 : r->disc.NextStart();
  }
  // An input already announced this image's size and start, so computing again would change them
  // under it.
  if (fs->taken) return PZ_SEQUENCE_ERROR;
  // The old generator is stopped before the tree below is changed. A failure after this point
  // leaves no source, and PzInputFSOpen then reports a sequence error.
  FreeBurnSource(fs->source);
  if (!fs->bootImage.empty()) {
    // libisofs refuses a second node of the same name in a folder, so entries under both boot
    // names are taken out first, including those the caller added.
    IsoNode* old = Find(*fs, "/boot.img");
    if (old) iso_node_remove(old);
    old = Find(*fs, "/boot.cat");
    if (old) iso_node_remove(old);
    IsoNode* node = nullptr;
    if (iso_tree_add_new_node(fs->image, iso_image_get_root(fs->image), "boot.img", fs->bootImage.c_str(), &node) < 0) {
      return PZ_FILE_NOT_FOUND;
    }
    // Both floppy kinds share one libisofs type, which goes by the size of the image.
    const auto type = fs->emulation == 4 ? ELTORITO_HARD_DISC_EMUL : ELTORITO_FLOPPY_EMUL;
    if (iso_image_set_boot_image(fs->image, "/boot.img", type, "/boot.cat", nullptr) < 0) return PZ_PARAMETER_ERROR;
  }
  fs->joliet = (layout & 0x40) != 0;
  fs->msBlock = msBlock;
  if (!MakeSource(*fs)) return PZ_INTERNAL_ERROR;
  fs->sectors = static_cast<int32_t>(fs->source->get_size(fs->source) / kBlock);
  return PZ_OK;
}

// Wraps the computed image as an input with a single data track. It needs a successful PzFSCompute
// before it and works once per file system, since the generator has one reader.
VS_API int32_t PzInputFSOpen(uint32_t* input, void*, int32_t* total, uint32_t fileSystem, int32_t method) {
  auto fs = FileSystems().Find(fileSystem);
  if (!input || !fs) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(fs->lock);
  if (!fs->source) return PZ_SEQUENCE_ERROR;  // not computed
  if (fs->taken) return PZ_SEQUENCE_ERROR;
  auto in = std::make_shared<Input>();
  in->type = method;
  in->list = false;
  InputTrack track;
  track.source = std::make_shared<IsoTrackSource>(fs);
  track.sectors = fs->sectors;
  track.flags = PZ_TRACK_MODE1;
  track.block = kBlock;
  in->tracks.push_back(track);
  in->total = fs->sectors;
  // Passes on the address for which the image was built; recorded at another start, its internal
  // addresses would point to the wrong blocks.
  in->fileSystemStart = fs->msBlock;
  // Set last, when the track is complete; from now on PzFSCompute and a second open are refused.
  fs->taken = true;
  if (total) *total = in->total;
  *input = Inputs().Add(std::move(in));
  return PZ_OK;
}
