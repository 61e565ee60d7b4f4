/*
 * Runs the copy dialog on a HeadlessBackend, with key presses queued beforehand, and checks the
 * screens and the text store it leaves. The store outlives a run, so each test fills it first and
 * compares afterwards. Four answers make up one copy: source bank, source bit, destination bank,
 * destination bit. A bank and a bit name slot bank * 8 + bit + 1, so "F7" is slot 15 * 8 + 7 + 1 =
 * 128.
 */
#include "copy_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "headless.h"
#include "store_helpers.h"
#include "text_store.h"

namespace {
using Script = std::function<void(HeadlessBackend&)>;

// Distinct texts of different lengths in every slot.
void fill_store() {
  blank_texts();
  for (int slot = 1; slot <= text_slots; ++slot) set_text(slot, "S" + std::to_string(slot) + pattern_text(slot * 3));
}

// Columns count from 1, so column 20 gives 19 blanks. A column of 0 would turn into a huge length
// and throw.
std::string row(int column, const std::string& text) { return std::string(column - 1, ' ') + text; }

// The text must not exceed 80 characters, or the unsigned subtraction wraps round and the string
// constructor throws.
std::string pad80(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// The screen standing during the wait after "Fertig!".
const Screen& screen_before_wait(const HeadlessBackend& backend) {
  // The last snapshot shows the cleared screen, so the one before it is wanted. With fewer than
  // two snapshots the index wraps round and at() throws.
  return backend.snapshots().at(backend.snapshots().size() - 2).screen;
}

TEST(CopyDialog, ScreenWaitAndClear) {
  fill_store();
  HeadlessBackend backend;
  backend.keys("a3F7");
  ASSERT_EQ(run_program(backend,
                        [] {
                          set_colour(10);  // the dialog writes in whatever colour is in force
                          copy_dialog();
                        }),
            0);
  const Screen& screen = screen_before_wait(backend);
  // Must stay in ascending row order, because the loop below walks through it once, from top to
  // bottom.
  const std::vector<std::pair<int, std::string>> rows = {
      {3, row(20, "Kopieren von Texten")},     {10, row(20, "Textquelle : ")},
      {12, row(20, "Bank (0-9,A-F): a")},      {14, row(20, "Bit  (0-7):     3")},
      {16, row(20, "kopieren nach : ")},       {18, row(20, "Bank (0-9,A-F): F")},
      {20, row(20, "Bit  (0-7):     7")},      {22, row(20, "Fertig!")},
  };
  std::string light_green_row;
  // Two hex digits per cell: background 0, foreground A, which is the colour 10 set before the
  // dialog.
  for (int i = 0; i < 80; ++i) light_green_row += "0A";
  std::size_t next = 0;
  for (int r = 1; r <= 25; ++r) {
    const bool written = next < rows.size() && rows[next].first == r;
    // EXPECT_EQ evaluates its arguments once, so next moves on by one entry for each written row.
    // Rows without an entry must be blank.
    EXPECT_EQ(row_text(screen, r), pad80(written ? rows[next++].second : "")) << "row " << r;
    EXPECT_EQ(row_attr_hex(screen, r), light_green_row) << "row " << r;
  }
  EXPECT_EQ(backend.virtual_ms(), 3000);
  const Screen& last = backend.snapshots().back().screen;
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(last, r), pad80("")) << "row " << r;
  EXPECT_EQ(std::make_pair(last.column(), last.row()), std::make_pair(1, 1));
  // Bank 10 bit 3 onto bank 15 bit 7.
  EXPECT_EQ(text_of(128), text_of(84));
}

struct CopyCase {
  const char* name;
  Script script;
  // Slot numbers from 1 to 128, not indexes.
  int source, destination;
};

// Captures the bytes by value, since the script runs after the argument is gone.
Script keys(const std::string& bytes) {
  return [bytes](HeadlessBackend& b) { b.keys(bytes); };
}

TEST(CopyDialog, Copies) {
  // The strings with refused keys are joined from pieces because a hex escape takes in following
  // hex digits: "\x1b" and "2" in one literal would become \x1b2. F7 and F10 have the scan codes
  // 65 and 68, which as characters are A and D, hence banks 10 and 13.
  const CopyCase cases[] = {
      {"first slot onto bank 1 bit 7", keys("0017"), 1, 16},
      {"last slot onto the first", keys("F700"), 128, 1},
      {"a short text onto a long one", keys("00F7"), 1, 128},
      {"lower-case bank letters", keys("b2e5"), 11 * 8 + 3, 14 * 8 + 6},
      {"refused keys before each answer",
       keys(std::string("G\x1b\r") + "1" + "89\x1b" + "2" + "g!\t" + "c" + "8\r" + "0"), 8 + 3, 12 * 8 + 1},
      {"F7 to F10 choose banks 10 to 13",
       [](HeadlessBackend& b) {
         b.extended(65).keys("0");
         b.extended(68).keys("1");
       },
       10 * 8 + 1, 13 * 8 + 2},
      {"the scan code of a cursor key is refused",
       [](HeadlessBackend& b) { b.extended(scan::up).extended(scan::down).keys("30").extended(scan::left).keys("11"); },
       3 * 8 + 1, 8 + 2},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy of the case before has changed the store, so it is filled anew.
    fill_store();
    const auto before = all_texts();
    HeadlessBackend backend;
    c.script(backend);
    ASSERT_EQ(run_program(backend, copy_dialog), 0);
    // Keys left over would mean that the dialog took a refused key as an answer and ended early.
    EXPECT_EQ(backend.pending_input(), 0u);
    auto expected = before;
    // The whole store is compared, so a write to any slot but the destination shows up too.
    expected[static_cast<std::size_t>(c.destination - 1)] = before[static_cast<std::size_t>(c.source - 1)];
    EXPECT_EQ(all_texts(), expected);
  }
}

TEST(CopyDialog, SameSlotLeavesTheStoreAsItWas) {
  fill_store();
  const auto before = all_texts();
  HeadlessBackend backend;
  backend.keys("3232");
  ASSERT_EQ(run_program(backend, copy_dialog), 0);
  EXPECT_EQ(all_texts(), before);
}

TEST(CopyDialog, RefusedKeysAreWipedOut) {
  const struct {
    const char* name;
    Script refused;
  } cases[] = {
      {"a letter", keys("G")},
      {"Enter, whose echo goes to column 1", keys("\r")},
      {"Esc", keys("\x1b")},
      {"an extended key, both codes", [](HeadlessBackend& b) { b.extended(scan::home); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill_store();
    HeadlessBackend backend;
    backend.keys("5");
    c.refused(backend);
    // The "4" is kept apart from the refused key, so that the first snapshot shows the bit prompt
    // after the refusal and before the answer.
    backend.at(1).keys("4").keys("00");
    ASSERT_EQ(run_program(backend, copy_dialog), 0);
    const Screen& screen = backend.snapshots().front().screen;  // before the "4"
    EXPECT_EQ(row_text(screen, 12), pad80(row(20, "Bank (0-9,A-F): 5")));
    EXPECT_EQ(row_text(screen, 14), pad80(row(20, "Bit  (0-7):     ")));
    // The rows next to the prompts must be blank as well, in case an echo strayed there.
    for (const int r : {11, 13, 15}) EXPECT_EQ(row_text(screen, r), pad80("")) << "row " << r;
    // 19 blanks and the 16 characters of the prompt put the cursor in column 36, ready for the
    // answer.
    EXPECT_EQ(std::make_pair(screen.column(), screen.row()), std::make_pair(36, 14));
    EXPECT_EQ(text_of(1), text_of(5 * 8 + 4 + 1));
  }
}

// Digits 0 to 7 answer both prompts; 8, 9 and the letters A to F in either case answer only the
// bank prompt.
bool accepted_at(bool bank_prompt, int code) {
  if (code >= '0' && code <= '7') return true;
  if (!bank_prompt) return false;
  return (code >= '8' && code <= '9') || (code >= 'A' && code <= 'F') || (code >= 'a' && code <= 'f');
}

TEST(CopyDialog, EveryKeyCodeAtEveryPrompt) {
  fill_store();
  HeadlessBackend backend;
  const std::string answers = "F000";  // bank F bit 0 onto bank 0 bit 0
  for (std::size_t prompt = 0; prompt < answers.size(); ++prompt) {
    const bool bank_prompt = prompt % 2 == 0;
    // Queues the refused codes ahead of the one good answer: 232 at a bank prompt, 246 at a bit
    // prompt. Code 3, Ctrl-C, is left out. If one of them were accepted, the later answers would
    // shift and input would be left over.
    for (int code = 1; code < 256; ++code)
      if (code != 3 && !accepted_at(bank_prompt, code)) backend.keys(std::string(1, static_cast<char>(code)));
    backend.extended(scan::up);
    backend.keys(answers.substr(prompt, 1));
  }
  ASSERT_EQ(run_program(backend, copy_dialog), 0);
  EXPECT_EQ(backend.pending_input(), 0u);
  // F000 copies slot 121 onto slot 1.
  EXPECT_EQ(text_of(1), text_of(15 * 8 + 1));
}
}  // namespace
