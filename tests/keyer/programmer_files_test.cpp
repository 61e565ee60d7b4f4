// Images as programmers save them: Intel HEX and S-record made by srec_cat,
// told apart by their content, and the faults a read-back can have.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "keyer_run.h"
#include "slot_texts.h"
#include "work_dir.h"

namespace {

// Slots map to the image as slot = 8 * bank + bit + 1: slot 44 is bank 5, bit 3, slot 77 is bank
// 9, bit 4, and slot 128 is bank 15, bit 7. The banks, bits and slots in the expected messages
// follow from this.
const SlotTexts texts = texts_with({{1, "CQ CQ DE DL1ABC"}, {44, "TEST 123"}, {77, "PSE QSL"}, {128, "73"}});

// The command runs through the shell in the current directory, so its file names are relative to
// the test's WorkDir, and srec_cat must be on the PATH. A failing ASSERT_EQ returns from this
// helper alone: the test is marked failed, but its caller goes on.
void srec_cat(const std::string& arguments) {
  ASSERT_EQ(std::system(("srec_cat " + arguments + " 2>&1").c_str()), 0) << arguments;
}

// tastel.dat and the same image as read.hex and read.s19.
void write_image_and_readbacks(const std::string& image_bytes) {
  write_file("tastel.dat", image_bytes);
  srec_cat("tastel.dat -binary -o read.hex -intel");
  srec_cat("tastel.dat -binary -o read.s19 -motorola -address-length=2");
}

TEST(KeyerProgrammerFiles, HexAndSRecordAreReadByTheirContent) {
  WorkDir dir;
  const std::string image = image_string(convert_texts(texts, true).image);
  write_image_and_readbacks(image);
  std::filesystem::copy_file("read.hex", "readback.bin");  // the name says nothing
  for (const char* readback : {"read.hex", "read.s19", "readback.bin"}) {
    SCOPED_TRACE(readback);
    KeyerRun run = keyer({"diff", "tastel.dat", readback});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The CRC is taken from the third line of info on tastel.dat, its default file, past the
    // 14-column label, so the test holds no checksum of its own.
    EXPECT_EQ(run.out, std::string("tastel.dat and ") + readback + " are the same: 65536 bytes, CRC-32 " +
                           lines_of(keyer({"info"}).out).at(2).substr(14) + "\n");
    run = keyer({"decode", readback});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, text_file_bytes(texts));
    run = keyer({"info", readback});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(lines_of(run.out).at(1).rfind(std::string("  size        ") +
                                                (readback == std::string("read.s19") ? "S-record, " : "Intel HEX, "),
                                            0),
              0u);
    EXPECT_NE(lines_of(run.out).at(1).find("every address of a 27C512 given"), std::string::npos);
    EXPECT_NE(lines_of(run.out).at(2).find(" (of addresses 0x0000-0xFFFF)"), std::string::npos);
  }
  EXPECT_EQ(keyer({"diff", "-q", "read.hex", "read.s19"}).status, 0);
  // Bank 5, bit 3 holds TEST 123, so the comparison is of keyed sound, not of two silent files.
  EXPECT_EQ(keyer({"wav", "-o", "from_hex.wav", "5", "3", "read.hex"}).status, 0);
  EXPECT_EQ(keyer({"wav", "-o", "from_dat.wav", "5", "3"}).status, 0);
  EXPECT_EQ(read_file("from_hex.wav"), read_file("from_dat.wav"));
}

