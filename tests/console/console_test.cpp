/*
 * Runs short program bodies through run_program on a scripted back end with a virtual clock, then
 * checks the exit code, the virtual time, the tone log and the screen. Keys, clicks and stops are
 * put in the script before the run, stamped with the time they arrive. The bodies are lambdas
 * without captures, so what they read comes out through the namespace-level variables, and a test
 * that uses keys_read clears it first. A second group of tests uses run_ahead, where the logical
 * time that stamps tones may lead the back end's clock by a slack, and bounds how far the two may
 * part.
 */
#include <gtest/gtest.h>

#include "console.h"
#include "headless.h"

namespace {

// Each test's program body reads and writes these, as a program's globals.
std::vector<int> keys_read;
// Starts false and is not reset by the test that uses it, so a second user would have to clear it
// first.
bool waiting_seen = false;

// The times are compared for exact steps of 130 ms, so an error added by each wait would show
// after 4096 of them. The log holds 4097 entries because repeating the same pitch is logged each
// time and the final tone_off adds one, stamped 4096 * 130 = 532480 ms.
TEST(Console, WaitsAdvanceVirtualTimeOnAbsoluteDeadlines) {
  HeadlessBackend backend;
  const int code = run_program(backend, [] {
    for (int i = 0; i < 4096; ++i) {
      tone_on(2200);
      wait_ms(130);
    }
    tone_off();
  });
  EXPECT_EQ(code, 0);
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 4096.0 * 130);
  ASSERT_EQ(backend.tones().size(), 4097u);
  EXPECT_EQ(backend.tones()[4095], (ToneLogEntry{4095.0 * 130, 2200}));
  EXPECT_EQ(backend.tones().back(), (ToneLogEntry{4096.0 * 130, 0}));
}

// Counts the waits that really sleep.
class SleepCountingBackend : public HeadlessBackend {
 public:
  // Counts calls whose deadline still lies ahead of the clock. A poll with a deadline already
  // reached, or a wait without a deadline, leaves the count alone.
  int sleeps = 0;
  std::optional<InputEvent> next_event(std::optional<double> until_ms) override {
    if (until_ms && *until_ms > now_ms()) ++sleeps;
    return HeadlessBackend::next_event(until_ms);
  }
};

// With a slack of 40 ms the ninth wait brings the lead to 45 ms, and sleeping down to 20 ms takes
// off 25 ms, which is five units: sleeps fall on waits 9, 14, 19 and so on to 899, 179 in all.
// With 60 ms the first falls on wait 13 at a lead of 65 ms, and then one on every ninth wait up to
// 895, which makes 99.
TEST(Console, RunningAheadShortWaitsShareASleepAndKeepTheirStamps) {
  // Up to the slack ahead, then asleep until 20 ms (or half the slack) are
  // left: one sleep for every five units at 40 ms, every nine at 60 ms.
  struct Case {
    double slack_ms;
    int sleeps;
  };
  for (const Case& c : {Case{40, 179}, Case{60, 99}}) {
    SleepCountingBackend backend;
    backend.run_ahead(c.slack_ms);
    run_program(backend, [] {
      for (int i = 0; i < 900; ++i) {
        tone_on(2200);
        wait_ms(5);
      }
    });
    EXPECT_EQ(backend.sleeps, c.sleeps) << c.slack_ms;
    // The clock may trail the 4500 ms of logical time by the slack and one more unit, and by no
    // less than the 20 ms a sleep leaves over. At 40 ms the last sleep ends at 4495 - 20 = 4475
    // ms, inside the range of 4455 to 4480.
    EXPECT_GE(backend.virtual_ms(), 900.0 * 5 - c.slack_ms - 5) << c.slack_ms;
    EXPECT_LE(backend.virtual_ms(), 900.0 * 5 - 20) << c.slack_ms;
    ASSERT_EQ(backend.tones().size(), 900u);
    // The stamps are logical times: they stay exactly 5 ms apart although several tones are given
    // between two sleeps.
    for (std::size_t i = 0; i < backend.tones().size(); ++i)
      EXPECT_EQ(backend.tones()[i], (ToneLogEntry{5.0 * static_cast<double>(i), 2200})) << i;
  }
}

