// The image file "tastel.dat", written safely: the bytes go to a temporary
// file beside it, which replaces "tastel.dat" only once it is complete and on
// the disk. Until then an earlier image stays exactly as it was; a run that
// ends any other way (an error, Ctrl-Break) removes the temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char* image_file_name = "tastel.dat";

class ImageFile {
 public:
  // Creates the temporary file in the current directory. An existing
  // "tastel.dat" that is not a writable regular file is never replaced:
  // run-time error 105, as when the temporary file cannot be created.
  ImageFile();
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Run-time error 101 when the bytes cannot all be written.
  void write(const std::uint8_t* bytes, std::size_t count);
  // Flushes, closes and renames over "tastel.dat"; 101 on failure.
  void commit();

 private:
  void discard();

  int fd_ = -1;
  std::string temp_name_;
};
