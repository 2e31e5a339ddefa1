// Where the module loader reports what the user must see: a module that threw while it loaded. The
// editor routes it to its own UI; without one, the reports go to the debug output.
#pragma once

class ModuleNotifier {
 public:
  virtual ~ModuleNotifier() = default;
  // An error box without owner window.
  virtual void ShowError(const char* caption, const char* text) = 0;
};

// The notifier in use; the debug-output one until another is set.
ModuleNotifier& CurrentModuleNotifier();
// Sets the notifier (null restores the debug-output one) and returns the previous one. Not owned.
ModuleNotifier* SetModuleNotifier(ModuleNotifier* notifier);