// One wait of 130 ms exceeds the slack by itself, so there is nothing to share. The first sleep
// lasts 110 ms and the later ones 130 ms, which leaves the clock 20 ms short of 2600 at the end.
TEST(Console, RunningAheadLongWaitsSleepEachAsBefore) {
  SleepCountingBackend backend;
  backend.run_ahead(40);
  run_program(backend, [] {
    for (int i = 0; i < 20; ++i) wait_ms(130);
  });
  EXPECT_EQ(backend.sleeps, 20);
  // Each tone event of theirs comes half the slack early.
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 20 * 130 - 20);
}

// The program may be a slack ahead and one 5 ms unit into its next wait when the key arrives,
// hence the upper bound of 40 + 5 ms.
TEST(Console, RunningAheadCtrlCStillEndsWithinTheSlack) {
  HeadlessBackend backend;
  backend.run_ahead(40).at(1234).keys("\x03");
  const int code = run_program(backend, [] {
    for (;;) wait_ms(5);
  });
  EXPECT_EQ(code, 255);
  EXPECT_GE(backend.virtual_ms(), 1234);
  EXPECT_LE(backend.virtual_ms(), 1234 + 45);
}

// A key that arrives makes the waits sleep until it is read, so the program
// meets it as soon as without the slack.
TEST(Console, RunningAheadATypedKeyIsMetWithinTheSlack) {
  HeadlessBackend backend;
  backend.run_ahead(40).at(1000).keys("k");
  keys_read.clear();
  // The loop polls instead of blocking in read_key, so the key is met between two short waits and
  // the tone's stamp shows how late that was.
  run_program(backend, [] {
    while (!key_waiting()) wait_ms(5);
    keys_read.push_back(read_key());
    tone_on(800);
  });
  EXPECT_EQ(keys_read, (std::vector<int>{'k'}));
  ASSERT_EQ(backend.tones().size(), 1u);
  EXPECT_GE(backend.tones()[0].at_ms, 1000);
  EXPECT_LE(backend.tones()[0].at_ms, 1000 + 45);
}

// What the console says has been given lets the sound render ahead of the
// device: no tone may come stamped before it, neither while running ahead nor
// after a key the program meets.
TEST(Console, NoToneComesStampedBeforeWhatWasSaidToBeGiven) {
  for (const double slack_ms : {0.0, 60.0}) {
    HeadlessBackend backend;
    // The units below are multiples of 5 ms and these times are not, so both keys arrive in the
    // middle of a wait.
    backend.run_ahead(slack_ms).at(1003).keys("k").at(2501).keys("q");
    keys_read.clear();
    run_program(backend, [] {
      // Two units lie below the 60 ms slack and one above it. Three units against the on/off pair
      // give six combinations, so short and long waits both follow a tone's start as well as its
      // end.
      const int units[] = {5, 20, 130};
      for (int i = 0;; ++i) {
        if (key_waiting()) {
          const int key = read_key();
          keys_read.push_back(key);
          if (key == 'q') break;
        }
        if (i % 2 == 0) {
          tone_on(2200);
        } else {
          tone_off();
        }
        wait_ms(units[i % 3]);
      }
      tone_off();
    });
    EXPECT_EQ(keys_read, (std::vector<int>{'k', 'q'})) << slack_ms;
    const auto& tones = backend.tones();
    // Without enough promises recorded, the loops below would pass with nothing to check.
    ASSERT_GT(backend.given_until().size(), 10u) << slack_ms;
    for (const GivenUntil& given : backend.given_until()) {
      // tones_before is the length of the tone log when the promise was made, so tones from that
      // index on were given later and must not be stamped before it.
      for (std::size_t i = given.tones_before; i < tones.size(); ++i)
        ASSERT_GE(tones[i].at_ms, given.at_ms) << slack_ms << " ms slack, tone " << i;
    }
  }
}

// The limit is tried from both sides: 18 leaves no log entry at all, not even a key up, and 19 is
// logged at time 0.
TEST(Console, ToneBelow19HzDoesNothing) {
  HeadlessBackend backend;
  run_program(backend, [] {
    tone_on(18);
    tone_on(19);
  });
  EXPECT_EQ(backend.tones(), (std::vector<ToneLogEntry>{{0, 19}}));
}

