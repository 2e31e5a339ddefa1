// The mode of a saved file: that of the file it replaces, else the one a new file of the user's
// gets under the process's umask, not the private mode its temporary file was made with.
#pragma once

#include <string>

// Sets it on `temporary` before it is moved over `target`; false when the mode could not be set.
bool GiveSavedFileMode(const std::string& temporary, const std::string& target);
