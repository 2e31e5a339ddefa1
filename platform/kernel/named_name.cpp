#include "kernel/named_name.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "kernel/errors.h"

namespace vs::kernel {
namespace {

constexpr char kFolder[] = "/dev/shm/";
// A file name is at most 255 bytes; longer escaped names keep a prefix and a digest of the whole.
constexpr size_t kMaxComponent = 240;
constexpr size_t kKeptPrefix = 200;

std::string Escape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

uint64_t Fnv1a(const std::string& text, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string Hex64(uint64_t v) {
  static const char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<size_t>(i)] = kHex[v & 15];
  return out;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

bool ResolveSharedObjectName(const char* name, SharedObjectName& out) {
  if (!name || !*name) return Fail(ERROR_INVALID_NAME, false);
  if (std::strlen(name) > MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE, false);
  bool global = false;
  if (StartsWith(name, "Global\\")) {
    global = true;
    name += 7;
  } else if (StartsWith(name, "Local\\")) {
    name += 6;
  }
  if (!*name) return Fail(ERROR_INVALID_NAME, false);

  // '.' separates the parts and is escaped inside them, so no two names meet.
  std::string component = "vs";
  if (const char* ns = std::getenv("VS_NAMESPACE"); ns && *ns) component += "." + Escape(ns);
  component += global ? std::string(".g") : ".u" + std::to_string(geteuid());
  component += "." + Escape(name);
  if (component.size() > kMaxComponent) {
    // '~' never appears in an escaped name, so a shortened name cannot equal a plain one.
    const std::string whole = component;
    component.resize(kKeptPrefix);
    component += "~" + Hex64(Fnv1a(whole, 0xcbf29ce484222325ull)) + Hex64(Fnv1a(whole, 0x84222325cbf29ce4ull));
  }
  out.path = kFolder + component;
  out.global = global;
  return true;
}

}  // namespace vs::kernel
