// The writers in every folder setup a user meets, run as an ordinary user
// (root only where the case says so): what the target, the links, the inode,
// the owner, the mode, the ACL and the extended attributes are afterwards,
// that no temporary file is left and that no file of another is touched.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "unprivileged.h"
#include "user_namespace.h"
#include "work_dir.h"
#include "writers.h"

namespace fs = std::filesystem;

namespace {

// Neither root nor the ordinary user. In a user namespace this id has to be mapped, or lchown
// cannot give files to it.
constexpr uid_t other_user = 12345;
// Twelve bytes, well under the 200 of the size limit cases, so there it is the new content that
// does not fit.
const std::string old_bytes = "ALTE DATEN\r\n";

// One program under test and how it reports each outcome. Its run is called in a child process
// already inside the work folder, and what it returns is compared with expected_code.
struct Writer {
  const char* name;
  std::string target;  // the lower-case data file name
  std::string new_bytes;
  int (*run)();
  // The numbers differ in how much they tell: SILBE gives the errno value itself, TASTEL one code
  // for two causes, keyer 1 for everything. For keyer only the state of the files afterwards shows
  // more.
  int refused, protected_file, too_big, disk_full;  // its result for each
};

// The tests at the end pick these by position, so the order matters. The two image writers work
// from the tastel.txt that run_setup places beside their target.
const Writer writers[] = {
    {"TASTEL", "tastel.dat", std::string(image_bytes, '\0'), run_tastel_headless, 105, 105, 101, 101},
    {"SILBE", "tastel.txt", silbe_saved_file(), run_silbe_save, EACCES, EPERM, EFBIG, ENOSPC},
    {"keyer", "tastel.dat", std::string(image_bytes, '\0'), run_keyer_convert, 1, 1, 1, 1},
};

// For each outcome but replaced, run_setup demands that an existing file keeps its old bytes and
// its inode, and that a missing one stays missing.
enum class Result { replaced, refused, protected_file, too_big, disk_full };

// The folder a case is built in: `work` is where the program runs.
struct Folder {
  fs::path work;
  std::string target;
  std::string upper_target() const {
    std::string name = target;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
  }
  void file(const fs::path& name, uid_t owner, mode_t mode, const std::string& bytes = old_bytes) const {
    write_file(work / name, bytes);
    lchown((work / name).c_str(), owner, owner);
    // Unlike the mode at creation, chmod is not cut by the umask, so a 0666 asked for is really
    // 0666.
    chmod((work / name).c_str(), mode);
  }
  void user_folder(const fs::path& name) const {
    fs::create_directories(work / name);
    // Root made the folder; without this the writer could not create its temporary file in it.
    give_to_unprivileged_user(work / name);
  }
  // A folder of root's that all may write, as /tmp is.
  void shared_sticky_folder() const {
    lchown(work.c_str(), 0, 0);
    // The sticky bit lets users remove or rename only their own entries, unless the folder is
    // theirs, so a rename over another user's file fails here.
    chmod(work.c_str(), 01777);
  }
  void link(const fs::path& to, const fs::path& name, uid_t owner) const {
    fs::create_symlink(to, work / name);
    // chown would follow the link, changing the target's owner or failing on a dangling link.
    lchown((work / name).c_str(), owner, owner);
  }
  // A name of the writers' temporary files, with a number no process here has.
  std::string temporary_name() const { return "." + target + ".4000000.tmp"; }
  // Another process holds the lock on a file, from a pid namespace of its
  // own as a container's process would.
  void hold_lock(const fs::path& name) const {
    const pid_t holder = fork();
    if (holder == 0) {
      // --kill-child makes flock die together with unshare. Without it, killing the holder would
      // leave the lock in place until the sleep ends. The 60 seconds have to outlast the writer's
      // run.
      execlp("unshare", "unshare", "--pid", "--fork", "--kill-child", "flock", (work / name).c_str(), "sleep", "60", nullptr);
      // Reached only if the exec failed. _exit keeps the child from running the test program's
      // exit handlers or flushing its buffers a second time.
      _exit(127);
    }
    // Noted before the wait, so that the holder is ended even if its lock never shows. The wait
    // gives up after 500 tries of 10 ms, about 5 seconds.
    lock_holders->push_back(holder);
    // The lock is held once flock has the file open; a try of our own tells.
    for (int tries = 0; tries < 500 && !locked_by_another(work / name); ++tries) usleep(10000);
  }
  static bool locked_by_another(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes this a try that does not wait. If it succeeds, the close below drops the lock
    // again, so the probe leaves nothing held. A file that cannot be opened counts as not locked.
    const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    return locked;
  }
  // Belongs to run_setup, which ends the holders; as a pointer it can be added to from const
  // methods.
  std::vector<pid_t>* lock_holders;
};

// u:12345:rw- beside the owner's entries, and a comment in the user
// namespace: what `cp -a` keeps.
const char* const shared_acl = "u::rw-,u:12345:rw-,g::r--,m::rw-,o::---";

// False means that the file system lacks ACLs or user attributes, and the case is then skipped.
// With a named user in the ACL the group bits of the mode show the mask, so the 0640 file reads as
// 0660 from here on.
bool give_acl_and_comment(const fs::path& path) {
  const acl_t acl = acl_from_text(shared_acl);
  const bool given = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0 &&
                     setxattr(path.c_str(), "user.comment", "x", 1, 0) == 0;
  acl_free(acl);
  return given;
}

// Turns both into one text that can be compared before and after. A plain 0644 file gives
// "u::rw-,g::r--,o::r--; comment none", as its ACL is made from the mode bits.
std::string acl_and_comment(const fs::path& path) {
  const acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  char* text = acl ? acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE) : nullptr;
  std::string described = text ? text : "no ACL";
  acl_free(text);
  acl_free(acl);
  char comment[64] = {};
  // A value of more than 63 bytes does not fit and is described as "none", like a missing one.
  const ssize_t length = getxattr(path.c_str(), "user.comment", comment, sizeof comment - 1);
  return described + "; comment " + (length >= 0 ? std::string(comment, static_cast<std::size_t>(length)) : "none");
}

