// The one UTF-8 decoder. Its callers differ only in what they make of a
// result: the sources' literals take a malformed byte as itself (lenient),
// the keyboard waits for the rest of a sequence that has not all arrived
// (incremental), and user files report what is malformed (strict).
#pragma once

#include <cstddef>
#include <string_view>

struct Utf8Sequence {
  // The character; for a malformed byte the byte's own value.
  char32_t code_point;
  // The bytes it takes: 1 for a malformed byte, 0 when `bytes` ends inside a
  // sequence that more input may still complete (only when told that more
  // may follow).
  std::size_t length;
  // False for a byte that starts no well-formed sequence: a stray
  // continuation byte, a lead without its continuations, an overlong form,
  // a surrogate or a value beyond U+10FFFF.
  bool valid;
};

enum class Utf8Input { complete, more_may_follow };

// The sequence at the start of `bytes`, which must not be empty.
Utf8Sequence decode_utf8(std::string_view bytes, Utf8Input input = Utf8Input::complete);
