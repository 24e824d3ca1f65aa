/*
 * Opens a recording once and, from a new temporary folder, links to the open descriptor: one link
 * for this process, one for the probe's descriptor number. The paths switch to the links only when
 * the folder and both links exist.
 */
#include "tracking/RecordingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Sensa {

namespace {

// The file name's extension with its dot ("" for none).
std::string extensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash is in a folder name: "/a.b/rec" gives "", "/a/rec.oni" gives
  // ".oni".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

}  // namespace

RecordingFile::RecordingFile(const std::string& path) : _path(path), _probePath(path) {
  _descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (_descriptor < 0) return;
  const char* tmp = getenv("TMPDIR");
  const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trellan-recording-XXXXXX";
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  if (!mkdtemp(folder.data())) return;  // the dropped path it is, then
  _folder = folder.data();
  const std::string extension = extensionOf(path);
  _links[0] = _folder + "/recording" + extension;
  _links[1] = _folder + "/probe" + extension;
  // /proc/self resolves in whichever process opens the link, so the probe's link reaches the
  // probe's own descriptor probeDescriptor.
  if (symlink(("/proc/self/fd/" + std::to_string(_descriptor)).c_str(), _links[0].c_str()) == 0 &&
      symlink(("/proc/self/fd/" + std::to_string(probeDescriptor)).c_str(), _links[1].c_str()) == 0) {
    _path = _links[0];
    _probePath = _links[1];
  }
}

RecordingFile::~RecordingFile() {
  if (!_folder.empty()) {
    for (const std::string& link : _links) {
      if (!link.empty()) unlink(link.c_str());
    }
    // rmdir removes only an empty folder, hence the links first.
    rmdir(_folder.c_str());
  }
  if (_descriptor >= 0) close(_descriptor);
}

}  // namespace Sensa