// Both batches arrive during the one wait, so the three reads take no time and the clock stays at
// 1000 ms.
TEST(Console, TypeAheadIsKeptInOrderAcrossWaits) {
  HeadlessBackend backend;
  backend.at(100).keys("ab").at(900).keys("c");
  keys_read.clear();
  run_program(backend, [] {
    wait_ms(1000);
    for (int i = 0; i < 3; ++i) keys_read.push_back(read_key());
  });
  EXPECT_EQ(keys_read, (std::vector<int>{'a', 'b', 'c'}));
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 1000);
}

// Three reads fetch two keys: the extended one takes two of them, and its scan code must come
// before the next key.
TEST(Console, ExtendedKeyGivesZeroThenScanCode) {
  HeadlessBackend backend;
  backend.extended(scan::up).keys("x");
  keys_read.clear();
  run_program(backend, [] {
    for (int i = 0; i < 3; ++i) keys_read.push_back(read_key());
  });
  EXPECT_EQ(keys_read, (std::vector<int>{0, 72, 'x'}));
}

TEST(Console, KeyWaitingNeverWaitsAndSeesOnlyArrivedKeys) {
  HeadlessBackend backend;
  backend.at(500).keys("k");
  // The last poll is made 1 ms before the key arrives. It must neither report the key nor wait for
  // it, so the clock stays at 499 ms and the key is still pending after the run.
  run_program(backend, [] {
    waiting_seen = key_waiting();
    wait_ms(499);
    waiting_seen = waiting_seen || key_waiting();
  });
  EXPECT_FALSE(waiting_seen);
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 499);
  EXPECT_EQ(backend.pending_input(), 1u);
}

TEST(Console, ReadKeyWaitsForAKeyThatComesLater) {
  HeadlessBackend backend;
  backend.at(2500).keys("z");
  keys_read.clear();
  run_program(backend, [] {
    keys_read.push_back(read_key());
    tone_on(800);
  });
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 2500);
  // After a real wait for a key the logical clock restarts at that moment.
  EXPECT_EQ(backend.tones(), (std::vector<ToneLogEntry>{{2500, 800}}));
}

// Row 7 shows that the text after the wait was never written: four blanks, "busy^C" and 70 more
// blanks fill the 80 columns. The cursor then stands at the start of row 8, and the report is
// empty because this end is no run-time error.
TEST(Console, CtrlCTypedDuringAWaitEndsAtOnceWithCaretC) {
  HeadlessBackend backend;
  backend.at(1234).keys("\x03");
  const int code = run_program(backend, [] {
    move_cursor(5, 7);
    put_text("busy");
    wait_ms(100000);
    put_text("never");
  });
  EXPECT_EQ(code, 255);
  EXPECT_DOUBLE_EQ(backend.virtual_ms(), 1234);
  const Screen& screen = backend.snapshots().back().screen;
  EXPECT_EQ(row_text(screen, 7), "    busy^C" + std::string(70, ' '));
  EXPECT_EQ(screen.row(), 8);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_TRUE(backend.closed());
  EXPECT_EQ(backend.report(), "");
}

TEST(Console, StopRequestDuringAWaitEndsWithItsCode) {
  // 143 and 129 are 128 plus SIGTERM (15) and SIGHUP (1), as shells count them. The code must come
  // out of run_program unchanged.
  for (int code : {255, 143, 129}) {
    HeadlessBackend backend;
    backend.stop_at(700, code);
    EXPECT_EQ(run_program(backend, [] { wait_ms(5000); }), code);
    EXPECT_DOUBLE_EQ(backend.virtual_ms(), 700);
  }
}

TEST(Console, RuntimeErrorIsReportedAfterTheBackEndIsClosed) {
  HeadlessBackend backend;
  const int code = run_program(backend, [] {
    put_text("x");
    raise_runtime_error(error_code::file_not_open, "open_image");
  });
  EXPECT_EQ(code, 103);
  EXPECT_TRUE(backend.closed());
  EXPECT_EQ(backend.report(), "Runtime error 103 at open_image.");
}

// The second read_key finds the script empty. That leaves run_program as an exception instead of
// an exit code, carries the numbered screen rows in its message, and still closes the back end.
TEST(Console, ProgramAskingForMoreInputFailsWithItsScreen) {
  HeadlessBackend backend;
  backend.keys("a");
  try {
    run_program(backend, [] {
      put_text("Prompt? ");
      read_key();
      read_key();
    });
    FAIL() << "the run should have stopped";
  } catch (const ScriptExhausted& stopped) {
    EXPECT_NE(std::string(stopped.what()).find(" 1|Prompt? "), std::string::npos) << stopped.what();
  }
  EXPECT_TRUE(backend.closed());
}

