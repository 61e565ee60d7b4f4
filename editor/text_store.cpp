#include "text_store.h"

#include <limits.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console.h"
#include "data_file_name.h"
#include "file_replacement.h"
#include "plain_file_reader.h"
#include "text_lines.h"

namespace {
constexpr std::uint8_t space = ' ';
constexpr int max_recovery_files = 1000;

// Indexed by slot - 1, then position - 1.
std::array<std::array<std::uint8_t, text_cells>, text_slots> texts;

// Tells texts or a file apart from what they were without keeping a copy
// (FNV-1a); it makes no calls, so a crash handler may use it.
class Fingerprint {
 public:
  void add(std::uint8_t byte) {
    value_ ^= byte;
    value_ *= 1099511628211u;
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 14695981039346656037u;
};

std::uint64_t fingerprint_of(std::span<const std::uint8_t> bytes) {
  Fingerprint print;
  for (const std::uint8_t byte : bytes) print.add(byte);
  return print.value();
}

// The text file on the disk as this program last read or wrote it.
struct DiskState {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool bytes_known = false;  // the whole file went through the fingerprint
  std::uint64_t bytes = 0;
};
std::optional<DiskState> known_disk;  // none before the load
bool load_refused = false;            // the file is there but could not be read

// The texts as last loaded or saved.
std::optional<std::uint64_t> settled_texts;

void take_status(DiskState& state, const struct stat& status) {
  state.present = true;
  state.device = status.st_dev;
  state.inode = status.st_ino;
  state.size = status.st_size;
  state.modified = status.st_mtim;
}

bool same_file_and_time(const DiskState& state, const struct stat& status) {
  return state.device == status.st_dev && state.inode == status.st_ino && state.size == status.st_size &&
         state.modified.tv_sec == status.st_mtim.tv_sec && state.modified.tv_nsec == status.st_mtim.tv_nsec;
}

std::optional<std::uint64_t> fingerprint_of_file(const std::filesystem::path& path) {
  PlainFileReader file;
  if (!file.open(path)) return std::nullopt;
  Fingerprint print;
  for (int byte; (byte = file.next_byte()) >= 0;) print.add(static_cast<std::uint8_t>(byte));
  if (file.error() != 0) return std::nullopt;
  return print.value();
}

// A file that another program wrote meanwhile is kept; one that only got a
// new time or was written again with the same bytes is no change.
bool disk_changed_since_known() {
  if (!known_disk) return false;
  struct stat status {};
  // Gone, or no file at all (the save tells why): nothing is lost.
  if (stat(text_file_path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (!known_disk->present) return true;
  if (same_file_and_time(*known_disk, status)) return false;
  if (!known_disk->bytes_known || known_disk->size != status.st_size) return true;
  return fingerprint_of_file(text_file_path()) != known_disk->bytes;
}

// The load reads through this, so the fingerprint covers what it read.
struct LoadingFile {
  PlainFileReader file{check_stop_request};
  Fingerprint print;
  std::uint64_t bytes_read = 0;
};

// The file is read in blocks, so a huge line costs no memory, and nothing
// after the block that holds the 128th carriage return is read.
int next_byte(LoadingFile& loading) {
  const int byte = loading.file.next_byte();
  if (byte >= 0) {
    loading.print.add(static_cast<std::uint8_t>(byte));
    ++loading.bytes_read;
  }
  return byte;
}

// A line longer than a text keeps its first 500 characters.
void read_line(LoadingFile& loading, int slot) {
  const bool ended = read_text_line([&loading] { return next_byte(loading); }, text_cells,
                                    [slot](std::uint8_t byte, std::size_t position) {
                                      text_cell(slot, static_cast<int>(position) + 1) = byte;
                                    });
  if (ended) return;
  if (loading.file.error() != 0) raise_runtime_error(loading.file.error(), "load_text_file");
  raise_runtime_error(error_code::read_past_end, "load_text_file");
}

// The file as it is written: cells 1..n of every text, n its last non-blank
// cell (a blank text is a single blank), each line ended by a carriage
// return alone. A fixed table and no calls: a crash handler builds it too.
std::array<std::uint8_t, text_slots * (text_cells + 1)> file_image;

std::span<const std::uint8_t> build_file_image() {
  auto end = file_image.begin();
  for (const auto& text : texts) {
    std::size_t used = text.size();
    while (used > 0 && text[used - 1] == space) --used;
    end = write_text_line(std::span<const std::uint8_t>(text.data(), used), end);
  }
  return {file_image.data(), static_cast<std::size_t>(end - file_image.begin())};
}

bool image_changed(std::span<const std::uint8_t> image) {
  return settled_texts && fingerprint_of(image) != *settled_texts;
}

void remember_saved(std::span<const std::uint8_t> image) {
  DiskState state;
  struct stat status {};
  if (stat(text_file_path().c_str(), &status) == 0) take_status(state, status);
  state.bytes_known = true;
  state.bytes = fingerprint_of(image);
  known_disk = state;
  settled_texts = state.bytes;
}

// Where recovery files go, as fixed strings worked out at the load, since a
// crash handler writes one too.
struct RecoveryPlaces {
  char beside[PATH_MAX] = {};     // the text file's full path and ".save"
  char folder[PATH_MAX] = {};     // the state folder, "" when there is none
  char elsewhere[PATH_MAX] = {};  // in it, named for the full path
  char written[PATH_MAX] = {};    // the last recovery file written
  std::optional<std::uint64_t> written_texts;
  char line[PATH_MAX + 64] = {};  // a crash's report
};
RecoveryPlaces places;

// Appends to a NUL-terminated string in a fixed buffer; false when it does
// not fit (the buffer is then cut).
bool append(char* buffer, std::size_t room, std::string_view text) {
  const std::size_t length = std::strlen(buffer);
  if (length + text.size() >= room) return false;
  std::memcpy(buffer + length, text.data(), text.size());
  buffer[length + text.size()] = '\0';
  return true;
}

// A path for the crash's line: a control byte in a folder's name must not
// reach the terminal as such, so it shows as '?'.
void append_shown(char* buffer, std::size_t room, const char* path) {
  std::size_t length = std::strlen(buffer);
  for (; *path != '\0' && length + 1 < room; ++path) {
    const auto byte = static_cast<unsigned char>(*path);
    buffer[length++] = byte < 0x20 || byte == 0x7F ? '?' : *path;
  }
  buffer[length] = '\0';
}

bool append_number(char* buffer, std::size_t room, int number) {
  char digits[12];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  return append(buffer, room, std::string_view(digits + sizeof digits - count, count));
}

// The state folder of the XDG base directories, for programs' own files.
std::string state_folder() {
  const char* state_home = std::getenv("XDG_STATE_HOME");
  if (state_home && state_home[0] == '/') return std::string(state_home) + "/keyer";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/keyer";
  return "";
}

void set_place(char (&place)[PATH_MAX], const std::string& path) {
  place[0] = '\0';
  if (!append(place, sizeof place, path)) place[0] = '\0';
}

void prepare_recovery_places() {
  std::error_code ignored;
  const std::string full = std::filesystem::absolute(text_file_path(), ignored).lexically_normal().string();
  set_place(places.beside, full + ".save");
  const std::string folder = state_folder();
  std::string name = full;
  for (char& ch : name)
    if (ch == '/') ch = '%';
  set_place(places.folder, folder);
  set_place(places.elsewhere, folder.empty() ? std::string() : folder + "/" + name + ".save");
}

// Like mkdir -p, for the state folder.
void make_folders(const char* folder) {
  char path[PATH_MAX];
  path[0] = '\0';
  if (!append(path, sizeof path, folder)) return;
  for (char* slash = std::strchr(path + 1, '/'); slash; slash = std::strchr(slash + 1, '/')) {
    *slash = '\0';
    mkdir(path, 0700);
    *slash = '/';
  }
  mkdir(path, 0700);
}

// base, else base.1, base.2, ...: the first that is free.
int write_numbered(const char* base, std::span<const std::uint8_t> image, char (&written)[PATH_MAX]) {
  if (base[0] == '\0') return ENAMETOOLONG;
  for (int number = 0; number < max_recovery_files; ++number) {
    written[0] = '\0';
    append(written, sizeof written, base);
    if (number > 0 && !(append(written, sizeof written, ".") && append_number(written, sizeof written, number)))
      return ENAMETOOLONG;
    const int error = write_new_file(written, image);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// A store that knows no file yet: its texts as they are count as unchanged,
// a save checks nothing on the disk, and recovery files go beside the text
// file of the current directory.
void forget_the_disk() {
  known_disk.reset();
  load_refused = false;
  settled_texts = fingerprint_of(build_file_image());
  places = RecoveryPlaces{};
  prepare_recovery_places();
}

int write_recovery(std::span<const std::uint8_t> image) {
  const std::uint64_t print = fingerprint_of(image);
  if (places.written_texts == print) return 0;
  char written[PATH_MAX];
  int error = write_numbered(places.beside, image, written);
  if (error != 0 && places.folder[0] != '\0') {
    make_folders(places.folder);
    if (write_numbered(places.elsewhere, image, written) == 0) error = 0;
  }
  if (error != 0) return error;
  std::memcpy(places.written, written, sizeof written);
  places.written_texts = print;
  return 0;
}
}  // namespace

std::uint8_t& text_cell(int slot, int position) { return texts[slot - 1][position - 1]; }

void blank_texts() {
  for (auto& text : texts) text.fill(space);
  forget_the_disk();
}

std::filesystem::path text_file_path() { return find_data_file("", text_file_name); }

void remove_stale_save_files() { remove_stale_temporaries(text_file_path()); }

// Only a plain file counts: a directory, a pipe or a device of that name
// could not be read to its end, or not at all, so the texts stay blank. A
// file that is there but refused is never replaced by those blank texts.
void load_text_file() {
  forget_the_disk();
  known_disk = DiskState{};
  LoadingFile loading;
  if (!loading.file.open(text_file_path())) {
    load_refused = errno != ENOENT && errno != ENOTDIR && errno != EISDIR;
    return;
  }
  load_refused = false;
  for (int slot = 1; slot <= text_slots; ++slot) read_line(loading, slot);
  if (const int error = loading.file.close()) raise_runtime_error(error, "load_text_file");
  struct stat status {};
  if (stat(text_file_path().c_str(), &status) == 0) take_status(*known_disk, status);
  known_disk->bytes_known = loading.bytes_read == loading.file.size();
  known_disk->bytes = loading.print.value();
  settled_texts = fingerprint_of(build_file_image());
}

int save_text_file() {
  if (load_refused) return save_refusal::not_read;
  if (disk_changed_since_known()) return save_refusal::changed_on_disk;
  const std::span<const std::uint8_t> image = build_file_image();
  const int error = replace_file(text_file_path(), image);
  if (error == 0) remember_saved(image);
  return error;
}

bool texts_changed() { return image_changed(build_file_image()); }

int save_recovery_file(std::filesystem::path& written) {
  const int error = write_recovery(build_file_image());
  if (error == 0) written = places.written;
  return error;
}

const char* rescue_texts_on_crash() {
  const std::span<const std::uint8_t> image = build_file_image();
  if (!image_changed(image)) return nullptr;
  places.line[0] = '\0';
  if (write_recovery(image) != 0) {
    append(places.line, sizeof places.line, "Die Texte konnten nicht gesichert werden.");
  } else {
    append(places.line, sizeof places.line, "Die Texte sind gesichert in ");
    append_shown(places.line, sizeof places.line, places.written);
    append(places.line, sizeof places.line, ".");
  }
  return places.line;
}
