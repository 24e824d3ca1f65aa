#pragma once
// The program's resources: files in the folder "resources" beside the executable.
#include <optional>
#include <string>

namespace Bundle {

// The resource folder, without a trailing '/'.
std::string resourceDirectory();
// Points resource lookups elsewhere (tests, tools); an empty path restores the default.
void setResourceDirectory(const std::string& directory);

// The full path of resource `fileName` (extension included) in the resource folder or,
// when given, in its sub-folder `directory`; empty when there is no such entry.
std::string pathForResource(const std::string& fileName, const std::optional<std::string>& directory);

}  // namespace Bundle
