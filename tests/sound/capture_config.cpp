#include "capture_config.h"

#include <fstream>

std::filesystem::path write_capture_config(const std::filesystem::path& dir, const std::filesystem::path& wav) {
  const std::filesystem::path config = dir / "capture.conf";
  std::ofstream(config) << "pcm.!default {\n"
                           "  type file\n"
                           "  slave.pcm { type null }\n"
                           "  file \""
                        << wav.string()
                        << "\"\n"
                           "  format \"wav\"\n"
                           "}\n";
  return config;
}

std::filesystem::path write_deviceless_config(const std::filesystem::path& dir) {
  const std::filesystem::path config = dir / "nodevice.conf";
  std::ofstream(config) << "# nothing to play on\n";
  return config;
}
