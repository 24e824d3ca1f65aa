/*
 * Creates file data sources and reads a file's bytes in binary mode, so no newline translation
 * happens.
 */
#include "kit/DataSource.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cinder {

DataSourcePathRef DataSourcePath::create(const boost::filesystem::path& path) {
  // Uses plain new because the constructor is private and out of make_shared's reach.
  return DataSourcePathRef(new DataSourcePath(path));
}

std::vector<char> DataSourcePath::readAll() const {
  std::ifstream in(mPath.string(), std::ios::binary);
  // Each readAll opens the file afresh.
  if (!in) throw std::runtime_error("cannot read " + mPath.string());
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace cinder
