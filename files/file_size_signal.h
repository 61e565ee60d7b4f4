// A file size limit (ulimit -f) must make a write fail with EFBIG, reported
// like any failed write, and never end the program: not at the write, and
// not at the start either, where a sound server's ALSA plugin may grow its
// shared memory beyond the limit.
#pragma once

// Ignores SIGXFSZ for the rest of the run; every program calls it first.
void ignore_file_size_signal();
