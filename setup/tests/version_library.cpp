// A library that is only its version resource: the setup tests replace one copy by another.
extern "C" int VsSetupTestLibraryMark() { return 1; }
