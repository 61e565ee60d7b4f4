// The image file "tastel.dat", replaced safely bank by bank (see
// file_replacement.h): until the commit an earlier image stays exactly as
// it was, and a run that ends any other way (an error, Ctrl-Break, a
// signal) leaves it so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "file_replacement.h"
#include "morse.h"

class ImageFile {
 public:
  // Prepares the replacement of the image at path. A file that may not be
  // replaced (protected, a directory, no permission) is run-time error 105.
  explicit ImageFile(const std::filesystem::path& path);

  // Run-time error 101 when the bytes cannot all be written.
  void write(const std::uint8_t* bytes, std::size_t count);
  // Puts the image in place of the earlier one; 101 on failure.
  void commit();

 private:
  FileReplacement replacement_;
};

// Appends the bank's bytes to the image.
void write_bank(const BankAccumulator& bank, ImageFile& image);
