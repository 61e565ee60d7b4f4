/*
 * Drives the keyer command line through keyer() and checks its exit status, standard output,
 * standard error and the files it leaves. A test first makes a WorkDir, which becomes the current
 * directory, so plain names such as tastel.dat mean files in it; then it writes inputs, runs a
 * command and compares whole texts or images. Status 0 is success, 1 a failure or a doubtful
 * input, 2 bad usage; diff uses 1 for a difference and 2 for an unreadable image. Expected images
 * come from convert_texts, and one test sets keyer's output against that of the TASTEL program
 * itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "headless.h"
#include "keyer_run.h"
#include "slot_texts.h"
#include "tastel.h"
#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

// The expected image, made in memory. letter_gap chooses the gap of 4 units that --long-gaps
// gives, in place of 3.
std::string image_file_of(const SlotTexts& texts, bool letter_gap = false) {
  return image_string(convert_texts(texts, letter_gap).image);
}

// An image no run can write, to see whether a file was touched.
std::string earlier_bytes() {
  // Byte 0 comes out as 0x5A, which is key down in unit 0, while a converted text starts at unit
  // 5. So a leftover of this pattern cannot be mistaken for a new image.
  std::string bytes(image_size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5A ^ (i * 13));
  return bytes;
}

// The image the converter program itself writes for the text file in the
// current directory and the answer to its letter-gap prompt.
std::string tastel_image(char answer) {
  // The keys are queued before the program runs: Return for the first prompt, then the answer, 'n'
  // for 3 units or 'j' for 4. The status is checked with EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  HeadlessBackend backend;
  backend.keys(std::string("\r") + answer);
  EXPECT_EQ(run_program(backend, tastel_main), 0) << backend.report();
  return read_file("tastel.dat");
}

TEST(KeyerConvert, WritesExactlyTheBytesOfTheConverterProgram) {
  TextGenerator generator(77);
  std::string all_bytes;
  // A carriage return would end the line, so it is left out. The other 255 bytes then make one
  // line of just the length the converter reads.
  for (int byte = 0; byte < 256; ++byte)
    if (byte != '\r') all_bytes += static_cast<char>(byte);
  const std::vector<std::pair<const char*, std::string>> files = {
      {"generated", text_file_bytes(generator.texts())},
      {"generated again", text_file_bytes(generator.texts())},
      {"line feeds after the carriage returns", [] {
         // A text ends at its carriage return, so each line feed here becomes the first character
         // of the next slot's text. Both programs must treat it alike.
         std::string bytes;
         for (int slot = 1; slot <= slot_count; ++slot) bytes += "CQ " + std::to_string(slot) + "\r\n";
         return bytes;
       }()},
      {"every byte, long lines, more than 128 lines", all_bytes + "\r" + std::string(300, '9') + "\r" +
                                                          text_file_bytes(generator.texts()) + "MORE\rLINES\r"},
  };
  for (const auto& [name, bytes] : files) {
    for (const char answer : {'n', 'j'}) {
      SCOPED_TRACE(std::string(name) + ", answer " + answer);
      WorkDir dir;
      write_file("tastel.txt", bytes);
      // TASTEL leaves its image in tastel.dat. keyer therefore writes to another name, or a run
      // that wrote nothing would be compared with TASTEL's own file and pass.
      const std::string expected = tastel_image(answer);
      std::vector<std::string> arguments{"convert", "-q", "-o", "keyer.dat"};
      if (answer == 'j') arguments.push_back("--long-gaps");
      const KeyerRun run = keyer(arguments);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(read_file("keyer.dat"), expected);
    }
  }
}

TEST(KeyerConvert, TableOfTheSlots) {
  WorkDir dir;
  // A text starts at unit 5 and a pause of 3 units follows each character: CQ takes 5 + 11 + 3 +
  // 13 + 3 = 35. A '0' takes 19 + 3 = 22, so 185 of them reach 5 + 4070 = 4075, and one more would
  // need 4097, beyond the 4095 units a text may use. A '1' takes 17 + 3 = 20 and just fits.
  SlotTexts texts = texts_with({{1, "CQ"}, {2, std::string(190, '0')}, {3, "\x84X\n\x84"}, {44, "E"},
                                {5, std::string(185, '0') + "1E"}, {6, std::string(300, 'E')}});
  write_file("tastel.txt", text_file_bytes(texts));
  const KeyerRun run = keyer({"convert"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 1u + slot_count);
  EXPECT_EQ(lines[0], "bank  bit  slot  units  cut                   skipped");
  EXPECT_EQ(lines[1], "   0    0     1     35");
  EXPECT_EQ(lines[2], "   0    1     2   4075  at character 186 '0'");
  // Two \x84 and a line feed are skipped: the count is 3, but a repeated character is listed once.
  // The X alone gives 5 + 11 + 3 = 19 units.
  EXPECT_EQ(lines[3], "   0    2     3     19                        3: \u00e4 \\x0A");
  EXPECT_EQ(lines[4], "   0    3     4      9") << "the blank of an empty slot is a space";
  EXPECT_EQ(lines[5], "   0    4     5   4095  at character 187 'E'") << "the '1' ends at unit 4094, the E is dropped";
  // 255 letters E of 1 + 3 units each after the first 5: 5 + 1020 = 1025.
  EXPECT_EQ(lines[6], "   0    5     6   1025  255 of 300 read");
  EXPECT_EQ(lines[44], "   5    3    44      9");
  EXPECT_EQ(lines[128], "  15    7   128      9");
  // Index 5 is slot 6. Cutting its text to the 255 characters that are read must not change the
  // image.
  texts[5].resize(255);
  EXPECT_TRUE(read_file("tastel.dat") == image_file_of(texts));
}

TEST(KeyerConvert, ReplacesTheImageButNothingIsWrittenWhenTheTextsCannotBeRead) {
  struct BadTexts {
    const char* name;
    void (*prepare)();
    std::string error;
  };
  const BadTexts cases[] = {
      {"missing", [] {}, "keyer: tastel.txt: No such file or directory\n"},
      {"a directory", [] { fs::create_directory("tastel.txt"); }, "keyer: tastel.txt: is a directory\n"},
      {"empty", [] { write_file("tastel.txt", ""); },
       "keyer: tastel.txt: ends in line 1 before its carriage return; a text file holds 128 lines, each ended by "
       "one\n"},
      {"127 lines", [] { write_file("tastel.txt", std::string(127, '\r') + "LAST"); },
       "keyer: tastel.txt: ends in line 128 before its carriage return; a text file holds 128 lines, each ended "
       "by one\n"},
  };
  for (const BadTexts& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    write_file("tastel.dat", earlier_bytes());
    // Runs after the WorkDir is made, since the prepare functions use relative names. The old
    // image is already there, so a command that opened its output before reading the texts would
    // be caught.
    c.prepare();
    const KeyerRun run = keyer({"convert"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(read_file("tastel.dat"), earlier_bytes());
  }
  // The good case: an existing image is replaced without --force, unlike the outputs of decode and
  // import. The list of names at the end also shows that no temporary file stays behind.
  WorkDir dir;
  write_file("tastel.dat", earlier_bytes());
  write_file("texts", text_file_bytes(texts_with({{5, "E"}})));
  EXPECT_EQ(keyer({"convert", "--quiet", "texts"}).status, 0) << "convert's purpose is to write the image";
  EXPECT_EQ(read_file("tastel.dat"), image_file_of(texts_with({{5, "E"}})));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tastel.dat", "texts"}));
}

TEST(KeyerDecode, WritesTheTextsAsTheEditorSavesThemAndReportsTheGap) {
  WorkDir dir;
  const SlotTexts texts = texts_with({{1, "CQ CQ"}, {2, "  DE"}, {128, "?"}});
  write_file("tastel.dat", image_file_of(texts, true));
  const KeyerRun run = keyer({"decode"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, text_file_bytes(texts));
  // The unused slot 3 comes out as one space before its carriage return, the way the editor stores
  // a blank text.
  EXPECT_EQ(run.out.substr(0, 13), "CQ CQ\r  DE\r \r");
  // The gap report goes to standard error, so that standard output holds nothing but the bytes of
  // a text file.
  EXPECT_EQ(run.err, "tastel.dat: letter gap 4 units (convert with --long-gaps)\n");

  // A single letter has no second one after it, so nothing in this image measures a letter gap.
  write_file("one.dat", image_file_of(texts_with({{3, "E"}})));
  EXPECT_EQ(keyer({"decode", "one.dat"}).err, "one.dat: letter gap cannot be told: no slot shows it\n");
}

TEST(KeyerDecode, AnOutputFileIsReplacedOnlyWithForce) {
  WorkDir dir;
  write_file("tastel.dat", image_file_of(texts_with({{7, "TEST"}})));
  write_file("tastel.txt", "EARLIER");
  KeyerRun run = keyer({"decode", "-o", "tastel.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: tastel.txt: already exists; --force replaces it\n");
  EXPECT_EQ(read_file("tastel.txt"), "EARLIER");
  // fs::exists follows links and calls a dangling one missing. A check of that kind alone would
  // let the command write through the link and create its target, so the test looks for the target
  // as well.
  fs::create_symlink("nowhere", "dangling");
  EXPECT_EQ(keyer({"decode", "-o", "dangling"}).status, 1) << "a link of that name is refused too";
  EXPECT_FALSE(fs::exists("nowhere"));

  run = keyer({"decode", "--force", "-o", "tastel.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file("tastel.txt"), text_file_bytes(texts_with({{7, "TEST"}})));
  EXPECT_EQ(keyer({"decode", "-o", "new.txt"}).status, 0);
  // The refused link is still there, and neither the refused nor the successful runs added a stray
  // file.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"dangling", "new.txt", "tastel.dat", "tastel.txt"}));
}

TEST(KeyerDecode, ADumpTheConverterCannotHaveWrittenIsReadAsFarAsItGoes) {
  WorkDir dir;
  // A byte's offset is bank * 4096 + unit and its bits are the eight slots of the bank, so slot 12
  // is bank 1, bit 3, value 8. The three changes below hit slots 1, 12 and 128.
  std::string dump = image_file_of(texts_with({{1, "EE"}, {12, "SOS"}}));
  dump[2] = 1;                 // bank 0, bit 0, unit 2
  // The dots of S are in units 5, 7 and 9. Unit 10 joins the last one into a run of 2 and shortens
  // the pause up to the O at unit 13 from 3 units to 2, so one changed byte gives two messages.
  dump[4096 + 9 + 1] = 8;      // bank 1, bit 3: the last dot of S twice as long
  dump[15 * 4096 + 4095] = static_cast<char>(0x80);
  write_file("dump.bin", dump);
  const KeyerRun run = keyer({"decode", "dump.bin"});
  EXPECT_EQ(run.status, 1);
  // A '#' marks a place that could not be read. Slot 12 gets two, for the long dot and for the
  // short pause, and the letters after them are still decoded. Status 1 does not mean that the
  // output is missing.
  const SlotTexts texts = texts_with({{1, "#EE"}, {12, "##OS"}, {128, "#"}});
  EXPECT_EQ(run.out, text_file_bytes(texts));
  EXPECT_EQ(run.err,
            "dump.bin: letter gap 3 units (convert without --long-gaps)\n"
            "dump.bin: bank 0, bit 0, unit 2: key down before unit 5, where every text starts\n"
            "dump.bin: bank 1, bit 3, unit 9: a key-down run of 2 units, neither a dot (1) nor a dash (3)\n"
            "dump.bin: bank 1, bit 3, unit 11: a pause of 2 units, neither a letter gap (3) nor a word gap (3 + 4n)\n"
            "dump.bin: bank 15, bit 7, unit 4095: key down in unit 4095, which no text reaches\n");
}

TEST(KeyerImages, BadImagesGiveOneClearLine) {
  struct BadImage {
    const char* name;
    void (*prepare)();
    std::string error;
  };
  // The link to /dev/zero stands for input without an end: reading until the end of the file would
  // not return, so the kind of file has to be looked at first.
  const BadImage cases[] = {
      {"missing", [] {}, "keyer: tastel.dat: No such file or directory\n"},
      {"a directory", [] { fs::create_directory("tastel.dat"); }, "keyer: tastel.dat: is a directory\n"},
      {"empty", [] { write_file("tastel.dat", ""); }, "keyer: tastel.dat: is empty, not an image of 65536 bytes\n"},
      {"a device", [] { fs::create_symlink("/dev/zero", "tastel.dat"); }, "keyer: tastel.dat: is no plain file\n"},
  };
  for (const BadImage& c : cases) {
    // All four commands that take an image must word the refusal alike. diff gets the same bad
    // name twice and still reports one line, as the first failure ends it.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"decode"}, {"info"}, {"diff", "tastel.dat", "tastel.dat"},
          {"wav", "-o", "out.wav", "0", "0"}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + command[0]);
      WorkDir dir;
      c.prepare();
      const KeyerRun run = keyer(command);
      EXPECT_EQ(run.status, command[0] == "diff" ? 2 : 1) << "diff's 1 says that the images differ";
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.error);
      EXPECT_FALSE(fs::exists("out.wav"));
    }
  }
}

TEST(KeyerImages, AWrongSizeIsNamedAndTheRestDecoded) {
  struct SizeCase {
    std::size_t size;
    std::string line;
  };
  // One text in the first slot and one in the last, so that both the part that is kept and the
  // part that is missing can be seen.
  const std::string image = image_file_of(texts_with({{1, "EE"}, {128, "T"}}));
  for (const SizeCase& c :
       {SizeCase{4096, "tastel.dat: 4096 bytes, not 65536; the 61440 missing bytes are read as erased (0xFF)"},
        SizeCase{65537, "tastel.dat: 65537 bytes, not 65536; the bytes after the first 65536 are left out: 1 byte, 1 "
                        "of them other than 0xFF"}}) {
    SCOPED_TRACE(c.size);
    WorkDir dir;
    std::string bytes = image;
    // 4096 bytes leave just bank 0. At 65537 the one added byte is 0x55, so it counts as other
    // than erased.
    bytes.resize(c.size, '\x55');
    write_file("tastel.dat", bytes);
    const KeyerRun run = keyer({"decode"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.substr(0, 3), "EE\r");
    // Missing bytes are read as 0xFF, all bits set, which is key down and no text. Slot 128
    // therefore decodes to '#' in the short file and keeps its T in the long one.
    EXPECT_EQ(run.out.substr(run.out.size() - 2), c.size > image_size ? "T\r" : "#\r") << "erased: key down";
    EXPECT_EQ(lines_of(run.err).at(1), c.line);
    const KeyerRun info = keyer({"info"});
    EXPECT_EQ(info.status, 1);
    // info repeats the message without the 12 characters of "tastel.dat: ".
    EXPECT_EQ(lines_of(info.out).at(1), "  size        " + c.line.substr(12));
  }
}

TEST(KeyerInfo, SizeChecksumsGapAndTheTexts) {
  WorkDir dir;
  // Slot 3 stays empty between used ones, so the last line has to show a single number as well as
  // a range. PARIS with its word gap is 50 units; eleven of them without the last word gap, after
  // the first 5 units, make 5 + 11 * 50 - 4 = 551.
  write_file("tastel.dat",
             image_file_of(texts_with({{1, "PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS"},
                                       {2, "E"}, {4, "EE"}, {128, "T"}})));
  KeyerRun run = keyer({"info"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 13u) << run.out;
  EXPECT_EQ(lines[0], "tastel.dat");
  EXPECT_EQ(lines[1], "  size        65536 bytes, right for a 27C512");
  const EpromImage image = image_of_bytes(read_file("tastel.dat"));
  // The checksums are computed from the file just written, so this part checks where and how they
  // are printed. The known values are in the test of the empty image.
  char figures[64];
  std::snprintf(figures, sizeof figures, "  CRC-32      0x%08X", crc32_of(image.bytes));
  EXPECT_EQ(lines[2], figures);
  std::snprintf(figures, sizeof figures, "  byte sum    0x%04X", byte_sum_of(image.bytes));
  EXPECT_EQ(lines[3], figures);
  EXPECT_EQ(lines[4], "  letter gap  3 units (convert without --long-gaps)");
  EXPECT_EQ(lines[5], "  unit        130 ms");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "bank  bit  slot  units      time  text");
  // The time leaves out the closing pause of 3 units and adds 31 silent ones: 551 - 3 + 31 = 579
  // units of 130 ms are 75.27 s. The row is cut to 80 columns: 34 for the figures, 45 characters
  // of text and the ellipsis.
  EXPECT_EQ(lines[8], "   0    0     1    551    75.3 s  PARIS PARIS PARIS PARIS PARIS PARIS PARIS PAR\u2026");
  EXPECT_EQ(lines[9], "   0    1     2      9     4.8 s  E");
  EXPECT_EQ(lines[10], "   0    3     4     13     5.3 s  EE");
  EXPECT_EQ(lines[11], "  15    7   128     11     5.1 s  T");
  EXPECT_EQ(lines[12], "empty slots: 3, 5-127");

  // PARIS at 12 words a minute: 100 ms a unit.
  run = keyer({"info", "--wpm", "12"}, 120);
  EXPECT_EQ(lines_of(run.out)[5], "  unit        100 ms");
  // At 100 ms the same 579 units take 57.9 s. With 120 columns the row needs 34 + 65 = 99, so the
  // text is shown whole.
  EXPECT_EQ(lines_of(run.out)[8], "   0    0     1    551    57.9 s  " +
                                      texts_with({{1, "PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS "
                                                      "PARIS"}})[0]);
  // The E plays 37 units: 37 * 20 ms = 0.74 s.
  EXPECT_EQ(lines_of(keyer({"info", "--unit", "20"}).out)[9], "   0    1     2      9     0.7 s  E");
  EXPECT_EQ(keyer({"info", "--unit", "20", "--wpm", "12"}).status, 2);
  EXPECT_EQ(keyer({"info", "--unit", "0"}).status, 2);
}

// The time is what DATPLAY plays: the text, then 31 silent units (E: key
// down in unit 5, silent from 6 to 36, 37 units of 130 ms); a blank chip is
// key down throughout and plays its 4096 units.
TEST(KeyerInfo, TimesAreThoseOfAPlay) {
  WorkDir dir;
  write_file("tastel.dat", std::string(image_size, '\xFF'));
  const std::vector<std::string> lines = lines_of(keyer({"info"}).out);
  // Stops the test before lines[8] is read if the table has no row. 4096 units are 532.48 s at 130
  // ms and 40.96 s at 10 ms.
  ASSERT_GT(lines.size(), 8u);
  EXPECT_EQ(lines[8].substr(0, 34), "   0    0     1   4096   532.5 s  ");
  EXPECT_EQ(lines_of(keyer({"info", "--unit", "10"}).out).at(8).substr(0, 34), "   0    0     1   4096    41.0 s  ");
}

TEST(KeyerInfo, TheGoldenFiguresOfAnEmptyImage) {
  // The other info test takes its figures from crc32_of and byte_sum_of, so a fault in those could
  // appear on both sides. Here the expected figures are written out.
  WorkDir dir;
  write_file("tastel.dat", std::string(image_size, '\0'));
  const std::vector<std::string> lines = lines_of(keyer({"info"}).out);
  // The CRC-32 of 65536 zero bytes, as any programmer shows it.
  EXPECT_EQ(lines[2], "  CRC-32      0xD7978EEB");
  EXPECT_EQ(lines[3], "  byte sum    0x0000");
  EXPECT_EQ(lines[4], "  letter gap  cannot be told: no slot shows it");
  EXPECT_EQ(lines.back(), "empty slots: 1-128");
}

TEST(KeyerDiff, NamesEveryByteThenTheSlotsWithBothTexts) {
  WorkDir dir;
  const std::string written = image_file_of(texts_with({{1, "CQ DE X"}, {30, "TEST"}}));
  write_file("tastel.dat", written);
  write_file("same.dat", written);
  KeyerRun run = keyer({"diff", "tastel.dat", "same.dat"});
  EXPECT_EQ(run.status, 0);
  char same[128];
  std::snprintf(same, sizeof same, "tastel.dat and same.dat are the same: 65536 bytes, CRC-32 0x%08X\n",
                crc32_of(image_of_bytes(written).bytes));
  EXPECT_EQ(run.out, same);
  EXPECT_EQ(keyer({"diff", "--quiet", "tastel.dat", "same.dat"}).out, "");

  // The E is the dot in unit 49. F goes on from unit 51 and pushes the X from unit 57 to 65, so 13
  // bytes differ in bank 0 although one letter changed. The stray bit in bank 3 makes it 14.
  std::string read_back = image_file_of(texts_with({{1, "CQ DF X"}, {30, "TEST"}}));
  // Or-ing the bit in leaves the other seven slots of the byte as they were. Bank 3, bit 5 is slot
  // 3 * 8 + 5 + 1 = 30.
  read_back[3 * 4096 + 2] = static_cast<char>(read_back[3 * 4096 + 2] | 0x20);  // bank 3, bit 5, unit 2
  write_file("read.bin", read_back);
  run = keyer({"diff", "tastel.dat", "read.bin"});
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = lines_of(run.out);
  // 14 lines for the bytes, then 8 for the slots and the total. The first 14 are erased below so
  // that the rest can be compared as one list.
  ASSERT_EQ(lines.size(), 14u + 8u);
  EXPECT_EQ(lines[0], "0x0033: 0x00 0x01, bank 0, unit 51, bit 0 (slot 1)") << "E and F part at unit 51";
  EXPECT_EQ(lines[4], "0x003A: 0x01 0x00, bank 0, unit 58, bit 0 (slot 1)");
  EXPECT_EQ(lines[13], "0x3002: 0x00 0x20, bank 3, unit 2, bit 5 (slot 30)");
  lines.erase(lines.begin(), lines.begin() + 14);
  EXPECT_EQ(lines, (std::vector<std::string>{"bank 0, bit 0 (slot 1): first difference at unit 51",
                                             "  tastel.dat: CQ DE X", "  read.bin: CQ DF X",
                                             "bank 3, bit 5 (slot 30): first difference at unit 2",
                                             "  differs in units 0..4, before any text", "  tastel.dat: TEST",
                                             "  read.bin: #TEST", "14 bytes differ, in 2 slots"}));
  EXPECT_EQ(keyer({"diff", "tastel.dat"}).status, 2);

  std::string last_unit = written;
  // The value 3 sets bits 0 and 1, so a single byte changes two slots, and the counts of bytes and
  // slots in the last line must differ. The offset is 9 * 4096 + 4095 = 0x9FFF.
  last_unit[9 * 4096 + 4095] = 3;
  write_file("last.bin", last_unit);
  EXPECT_EQ(keyer({"diff", "tastel.dat", "last.bin"}).out,
            "0x9FFF: 0x00 0x03, bank 9, unit 4095, bits 0, 1 (slots 73, 74)\n"
            "bank 9, bit 0 (slot 73): first difference at unit 4095\n"
            "  differs in unit 4095, after any text\n"
            "  tastel.dat: \n"
            "  last.bin: #\n"
            "bank 9, bit 1 (slot 74): first difference at unit 4095\n"
            "  differs in unit 4095, after any text\n"
            "  tastel.dat: \n"
            "  last.bin: #\n"
            "1 byte differs, in 2 slots\n");
}

TEST(KeyerDiff, TheLetterGapAloneAndWhatALargerDumpHolds) {
  WorkDir dir;
  const SlotTexts texts = texts_with({{1, "CQ DE X"}, {30, "TEST"}});
  const std::string written = image_file_of(texts);
  write_file("tastel.dat", written);
  // The longer gap shifts what follows it in both texts. A list of bytes would hide that the texts
  // are equal, so one line is expected instead.
  write_file("long.dat", image_file_of(texts, true));
  KeyerRun run = keyer({"diff", "tastel.dat", "long.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines_of(run.out).size(), 1u) << run.out;
  // rfind with position 0 tests whether the output starts with these words; what follows the
  // semicolon is left open.
  EXPECT_EQ(run.out.rfind("the same texts, only the letter gap differs: tastel.dat 3 units, long.dat 4 units; ", 0), 0u)
      << run.out;

  struct Dump {
    const char* name;
    std::string rest;
    std::string line;
  };
  // Three things a larger dump may hold behind the image: erased bytes, whole repeats of it, and
  // anything else. Each has its own wording. The mirror is two further copies besides the first...
  // 196608 counts the bytes of rest, not of the file.
  const Dump dumps[] = {
      {"erased.bin", std::string(image_size, '\xFF'), "65536 bytes, all erased (0xFF)"},
      {"mirror.bin", written + written + written, "196608 bytes that repeat the first 65536"},
      {"noise.bin", "\x01\xFF\x02", "3 bytes, 2 of them other than 0xFF"},
  };
  for (const Dump& dump : dumps) {
    SCOPED_TRACE(dump.name);
    write_file(dump.name, written + dump.rest);
    run = keyer({"diff", "tastel.dat", dump.name});
    // The images agree in their 65536 bytes, yet the differing file size alone is enough for
    // status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "the first 65536 bytes are the same\n" + std::string(dump.name) + ": " +
                           std::to_string(image_size + dump.rest.size()) +
                           " bytes, not 65536; the bytes after the first 65536 are left out: " + dump.line + "\n");
  }
  // The missing last byte is read as 0xFF against 0x00, so all eight slots of bank 15 differ: 15 *
  // 8 + 1 = 121 up to 128.
  write_file("short.bin", written.substr(0, 65535));
  run = keyer({"diff", "short.bin", "tastel.dat"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines_of(run.out).at(0), "short.bin: 65535 bytes, not 65536; the 1 missing bytes are read as erased (0xFF)");
  EXPECT_EQ(lines_of(run.out).at(1), "0xFFFF: 0xFF 0x00, bank 15, unit 4095, bits 0, 1, 2, 3, 4, 5, 6, 7 (slots 121, "
                                     "122, 123, 124, 125, 126, 127, 128)");
}

TEST(KeyerImportExport, AFileTheEditorSavedComesBackByteForByte) {
  WorkDir dir;
  // The samples are the risky ones for a round trip: inner and leading spaces, code page 437
  // letters and frame characters, a tab, and 400 characters. That length is over the 255 the
  // converter reads but under the 500 the editor keeps, so export says nothing about it.
  SlotTexts texts = texts_with({{1, "CQ CQ DE DL1ABC"}, {2, "  inner  spaces"}, {3, "\x84\x94\x81\xE1 \xC9\xCD"},
                                {4, std::string(400, 'L')}, {5, "tab\there"}});
  write_file("tastel.txt", text_file_bytes(texts));
  const KeyerRun exported = keyer({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  const std::vector<std::string> lines = lines_of(exported.out);
  ASSERT_EQ(lines.size(), 128u);
  EXPECT_EQ(lines[2], "\u00e4\u00f6\u00fc\u00df \u2554\u2550");
  // The blank of an unused slot is exported as an empty line, and import has to turn that back
  // into the one space for the files to match.
  EXPECT_EQ(lines[5], "") << "the editor's blank";
  write_file("lines.txt", exported.out);
  const KeyerRun imported = keyer({"import", "lines.txt", "-o", "again.txt"});
  ASSERT_EQ(imported.status, 0);
  EXPECT_EQ(read_file("again.txt"), read_file("tastel.txt"));
}

TEST(KeyerImportExport, ImportWarnsWithLineAndColumn) {
  WorkDir dir;
  // One input mixes CR LF and LF ends, an empty line, a byte that is no UTF-8 and a last line
  // without an end. Columns count characters, not bytes: the euro sign is at column 7, though two
  // letters of two bytes come before it.
  write_file("lines.txt", "CQ\r\nGr\u00fc\u00dfe \u20ac1\n\n" + std::string(256, 'E') + "\nbad \xff byte\nlast");
  const KeyerRun run = keyer({"import", "lines.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "lines.txt:2:3: '\u00fc' is not in the Morse table; the converter skips it\n"
            "lines.txt:2:4: '\u00df' is not in the Morse table; the converter skips it\n"
            "lines.txt:2:7: '\u20ac' has no code page 437 character; left out\n"
            "lines.txt:4: 256 characters; the converter reads only the first 255\n"
            "lines.txt:5:5: byte 0xFF is no UTF-8; kept as the code page 437 '\u00a0'\n");
  // The euro sign is dropped, while the skipped letters and all 256 letters E stay in the file:
  // the warnings concern the converter, not what is stored. The literal is split after \xE1
  // because the 'e' would be read as another hex digit.
  SlotTexts expected = texts_with({{1, "CQ"}, {2, "Gr\x81\xE1" "e 1"}, {4, std::string(256, 'E')},
                                   {5, "bad \xff byte"}, {6, "last"}});
  EXPECT_EQ(read_file("tastel.txt"), text_file_bytes(expected));
}

TEST(KeyerImportExport, AByteOrderMarkIsNoCharacterAndAnEmptyInputIsNamed) {
  WorkDir dir;
  // The mark at the start takes no column, so the a-umlaut is at 4. The literals are split since C
  // and D are hex digits and would be drawn into the escape.
  write_file("bom.txt", "\xEF\xBB\xBF" "CQ \u00e4\n\xEF\xBB\xBF" "DE\n");
  KeyerRun run = keyer({"import", "bom.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "bom.txt:1:4: '\u00e4' is not in the Morse table; the converter skips it\n"
            "bom.txt:2:1: '\ufeff' has no code page 437 character; left out\n")
      << "only at the start of the file is it a mark";
  EXPECT_EQ(read_file("tastel.txt").substr(0, 8), "CQ \x84\rDE\r");
  write_file("empty.txt", "");
  run = keyer({"import", "empty.txt", "-o", "blank.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "empty.txt: is empty; every text is blank\n");
  EXPECT_EQ(read_file("blank.txt"), text_file_bytes(SlotTexts{}));
}

TEST(KeyerImportExport, ImportTakesUpTo128LinesAndRefusesToReplace) {
  WorkDir dir;
  std::string lines;
  for (int line = 1; line <= 128; ++line) lines += "L" + std::to_string(line) + "\n";
  write_file("full.txt", lines + "\n\n");
  write_file("over.txt", lines + "\nEXTRA\n");
  EXPECT_EQ(keyer({"import", "full.txt"}).status, 0);
  // Written to a name of its own, since tastel.txt exists by now and would be refused for that
  // reason instead.
  const KeyerRun over = keyer({"import", "over.txt", "-o", "over_tastel.txt"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "keyer: over.txt: line 130 holds text, but there are only 128 slots\n");
  EXPECT_FALSE(fs::exists("over_tastel.txt"));
  const std::string first = read_file("tastel.txt");
  write_file("short.txt", "ONLY\n");
  EXPECT_EQ(keyer({"import", "short.txt"}).err, "keyer: tastel.txt: already exists; --force replaces it\n");
  EXPECT_EQ(read_file("tastel.txt"), first);
  EXPECT_EQ(keyer({"import", "--force", "short.txt"}).status, 0);
  EXPECT_EQ(read_file("tastel.txt"), text_file_bytes(texts_with({{1, "ONLY"}})));
}

// A file of holes beyond line 129 would take minutes to read through.
TEST(KeyerImportExport, ImportRefusesA129thTextAsSoonAsItAppears) {
  WorkDir dir;
  std::string lines;
  for (int line = 1; line <= 128; ++line) lines += "L\n";
  write_file("over.txt", lines + "\r\n\nEXTRA\n");
  fs::resize_file("over.txt", std::uintmax_t{1} << 40);
  const KeyerRun run = keyer({"import", "over.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: over.txt: line 131 holds text, but there are only 128 slots\n");
  EXPECT_FALSE(fs::exists("tastel.txt"));
}

TEST(KeyerImportExport, LongLinesAreCutWhileReadingWithOneWarning) {
  WorkDir dir;
  const std::string long_line(10'000'000, 'E');
  // Each line tests a border: 1 is far too long and starts with a character to warn about, 2 has
  // just the 500 that are kept, 3 is one over the 255 and ends in a bare carriage return, and 4
  // has its last character beyond the cut.
  write_file("lines.txt", "\u00c4" + long_line + "\n" + std::string(500, 'T') + "\n" + std::string(256, 'A') + "\r" +
                              std::string(600, 'E') + "\u00fc" + "\n");
  KeyerRun run = keyer({"import", "lines.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "lines.txt:1:1: '\u00c4' is not in the Morse table; the converter skips it\n"
            "lines.txt:1: 10000001 characters; the editor keeps the first 500, and the converter reads only the first "
            "255\n"
            "lines.txt:2: 500 characters; the converter reads only the first 255\n"
            "lines.txt:3: 256 characters; the converter reads only the first 255\n"
            "lines.txt:4: 601 characters; the editor keeps the first 500, and the converter reads only the first 255\n")
      << "the '\u00fc' beyond the cut is not looked at";
  // The cut counts the first letter too: one byte \x8E and 499 letters E make 500.
  const SlotTexts imported = texts_with({{1, "\x8E" + std::string(499, 'E')}, {2, std::string(500, 'T')},
                                         {3, std::string(256, 'A')}, {4, std::string(500, 'E')}});
  EXPECT_EQ(read_file("tastel.txt"), text_file_bytes(imported));

  // Two texts and 126 bare carriage returns make the 128 lines export asks for. Its warning leaves
  // out the converter's limit of 255, which import mentions.
  write_file("long.txt", "CQ\r" + long_line + "\r" + std::string(126, '\r'));
  run = keyer({"export", "long.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "long.txt:2: 10000000 characters; the editor keeps only the first 500, cut there\n");
  EXPECT_EQ(lines_of(run.out)[1], std::string(500, 'E'));
  EXPECT_EQ(lines_of(run.out).size(), 128u);
}

TEST(KeyerImportExport, ExportOfAFileWithLineFeeds) {
  WorkDir dir;
  std::string bytes;
  // From slot 2 on a text begins with the line feed of the line before. That one is removed before
  // columns are counted, so in slot 7 the A is at 1 and the inner line feed at 2.
  for (int slot = 1; slot <= slot_count; ++slot) bytes += (slot == 7 ? "A\nB" : "T" + std::to_string(slot)) + "\r\n";
  write_file("tastel.txt", bytes);
  const KeyerRun run = keyer({"export"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(lines_of(run.out)[1], "T2") << "the line feed of a CR LF line end goes silently";
  EXPECT_EQ(lines_of(run.out)[6], "AB");
  EXPECT_EQ(run.err, "tastel.txt:7:2: a line feed inside the text cannot be kept; left out\n");
  write_file("short.txt", "A\rB\r");
  EXPECT_EQ(keyer({"export", "short.txt"}).err,
            "keyer: short.txt: ends in line 3 before its carriage return; a text file holds 128 lines, each ended by "
            "one\n");
}

// What comes from outside (file names, arguments, characters of a line)
// must not reach a terminal as control or direction characters.
TEST(KeyerMessages, OutsideTextIsQuotedInWarningsAndErrors) {
  WorkDir dir;
  // The escape sequence is in the file's name as well as in the arguments below, while the line
  // holds a C1 control and a direction override. Those two take a column each, hence 2 and 4.
  write_file("lines\x1b[2J.txt", "A\u009bB\u202eC\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"import", "lines\x1b[2J.txt"},
       "lines\\e[2J.txt:1:2: '\\u009b' has no code page 437 character; left out\n"
       "lines\\e[2J.txt:1:4: '\\u202e' has no code page 437 character; left out\n"},
      {{"info", "gone\u202e.dat"}, "keyer: gone\\u202e.dat: No such file or directory\n"},
      {{"\x1b]0;title\a"}, "keyer: \\e]0;title\\a: no such command; the commands are convert, decode, info, diff, wav, play, "
                           "import, export\n"},
      {{"info", "--unit", "\x9b" "2J"},
       "keyer: info: --unit: '\\x9b2J' is no length in milliseconds from 1 to 100000 (keyer info --help shows the "
       "usage)\n"},
      {{"convert", "a", "\r"}, "keyer: convert: not expected: \\r (keyer convert --help shows the usage)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    EXPECT_EQ(keyer(c.arguments).err, c.err);
  }
}

TEST(KeyerUsage, HelpVersionAndBadUsage) {
  KeyerRun run = keyer({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* command : {"convert", "decode", "info", "diff", "wav", "play", "import", "export"})
    EXPECT_NE(run.out.find("  " + std::string(command) + " "), std::string::npos) << command;
  run = keyer({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "keyer 1.0.0\n");
  for (const char* command : {"convert", "decode", "info", "diff", "wav", "play", "import", "export"}) {
    run = keyer({command, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: keyer " + std::string(command)), std::string::npos) << run.out;
  }
  const std::string commands = "convert, decode, info, diff, wav, play, import, export";
  struct UsageCase {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The cases run from the outside in: no command, an unknown one, surplus or missing arguments,
  // values out of range, then values that clash with each other. A tone of 4000 Hz at rate 8000
  // fails because a sampled tone must stay below half the rate.
  const UsageCase cases[] = {
      {{}, "a command is needed: " + commands},
      {{"frobnicate"}, "frobnicate: no such command; the commands are " + commands},
      {{"--bogus"}, "--bogus: no such option; a command comes first; the commands are " + commands},
      {{"convert", "--bogus"}, "convert: not expected: --bogus (keyer convert --help shows the usage)"},
      {{"convert", "a", "b"}, "convert: not expected: b (keyer convert --help shows the usage)"},
      {{"info", "a", "b", "--unit", "5", "c"}, "info: not expected: b c (keyer info --help shows the usage)"},
      {{"import"}, "import: LINES is required (keyer import --help shows the usage)"},
      {{"wav", "0", "0"}, "wav: --output is required (keyer wav --help shows the usage)"},
      {{"wav", "-o", "x.wav", "16", "0"}, "wav: BANK: '16' is no bank from 0 to 15 (keyer wav --help shows the usage)"},
      {{"wav", "-o", "x.wav", "1.5", "0"}, "wav: BANK: '1.5' is no bank from 0 to 15 (keyer wav --help shows the usage)"},
      {{"wav", "-o", "x.wav", "0", "8"}, "wav: BIT: '8' is no bit from 0 to 7 (keyer wav --help shows the usage)"},
      {{"wav", "-o", "x.wav", "0", "-1"}, "wav: BIT: '-1' is no bit from 0 to 7 (keyer wav --help shows the usage)"},
      {{"wav", "-o", "x.mp3", "0", "0"},
       "x.mp3: the name of a sound file must end in .wav, .flac or .ogg (- for a WAV on standard output)"},
      {{"wav", "-o", "x.wav", "--rate", "8000", "--tone", "4000", "0", "0"},
       "a tone of 4000 Hz needs a rate above 8000 Hz"},
      {{"info", "--unit"}, "info: --unit needs a value (keyer info --help shows the usage)"},
      {{"info", "--unit", "5", "--wpm", "5"}, "info: --unit excludes --wpm (keyer info --help shows the usage)"},
  };
  for (const UsageCase& c : cases) {
    // The first case has no arguments, so the trace must not look at element 0 there.
    SCOPED_TRACE(c.arguments.empty() ? "nothing" : c.arguments[0] + " ...");
    WorkDir dir;
    run = keyer(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "keyer: " + c.error + "\n");
    // Bad usage has to be found before any output is opened, so the fresh directory stays empty.
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

// A length or speed that is no finite number above zero means nothing; CLI11
// alone would take NaN and the infinities.
TEST(KeyerUsage, NumbersThatAreNoLengthOrSpeedAreRefused) {
  WorkDir dir;
  // With a readable image in place, the value of the option is the one thing that can make the run
  // fail.
  write_file("tastel.dat", image_file_of(texts_with({{1, "E"}})));
  for (const char* command : {"info", "wav"}) {
    for (const char* option : {"--unit", "--wpm"}) {
      // 1e999 is too large for a double, -0 compares equal to zero, and 5x has a rest after the
      // number. The values with a minus must be taken as the option's value, not as options of
      // their own.
      for (const char* value : {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "0", "-0", "-5", "1e999", "", "5x"}) {
        SCOPED_TRACE(std::string(command) + " " + option + " '" + value + "'");
        std::vector<std::string> arguments{command, option, value};
        // wav needs an output, a bank and a bit; without them the message could be about those
        // instead.
        if (std::string(command) == "wav") arguments.insert(arguments.end(), {"-o", "x.wav", "0", "0"});
        const KeyerRun run = keyer(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        EXPECT_TRUE(run.err.starts_with(std::string("keyer: ") + command + ": " + option + ": '" + value + "' is no "))
            << run.err;
        EXPECT_FALSE(fs::exists("x.wav"));
      }
    }
  }
  // 1200 words a minute are 1200 / 1200 = 1 ms a unit, the shortest length allowed, and 100000 ms
  // is the longest.
  EXPECT_EQ(keyer({"info", "--wpm", "1200"}).status, 0) << "the ends of the range are allowed";
  EXPECT_EQ(keyer({"info", "--unit", "100000"}).status, 0);
}

}  // namespace
