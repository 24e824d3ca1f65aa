/*
 * Builds a FilePanelRequest for each of the three dialog kinds and hands it to the installed
 * runner, which by default shows a modal QFileDialog over the active window. The runner's result
 * is reduced to its first path, or the empty string unless the dialog was confirmed. The runner
 * lives in a function-local static, so it exists on first use and setFilePanelRunner can swap it
 * at any time. Start folders and save paths pass through expandTildeInPath before they reach the
 * request.
 */
#include "shell/FilePanels.h"

#include <pwd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// With types {"png", "jpg"} the filter reads "Files (*.png *.jpg)", and the dialog lists only
// names that match.
QString nameFilter(const std::vector<std::string>& types) {
  QStringList patterns;
  for (const std::string& type : types) patterns << "*." + QString::fromStdString(type);
  return QStringLiteral("Files (%1)").arg(patterns.join(' '));
}

// Only the fields the request holds are applied; the others keep the dialog's defaults. On a
// cancel, paths stays empty and confirmed stays false.
FilePanelResult runFileDialog(const FilePanelRequest& request) {
  QFileDialog dialog(QApplication::activeWindow());
  switch (request.kind) {
    case FilePanelRequest::OpenFile:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      break;
    case FilePanelRequest::ChooseFolder:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      break;
    case FilePanelRequest::SaveFile:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      break;
  }
  if (request.types) dialog.setNameFilter(nameFilter(*request.types));
  if (request.directory) dialog.setDirectory(QString::fromStdString(*request.directory));
  if (request.fileName) dialog.selectFile(QString::fromStdString(*request.fileName));
  FilePanelResult result;
  if (dialog.exec() == QDialog::Accepted) {
    result.confirmed = true;
    for (const QString& file : dialog.selectedFiles()) result.paths.push_back(file.toStdString());
  }
  return result;
}

FilePanelRunner& runner() {
  static FilePanelRunner current = runFileDialog;
  return current;
}

// A confirmed result with no paths also gives the empty string, the same as a cancel.
std::string firstChoice(const FilePanelResult& result) {
  return result.confirmed && !result.paths.empty() ? result.paths.front() : std::string();
}

// An empty list becomes no filter at all, so every file is allowed.
std::optional<std::vector<std::string>> typesOf(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return std::nullopt;
  return extensions;
}

std::optional<std::string> startFolder(const std::string& initialPath) {
  if (initialPath.empty()) return std::nullopt;
  return expandTildeInPath(initialPath);
}

}  // namespace

void setFilePanelRunner(FilePanelRunner newRunner) { runner() = newRunner ? newRunner : runFileDialog; }

// The user name runs from after the "~" up to the first slash. "~u/docs" looks up user "u" and
// gives that home folder plus "/docs", while "~/docs" uses the current user's home. A user with no
// passwd entry leaves the path as it was given.
std::string expandTildeInPath(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const size_t slash = path.find('/');
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string home;
  if (user.empty()) {
    home = QDir::homePath().toStdString();
  } else {
    const passwd* entry = getpwnam(user.c_str());
    if (!entry) return path;
    home = entry->pw_dir;
  }
  return slash == std::string::npos ? home : home + path.substr(slash);
}

std::string getOpenFilePath(const std::string& initialPath, std::vector<std::string> extensions) {
  FilePanelRequest request;
  request.kind = FilePanelRequest::OpenFile;
  request.types = typesOf(extensions);
  request.directory = startFolder(initialPath);
  return firstChoice(runner()(request));
}

std::string getFolderPath(const std::string& initialPath) {
  FilePanelRequest request;
  request.kind = FilePanelRequest::ChooseFolder;
  request.directory = startFolder(initialPath);
  return firstChoice(runner()(request));
}

std::string getSaveFilePath(const std::string& initialPath, std::vector<std::string> extensions) {
  FilePanelRequest request;
  request.kind = FilePanelRequest::SaveFile;
  request.types = typesOf(extensions);
  // For example, "/out/a.txt" that is not a folder gives directory "/out" and name "a.txt", and
  // "/a.txt" gives "/" and "a.txt". A bare "a.txt" gives an empty directory and the name.
  if (!initialPath.empty()) {
    std::string path = expandTildeInPath(initialPath);
    if (QFileInfo(QString::fromStdString(path)).isDir()) {
      request.directory = path;
    } else {
      // Trailing slashes do not make a last component of their own.
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) {
        request.directory = std::string();
        request.fileName = path;
      } else {
        request.directory = slash == 0 ? std::string("/") : path.substr(0, slash);
        request.fileName = path.substr(slash + 1);
      }
    }
  }
  return firstChoice(runner()(request));
}
