// The built-in PKZIP and PKUNZIP against Info-ZIP's zip and unzip.
#include "runner/builtin_zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <tuple>

#include "platform/faulty_dos.h"
#include "platform/forwarding_dos.h"
#include "runner/runner_fixture.h"

namespace qtoss::zip {
namespace {

using qtoss::testing::readWholeFile;
using qtoss::testing::writeWholeFile;
namespace fs = std::filesystem;

// Archives cross between the built-in code and Info-ZIP: the tests make them with the real zip or
// with libarchive and unpack them in-process over dos_, or pack in-process and read the result
// with the real unzip. Everything lives under the temporary directory tmp_; path() gives the
// in-process calls full names, while the real programs get that directory as their working
// directory.
class BuiltinZipTest : public qtoss::testing::RunnerFixture {
 protected:
  // Runs a real program (absolute path) in the temporary directory.
  qtoss::testing::BinaryResult tool(std::vector<std::string> args) {
    // With the temporary directory as working directory, relative arguments such as "src" resolve
    // there, and zip stores members under those short relative names instead of full paths.
    qtoss::testing::BinaryRun r;
    r.args = std::move(args);
    r.workDir = tmp_.path();
    return qtoss::testing::runBinary(r);
  }
  // zip adds to an archive that already exists, so two calls with one archive name build a mixed
  // archive. A failed ASSERT leaves this helper only; the calling test runs on, marked as failed.
  void infoZip(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/zip");
    auto r = tool(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  int pkunzip(std::vector<std::string> args) {
    return runBuiltinZip(dos_, ZipTool::Pkunzip, args);
  }
  // Takes the DosServices and the limits from the caller, so that a test can set free space and
  // caps, and hands back the line for the sysop. The shorter form above runs with the default
  // limits.
  int pkunzip(DosServices& dos, std::vector<std::string> args, const UnpackLimits& limits,
              std::string& problem) {
    return runBuiltinZip(dos, ZipTool::Pkunzip, args, limits, &problem);
  }
  int pkzip(std::vector<std::string> args) { return runBuiltinZip(dos_, ZipTool::Pkzip, args); }
  std::string path(const std::string& rel) { return tmp_.file(rel); }
  // Sorted because directory_iterator promises no order. The order is by byte, so capitals come
  // before small letters, and expected lists must be written that way. Subdirectories are listed
  // too, and an empty rel lists the temporary directory itself.
  std::vector<std::string> namesIn(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp_.path() / rel)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // An archive written entry by entry with libarchive, for names and kinds
  // that the zip program will not store.
  void craft(const std::string& rel, const std::vector<std::pair<std::string, int>>& entries) {
    archive* w = archive_write_new();
    archive_write_set_format_zip(w);
    ASSERT_EQ(archive_write_open_filename(w, path(rel).c_str()), ARCHIVE_OK);
    for (const auto& [name, type] : entries) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, name.c_str());
      archive_entry_set_filetype(e, static_cast<unsigned>(type));
      archive_entry_set_perm(e, 0644);
      if (type == AE_IFLNK) archive_entry_set_symlink(e, "/etc/passwd");
      // The size goes into the entry before its header is written and must equal the data that
      // follows: the four bytes of "evil" for a regular file, none for other kinds.
      archive_entry_set_size(e, type == AE_IFREG ? 4 : 0);
      archive_write_header(w, e);
      if (type == AE_IFREG) archive_write_data(w, "evil", 4);
      archive_entry_free(e);
    }
    // Closing writes the central directory that ends a zip, so it has to come after the last entry
    // and before anything reads the file.
    archive_write_close(w);
    archive_write_free(w);
  }
};

TEST_F(BuiltinZipTest, ExtractsInfoZipArchivesStoredAndDeflated) {
  dir("src/sub");
  writeWholeFile(path("src/MESSAGES.DAT"), std::string(5000, 'm'));
  writeWholeFile(path("src/sub/CONTROL.DAT"), "control\r\n");
  // -0 stores and -9 deflates the same tree, so the two archives differ in method but must unpack
  // alike. -r also puts in entries for the directories src/ and src/sub/, which must leave nothing
  // in the target.
  infoZip({"-q", "-0", "-r", "stored.zip", "src"});
  infoZip({"-q", "-9", "-r", "deflated.zip", "src"});
  for (const char* name : {"stored.zip", "deflated.zip"}) {
    SCOPED_TRACE(name);
    // A fresh target for each round: files left from stored.zip would otherwise hide a failure to
    // unpack deflated.zip.
    fs::remove_all(tmp_.path() / "out");
    dir("out");
    // The trailing "/" is what marks the argument as the target directory rather than a member
    // name.
    ASSERT_EQ(pkunzip({"-e", "-o", path(name), path("out") + "/"}), exitOk);
    // Directory parts are dropped: every file lands in the target itself.
    EXPECT_EQ(namesIn("out"), (std::vector<std::string>{"CONTROL.DAT", "MESSAGES.DAT"}));
    EXPECT_EQ(readWholeFile(path("out/MESSAGES.DAT")), std::string(5000, 'm'));
    EXPECT_EQ(readWholeFile(path("out/CONTROL.DAT")), "control\r\n");
  }
}

// Text of many lines that deflates as packets do, longer than the pieces
// a member is read and inflated in.
std::string packetLikeText(std::size_t bytes) {
  std::string text;
  // The number changes from line to line but is the same on every run: n = 1 gives 7919, n = 13
  // gives 102947 % 100003 = 2944. As 100003 is prime, no number comes back within its first 100003
  // lines, so the text deflates well without shrinking to almost nothing as a plain repeat would.
  for (unsigned n = 1; text.size() < bytes; ++n) {
    text += "Line " + std::to_string(n * 7919 % 100003) + " of a message about QWK packets.\r\n";
  }
  // Cuts the last line so that the text has exactly the length asked for.
  text.resize(bytes);
  return text;
}

// Every kind of member our own reader takes, as Info-ZIP's zip writes it,
// through each inflater this build has: stored, deflated (also fast),
// encrypted with zip -P, and with data descriptors (zip writing to a pipe),
// encrypted or not; and damaged data is refused by CRC or by the inflater.
TEST_F(BuiltinZipTest, OwnReaderUnpacksInfoZipArchivesWithEachInflater) {
  const std::string big = packetLikeText(900'000);
  writeWholeFile(path("MESSAGES.DAT"), big);
  writeWholeFile(path("CONTROL.DAT"), "control\r\n");
  writeWholeFile(path("EMPTY.NDX"), "");
  const std::vector<std::string> members{"MESSAGES.DAT", "CONTROL.DAT", "EMPTY.NDX"};
  // Builds the command line in the order zip wants: switches, then the archive, then the members.
  // MESSAGES.DAT comes first, which the damage further down relies on.
  auto zipOf = [&](const std::string& name, std::vector<std::string> flags) {
    flags.insert(flags.begin(), "-q");
    flags.push_back(name);
    flags.insert(flags.end(), members.begin(), members.end());
    infoZip(flags);
  };
  auto piped = [&](const std::string& name, const std::string& flags) {
    // The pipe into cat is needed: zip cannot seek back in a pipe to fill in sizes and CRC, so it
    // writes them in a descriptor behind the data. Sent straight to a file, the output could be
    // seekable.
    auto r = tool({"/bin/sh", "-c",
                   "/usr/bin/zip -q " + flags + " - MESSAGES.DAT CONTROL.DAT EMPTY.NDX | cat > " + name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  };
  zipOf("stored.zip", {"-0"});
  zipOf("deflated.zip", {"-6"});
  zipOf("fast.zip", {"-1"});
  // No quotes here, since these words reach zip without a shell; the piped form below goes through
  // sh and has to quote the blank.
  zipOf("crypt.zip", {"-P", "pass word"});
  piped("descriptor.zip", "");
  piped("cryptdescriptor.zip", "-P 'pass word'");
  for (Inflater inflater : {Inflater::Fastest, Inflater::Zlib}) {
    for (const char* name :
         {"stored.zip", "deflated.zip", "fast.zip", "crypt.zip", "descriptor.zip", "cryptdescriptor.zip"}) {
      // Both archives made with -P have "crypt" in their names, and this alone decides whether the
      // password steps run; a new encrypted archive has to be named likewise.
      const bool encrypted = std::string_view(name).find("crypt") != std::string_view::npos;
      SCOPED_TRACE(std::string(name) + (inflater == Inflater::Zlib ? " zlib" : " fastest"));
      fs::remove_all(tmp_.path() / "out");
      dir("out");
      ExtractOptions options;
      options.overwrite = true;
      options.inflater = inflater;
      if (encrypted) {
        // No password and one that differs in its last letter must give the same status and leave
        // the target empty, before the right one is tried on the same archive.
        EXPECT_EQ(extractZip(dos_, path(name), path("out/"), options), exitBadPassword);
        options.password = "pass wort";
        EXPECT_EQ(extractZip(dos_, path(name), path("out/"), options), exitBadPassword);
        EXPECT_TRUE(namesIn("out").empty());
        options.password = "pass word";
      }
      ASSERT_EQ(extractZip(dos_, path(name), path("out/"), options), exitOk);
      EXPECT_EQ(namesIn("out"), (std::vector<std::string>{"CONTROL.DAT", "EMPTY.NDX", "MESSAGES.DAT"}));
      // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 900,000 bytes.
      EXPECT_TRUE(readWholeFile(path("out/MESSAGES.DAT")) == big);
      EXPECT_EQ(readWholeFile(path("out/CONTROL.DAT")), "control\r\n");
      EXPECT_EQ(readWholeFile(path("out/EMPTY.NDX")), "");
    }
    // A changed byte inside the data, past the first piece: the CRC (stored)
    // or the inflater and the CRC (deflated) refuse it, and nothing stays.
    for (const char* name : {"stored.zip", "deflated.zip", "descriptor.zip"}) {
      SCOPED_TRACE(std::string("damaged ") + name);
      std::string bytes = readWholeFile(path(name));
      // The first local header stands at offset 0, so the changed byte is at 430,000 in
      // stored.zip, well inside the 900,000 stored bytes of MESSAGES.DAT, and at 30,000 in the two
      // deflated archives, whose data is much shorter. Flipping one bit keeps the length, so
      // headers and offsets still fit.
      bytes[bytes.find("PK\x03\x04") + 400'000 * (name[0] == 's' ? 1 : 0) + 30'000] ^= 0x20;
      writeWholeFile(path("damaged.zip"), bytes);
      fs::remove_all(tmp_.path() / "out");
      dir("out");
      ExtractOptions options;
      options.inflater = inflater;
      EXPECT_EQ(extractZip(dos_, path("damaged.zip"), path("out/"), options), exitBadArchive);
      EXPECT_TRUE(namesIn("out").empty());
    }
  }
}

TEST_F(BuiltinZipTest, OverwriteOnlyWithO_AndMemberPatterns) {
  writeWholeFile(path("A.Q01"), "packet");
  writeWholeFile(path("KEY_ID"), "key");
  infoZip({"-q", "enc.zip", "A.Q01", "KEY_ID"});
  dir("out");
  writeWholeFile(path("out/A.Q01"), "old");
  // Without -o the existing file is passed over, and the run still counts as a success. KEY_ID
  // does not match the pattern and must not appear.
  ASSERT_EQ(pkunzip({"-e", path("enc.zip"), path("out/"), "*.Q*"}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/A.Q01")), "old");
  EXPECT_EQ(namesIn("out"), (std::vector<std::string>{"A.Q01"}));
  ASSERT_EQ(pkunzip({"-o", path("enc.zip"), path("out/"), "*.Q*"}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/A.Q01")), "packet");
  // Three failures with three statuses: a good archive without a matching member, an archive that
  // does not exist, and a switch PKUNZIP does not know.
  EXPECT_EQ(pkunzip({"-o", path("enc.zip"), path("out/"), "fwkedkey.id"}), exitNothingFound);
  EXPECT_EQ(pkunzip({"-o", path("missing.zip"), path("out/")}), exitNoArchive);
  EXPECT_EQ(pkunzip({"-d", path("enc.zip"), path("out/")}), exitBadArguments);
}

TEST_F(BuiltinZipTest, PasswordProtectedArchivesOfZipDashP) {
  writeWholeFile(path("HUB.Q01"), std::string(3000, 'q'));
  infoZip({"-q", "-P", "s3cret word", "hub.qe1", "HUB.Q01"});
  dir("out");
  EXPECT_EQ(pkunzip({"-o", "-swrong", path("hub.qe1"), path("out/")}), exitBadPassword);
  EXPECT_EQ(pkunzip({"-o", path("hub.qe1"), path("out/")}), exitBadPassword);
  EXPECT_TRUE(namesIn("out").empty());
  // The quotes are part of the argument itself, as on a DOS command line. The archive was made
  // without them, so runBuiltinZip has to take them off; extractZip, in contrast, takes its
  // password literally.
  ASSERT_EQ(pkunzip({"-o", "-s\"s3cret word\"", path("hub.qe1"), path("out/")}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/HUB.Q01")), std::string(3000, 'q'));
}

// Hubs send the key file unencrypted beside the encrypted packets: it is
// listed and extracted without the password, and the packets only with it.
TEST_F(BuiltinZipTest, KeyFileBesideEncryptedMembersAndListing) {
  writeWholeFile(path("HUB.QWK"), std::string(2000, 'q'));
  writeWholeFile(path("key_id"), "K12\r\n");
  infoZip({"-q", "-P", "pw", "hub.enc", "HUB.QWK"});
  // A second zip run without -P adds key_id in the clear to the archive that already holds the
  // encrypted packet.
  infoZip({"-q", "hub.enc", "key_id"});
  dir("out");
  std::string problem;
  // Patterns are alternatives: "fwkedkey.id" matches nothing, yet "key_id" does, and that is
  // enough for success. The empty password does no harm because the encrypted HUB.QWK is not among
  // the wanted members.
  ASSERT_EQ(extractZip(dos_, path("hub.enc"), path("out/"),
                       ExtractOptions{true, "", {"fwkedkey.id", "key_id"}, {}}, &problem),
            exitOk)
      << problem;
  EXPECT_EQ(namesIn("out"), (std::vector<std::string>{"key_id"}));
  std::vector<std::string> names;
  // Listing an encrypted member works without its password, since names are not encrypted and no
  // data is read.
  ASSERT_EQ(listZip(dos_, path("hub.enc"), path("out/"), ExtractOptions{false, "", {"HUB.Q*"}, {}},
                    names),
            exitOk);
  EXPECT_EQ(names, (std::vector<std::string>{"HUB.QWK"}));
  EXPECT_EQ(listZip(dos_, path("hub.enc"), path("out/"), ExtractOptions{false, "", {"X.Q*"}, {}},
                    names, &problem),
            exitNothingFound);
  EXPECT_EQ(problem, "no member matched");
  // A password with blanks and quotes goes through whole.
  writeWholeFile(path("A.Q01"), "a");
  // The blank, the full stop and the inner quotes all belong to the password, so any trimming or
  // unquoting in extractZip would make this fail with exitBadPassword.
  infoZip({"-q", "-P", "K12. \"odd\" key", "quoted.zip", "A.Q01"});
  EXPECT_EQ(extractZip(dos_, path("quoted.zip"), path("out/"),
                       ExtractOptions{false, "K12. \"odd\" key", {"*.Q*"}, {}}),
            exitOk);
  EXPECT_EQ(readWholeFile(path("out/A.Q01")), "a");
}

TEST_F(BuiltinZipTest, AesEncryptedMembersGiveAClearError) {
  archive* w = archive_write_new();
  archive_write_set_format_zip(w);
  // Whether AES can be written depends on how libarchive was built. The writer is freed before
  // GTEST_SKIP, which returns from the test at once.
  if (archive_write_set_options(w, "zip:encryption=aes256") != ARCHIVE_OK) {
    archive_write_free(w);
    GTEST_SKIP() << "this libarchive writes no AES archives";
  }
  ASSERT_EQ(archive_write_set_passphrase(w, "pw"), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(w, path("aes.zip").c_str()), ARCHIVE_OK);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "HUB.QWK");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, 4);
  archive_write_header(w, e);
  archive_write_data(w, "mail", 4);
  archive_entry_free(e);
  archive_write_close(w);
  archive_write_free(w);

  dir("out");
  std::string problem;
  // The password given is the right one, so the refusal can come only from the kind of encryption,
  // and it must have a status apart from exitBadPassword.
  EXPECT_EQ(extractZip(dos_, path("aes.zip"), path("out/"), ExtractOptions{true, "pw", {}, {}},
                       &problem),
            exitUnsupportedEncryption);
  EXPECT_EQ(problem,
            "member HUB.QWK is AES-encrypted; only traditional ZIP encryption (zip -P) opens");
  EXPECT_TRUE(namesIn("out").empty());
}

TEST_F(BuiltinZipTest, RefusesUnsafeEntriesWithoutWritingAnything) {
  // The target lies one level down so that an escape shows: "../x" unpacked into box/out would
  // make box/x, which the listing of box below would catch.
  dir("box/out");
  // The harmless GOOD.TXT comes first: if entries were checked one at a time while writing, it
  // would already be in the target when the bad one is met.
  craft("dotdot.zip", {{"GOOD.TXT", AE_IFREG}, {"../x", AE_IFREG}});
  // Backslashes have to count as separators too: read that way, this name climbs two levels after
  // entering one and ends in box.
  craft("dotdot2.zip", {{"a\\..\\..\\x", AE_IFREG}});
  craft("abs.zip", {{"GOOD.TXT", AE_IFREG}, {"/abs", AE_IFREG}});
  // A symbolic link as Info-ZIP stores it with -y.
  fs::create_symlink("/etc/passwd", tmp_.path() / "link");
  writeWholeFile(path("GOOD.TXT"), "good");
  // With -y zip stores the link itself; without it, the contents of the file it points to would go
  // in as a plain member.
  infoZip({"-q", "-y", "link.zip", "GOOD.TXT", "link"});
  for (const char* name : {"dotdot.zip", "dotdot2.zip", "abs.zip", "link.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pkunzip({"-e", "-o", path(name), path("box/out/")}), exitUnsafeEntry);
    EXPECT_TRUE(namesIn("box/out").empty());
    EXPECT_EQ(namesIn("box"), (std::vector<std::string>{"out"}));
  }
  EXPECT_FALSE(fs::exists("/abs"));
}

// Free space as a test sets it, the rest of the host as it is.
class SmallDisk final : public ForwardingDos {
 public:
  SmallDisk(DosServices& inner, std::uint64_t free) : ForwardingDos(inner), free_(free) {}
  DosCode freeSpace(std::string_view, std::uint64_t& bytes) override {
    // The figure stays fixed and does not shrink as files are written, whatever path is asked
    // about.
    bytes = free_;
    return DosCode::Ok;
  }

 private:
  std::uint64_t free_;
};

// Sets the uncompressed size that the local and the central header of
// member declare, as a hostile archive would, leaving its data alone.
void declareSize(const std::string& archivePath, const std::string& member, std::uint32_t size) {
  // The edit is made in memory and changes no lengths, so every offset in the archive stays valid.
  std::string b = readWholeFile(archivePath);
  auto put32 = [&b](std::size_t at, std::uint32_t v) {
    // Zip numbers are little-endian: 1000 is 0x3E8 and goes in as E8 03 00 00.
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  auto get16 = [&b](std::size_t at) {
    // The casts to unsigned char keep bytes from 0x80 up from turning negative and spoiling the
    // result. The bytes 08 00 give 8, the length of "ZERO.DAT".
    return static_cast<std::size_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
  };
  int patched = 0;
  // Field offsets from the start of each header, first for the local and then for the central one:
  // name length, name, uncompressed size. Both headers are patched so that they agree with each
  // other.
  for (auto [signature, nameLength, nameAt, sizeAt] :
       {std::tuple{"PK\x03\x04", std::size_t{26}, std::size_t{30}, std::size_t{22}},
        std::tuple{"PK\x01\x02", std::size_t{28}, std::size_t{46}, std::size_t{24}}}) {
    for (std::size_t at = b.find(signature); at != std::string::npos; at = b.find(signature, at + 4)) {
      // The length is compared as well, so that a longer name which merely begins with member is
      // left alone.
      if (b.compare(at + nameAt, member.size(), member) == 0 && get16(at + nameLength) == member.size()) {
        put32(at + sizeAt, size);
        ++patched;
      }
    }
  }
  // One local and one central header make two. On any other count the function returns here,
  // before the archive is written back.
  ASSERT_EQ(patched, 2);
  writeWholeFile(archivePath, b);
}

TEST_F(BuiltinZipTest, LimitsAndNameClashesRefuseTheArchiveBeforeWriting) {
  // Zeros deflate to almost nothing: 3 MB of them make a 3 KB archive.
  writeWholeFile(path("GOOD.TXT"), "good");
  writeWholeFile(path("ZERO.DAT"), std::string(3'000'000, '\0'));
  infoZip({"-q", "big.zip", "GOOD.TXT", "ZERO.DAT"});
  ASSERT_LT(fs::file_size(path("big.zip")), 16'000u);
  std::vector<std::pair<std::string, int>> many;
  // 4097 entries are one over the limit; after pop_back the 4096 left are exactly at it and must
  // still unpack.
  for (int i = 0; i < 4097; ++i) many.emplace_back("M" + std::to_string(i), AE_IFREG);
  craft("many.zip", many);
  many.pop_back();
  craft("enough.zip", many);
  craft("twins.zip", {{"MESSAGES.DAT", AE_IFREG}, {"CONTROL.DAT", AE_IFREG}, {"messages.dat", AE_IFREG}});
  craft("dirs.zip", {{"a/MESSAGES.DAT", AE_IFREG}, {"b/MESSAGES.DAT", AE_IFREG}});
  craft("apart.zip", {{"a/MESSAGES.DAT", AE_IFREG}, {"b/CONTROL.DAT", AE_IFREG}});

  // The files of big.zip unpack to 3,000,004 bytes. 2 MB is 2,097,152 and too little; 3 MB is
  // 3,145,728 and enough.
  const std::uint64_t mb = 1 << 20;
  // The first two rows swap which bound is the smaller, and the message has to name the one that
  // was broken. The name clashes cover both ways two members can meet: by case, and by dropped
  // directories.
  struct Case {
    const char* archive;
    std::uint64_t maxBytes, freeBytes;
    int status;
    const char* problem;  // a part of the line for the sysop
  } cases[] = {
      {"big.zip", 2 * mb, 100 * mb, exitTooLarge, "more than the limit of 2 MB"},
      {"big.zip", 100 * mb, 2 * mb, exitTooLarge, "the 2 MB free on the target's disk"},
      {"big.zip", 3 * mb, 3 * mb, exitOk, ""},
      {"many.zip", 100 * mb, 100 * mb, exitTooManyMembers, "more than 4096 members"},
      {"enough.zip", 100 * mb, 100 * mb, exitOk, ""},
      {"twins.zip", 100 * mb, 100 * mb, exitNameClash, "MESSAGES.DAT and messages.dat differ only in case"},
      {"dirs.zip", 100 * mb, 100 * mb, exitNameClash, "a/MESSAGES.DAT and b/MESSAGES.DAT unpack to one file"},
      {"apart.zip", 100 * mb, 100 * mb, exitOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " limit " + std::to_string(c.maxBytes) + " free " +
                 std::to_string(c.freeBytes));
    fs::remove_all(tmp_.path() / "out");
    dir("out");
    SmallDisk disk(dos_, c.freeBytes);
    std::string problem;
    EXPECT_EQ(pkunzip(disk, {"-e", "-o", path(c.archive), path("out/")}, UnpackLimits{4096, c.maxBytes},
                      problem),
              c.status);
    // An empty expected text is found at position 0 of any string, so the successful rows pass
    // here whatever problem holds.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    if (c.status != exitOk) {
      EXPECT_TRUE(namesIn("out").empty());
    }
  }
  // Still the target of the last row: apart.zip's two members come from different directories but
  // have different names, so both land there.
  EXPECT_EQ(namesIn("out"), (std::vector<std::string>{"CONTROL.DAT", "MESSAGES.DAT"}));
}

TEST_F(BuiltinZipTest, AMemberLargerThanItSaysStopsAtTheLimitAndLeavesNothing) {
  writeWholeFile(path("GOOD.TXT"), "good");
  writeWholeFile(path("ZERO.DAT"), std::string(3'000'000, '\0'));
  infoZip({"-q", "lie.zip", "GOOD.TXT", "ZERO.DAT"});
  // With 1000 declared, the check before writing adds up 1004 bytes and lets the archive through.
  // The real 3,000,000 bytes pass the limit of 1,048,576 only while they are being written.
  declareSize(path("lie.zip"), "ZERO.DAT", 1000);
  dir("out");
  // A file that was there before the run. The clean-up may remove what the run wrote, but not
  // this.
  writeWholeFile(path("out/KEEP.ME"), "a file of the target's own");
  std::string problem;
  EXPECT_EQ(pkunzip(dos_, {"-e", "-o", path("lie.zip"), path("out/")}, UnpackLimits{4096, 1 << 20},
                    problem),
            exitTooLarge);
  EXPECT_NE(problem.find("ZERO.DAT unpacks to more than the limit of 1 MB"), std::string::npos)
      << problem;
  // GOOD.TXT, written before the lie showed, is gone again with the rest.
  EXPECT_EQ(namesIn("out"), (std::vector<std::string>{"KEEP.ME"}));
}

TEST_F(BuiltinZipTest, PackedArchivesPassUnzipAndKeepOtherMembers) {
  writeWholeFile(path("OLD.TXT"), "old member");
  writeWholeFile(path("HUB.MSG"), "first");
  infoZip({"-q", "HUB.REP", "OLD.TXT", "HUB.MSG"});
  dir("HOLD");
  writeWholeFile(path("HOLD/HUB.MSG"), std::string(20000, 'r'));
  writeWholeFile(path("HOLD/EXTRA.MSG"), "extra");
  ASSERT_EQ(pkzip({"-a", path("HUB.REP"), path("HOLD/*.MSG")}), exitOk);

  auto test = tool({"/usr/bin/unzip", "-t", path("HUB.REP")});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  auto list = tool({"/usr/bin/unzip", "-Z1", path("HUB.REP")});
  // Kept members come first in their old order, then the added files sorted by name. HUB.MSG thus
  // loses its old place and moves to the end rather than being replaced where it stood.
  EXPECT_EQ(list.out, "OLD.TXT\nEXTRA.MSG\nHUB.MSG\n");
  EXPECT_EQ(tool({"/usr/bin/unzip", "-p", path("HUB.REP"), "HUB.MSG"}).out, std::string(20000, 'r'));
  EXPECT_EQ(tool({"/usr/bin/unzip", "-p", path("HUB.REP"), "OLD.TXT"}).out, "old member");
  // No temporary file is left beside the archive.
  EXPECT_EQ(namesIn(""), (std::vector<std::string>{"HOLD", "HUB.MSG", "HUB.REP", "OLD.TXT"}));
}

// A new archive without a password is written by our own writer: Info-ZIP
// and both of our inflaters read every member whole, the text is deflated,
// and adding to the archive afterwards keeps its members.
TEST_F(BuiltinZipTest, NewArchivesReadBackWithUnzipAndEachInflater) {
  const std::string big = packetLikeText(3'000'000);  // many pieces in and out
  writeWholeFile(path("HUB.MSG"), big);
  writeWholeFile(path("EMPTY.MSG"), "");
  writeWholeFile(path("SHORT.MSG"), "short");
  ASSERT_EQ(pkzip({"-a", path("NEW.REP"), path("*.MSG")}), exitOk);

  auto test = tool({"/usr/bin/unzip", "-t", path("NEW.REP")});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_EQ(tool({"/usr/bin/unzip", "-Z1", path("NEW.REP")}).out, "EMPTY.MSG\nHUB.MSG\nSHORT.MSG\n");
  EXPECT_TRUE(tool({"/usr/bin/unzip", "-p", path("NEW.REP"), "HUB.MSG"}).out == big);
  EXPECT_EQ(tool({"/usr/bin/unzip", "-p", path("NEW.REP"), "SHORT.MSG"}).out, "short");
  // Storing the text would give an archive larger than big, so a size under half of it shows that
  // the writer really deflates.
  EXPECT_LT(fs::file_size(path("NEW.REP")), big.size() / 2);
  for (Inflater inflater : {Inflater::Fastest, Inflater::Zlib}) {
    SCOPED_TRACE(inflater == Inflater::Zlib ? "zlib" : "fastest");
    fs::remove_all(tmp_.path() / "out");
    dir("out");
    ExtractOptions options;
    options.inflater = inflater;
    ASSERT_EQ(extractZip(dos_, path("NEW.REP"), path("out/"), options), exitOk);
    EXPECT_TRUE(readWholeFile(path("out/HUB.MSG")) == big);
    EXPECT_EQ(readWholeFile(path("out/EMPTY.MSG")), "");
    EXPECT_EQ(readWholeFile(path("out/SHORT.MSG")), "short");
  }

  writeWholeFile(path("LATER.TXT"), "later");
  // The archive exists now, so this run takes the libarchive path and has to copy members that our
  // own writer made.
  ASSERT_EQ(pkzip({"-a", path("NEW.REP"), path("LATER.TXT")}), exitOk);
  test = tool({"/usr/bin/unzip", "-t", path("NEW.REP")});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_TRUE(tool({"/usr/bin/unzip", "-p", path("NEW.REP"), "HUB.MSG"}).out == big);
  EXPECT_EQ(tool({"/usr/bin/unzip", "-p", path("NEW.REP"), "LATER.TXT"}).out, "later");
}

// A file that grows past 4 GiB between its listing and its packing is not
// stored cut short: the pack fails. (The file is sparse: nothing is written.)
TEST_F(BuiltinZipTest, AFileGrownPastFourGigabytesIsNotStoredCutShort) {
  writeWholeFile(path("HUB.MSG"), "small when listed");
  FaultyDos grows(dos_);
  bool grown = false;
  // Grows the file at its first opening, when the listing has already seen the small size. The
  // flag keeps later openings from resizing it again.
  grows.setObserver([&](FaultyDos::Op op, std::string_view name) {
    if (op == FaultyDos::Op::Open && !grown && name.ends_with("HUB.MSG")) {
      grown = true;
      // 2^32 + 10 is chosen because a size cut to 32 bits would come out as 10, which looks like a
      // valid small file.
      fs::resize_file(path("HUB.MSG"), (std::uint64_t{1} << 32) + 10);
    }
  });
  const std::vector<std::string> args = {"-a", path("NEW.REP"), path("HUB.MSG")};
  EXPECT_EQ(runBuiltinZip(grows, ZipTool::Pkzip, args), exitTooLarge);
  // Shows that the observer fired, so the status above belongs to the grown file.
  EXPECT_TRUE(grown);
}

// Reading a member back in place, as the export checks a reply packet the
// built-in PKZIP wrote: its data in runs, nothing written; damage refused.
TEST_F(BuiltinZipTest, ReadsAMemberInPlaceAndRefusesADamagedOne) {
  std::string reply;
  for (int i = 0; reply.size() < 300000; ++i) reply += "Reply line " + std::to_string(i * 7919 % 100003) + "\r";
  writeWholeFile(path("OLD.TXT"), "old member");
  ASSERT_EQ(pkzip({"-a", path("HUB.REP"), path("OLD.TXT")}), exitOk);
  dir("HOLD");
  writeWholeFile(path("HOLD/HUB.MSG"), reply);
  // The first run creates the archive and this one adds to it, so the member read back below was
  // written by the adding path and stands behind another member.
  ASSERT_EQ(pkzip({"-a", path("HUB.REP"), path("HOLD/HUB.MSG")}), exitOk);
  // Taken once the set-up is complete; the same listing at the end shows that neither good nor
  // failed reads left a file behind.
  const auto names = namesIn("");

  std::string read;
  int runs = 0;
  // Returning true asks for more data. The count of runs, expected above 1, shows that the 300,000
  // bytes come in pieces and not as one buffer.
  auto collect = [&](std::span<const std::uint8_t> data) {
    read.append(data.begin(), data.end());
    ++runs;
    return true;
  };
  MemberRead facts;
  // The lower-case name must find HUB.MSG, as PKUNZIP treats both as one file.
  EXPECT_EQ(readZipMember(dos_, path("HUB.REP"), tmp_.path().string(), "hub.msg", collect, nullptr,
                          &facts),
            exitOk);
  EXPECT_EQ(read, reply);
  EXPECT_GT(runs, 1);
  EXPECT_EQ(facts.size, reply.size());
  // Computed here straight from the source text, so it checks the reported CRC independently of
  // the archive; 0 is the starting value of zlib's CRC-32.
  EXPECT_EQ(facts.crc, crc32_z(0, reinterpret_cast<const Bytef*>(reply.data()), reply.size()));
  EXPECT_EQ(readZipMember(dos_, path("HUB.REP"), tmp_.path().string(), "NONE.MSG", collect),
            exitNothingFound);
  // The archive is still whole here: a sink that declines the data is enough for exitBadArchive.
  EXPECT_EQ(readZipMember(dos_, path("HUB.REP"), tmp_.path().string(), "HUB.MSG",
                          [](std::span<const std::uint8_t>) { return false; }),
            exitBadArchive);

  // A byte of the member's deflated data changed: its inflating or its CRC fails.
  std::string bytes = readWholeFile(path("HUB.REP"));
  // Local headers precede the central directory, so the first hit is the name in the member's
  // local header. Adding 7 steps over the name, and 500 more lands in the deflated data, past any
  // extra field.
  const std::size_t at = bytes.find("HUB.MSG");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 7 + 500] = static_cast<char>(bytes[at + 7 + 500] ^ 0x10);
  writeWholeFile(path("HUB.REP"), bytes);
  // collect appends, so the text of the earlier read has to go first.
  read.clear();
  std::string problem;
  EXPECT_NE(readZipMember(dos_, path("HUB.REP"), tmp_.path().string(), "HUB.MSG", collect,
                          &problem),
            exitOk);
  EXPECT_FALSE(problem.empty());
  EXPECT_EQ(namesIn(""), names);
}

TEST_F(BuiltinZipTest, FailedPackLeavesTheOldArchiveWhole) {
  writeWholeFile(path("HUB.REP"), "PK not really an archive");
  writeWholeFile(path("HUB.MSG"), "reply");
  EXPECT_EQ(pkzip({"-a", path("HUB.REP"), path("HUB.MSG")}), exitBadArchive);
  EXPECT_EQ(readWholeFile(path("HUB.REP")), "PK not really an archive");
  // The broken archive is still in place, yet the missing file decides the status.
  EXPECT_EQ(pkzip({"-a", path("HUB.REP"), path("NONE.MSG")}), exitNothingFound);
  EXPECT_EQ(namesIn(""), (std::vector<std::string>{"HUB.MSG", "HUB.REP"}));
}

// An archive whose encrypted member's headers disagree about the encryption:
// adding to it once crashed inside libarchive, which was handed the
// reader's view of the damaged header to write.
TEST_F(BuiltinZipTest, AddingToADamagedArchiveFailsAndKeepsIt) {
  const fs::path damaged =
      qtoss::testing::sourceRoot() / "fuzz" / "zip_corpus" / "encryption_flags_disagree";
  const std::string bytes = readWholeFile(damaged);
  ASSERT_FALSE(bytes.empty());
  // Works on a copy, so the corpus file in the source tree stays as it is. The check for emptiness
  // above keeps a failed read from turning the later comparison into one of nothing with nothing.
  writeWholeFile(path("HUB.REP"), bytes);
  writeWholeFile(path("HUB.MSG"), "reply");
  EXPECT_NE(pkzip({"-a", path("HUB.REP"), path("HUB.MSG")}), exitOk);
  EXPECT_EQ(readWholeFile(path("HUB.REP")), bytes);
  EXPECT_EQ(namesIn(""), (std::vector<std::string>{"HUB.MSG", "HUB.REP"}));
}

TEST_F(BuiltinZipTest, AddingReplacesAMemberOfTheSameNameInAnyDirectory) {
  craft("HUB.REP", {{"old/hub.msg", AE_IFREG}, {"old/KEEP.TXT", AE_IFREG}});
  writeWholeFile(path("HUB.MSG"), "new reply");
  ASSERT_EQ(pkzip({"-a", path("HUB.REP"), path("HUB.MSG")}), exitOk);
  // The old member goes although its directory and case differ, while KEEP.TXT keeps its directory
  // part. The new member is stored under its bare name.
  EXPECT_EQ(tool({"/usr/bin/unzip", "-Z1", path("HUB.REP")}).out, "old/KEEP.TXT\nHUB.MSG\n");
  dir("out");
  // Had old/hub.msg stayed beside HUB.MSG, this would be refused with exitNameClash.
  ASSERT_EQ(pkunzip({"-o", path("HUB.REP"), path("out/")}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/HUB.MSG")), "new reply");
}

TEST_F(BuiltinZipTest, EncryptedPackingReadByUnzip) {
  writeWholeFile(path("HUB.MSG"), std::string(1000, 'e'));
  ASSERT_EQ(pkzip({"-a", "-spass", path("NEW.REP"), path("HUB.MSG")}), exitOk);
  EXPECT_EQ(tool({"/usr/bin/unzip", "-P", "pass", "-p", path("NEW.REP")}).out,
            std::string(1000, 'e'));
  // The wrong password has to fail, which shows that the data was really encrypted and not merely
  // stored under a matching switch.
  EXPECT_NE(tool({"/usr/bin/unzip", "-P", "nope", "-t", path("NEW.REP")}).exitCode, 0);
  dir("out");
  EXPECT_EQ(pkunzip({"-o", "-spass", path("NEW.REP"), path("out/")}), exitOk);
  EXPECT_EQ(readWholeFile(path("out/HUB.MSG")), std::string(1000, 'e'));
}

TEST(BuiltinZipNames, ToolsByFileName) {
  EXPECT_EQ(builtinZipTool("PKZIP"), ZipTool::Pkzip);
  EXPECT_EQ(builtinZipTool("pkunzip"), ZipTool::Pkunzip);
  // Directory, extension and case are all set aside, but the rest must match whole: "PKZIPX" below
  // is not taken for PKZIP.
  EXPECT_EQ(builtinZipTool("C:\\PKWARE\\PKUnzip.EXE"), ZipTool::Pkunzip);
  EXPECT_EQ(builtinZipTool("PKZIPX"), std::nullopt);
  EXPECT_EQ(builtinZipTool("zip"), std::nullopt);
  EXPECT_TRUE(matchesWildcard("*.Q*", "hub.q01"));
  // "*" has no dot yet covers the extension too; the underscore in the last pattern is an ordinary
  // character and does not stand for a dot.
  EXPECT_TRUE(matchesWildcard("*", "KEY.ID"));
  EXPECT_FALSE(matchesWildcard("key_id", "key.id"));
}

}  // namespace
}  // namespace qtoss::zip
