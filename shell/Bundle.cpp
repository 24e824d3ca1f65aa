/*
 * Maps resource file names to existing paths under the resource folder. A process-wide override
 * can replace that folder.
 */
#include "shell/Bundle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Bundle {

namespace {
std::string& overrideDirectory() {
  // Empty means there is no override and the folder beside the executable is used.
  static std::string directory;
  return directory;
}
}  // namespace

std::string resourceDirectory() {
  if (!overrideDirectory().empty()) return overrideDirectory();
  return (QCoreApplication::applicationDirPath() + "/resources").toStdString();
}

void setResourceDirectory(const std::string& directory) { overrideDirectory() = directory; }

std::string pathForResource(const std::string& fileName, const std::optional<std::string>& directory) {
  if (fileName.empty()) return std::string();
  std::string path = resourceDirectory() + "/";
  if (directory) {
    path += *directory;
    // A sub-folder "fonts" becomes "fonts/"; "fonts/" and an empty sub-folder are used as given.
    if (!directory->empty() && directory->back() != '/') path += '/';
  }
  path += fileName;
  QFileInfo info(QString::fromStdString(path));
  // Only an entry that exists gives a path, and that path is made absolute.
  return info.exists() ? info.absoluteFilePath().toStdString() : std::string();
}

}  // namespace Bundle
