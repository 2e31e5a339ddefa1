#include "streams/module_notifier.h"

#include <atomic>
#include <string>

#include "kernel/debug.h"

namespace {

class DebugOutputNotifier final : public ModuleNotifier {
 public:
  void ShowError(const char* caption, const char* text) override {
    std::string line = caption ? caption : "";
    line += ": ";
    line += text ? text : "";
    line += '\n';
    OutputDebugStringA(line.c_str());
  }
};

DebugOutputNotifier& DefaultNotifier() {
  static DebugOutputNotifier notifier;
  return notifier;
}

std::atomic<ModuleNotifier*> current{nullptr};

}  // namespace

ModuleNotifier& CurrentModuleNotifier() {
  ModuleNotifier* notifier = current.load();
  return notifier ? *notifier : DefaultNotifier();
}

ModuleNotifier* SetModuleNotifier(ModuleNotifier* notifier) {
  ModuleNotifier* previous = current.exchange(notifier);
  return previous ? previous : &DefaultNotifier();
}
