#include "msgbase/jam/jam_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "msgbase/jam/jam_base.h"
#include "platform/memory_dos.h"

namespace qtoss::jam {
namespace {

const std::string basePath = "C:\\MSGS\\AREA";

class JamCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    JamBase b(files);
    b.setBasePath(basePath);
    ASSERT_EQ(b.createBase(0, 0), DosCode::Ok);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    for (const char* to : {"All", "", "Joe"}) {
      b.startNewMessage();
      b.setTo(to);
      b.setFrom("Me");
      b.writeLine("text");
      ASSERT_EQ(b.writeMessage(), DosCode::Ok);
    }
    ASSERT_EQ(b.closeBase(), DosCode::Ok);
  }

  std::string file(const char* ext) { return dos.fileText(basePath + ext); }
  void put(const char* ext, const std::string& s) { dos.putFile(basePath + ext, s); }
  void patch32(const char* ext, std::size_t at, std::uint32_t v) {
    std::string f = file(ext);
    for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    put(ext, f);
  }
  std::uint32_t headerOffset(int n) {
    const std::size_t at = 8 * static_cast<std::size_t>(n - 1) + 4;
    return getLe32(asBytes(std::string_view(file(".jdx")).substr(at, 4)));
  }

  MemoryDos dos;
  SharedFiles files{dos};
};

TEST_F(JamCheckTest, CleanBaseHasNoFindings) {
  CheckReport r = checkBase(files, basePath);
  EXPECT_TRUE(r.findings.empty()) << r.findings.front().text;
  EXPECT_EQ(r.messages, 3u);
}

TEST_F(JamCheckTest, DamageIsNamed) {
  const struct {
    const char* name;
    std::function<void(JamCheckTest&)> harm;
    const char* expect;  // part of the damage line
  } cases[] = {
      {"truncated jhr", [](JamCheckTest& t) { t.put(".jhr", t.file(".jhr").substr(0, 600)); },
       "shorter than its base header"},
      {"no signature", [](JamCheckTest& t) { t.patch32(".jhr", 0, 0); }, "no JAM signature"},
      {"entry past end", [](JamCheckTest& t) { t.patch32(".jdx", 12, 0x100000); },
       "message 2: header offset 1048576 outside .jhr"},
      {"subfield length beyond header",
       [](JamCheckTest& t) { t.patch32(".jhr", t.headerOffset(3) + 8, 5000); },
       "message 3: subfield length 5000 runs past the end of .jhr"},
      {"subfield data beyond area",
       [](JamCheckTest& t) { t.patch32(".jhr", t.headerOffset(1) + 76 + 4, 200); },
       "message 1: subfield at 0 has length 200"},
      {"text beyond jdt", [](JamCheckTest& t) { t.patch32(".jhr", t.headerOffset(2) + 64, 9999); },
       "message 2: text (offset 5, length 9999) runs past the end of .jdt"},
      {"receiver checksum", [](JamCheckTest& t) { t.patch32(".jdx", 16, 0x1234); },
       "message 3: index receiver checksum"},
      {"half entry", [](JamCheckTest& t) { t.put(".jdx", t.file(".jdx") + "abc"); },
       ".jdx size 27 is not a multiple of 8"},
      {"missing jdt", [](JamCheckTest& t) { (void)t.dos.remove(basePath + ".jdt"); },
       ".jdt cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) (void)dos.remove(basePath + ext);
    SetUp();  // a fresh base each time
    c.harm(*this);
    CheckReport r = checkBase(files, basePath);
    EXPECT_TRUE(r.damaged());
    bool named = false;
    for (const auto& f : r.findings) named |= f.damage && f.text.find(c.expect) != std::string::npos;
    EXPECT_TRUE(named) << (r.findings.empty() ? "" : r.findings.front().text);
  }
}

TEST_F(JamCheckTest, WrongActiveCountIsAWarning) {
  patch32(".jhr", 12, 77);
  CheckReport r = checkBase(files, basePath);
  EXPECT_FALSE(r.damaged());
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].text, "base header counts 77 active messages, the index holds 3");
}

TEST_F(JamCheckTest, DeletedEntriesAreNotCounted) {
  patch32(".jdx", 4, 0xFFFFFFFF);
  patch32(".jdx", 0, 0xFFFFFFFF);
  CheckReport r = checkBase(files, basePath);
  EXPECT_EQ(r.messages, 2u);
  ASSERT_EQ(r.findings.size(), 1u);  // the active count now disagrees
  EXPECT_FALSE(r.findings[0].damage);
}

}  // namespace
}  // namespace qtoss::jam
