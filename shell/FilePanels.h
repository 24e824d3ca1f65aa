#pragma once
// Modal file dialogs: open a file, choose a folder, save a file. Each returns the chosen
// path, or the empty string when the user cancels.
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a dialog is opened with. Absent fields leave the platform's default.
struct FilePanelRequest {
  enum Kind { OpenFile, ChooseFolder, SaveFile };
  Kind kind = OpenFile;
  std::optional<std::string> directory;            // start folder
  std::optional<std::string> fileName;             // proposed name (save only)
  std::optional<std::vector<std::string>> types;   // extensions without the dot
};

struct FilePanelResult {
  bool confirmed = false;
  std::vector<std::string> paths;  // in the dialog's order
};

// Runs a dialog; the default one is a QFileDialog. Tests install a scripted runner.
using FilePanelRunner = std::function<FilePanelResult(const FilePanelRequest&)>;
// An empty runner restores the QFileDialog one.
void setFilePanelRunner(FilePanelRunner runner);

// `initialPath` names the start folder ("~" expanded; empty: the platform's choice);
// an empty extension list allows every file.
std::string getOpenFilePath(const std::string& initialPath, std::vector<std::string> extensions);
std::string getFolderPath(const std::string& initialPath);
// An initial path naming an existing folder starts there with no proposed name; any
// other starts in its parent folder proposing its last component.
std::string getSaveFilePath(const std::string& initialPath, std::vector<std::string> extensions);

// A leading "~" or "~user" replaced by that home folder; other paths unchanged.
std::string expandTildeInPath(const std::string& path);
