// A packet as today's hubs send it, tossed by the built qtoss: control lines
// and whole fields at the top of the texts, a HEADERS.DAT for some of the
// messages (long names, ids, a UTF-8 text with LF line ends), filler blocks
// between messages, tossed into JAM, Squish, *.MSG and Hudson bases. The
// stored messages are read back with qbase show --json (fields, control
// lines, text) and, for JAM, through jamnntpd.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "testing/jamnntpd.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::PacketMessage;
using Lines = std::vector<std::string>;

// What qbase show --json tells of one message.
struct Shown {
  std::string to, from, subject, text;
  Lines controlLines;
};

std::string unescapeJson(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n') {
      out += '\n';
    } else if (c == 'u' && i + 4 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      out += c;
    }
  }
  return out;
}

std::string jsonField(const std::string& json, const std::string& name) {
  const std::regex re("\"" + name + R"re(":"((?:[^"\\]|\\.)*)")re");
  std::smatch m;
  return std::regex_search(json, m, re) ? unescapeJson(m[1]) : "<missing " + name + ">";
}

Shown parseShown(const std::string& json) {
  Shown s{jsonField(json, "to"), jsonField(json, "from"), jsonField(json, "subject"),
          jsonField(json, "text"), {}};
  std::smatch list;
  if (std::regex_search(json, list, std::regex(R"re("controlLines":\[(.*?)\],"text")re"))) {
    const std::string items = list[1];
    const std::regex item(R"re("((?:[^"\\]|\\.)*)")re");
    for (std::sregex_iterator it(items.begin(), items.end(), item), end; it != end; ++it) {
      s.controlLines.push_back(unescapeJson((*it)[1]));
    }
  }
  return s;
}

// The text as qbase shows CP437 bytes: one line per entry.
std::string shownText(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += cp437ToUtf8(l) + "\n";
  return out;
}

const std::string longTo = "Bartholomew Longname-Smithers";
const std::string longFrom = "Annabelle Featherstonehaugh";
const std::string longSubject = "Re: a subject that the header block cannot hold";
const std::string sender = "Maximilian von Hohenzollern-Sigmaringen";
const std::string sectionSubject = "HEADERS.DAT gives this subject of fifty characters";
const Lines utf8Lines = {"Gr\xC3\xBC\xC3\x9F\x65 aus K\xC3\xB6ln",
                         "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF", "Ende"};

class HubPacketTest : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    if (testing::findOnPath("zip").empty()) GTEST_SKIP() << "Info-ZIP zip is not installed";
    fs::create_directories(qwk_);
    basePath_ = (dir_.path() / "msgs" / "GENERAL").string();
    testing::writeWholeFile(dir_.path() / "QTOSS.CFG",
                            "NAME=Sysop\r\nQWKPATH=" + qwk_.string() + "/\r\n");
    testing::writeWholeFile(dir_.path() / "HUB.CFG", "1=" + baseId() + ",1\r\n");
    testing::writeWholeFile(dir_.path() / "HUB.CNF", "1\r\n1 General\r\n");
  }

  // A Hudson base is board 1 of a directory.
  std::string baseId() const {
    if (GetParam() == 'H') return "H001" + (dir_.path() / "msgs").string() + "/";
    return GetParam() + basePath_;
  }

  // Packs MESSAGES.DAT and, when given, HEADERS.DAT into QWKPATH/HUB.QWK;
  // a HEADERS.DAT of oneLineBytes letters is written in pieces, so that no
  // program started here shares a copy of it in memory.
  void dropPacket(const std::string& messages, const std::optional<std::string>& headers,
                  std::size_t oneLineBytes = 0) {
    const fs::path staging = scratch_.path() / "staging";
    fs::create_directories(staging);
    testing::writePacketFiles(staging, messages, "");
    std::vector<fs::path> files{staging / "MESSAGES.DAT"};
    if (headers) testing::writeWholeFile(staging / "HEADERS.DAT", *headers);
    if (oneLineBytes > 0) {
      std::ofstream out(staging / "HEADERS.DAT", std::ios::binary);
      const std::string piece(1u << 20, 'x');
      for (std::size_t n = 0; n < oneLineBytes; n += piece.size()) {
        out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), oneLineBytes - n)));
      }
    }
    if (headers || oneLineBytes > 0) files.push_back(staging / "HEADERS.DAT");
    testing::zipPacket(qwk_ / "HUB.QWK", files);
    fs::remove_all(staging);
  }

  testing::BinaryResult toss() {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qtoss").string(), "HUB", "/I"};
    run.workDir = dir_.path();
    run.unsetEnv = {"QTOSS", "RA"};
    run.env = {{"TMPDIR", scratch_.path().string()}};
    return testing::runBinary(run);
  }

  Shown show(int number) {
    testing::BinaryRun run;
    run.args = {testing::binaryPath("qbase").string(), "show", baseId(), std::to_string(number),
                "--json"};
    const testing::BinaryResult r = testing::runBinary(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return parseShown(r.out);
  }

  std::string log() { return testing::readWholeFile(dir_.path() / "QTOSS.LOG"); }

  testing::ScopedTempDir dir_;
  testing::ScopedTempDir scratch_;
  fs::path qwk_ = dir_.path() / "qwk";
  std::string basePath_;
};

