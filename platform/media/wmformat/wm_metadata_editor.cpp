/*
 * Applies a set of attribute edits to a Windows Media file through TagLib. The edits go into a
 * copy beside the file, removals first, then strings and numbers, and the copy takes the file's
 * place only after a successful save. Until that rename the original stays unchanged.
 */
#include "media/wmformat/wm_metadata_editor.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>

#include <taglib/asffile.h>
#include <taglib/asftag.h>

namespace vs::media {

HRESULT WriteWmMetadata(const std::string& path, const WmMetadataEdit& edit) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path target(path);
  // In the same directory, so the rename stays within one file system; the process id keeps two
  // processes from sharing a copy.
  const fs::path copy = target.parent_path() / ("." + target.filename().string() + ".tags-" + std::to_string(::getpid()));
  fs::copy_file(target, copy, fs::copy_options::overwrite_existing, error);
  if (error) return E_FAIL;
  bool saved = false;
  {
    // The audio properties are not needed, hence false. The block ends before the rename, so the
    // file is closed by then.
    TagLib::ASF::File file(copy.c_str(), false);
    TagLib::ASF::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (tag) {
      for (const std::string& name : edit.deleted) tag->removeItem(name.c_str());
      for (const auto& [name, value] : edit.strings) {
        const TagLib::String text(value, TagLib::String::UTF8);
        // Copies of the described values among the extended ones would outvote the new text.
        if (name == "Title" || name == "Author" || name == "Description") {
          std::string lower = name;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          tag->removeItem(name.c_str());
          tag->removeItem(lower.c_str());
        }
        if (name == "Title") {
          tag->setTitle(text);
        } else if (name == "Author") {
          tag->setArtist(text);
        } else if (name == "Description") {
          tag->setComment(text);
        } else {
          tag->setAttribute(name.c_str(), TagLib::ASF::Attribute(text));
        }
      }
      for (const auto& [name, value] : edit.dwords) {
        tag->setAttribute(name.c_str(), TagLib::ASF::Attribute(static_cast<unsigned int>(value)));
      }
      saved = file.save();
    }
  }
  if (saved) {
    // Keep the file's permissions on the copy that replaces it.
    fs::permissions(copy, fs::status(target, error).permissions(), error);
    fs::rename(copy, target, error);
    if (!error) return S_OK;
  }
  // Reached when TagLib can't open or save the copy, or the rename fails.
  fs::remove(copy, error);
  return E_FAIL;
}

}  // namespace vs::media