TEST(KeyerProgrammerFiles, AFlippedDataByteIsNamedByAddressSlotAndUnit) {
  WorkDir dir;
  std::string image = image_string(convert_texts(texts, false).image);
  write_file("tastel.dat", image);
  // 9 * 4096 + 3000 is 39864, or 0x9BB8, and 0x10 is bit 4 alone, so one unit of slot 77 changes.
  // PSE QSL has ended long before unit 3000, which is why the byte goes from 0x00 to 0x10.
  image[9 * 4096 + 3000] = static_cast<char>(image[9 * 4096 + 3000] ^ 0x10);
  write_file("flipped.bin", image);
  srec_cat("flipped.bin -binary -o flipped.hex -intel");
  const KeyerRun run = keyer({"diff", "tastel.dat", "flipped.hex"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty()) << run.err;
  EXPECT_EQ(lines.front(), "0x9BB8: 0x00 0x10, bank 9, unit 3000, bit 4 (slot 77)");
  EXPECT_EQ(lines.at(1), "bank 9, bit 4 (slot 77): first difference at unit 3000");
  EXPECT_EQ(lines.back(), "1 byte differs, in 1 slot");
  EXPECT_EQ(keyer({"diff", "--quiet", "tastel.dat", "flipped.hex"}).out, "");
  EXPECT_EQ(keyer({"diff", "--quiet", "tastel.dat", "flipped.hex"}).status, 1);
}

TEST(KeyerProgrammerFiles, BadRecordsAreRefusedNamingFileAndLine) {
  WorkDir dir;
  write_image_and_readbacks(image_string(convert_texts(texts, false).image));
  std::vector<std::string> hex = lines_of(read_file("read.hex"));
  auto write_lines = [](const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_file(name, text);
  };
  std::vector<std::string> bad = hex;
  bad[49].back() = bad[49].back() == '0' ? '1' : '0';
  write_lines("checksum.hex", bad);
  bad = hex;
  bad.pop_back();
  write_lines("cut.hex", bad);
  bad = hex;
  bad.insert(bad.begin() + 5, hex[3]);
  write_lines("twice.hex", bad);
  srec_cat("tastel.dat -binary -offset 0x10 -o beyond.hex -intel");
  struct BadFile {
    const char* name;
    std::string error;
  };
  const BadFile cases[] = {
      {"checksum.hex", "checksum.hex: line 50: checksum mismatch"},
      {"cut.hex", "cut.hex: line 2050: no end-of-file record"},
      {"twice.hex", "twice.hex: line 6: address 0x0040 was given before"},
      {"beyond.hex", "beyond.hex: line 2051: address 0x10000 lies outside the 27C512's 0x0000..0xFFFF"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"info", c.name}, {"decode", c.name}, {"wav", "-o", "x.wav", "0", "0", c.name}}) {
      const KeyerRun run = keyer(command);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind("keyer: " + c.error, 0), 0u) << "[" << run.err << "]";
      EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    }
    EXPECT_EQ(keyer({"diff", "tastel.dat", c.name}).status, 2) << "trouble, not a difference";
  }
  // wav must check its image before it creates the output, or a refused image would leave x.wav
  // behind.
  EXPECT_FALSE(std::filesystem::exists("x.wav"));
}