// The packet's messages, MESSAGES.DAT and HEADERS.DAT.
struct HubPacket {
  std::string messages;
  std::string headers;
};

std::string hex(std::size_t offset) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%zx", offset);
  return buf;
}

HubPacket hubPacket() {
  // 1: control lines and QWKE lines at the top of the text.
  PacketMessage top;
  top.to = longTo.substr(0, 25);
  top.from = longFrom.substr(0, 25);
  top.subject = longSubject.substr(0, 25);
  top.netTag = true;
  top.lines = {"@VIA: VERT/HUB",  "@MSGID: <5E1A.general@vert.example>",
               "@REPLY: <5D00.general@vert.example>", "@TZ: 41e0",
               "To: " + longTo,   "From: " + longFrom,
               "Subject: " + longSubject, "Hello Bart,", "the body."};
  // 2: a body that only starts like a QWKE line.
  PacketMessage bob;
  bob.to = "All";
  bob.netTag = true;
  bob.lines = {"To: Bob", "From: nobody in particular", "text"};
  // 3: long fields and ids from HEADERS.DAT.
  PacketMessage section;
  section.from = sender.substr(0, 25);
  section.subject = sectionSubject.substr(0, 25);
  section.netTag = true;
  section.lines = {"With a section."};
  // 4: UTF-8, lines ended by LF.
  PacketMessage utf8;
  utf8.netTag = true;
  utf8.rawText = utf8Lines[0] + "\n" + utf8Lines[1] + "\r\n" + utf8Lines[2] + "\n";
  // 5: after filler, without a section.
  PacketMessage plain;
  plain.to = "Carl";
  plain.netTag = true;
  plain.lines = {"Plain."};

  HubPacket p;
  p.messages = testing::buildMessagesDat({top, bob});
  const std::size_t fillerAt = p.messages.size();
  p.messages += std::string(128, '\0') + std::string(128, '\0') + std::string(128, '\xFF');
  const std::size_t sectionAt = p.messages.size();
  p.messages += testing::headerBlock(section, 2) + testing::textBlocks(section);
  const std::size_t utf8At = p.messages.size();
  p.messages += testing::headerBlock(utf8, 2) + testing::textBlocks(utf8);
  p.messages += std::string(128, '\xFF');
  p.messages += testing::headerBlock(plain, 2) + testing::textBlocks(plain);
  p.headers = "[" + hex(sectionAt) + "]\r\nSender = " + sender + "\r\nTo = " + longTo +
              "\r\nSubject = " + sectionSubject +
              "\r\nMessage-ID = <7F00.general@vert.example>\r\n"
              "In-Reply-To = <5E1A.general@vert.example>\r\nConference = 1\r\n"
              "[" + hex(utf8At) + "]\r\nUtf8 = true\r\n"
              // Offsets that are no header: a filler block, a text block.
              "[" + hex(fillerAt) + "]\r\nTo = Filler\r\n"
              "[" + hex(sectionAt + 128) + "]\r\nSubject = A text block\r\n";
  return p;
}

