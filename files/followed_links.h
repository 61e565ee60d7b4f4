// Following symbolic links as the kernel does when fs.protected_symlinks is
// on, whatever the machine's setting: in a sticky folder that everybody may
// write, a link is followed only when it belongs to the caller or to the
// folder's owner, so that a neighbour's planted link cannot lead a write (of
// root, too) to a file of the neighbour's choosing.
#pragma once

#include <filesystem>

// The path that path leads to after its chain of links, each step checked
// as above (the path itself when it is no link; a missing end is fine).
// 0, EACCES for a link that may not be followed, ELOOP for more than 40
// links, or the errno of a failed look.
int follow_links(const std::filesystem::path& path, std::filesystem::path& target);

// The folder that holds path ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& path);
