#pragma once
// A fresh folder under /tmp, removed with everything in it when the object goes.
#include <string>

namespace trellan_test {

class TempFolder {
 public:
  // `prefix` names the folder (/tmp/<prefix>-XXXXXX); throws std::runtime_error when
  // no folder can be made.
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return _path; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

}  // namespace trellan_test