// Colour 14 replaces the low four bits of 0x10, which gives 0x1E. Byte 7 rings the bell, so it is
// looked for in the bell log.
TEST(Console, SetColourChangesForegroundOnlyAndStartsLightGrey) {
  HeadlessBackend backend;
  run_program(backend, [] {
    console_screen().set_attr(0x10);  // a blue background stays
    set_colour(14);
    put_char('a');
    put_char(7);
  });
  EXPECT_EQ(console_screen().at(1, 1), (Cell{'a', 0x1E}));
  EXPECT_EQ(backend.bells().size(), 1u);
}

TEST(Console, PutLineEndsWithCarriageReturnAndLineFeed) {
  HeadlessBackend backend;
  run_program(backend, [] {
    move_cursor(30, 4);
    put_line("ab");
    cursor_block();
  });
  const Screen& screen = console_screen();
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 5);
  EXPECT_EQ(screen.cursor_shape(), CursorShape::block);
}

// read_key has to return q whatever the first click left in the queue before it, and must leave
// the second click alone: the last event is in row 3, not in row 5.
TEST(Console, ReadEventDeliversMouseButReadKeySkipsIt) {
  HeadlessBackend backend;
  backend.click(10, 5).keys("q").click(3, 3);
  keys_read.clear();
  run_program(backend, [] {
    const InputEvent press = read_event();
    keys_read.push_back(press.kind == InputEvent::Kind::mouse_press ? press.column : -1);
    keys_read.push_back(read_key());
    keys_read.push_back(read_event().row);
  });
  EXPECT_EQ(keys_read, (std::vector<int>{10, 'q', 3}));
}

}  // namespace

TEST(Console, CtrlCAfterTheLeadKeyIsAKeyOnlyWhileTheRuleIsInForce) {
  HeadlessBackend backend;
  backend.keys("\x11\x03");
  keys_read.clear();
  // Under the rule both bytes come out of read_event as keys, 17 and 3, and the program ends
  // normally with code 0.
  EXPECT_EQ(run_program(backend, [] {
              const CtrlCAfterKey rule(key_code::ctrl_q);
              keys_read.push_back(read_event().key);
              keys_read.push_back(read_event().key);
            }),
            0);
  EXPECT_EQ(keys_read, (std::vector<int>{17, 3}));

  // Without the rule, as in TASTEL's and DATPLAY's waits: Ctrl-Break at once.
  HeadlessBackend in_a_wait;
  in_a_wait.keys("\x11\x03");
  EXPECT_EQ(run_program(in_a_wait, [] { for (;;) wait_ms(10); }), 255);

  // The rule ends with its scope, and read_key takes a Ctrl-C as Ctrl-Break.
  HeadlessBackend after_the_rule;
  // The x is read under the rule. The lead key and Ctrl-C come at 5 ms, when the scope has closed,
  // so the wait ends the program with 255.
  after_the_rule.keys("x").at(5).keys("\x11\x03");
  keys_read.clear();
  EXPECT_EQ(run_program(after_the_rule, [] {
              { const CtrlCAfterKey rule(key_code::ctrl_q); keys_read.push_back(read_event().key); }
              for (;;) wait_ms(10);
            }),
            255);
  EXPECT_EQ(keys_read, (std::vector<int>{'x'}));

  // The rule lets Ctrl-C survive the wait as typed-ahead input, but read_key does not honour it:
  // 17 is recorded, and the next read ends the program.
  HeadlessBackend typed_ahead;
  typed_ahead.keys("\x11\x03");
  keys_read.clear();
  EXPECT_EQ(run_program(typed_ahead, [] {
              const CtrlCAfterKey rule(key_code::ctrl_q);
              wait_ms(10);
              for (;;) keys_read.push_back(read_key());
            }),
            255);
  EXPECT_EQ(keys_read, (std::vector<int>{17}));

  // The 3 here is the second half of an extended key, so read_key must hand it over and not take
  // it for Ctrl-C.
  HeadlessBackend scan_code_three;
  scan_code_three.extended(3);
  keys_read.clear();
  run_program(scan_code_three, [] {
    keys_read.push_back(read_key());
    keys_read.push_back(read_key());
  });
  EXPECT_EQ(keys_read, (std::vector<int>{0, 3}));
}