TEST_P(HubPacketTest, FieldsControlLinesAndTextsAsTheHubMeantThem) {
  const HubPacket p = hubPacket();
  dropPacket(p.messages, p.headers);
  const testing::BinaryResult r = toss();
  ASSERT_EQ(r.exitCode, 0) << r.err << log();

  const Shown top = show(1);
  EXPECT_EQ(top.to, longTo);
  EXPECT_EQ(top.from, longFrom);
  EXPECT_EQ(top.subject, longSubject);
  EXPECT_EQ(top.controlLines, (Lines{"VIA: VERT/HUB", "MSGID: <5E1A.general@vert.example>",
                                     "REPLY: <5D00.general@vert.example>", "TZ: 41e0"}));
  EXPECT_EQ(top.text, shownText({"Hello Bart,", "the body."}));

  const Shown bob = show(2);
  EXPECT_EQ(bob.to, "All");
  EXPECT_TRUE(bob.controlLines.empty());
  EXPECT_EQ(bob.text, shownText({"To: Bob", "From: nobody in particular", "text"}));

  const Shown section = show(3);
  // Squish keeps names of up to 34 characters, *.MSG and Hudson of 35; a
  // longer one is cut, and logged.
  const std::size_t nameLimit = GetParam() == 'S'   ? 34
                                : GetParam() == 'J' ? sender.size()
                                                    : 35;
  EXPECT_EQ(section.from, sender.substr(0, nameLimit));
  EXPECT_EQ(log().find("From cut to") != std::string::npos, nameLimit < sender.size()) << log();
  EXPECT_EQ(section.to, longTo);
  EXPECT_EQ(section.subject, sectionSubject);
  EXPECT_EQ(section.controlLines, (Lines{"MSGID: <7F00.general@vert.example>",
                                         "REPLY: <5E1A.general@vert.example>"}));
  EXPECT_EQ(section.text, shownText({"With a section."}));

  const Shown utf8 = show(4);
  EXPECT_EQ(utf8.controlLines, (Lines{"CHRS: UTF-8 4"}));
  EXPECT_EQ(utf8.text, shownText(utf8Lines));

  const Shown plain = show(5);
  EXPECT_EQ(plain.to, "Carl");
  EXPECT_EQ(plain.subject, "Test message");
  EXPECT_TRUE(plain.controlLines.empty());
  EXPECT_EQ(plain.text, shownText({"Plain."}));
  EXPECT_NE(log().find("Total imported: 5"), std::string::npos) << log();

  if (GetParam() != 'J' || !testing::jamnntpdInstalled()) return;
  // The JAM base as another JAM reader sees it.
  testing::JamnntpdServer server(scratch_.path() / "nntp");
  ASSERT_EQ(server.start({{"HUB.GENERAL", basePath_}}), "");
  testing::NntpClient& nntp = server.client();
  const std::string group = nntp.group("HUB.GENERAL");
  ASSERT_EQ(group.substr(0, 6), "211 5 ") << group;
  struct Want {
    std::string from, subject;
    Lines body;
  };
  const Want want[] = {
      {longFrom, longSubject, {"Hello Bart,", "the body."}},
      {"Hub Tester", "Test message", {"To: Bob", "From: nobody in particular", "text"}},
      {sender, sectionSubject, {"With a section."}},
      {"Hub Tester", "Test message", utf8Lines},
      {"Hub Tester", "Test message", {"Plain."}},
  };
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    testing::NntpArticle a;
    const std::string reply = nntp.article(n, &a);
    ASSERT_EQ(reply.substr(0, 3), "220") << reply;
    const Want& w = want[n - 1];
    EXPECT_TRUE(a.headers["From"].starts_with(w.from)) << a.headers["From"];
    EXPECT_EQ(a.headers["Subject"], w.subject);
    EXPECT_EQ(a.body, w.body);
  }
}

// 50 MB of one line beside a MESSAGES.DAT of three blocks: refused without
// being read into memory, and the packet stays. The run's memory is measured
// against a run refusing a HEADERS.DAT just past the limit (1 MB and a byte):
// a child's peak also counts the memory of this process at the fork, which
// differs between builds, and is the same for both runs.
TEST_P(HubPacketTest, AHugeHeadersDatIsRefusedInBoundedMemory) {
  PacketMessage m;
  m.lines = {"kept"};
  const std::string messages = testing::buildMessagesDat({m});
  auto refuse = [&](std::size_t bytes) {
    fs::remove(qwk_ / "HUB.QWK");
    dropPacket(messages, std::nullopt, bytes);
    const testing::BinaryResult r = toss();
    EXPECT_EQ(r.exitCode, 100) << r.err << log();
    EXPECT_NE(log().find("Refused HUB.QWK: HEADERS.DAT of " + std::to_string(bytes) +
                         " bytes is larger than its MESSAGES.DAT of 384 bytes allows"),
              std::string::npos)
        << log();
    EXPECT_TRUE(fs::exists(qwk_ / "HUB.QWK"));
    rusage usage{};
    EXPECT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    return usage.ru_maxrss;  // KB, the largest child so far
  };
  const long justPast = refuse((1u << 20) + 1);
  const long huge = refuse(50u << 20);
  EXPECT_LT(huge - justPast, 16 * 1024) << "KB more than for a HEADERS.DAT of 1 MB";
}

INSTANTIATE_TEST_SUITE_P(Formats, HubPacketTest, ::testing::Values('J', 'S', 'F', 'H'),
                         [](const ::testing::TestParamInfo<char>& i) {
                           return std::string(1, i.param);
                         });

}  // namespace
}  // namespace qtoss
