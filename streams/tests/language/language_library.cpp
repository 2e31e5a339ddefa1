// A language library holds resources only; this file gives the library something to be built from.
