/*
 * Carries a file replacement from begin through writes in call order to commit, turning each
 * nonzero result into a run-time error.
 */
#include "image_file.h"

#include "console.h"

ImageFile::ImageFile(const std::filesystem::path& path) {
  if (replacement_.begin(path) != 0) raise_runtime_error(error_code::not_open_for_output, "create_image_file");
}

void ImageFile::write(const std::uint8_t* bytes, std::size_t count) {
  if (replacement_.write({bytes, count}) != 0) raise_runtime_error(error_code::disk_write, "write_bank");
}

void ImageFile::commit() {
  // Same error code as a failed write; only the step name tells them apart.
  if (replacement_.commit() != 0) raise_runtime_error(error_code::disk_write, "close_image_file");
}

void write_bank(const BankAccumulator& bank, ImageFile& image) {
  const BankBytes bytes = bank_bytes(bank);
  image.write(bytes.data(), bytes.size());
}
