/*
 * Keeps one counter, starting at zero, shared by every ComObject instantiation.
 */
#include "fileio/com_object.h"

namespace fileio {

std::atomic<long>& LiveObjects() {
  static std::atomic<long> count{0};
  return count;
}

}  // namespace fileio
