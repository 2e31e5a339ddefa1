// Where the stream modules and the module cache live: the folders the manager's profile names
// ("PlugInPath", "VLSTRMChahePath"), relative to VsStreams' own folder.
#pragma once

#include <string>

class IStreamProfile;

// The module folder for a "PlugInPath" value, with a trailing '/': empty means `ownFolder`; a value
// that begins with a separator or has a colon as its second character is taken as it is; anything
// else lies in `ownFolder` (a leading ".\" or "./" dropped). `ownFolder` ends with a separator.
std::string ApplyPlugInPathRule(const std::string& value, const std::string& ownFolder);

// The module folder that `profile` (may be null) names.
std::string ModuleFolderFromProfile(IStreamProfile* profile, const std::string& ownFolder);

// The full name of the cache file "vlstrmmodule.che" in the folder "VLSTRMChahePath" names, by
// default `ownFolder`.
std::string ModuleCacheFileFromProfile(IStreamProfile* profile, const std::string& ownFolder);

// The folder of the library (or program) that holds this code, with a trailing '/'.
std::string OwnModuleFolder();
