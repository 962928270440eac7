/*
 * Exercises Archivers from the command text up to finished runs. Packets are made with outside
 * programs or laid out by hand. Where a real unpacker can read them, the test checks the unpacked
 * text; elsewhere a probe program stands in for the archiver and the test compares the arguments
 * it recorded. The fixture keeps one spawner, runner and Archivers per test, and its PATH decides
 * whether a probe or a system program runs. Paths go in as DOS names or host paths and are
 * expected at the children as host paths.
 */
#include "tosser/archivers.h"

#include "msgbase/crc32.h"
#include "runner/posix_spawner.h"
#include "runner/runner_fixture.h"
#include "testing/fake_spawner.h"

namespace qtoss {
namespace {

using testing::readWholeFile;
using testing::writeWholeFile;
namespace fs = std::filesystem;

// Compares the whole text, so a change in spacing, switch order or the closing redirection shows
// up. The last two rows pass member names after the target directory, and these must stay as
// written, wildcards included.
TEST(ArchiverTail, CommandLinesOfEveryCaller) {
  const ArchiverCommands d;
  struct Case {
    std::string command, archive;
    std::vector<std::string> args;
    std::string text;
  };
  const Case cases[] = {
      {d.zip.unpack, "C:\\QWK\\HUB.QWK", {"C:\\!HOLD\\"},
       "/c PKUNZIP -e -o C:\\QWK\\HUB.QWK C:\\!HOLD\\ >NUL"},
      {d.zip.unpack, "C:\\REP\\HUB.REP", {"C:\\!HOLD\\"},
       "/c PKUNZIP -e -o C:\\REP\\HUB.REP C:\\!HOLD\\ >NUL"},
      {d.zip.pack, "C:\\REP\\HUB.REP", {"C:\\!HOLD\\HUB.MSG"},
       "/c PKZIP -a C:\\REP\\HUB.REP C:\\!HOLD\\HUB.MSG >NUL"},
      {d.zip.unpack, "C:\\ENC\\HUB.QE1", {"C:\\!HOLD\\", "fwkedkey.id", "key_id"},
       "/c PKUNZIP -e -o C:\\ENC\\HUB.QE1 C:\\!HOLD\\ fwkedkey.id key_id >NUL"},
      {"PKUnzip -o -s\"pw\"", "C:\\ENC\\HUB.QE1", {"C:\\QWK\\", "*.Q*"},
       "/c PKUnzip -o -s\"pw\" C:\\ENC\\HUB.QE1 C:\\QWK\\ *.Q* >NUL"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its expected text, since the loop gives the rows no other label.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(archiverTail(c.command, c.archive, c.args).text(), c.text);
  }
}

// One byte decides and case counts: "P" is ZIP while "p" is no kind at all.
TEST(ArchiverKindOf, FirstBytes) {
  EXPECT_EQ(archiverKindOf(0x1A), ArchiverKind::Pak);
  EXPECT_EQ(archiverKindOf('P'), ArchiverKind::Zip);
  EXPECT_EQ(archiverKindOf(0x60), ArchiverKind::Arj);
  EXPECT_EQ(archiverKindOf('R'), ArchiverKind::Rar);
  EXPECT_EQ(archiverKindOf('p'), std::nullopt);
  EXPECT_EQ(archiverKindOf(0x00), std::nullopt);
}

class ArchiversTest : public testing::RunnerFixture {
 protected:
  // The bin directory comes first, so a probe installed there is found before a system program of
  // the same name, while tools without a probe still resolve.
  ArchiversTest() { env_["PATH"] = dir("bin") + ":/usr/bin:/bin"; }
  testing::BinaryResult tool(std::vector<std::string> args) {
    testing::BinaryRun r;
    r.args = std::move(args);
    r.workDir = tmp_.path();
    return testing::runBinary(r);
  }
  // Returns void because ASSERT_EQ needs that. A failure ends only this helper, and the calling
  // test runs on with the failure recorded.
  void make(std::vector<std::string> args) {
    auto r = tool(std::move(args));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  // Collects the text after "arg=" up to the end of its line, in recorded order: "arg=-e" followed
  // by a newline yields "-e". The search goes on from the line's end, so an "arg=" inside a value
  // is not taken for another argument.
  std::vector<std::string> probeArgs() {
    std::vector<std::string> args;
    std::string rec = probeRecord();
    for (std::size_t at = 0; (at = rec.find("arg=", at)) != std::string::npos;) {
      std::size_t end = rec.find('\n', at);
      args.push_back(rec.substr(at + 4, end - at - 4));
      at = end;
    }
    return args;
  }
  // These members are built in the order declared, and the runner and archivers take the ones
  // above them by reference, so the order must stay.
  PosixSpawner spawner_;
  Runner runner_{dos_, spawner_};
  Archivers archivers_{dos_, runner_};
  ArchiverCommands commands_;
};

// The outside zip and unzip programs stand at the far ends, so an error made alike in packing and
// unpacking cannot cancel itself out.
TEST_F(ArchiversTest, ZipPacketsUnpackedAndRepliesPackedWithTheBuiltInZip) {
  writeWholeFile(tmp_.path() / "MESSAGES.DAT", "messages");
  make({"/usr/bin/zip", "-q", "HUB.QWK", "MESSAGES.DAT"});
  dir("HOLD");
  EXPECT_EQ(archivers_.detectArchiver(commands_, "C:\\HUB.QWK", "C:\\HOLD\\"), ArchiverKind::Zip);
  EXPECT_EQ(archivers_.lastArchiverStatus(), run::ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "HOLD" / "MESSAGES.DAT"), "messages");

  writeWholeFile(tmp_.path() / "HOLD" / "HUB.MSG", "reply");
  EXPECT_EQ(archivers_.pack(commands_, ArchiverKind::Zip, "C:\\HUB.REP", "C:\\HOLD\\HUB.MSG"),
            run::ok);
  EXPECT_EQ(tool({"/usr/bin/unzip", "-p", tmp_.file("HUB.REP"), "HUB.MSG"}).out, "reply");
}

TEST_F(ArchiversTest, ArjPacketUnpackedWithTheDefaultArjTextWhileRepliesUseZip) {
  writeWholeFile(tmp_.path() / "MESSAGES.DAT", std::string(4000, 'a'));
  make({"/usr/bin/arj", "a", "-e", "-y", tmp_.file("HUB.QWK"), tmp_.file("MESSAGES.DAT")});
  dir("HOLD");
  // Shows that the reply setting is ZIP, so the Arj result below can come only from the packet's
  // first byte.
  ASSERT_EQ(commands_.zip.pack, "PKZIP -a");
  EXPECT_EQ(archivers_.detectArchiver(commands_, "C:\\HUB.QWK", "C:\\HOLD\\"), ArchiverKind::Arj);
  EXPECT_EQ(archivers_.lastArchiverStatus(), run::ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "HOLD" / "MESSAGES.DAT"), std::string(4000, 'a'));
}

TEST_F(ArchiversTest, ArcAndRarPacketsGoToTheirUnpackers) {
  writeWholeFile(tmp_.path() / "MESSAGES.DAT", "arc me");
  make({"/usr/bin/arc", "a", tmp_.file("HUB.QWK"), "MESSAGES.DAT"});
  installProbe("bin/pkunpak");
  dir("HOLD");
  EXPECT_EQ(archivers_.detectArchiver(commands_, "C:\\HUB.QWK", "C:\\HOLD\\"), ArchiverKind::Pak);
  EXPECT_EQ(probeArgs(), (std::vector<std::string>{"-e", "-r", tmp_.file("HUB.QWK"),
                                                   tmp_.file("HOLD") + "/"}));
  // Clears the record so that the arguments read below belong to the RAR run alone.
  fs::remove(probeLog());

  // No free program writes RAR; the signature is enough to choose the kind.
  writeWholeFile(tmp_.path() / "HUB.QW2", std::string("Rar!\x1a\x07\x00", 7));
  installProbe("bin/rar");
  EXPECT_EQ(archivers_.detectArchiver(commands_, "C:\\HUB.QW2", "C:\\HOLD\\"), ArchiverKind::Rar);
  EXPECT_EQ(probeArgs(), (std::vector<std::string>{"e", "-c-", "-y", tmp_.file("HUB.QW2"),
                                                   tmp_.file("HOLD") + "/"}));
}

// A RAR 2.0 archive with one stored member, laid out by hand: no free
// program writes RAR, but unrar-free reads it.
std::string storedRar(const std::string& name, const std::string& data) {
  auto crc32 = [](std::string_view bytes) { return ~crc32Over(bytes, 0xFFFFFFFFu); };
  // Appends the low bytes of v, lowest first: 0x4000 in two bytes becomes 00 40.
  auto le = [](std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // A RAR block starts with the low 16 bits of the CRC-32 of the header bytes behind them, so the
  // body must be complete before it is wrapped.
  auto block = [&](const std::string& body) {
    std::string b;
    le(b, crc32(body) & 0xFFFF, 2);
    return b + body;
  };
  std::string mainHeader, fileHeader, endHeader;
  // The header sizes count the two CRC bytes that block() adds: 1 + 2 + 2 + 6 bytes here, plus 2,
  // make 13.
  le(mainHeader, 0x73, 1), le(mainHeader, 0, 2), le(mainHeader, 13, 2), le(mainHeader, 0, 6);
  le(fileHeader, 0x74, 1), le(fileHeader, 0x8000, 2);
  // The fixed fields take 30 bytes and the CRC 2, so "MESSAGES.DAT" with its 12 characters gives
  // 44.
  le(fileHeader, static_cast<std::uint32_t>(32 + name.size()), 2);
  // Packed and unpacked size are the same because the member is stored uncompressed.
  le(fileHeader, static_cast<std::uint32_t>(data.size()), 4);
  le(fileHeader, static_cast<std::uint32_t>(data.size()), 4);
  le(fileHeader, 0, 1), le(fileHeader, crc32(data), 4), le(fileHeader, 0x5A210000, 4);
  le(fileHeader, 20, 1), le(fileHeader, 0x30, 1);  // version 2.0, stored
  le(fileHeader, static_cast<std::uint32_t>(name.size()), 2), le(fileHeader, 0x20, 4);
  fileHeader += name;
  le(endHeader, 0x7B, 1), le(endHeader, 0x4000, 2), le(endHeader, 7, 2);
  // The explicit length 7 keeps the signature's closing zero byte, which a plain C string would
  // lose.
  return std::string("Rar!\x1a\x07\x00", 7) + block(mainHeader) + block(fileHeader) + data +
         block(endHeader);
}

TEST_F(ArchiversTest, RarPacketUnpackedByUnrarFree) {
  writeWholeFile(tmp_.path() / "HUB.QWK", storedRar("MESSAGES.DAT", "rar messages\r\n"));
  dir("HOLD");
  // Replaces the default RAR text with switches that unrar-free takes; the kind is still chosen by
  // the first byte.
  commands_.rar.unpack = "UNRAR-FREE -x -f --extract-no-paths";
  EXPECT_EQ(archivers_.detectArchiver(commands_, "C:\\HUB.QWK", "C:\\HOLD\\"), ArchiverKind::Rar);
  EXPECT_EQ(archivers_.lastArchiverStatus(), run::ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "HOLD" / "MESSAGES.DAT"), "rar messages\r\n");
}

// The fake spawner keeps the requests it is given, so an empty list proves that neither the
// unknown type nor the absent archive started a child.
TEST_F(ArchiversTest, UnknownFirstByteIsLeftPacked) {
  testing::FakeSpawner fake;
  Runner runner(dos_, fake);
  Archivers archivers(dos_, runner);
  writeWholeFile(tmp_.path() / "HUB.QWK", "XYZ");
  EXPECT_EQ(archivers.detectArchiver(commands_, "C:\\HUB.QWK", "C:\\HOLD\\"), std::nullopt);
  EXPECT_EQ(archivers.detectArchiver(commands_, "C:\\NONE.QWK", "C:\\HOLD\\"), std::nullopt);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ArchiversTest, ShellCharactersInNamesReachTheArchiverAsOneArgument) {
  installProbe("bin/arj");
  const std::string odd = "HUB;touch PWNED $(touch PWNED2) `touch PWNED3` 'q' \"d\" & x.QWK";
  // The single byte 0x60 is enough to choose ARJ, as the probe does not need a real archive.
  writeWholeFile(tmp_.path() / odd, std::string(1, '\x60'));
  const std::string target = dir("my hold|x") + "/";
  EXPECT_EQ(archivers_.detectArchiver(commands_, tmp_.file(odd), target), ArchiverKind::Arj);
  EXPECT_EQ(archivers_.lastArchiverStatus(), run::ok);
  EXPECT_EQ(probeArgs(), (std::vector<std::string>{"e", "-y", tmp_.file(odd), target}));
  // Had a shell read the name, its touch commands would have left these files in the child's
  // directory or the test's own, so both are searched.
  for (const char* f : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(fs::exists(tmp_.path() / f));
    EXPECT_FALSE(fs::exists(fs::current_path() / f));
  }
}

// With a password in the command, the built-in PKUNZIP must do the work even though a probe of
// that name is on PATH. The wrong password has to fail with its own exit code, which shows that
// the password is really checked, and the right one has to yield the text.
TEST_F(ArchiversTest, PasswordNeverReachesAChild) {
  writeWholeFile(tmp_.path() / "HUB.Q01", "inner packet");
  make({"/usr/bin/zip", "-q", "-P", "topsecret", "HUB.QE1", "HUB.Q01"});
  installProbe("bin/pkunzip");  // a PKUNZIP on PATH must not be handed the password
  dir("QWK");
  const std::vector<std::string> args{"C:\\QWK\\", "*.Q*"};
  EXPECT_EQ(archivers_.runArchiver("PKUnzip -o -s\"wrong\"", "C:\\HUB.QE1", args),
            zip::exitBadPassword);
  EXPECT_EQ(archivers_.runArchiver("PKUnzip -o -s\"topsecret\"", "C:\\HUB.QE1", args), run::ok);
  EXPECT_EQ(readWholeFile(tmp_.path() / "QWK" / "HUB.Q01"), "inner packet");
  // Must come before the run without a password, which does start the probe and writes its log.
  EXPECT_FALSE(fs::exists(probeLog()));
  // Without a password the program on PATH is the one that runs.
  EXPECT_EQ(archivers_.runArchiver("PKUNZIP -o", "C:\\HUB.QE1", args), run::ok);
  EXPECT_EQ(probeArgs(), (std::vector<std::string>{"-o", tmp_.file("HUB.QE1"),
                                                   tmp_.file("QWK") + "/", "*.Q*"}));
}

}  // namespace
}  // namespace qtoss
