#pragma once
// A recording file opened once, for everything that reads it: the probe that checks it
// and OpenNI's player that then plays it read this one open file, whatever happens to
// the dropped path meanwhile (a file renamed over it, say). Each reads it under a path
// of its own in a private folder, a link to the open file; the links keep the dropped
// file's extension, which OpenNI goes by.
#include <string>

namespace Sensa {

class RecordingFile {
 public:
  // Opens `path` for reading; see isOpen().
  explicit RecordingFile(const std::string& path);
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  bool isOpen() const { return _descriptor >= 0; }
  int descriptor() const { return _descriptor; }
  // The path under which this process reads the open file. Without a private folder
  // for the links (none could be made), the dropped path itself.
  const std::string& path() const { return _path; }
  // The path under which a process given the file as descriptor `probeDescriptor` reads
  // it; the dropped path itself without a private folder.
  const std::string& probePath() const { return _probePath; }

  static const int probeDescriptor = 3;

 private:
  int _descriptor = -1;
  std::string _folder;
  std::string _links[2];  // for this process, for the probe
  std::string _path;
  std::string _probePath;
};

}  // namespace Sensa
