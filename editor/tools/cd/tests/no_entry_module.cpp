// A library without the CD module entry, for the host's refusal of it.
extern "C" __attribute__((visibility("default"))) int NotTheModuleEntry() { return 0; }
