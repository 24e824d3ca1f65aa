#pragma once
// Data sources: where a resource's bytes come from.
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace cinder {

class DataSourcePath;
typedef std::shared_ptr<DataSourcePath> DataSourcePathRef;

// A file on disk, read when asked.
class DataSourcePath {
 public:
  static DataSourcePathRef create(const boost::filesystem::path& path);

  const boost::filesystem::path& getFilePath() const { return mPath; }
  // The whole file; throws std::runtime_error when it cannot be read.
  std::vector<char> readAll() const;

 private:
  explicit DataSourcePath(const boost::filesystem::path& path) : mPath(path) {}
  boost::filesystem::path mPath;
};

}  // namespace cinder
