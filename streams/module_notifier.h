// Where the module loader reports what the user must see: a module that threw while it loaded. By
// default a message box of the layer, which reaches the editor's UI once it is loaded and is a
// debug line without one.
#pragma once

class ModuleNotifier {
 public:
  virtual ~ModuleNotifier() = default;
  // An error box without owner window.
  virtual void ShowError(const char* caption, const char* text) = 0;
};

// The notifier in use; the message-box one until another is set.
ModuleNotifier& CurrentModuleNotifier();
// Sets the notifier (null restores the message-box one) and returns the previous one. Not owned.
ModuleNotifier* SetModuleNotifier(ModuleNotifier* notifier);