// One row of the table below. The initialisers are positional, so a row that needs a late field
// has to spell out the defaults before it, as the last row does for dead_temporary_cleared.
struct FolderSetup {
  const char* name;
  std::function<void(const Folder&)> prepare;
  // "UPPER" stands for the target's name in capitals, which differs from writer to writer.
  std::string written;  // where the bytes land, relative to work; "" for the target itself
  Result result;
  // Checked only when true: a replaced file with false here may have a new inode or the old one.
  bool in_place = false;  // the inode stays
  bool as_root = false;
  rlim_t size_limit = RLIM_INFINITY;
  bool full_disk = false;  // work is a small tmpfs with no room left
  bool dead_temporary_cleared = false;  // the start clears the user's dead temporary file
};

const uid_t user = unprivileged_uid;

// Each row runs for each writer, so rows use f.target and not a fixed name. The work folder
// belongs to the ordinary user until prepare changes that.
const FolderSetup setups[] = {
    {"plain file", [](const Folder& f) { f.file(f.target, user, 0644); }, "", Result::replaced},
    {"no file yet", [](const Folder&) {}, "", Result::replaced},
    {"symbolic link",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       fs::create_symlink("burner/eprom.bin", f.work / f.target);
     },
     "burner/eprom.bin", Result::replaced},
    {"dangling symbolic link",
     [](const Folder& f) {
       f.user_folder("burner");
       // The folder exists but eprom.bin does not: the writer has to create it there and leave the
       // link as it is.
       fs::create_symlink("burner/eprom.bin", f.work / f.target);
     },
     "burner/eprom.bin", Result::replaced},
    {"chain of two links",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       fs::create_symlink("burner/eprom.bin", f.work / "current");
       // The target leads to "current" and that to burner/eprom.bin. Only the file at the end may
       // change; replacing either link would fail the checks.
       fs::create_symlink("current", f.work / f.target);
     },
     "burner/eprom.bin", Result::replaced},
    {"absolute link into another folder",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       fs::create_symlink(f.work / "burner/eprom.bin", f.work / f.target);
     },
     "burner/eprom.bin", Result::replaced},
    {"hard link",
     [](const Folder& f) {
       f.file(f.target, user, 0644);
       // A rename would detach the target from "backup". The result is therefore read through
       // "backup", which shows the new bytes only if the shared inode was written.
       fs::create_hard_link(f.work / f.target, f.work / "backup");
     },
     "backup", Result::replaced, true},
    {"another user's file that all may write",
     [](const Folder& f) { f.file(f.target, other_user, 0666); }, "", Result::replaced, true},
    {"another user's file that the user may not write",
     [](const Folder& f) { f.file(f.target, other_user, 0644); }, "", Result::refused},
    {"another user's file, root writing",
     [](const Folder& f) { f.file(f.target, other_user, 0640); }, "", Result::replaced, false, true},
    {"writable file in a read-only folder",
     [](const Folder& f) {
       f.file(f.target, user, 0644);
       // No temporary file can be created here, but an existing file can still be written, as that
       // needs no write permission on its folder.
       chmod(f.work.c_str(), 0555);
     },
     "", Result::replaced, true},
    {"read-only folder without the file",
     [](const Folder&) { /* chmod after the input file below */ }, "", Result::refused},
    {"root's file in a sticky shared folder",
     [](const Folder& f) {
       // The user may create files beside this one but not rename over it, as both file and folder
       // are root's. Writing in place is the way left.
       f.file(f.target, 0, 0666);
       lchown(f.work.c_str(), 0, 0);
       chmod(f.work.c_str(), 01777);
     },
     "", Result::replaced, true},
    {"protected file", [](const Folder& f) { f.file(f.target, user, 0444); }, "", Result::protected_file},
    {"protected file, root writing", [](const Folder& f) { f.file(f.target, user, 0444); }, "",
     Result::protected_file, false, true},
    {"file size limit", [](const Folder& f) { f.file(f.target, user, 0644); }, "", Result::too_big, false, false, 200},
    {"file size limit on a hard link",
     [](const Folder& f) {
       f.file(f.target, user, 0644);
       // In place there is no temporary file to throw away, so a write that fails halfway must not
       // cost the old bytes that "backup" shares.
       fs::create_hard_link(f.work / f.target, f.work / "backup");
     },
     "backup", Result::too_big, true, false, 200},
    {"full disk", [](const Folder& f) { f.file(f.target, user, 0644); }, "", Result::disk_full, false, false,
     RLIM_INFINITY, true},
    {"full disk, hard link",
     [](const Folder& f) {
       f.file(f.target, user, 0644);
       // The same demand as with the size limit, but here the room is missing on the disk.
       fs::create_hard_link(f.work / f.target, f.work / "backup");
     },
     "backup", Result::disk_full, true, false, RLIM_INFINITY, true},
    {"name in capitals", [](const Folder& f) { f.file(f.upper_target(), user, 0644); }, "UPPER", Result::replaced},
    {"both cases: the lower-case name wins",
     [](const Folder& f) {
       f.file(f.target, user, 0644);
       // Differs from old_bytes, so that run_setup can tell if the file in capitals was touched.
       f.file(f.upper_target(), user, 0644, "GROSS");
     },
     "", Result::replaced},
    {"another user's link in a sticky shared folder",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       f.shared_sticky_folder();
       // The file behind the link is the user's own; it is the link's owner alone that leads to
       // the refusal.
       f.link("burner/eprom.bin", f.target, other_user);
     },
     "burner/eprom.bin", Result::refused},
    {"another user's link in a sticky shared folder, root writing",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       f.shared_sticky_folder();
       // Root could write the target whatever its mode, and still has to refuse the link.
       f.link("burner/eprom.bin", f.target, other_user);
     },
     "burner/eprom.bin", Result::refused, false, true},
    {"another user's dangling link in a sticky shared folder, root writing",
     [](const Folder& f) {
       f.user_folder("burner");
       f.shared_sticky_folder();
       // Following this link would create a file of root's at a place another user chose.
       f.link("burner/eprom.bin", f.target, other_user);
     },
     "burner/eprom.bin", Result::refused, false, true},
    {"another user's link on the second step of a chain",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       f.shared_sticky_folder();
       // The first link is the user's and acceptable, the second is not, so a look at only the
       // first would let this through.
       f.link("burner/eprom.bin", "current", other_user);
       f.link("current", f.target, user);
     },
     "burner/eprom.bin", Result::refused},
    {"the user's own link in a sticky shared folder",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       f.shared_sticky_folder();
       f.link("burner/eprom.bin", f.target, user);
     },
     "burner/eprom.bin", Result::replaced},
    {"the folder owner's link in a sticky shared folder",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       f.shared_sticky_folder();
       // Root owns the folder as well, and a link of the folder's owner is followed like one's
       // own.
       f.link("burner/eprom.bin", f.target, 0);
     },
     "burner/eprom.bin", Result::replaced},
    {"another user's link in a folder that is not shared",
     [](const Folder& f) {
       f.user_folder("burner");
       f.file("burner/eprom.bin", user, 0644);
       // The same foreign link as above, but in the user's own folder without the sticky bit,
       // where it is followed.
       f.link("burner/eprom.bin", f.target, other_user);
     },
     "burner/eprom.bin", Result::replaced},
    {"ACL and extended attribute", [](const Folder& f) { f.file(f.target, user, 0640); }, "", Result::replaced},
    {"another user's files named like the temporary files",
     [](const Folder& f) {
       f.file(f.target, user, 0644);
       f.shared_sticky_folder();
       // Nobody holds a lock on this file, yet the clean-up has to leave it, since it is not the
       // caller's.
       f.file(f.temporary_name(), other_user, 0600);
       // The names the writer tries first: its process id is near ours.
       for (pid_t pid = getpid(); pid < getpid() + 1000; ++pid)
         f.file("." + f.target + "." + std::to_string(pid) + ".tmp", other_user, 0600);
     },
     "", Result::replaced},
    {"a live temporary file of a process in another pid namespace",
     [](const Folder& f) {
       f.file(f.target, user, 0644);
       f.file(f.temporary_name(), user, 0600);
       // The file has to exist before it can be locked. The lock is all that sets this case apart
       // from the next one, where the file goes.
       f.hold_lock(f.temporary_name());
     },
     "", Result::replaced},
    {"the user's own dead temporary file",
     [](const Folder& f) {
       f.file(f.target, user, 0644);
       f.file(f.temporary_name(), user, 0600);
     },
     "", Result::replaced, false, false, RLIM_INFINITY, false, true},
};

