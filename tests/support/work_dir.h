// A fresh temporary working directory for one test, and small file helpers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class WorkDir {
 public:
  // Creates the directory; with enter, also makes it the current directory
  // until the object goes (the headless program runs read and write there).
  explicit WorkDir(bool enter = true);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool entered_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The names in a directory, sorted: what a run left behind.
std::vector<std::string> names_in(const std::filesystem::path& dir);
