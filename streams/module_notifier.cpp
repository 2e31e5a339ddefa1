#include "streams/module_notifier.h"

#include <atomic>

#include "user/ui_forwarders.h"

namespace {

// The layer's message box: the program's UI once it is loaded, a debug line headless.
class MessageBoxNotifier final : public ModuleNotifier {
 public:
  void ShowError(const char* caption, const char* text) override {
    MessageBoxA(nullptr, text ? text : "", caption ? caption : "", MB_OK | MB_ICONERROR);
  }
};

MessageBoxNotifier& DefaultNotifier() {
  static MessageBoxNotifier notifier;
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