struct Inode {
  bool exists = false;
  struct stat status {};
};

// stat follows links, so a dangling link counts as not existing, and status means something only
// when exists is true.
Inode inode_of(const fs::path& path) {
  Inode inode;
  inode.exists = stat(path.c_str(), &inode.status) == 0;
  return inode;
}

// Every name below the folder, to see that nothing was left or lost.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) names.insert(entry.path().lexically_relative(root));
  return names;
}

// A tmpfs of 64 KB on the folder, filled up behind the files it holds.
bool mount_full_disk(const fs::path& work) {
  if (mount("tmpfs", work.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  // The mount hides the folder that was given away before, and its own top folder starts out as
  // root's.
  give_to_unprivileged_user(work);
  return true;
}

void fill_disk(const fs::path& work) {
  std::ofstream filler(work / "filler", std::ios::binary);
  // The loop flushes after each block, so that a lack of room shows at once and ends it. The
  // filler stays and is part of the names recorded before the run.
  const std::string block(512, 'F');
  while (filler.write(block.data(), block.size())) filler.flush();
}

int expected_code(const Writer& writer, Result result) {
  switch (result) {
    case Result::replaced: return 0;
    case Result::refused: return writer.refused;
    case Result::protected_file: return writer.protected_file;
    case Result::too_big: return writer.too_big;
    case Result::disk_full: return writer.disk_full;
  }
  // No listed outcome gets here, and -1 equals no exit status, which lies between 0 and 255.
  return -1;
}

// Builds the folder as root, records what is there, runs the writer in a child and compares.
// Whatever changes the files has to come before the recording, or it would be blamed on the
// writer.
void run_setup(const Writer& writer, const FolderSetup& setup) {
  SCOPED_TRACE(std::string(writer.name) + ", " + setup.name);
  WorkDir dir(false);
  // The ordinary user has to pass through this folder to reach work.
  chmod(dir.path().c_str(), 0755);
  std::vector<pid_t> lock_holders;
  // Destructors do the cleaning up because the function can return early. They run in reverse
  // order: first the unmount, then the end of the lock holders, and the WorkDir last.
  struct EndHolders {
    std::vector<pid_t>& pids;
    ~EndHolders() {
      for (const pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } end_holders{lock_holders};
  const Folder folder{dir / "work", writer.target, &lock_holders};
  fs::create_directory(folder.work);
  give_to_unprivileged_user(folder.work);
  const bool full_disk = setup.full_disk;
  // Mounted before prepare runs, so that the files of the case lie on the small disk and not
  // hidden beneath it.
  if (full_disk && !mount_full_disk(folder.work)) {
    std::fprintf(stderr, "no tmpfs can be mounted here: %s skipped\n", setup.name);
    return;
  }
  struct Unmount {
    fs::path path;
    ~Unmount() {
      // MNT_DETACH takes the mount away even while something still uses it. An empty path means
      // that nothing was mounted.
      if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
    }
  } unmount{full_disk ? folder.work : fs::path()};
  // The input of the two image writers. For SILBE this name is the target itself, which is left to
  // prepare.
  if (writer.target != "tastel.txt") folder.file("tastel.txt", user, 0644, empty_text_file());
  setup.prepare(folder);
  const std::string name = setup.name;
  // This step and the next hang on the exact text of the row's name; renaming a row without
  // changing it here would silently drop its step.
  if (name == "read-only folder without the file") chmod(folder.work.c_str(), 0555);
  if (name == "ACL and extended attribute" && !give_acl_and_comment(folder.work / writer.target)) {
    std::fprintf(stderr, "no ACL or user attribute on this file system: %s skipped\n", setup.name);
    return;
  }
  // Only after prepare, which still needs room for its files.
  if (full_disk) fill_disk(folder.work);

  const fs::path written = folder.work / (setup.written.empty()   ? writer.target
                                          : setup.written == "UPPER" ? folder.upper_target()
                                                                     : setup.written);
  const fs::path target = folder.work / writer.target;
  const Inode before = inode_of(written);
  const std::string attributes_before = before.exists ? acl_and_comment(written) : "";
  const bool was_link = fs::is_symlink(target);
  const fs::path link_text = was_link ? fs::read_symlink(target) : fs::path();
  // Covers the whole WorkDir, so a stray file beside the work folder is noticed too.
  std::set<std::string> names_before = tree(dir.path());
  const std::string other_case_before =
      fs::exists(folder.work / folder.upper_target()) ? read_file(folder.work / folder.upper_target()) : "";

  const auto body = [&] {
    // Gives a new file 0666 without 022, which is the 0644 checked below.
    umask(022);
    if (setup.size_limit != RLIM_INFINITY) {
      const rlimit limit{setup.size_limit, setup.size_limit};
      // Writing past this limit raises SIGXFSZ, which ends a process by default. The expected code
      // can come back only if the signal is ignored or the limit is not run into.
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // No writer has 250 as a result, so a failed chdir cannot pass for one.
    if (chdir(folder.work.c_str()) != 0) return 250;
    return writer.run();
  };
  // In a child, so that the umask, the limit, the working directory and the dropped rights do not
  // reach the next case.
  const int code = setup.as_root ? run_in_child(body) : run_unprivileged(body);
  EXPECT_EQ(code, expected_code(writer, setup.result));

  const bool replaced = setup.result == Result::replaced;
  const Inode after = inode_of(written);
  if (replaced) {
    ASSERT_TRUE(after.exists);
    EXPECT_TRUE(read_file(written) == writer.new_bytes) << "the bytes are not the new ones";
  } else if (before.exists) {
    EXPECT_EQ(read_file(written), old_bytes);
  } else {
    EXPECT_FALSE(after.exists);
  }
  if (before.exists) {
    // For root writing another user's 0640 file this means that the owner is still 12345 and not
    // 0.
    EXPECT_EQ(after.status.st_uid, before.status.st_uid);
    EXPECT_EQ(after.status.st_gid, before.status.st_gid);
    EXPECT_EQ(after.status.st_mode, before.status.st_mode);
    // Two for the hard link cases; a file put in place by a rename would have one.
    EXPECT_EQ(after.status.st_nlink, before.status.st_nlink);
    EXPECT_EQ(acl_and_comment(written), attributes_before);
    if (setup.in_place || !replaced) {
      EXPECT_EQ(after.status.st_ino, before.status.st_ino);
    }
  } else if (after.exists) {
    EXPECT_EQ(after.status.st_uid, setup.as_root ? 0u : user);
    EXPECT_EQ(after.status.st_mode & 07777, 0644u);
  }
  EXPECT_EQ(fs::is_symlink(target), was_link);
  if (was_link) {
    EXPECT_EQ(fs::read_symlink(target), link_text);
  }
  // A file newly created is the one addition allowed, a cleared dead temporary file the one loss.
  if (!before.exists && after.exists) names_before.insert(written.lexically_relative(dir.path()));
  if (setup.dead_temporary_cleared) names_before.erase((folder.work / folder.temporary_name()).lexically_relative(dir.path()));
  EXPECT_EQ(tree(dir.path()), names_before) << "a file was left behind or lost";
  // Skipped where the file in capitals is the one written, since its bytes are meant to change.
  if (!other_case_before.empty() && written != folder.work / folder.upper_target()) {
    EXPECT_EQ(read_file(folder.work / folder.upper_target()), other_case_before);
  }
}

// Other users' files and mounts need root to be set up; a developer who is
// not root runs them as root of a user namespace, the other users being
// subordinate ids.
void run_setups_as_root(const Writer& writer) {
  const auto run_all = [&] {
    for (const FolderSetup& setup : setups) run_setup(writer, setup);
    // In the namespace the cases run in another process whose recorded failures do not reach this
    // one, so they are passed on as the exit code. Run directly as root, the failures are recorded
    // here and the value is not needed.
    return ::testing::Test::HasFailure() ? 1 : 0;
  };
  if (geteuid() == 0) {
    run_all();
    return;
  }
  std::string why_not;
  const int code = run_as_namespace_root(run_all, why_not);
  // A reason given means that the namespace could not be set up, so the code says nothing about
  // the cases.
  if (!why_not.empty()) GTEST_SKIP() << "the setups need root or a user namespace: " << why_not;
  EXPECT_EQ(code, 0) << "a setup failed in the user namespace (reported above)";
}

TEST(FolderSetups, TastelsImage) { run_setups_as_root(writers[0]); }

TEST(FolderSetups, SilbesTexts) { run_setups_as_root(writers[1]); }

TEST(FolderSetups, KeyersImage) { run_setups_as_root(writers[2]); }

}  // namespace