TEST(KeyerProgrammerFiles, AddressesAFileLeavesOutAreErasedBytes) {
  WorkDir dir;
  std::string image = image_string(convert_texts(texts, false).image);
  write_file("tastel.dat", image);
  // A programmer that leaves out blank runs: bank 15 holds no text beyond
  // its first units... here the last 256 bytes are simply not saved.
  srec_cat("tastel.dat -binary -crop 0 0xFF00 -o part.hex -intel");
  KeyerRun run = keyer({"info", "part.hex"});
  EXPECT_NE(lines_of(run.out).at(1).find("65280 addresses given, the other 256 read as erased (0xFF)"), std::string::npos)
      << run.out;
  EXPECT_NE(lines_of(run.out).at(2).find("(of addresses 0x0000-0xFFFF, 256 of them erased)"), std::string::npos);
  run = keyer({"diff", "tastel.dat", "part.hex"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lines_of(run.out).at(0), "part.hex: 256 addresses the Intel HEX file does not give are read as erased (0xFF)");
  // 0xFF00 is 15 * 4096 + 3840. A silent 0x00 against an erased 0xFF differs in all eight bits, so
  // all of bank 15's slots, from 8 * 15 + 1 = 121 to 128, are named.
  EXPECT_EQ(lines_of(run.out).at(1), "0xFF00: 0x00 0xFF, bank 15, unit 3840, bits 0, 1, 2, 3, 4, 5, 6, 7 "
                                     "(slots 121, 122, 123, 124, 125, 126, 127, 128)");
  EXPECT_EQ(lines_of(run.out).back(), "256 bytes differ, in 8 slots");

  // With real 0xFF bytes in the same range the images are equal, as a filled-in address compares
  // like a stored one. The note must still appear, now on the second line rather than the first.
  for (std::size_t at = 0xFF00; at < image_size; ++at) image[at] = '\xFF';
  write_file("erased_end.dat", image);
  run = keyer({"diff", "erased_end.dat", "part.hex"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(lines_of(run.out).at(1), "part.hex: 256 addresses the Intel HEX file does not give are read as erased (0xFF)");
}

TEST(KeyerProgrammerFiles, TheInputFormatCanBeForced) {
  WorkDir dir;
  write_image_and_readbacks(image_string(convert_texts(texts, false).image));
  EXPECT_EQ(keyer({"diff", "--input-format", "srec", "read.s19", "read.s19"}).status, 0);
  const KeyerRun run = keyer({"info", "--input-format", "srec", "read.hex"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "keyer: read.hex: line 1: ignoring garbage lines\n");
  const KeyerRun binary = keyer({"info", "--input-format", "binary", "read.hex"});
  EXPECT_EQ(binary.status, 1);
  EXPECT_NE(lines_of(binary.out).at(1).find(" bytes, not 65536"), std::string::npos) << binary.out;
  EXPECT_EQ(keyer({"info", "--input-format", "elf", "read.hex"}).status, 2);
}

TEST(KeyerProgrammerFiles, ConvertWritesHexOrSRecordByNameOrByItsOption) {
  WorkDir dir;
  write_file("tastel.txt", text_file_bytes(texts));
  const std::string image = image_string(convert_texts(texts, false).image);
  struct Output {
    std::vector<std::string> arguments;
    const char* file;
    const char* srec_cat_format;
    const char* first_record;
  };
  // The start :20000000 means 0x20 = 32 data bytes at address 0x0000, record type 00, so the
  // converter's HEX files begin with data. The last two rows have names at odds with their option
  // and show that the option wins.
  const Output outputs[] = {
      {{"-o", "out.hex"}, "out.hex", "-intel", ":20000000"},
      {{"-o", "OUT.IHX"}, "OUT.IHX", "-intel", ":20000000"},
      {{"-o", "out.s19"}, "out.s19", "-motorola", "S0"},
      {{"-o", "out.mot"}, "out.mot", "-motorola", "S0"},
      {{"-o", "out.srec"}, "out.srec", "-motorola", "S0"},
      {{"-o", "hex.bin", "--output-format", "ihex"}, "hex.bin", "-intel", ":20000000"},
      {{"-o", "plain.hex", "--output-format", "binary"}, "plain.hex", "-binary", ""},
  };
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.file);
    std::vector<std::string> arguments{"convert", "-q"};
    arguments.insert(arguments.end(), output.arguments.begin(), output.arguments.end());
    ASSERT_EQ(keyer(arguments).status, 0);
    EXPECT_EQ(read_file(output.file).rfind(output.first_record, 0), 0u);
    srec_cat(std::string(output.file) + " " + output.srec_cat_format + " -o back.bin -binary");
    EXPECT_EQ(read_file("back.bin"), image) << "srec_cat reads back the image";
    // A back.bin left from one format could hide a failed read-back of the next.
    std::filesystem::remove("back.bin");
  }
  // After its type an S-record has hex digits alone, so S2 can occur nowhere but at the start of a
  // record with 24-bit addresses.
  EXPECT_EQ(read_file("out.s19").find("S2"), std::string::npos) << "16-bit addresses";
}

TEST(KeyerProgrammerFiles, ConvertReplacesOnlyAnImageAndNeverItsTexts) {
  WorkDir dir;
  write_file("tastel.txt", text_file_bytes(texts));
  const std::string image = image_string(convert_texts(texts, false).image);
  write_file("notes.txt", "NOT AN IMAGE");
  write_file("short.dat", image.substr(0, 4096));
  write_file("old.dat", std::string(image_size, '\0'));
  srec_cat("old.dat -binary -o old.hex -intel");
  for (const char* refused : {"notes.txt", "short.dat"}) {
    SCOPED_TRACE(refused);
    const std::string before = read_file(refused);
    const KeyerRun run = keyer({"convert", "-q", "-o", refused});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "keyer: " + std::string(refused) + ": exists and is no image of 65536 bytes; --force replaces it\n");
    EXPECT_EQ(read_file(refused), before);
  }
  // --force does not lift this refusal, and ./tastel.txt shows that it goes by the file meant, not
  // by the spelling of its name.
  for (const std::vector<std::string>& own : {std::vector<std::string>{"-o", "tastel.txt"},
                                              {"--force", "-o", "tastel.txt"}, {"--force", "-o", "./tastel.txt"}}) {
    std::vector<std::string> arguments{"convert", "-q"};
    arguments.insert(arguments.end(), own.begin(), own.end());
    const KeyerRun run = keyer(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("keyer: ", 0), 0u);
    EXPECT_NE(run.err.find("is the text file being converted"), std::string::npos) << run.err;
  }
  EXPECT_EQ(read_file("tastel.txt"), text_file_bytes(texts));
  EXPECT_EQ(keyer({"convert", "-q", "-o", "old.dat"}).status, 0);
  EXPECT_EQ(read_file("old.dat"), image);
  // As text the HEX file is longer than 65536 bytes, so it must be its decoded contents that make
  // it replaceable. The diff then shows that it holds the new image.
  EXPECT_EQ(keyer({"convert", "-q", "-o", "old.hex"}).status, 0) << "a HEX file of an image is an image";
  EXPECT_EQ(keyer({"diff", "-q", "old.hex", "old.dat"}).status, 0);
  EXPECT_EQ(keyer({"convert", "-q", "--force", "-o", "notes.txt"}).status, 0);
  EXPECT_EQ(read_file("notes.txt"), image);
}

}  // namespace
