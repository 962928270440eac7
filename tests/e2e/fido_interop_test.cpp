// Fido *.MSG directories shared with Debian's crashmail, a FidoNet tosser
// nobody here wrote: what it tosses we read, and what we write it scans and
// sends on, echomail and netmail with its address control lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/fido/fido_base.h"
#include "msgbase/fido/fido_check.h"
#include "platform/posix_dos.h"
#include "testing/packet_builder.h"
#include "testing/run_binary.h"
#include "testing/temp_dir.h"

namespace qtoss {
namespace {

namespace fs = std::filesystem;
using testing::BinaryResult;
using testing::BinaryRun;

void le16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

unsigned word(const std::string& s, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(s[at])) |
         static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8;
}

struct EchoMail {
  std::string from, to, subject, date;  // date as the packet gives it
  std::vector<std::string> lines;
};

// An uncompressed type-2 packet from 1:1/2 to 1:1/1 with echomail for area.
std::string packetOf(const std::string& area, const std::vector<EchoMail>& mails) {
  std::string p;
  // orig node, dest node, year, month, day, hour, minute, second, baud, type, orig net, dest net
  for (unsigned v : {2u, 1u, 2026u, 11u, 22u, 13u, 0u, 0u, 0u, 2u, 1u, 1u}) le16(p, v);
  p.append(2, '\0');  // product code, serial
  p.append(8, '\0');  // password
  le16(p, 1);         // orig zone
  le16(p, 1);         // dest zone
  p.append(20, '\0');
  int n = 0;
  for (const EchoMail& m : mails) {
    // type, orig node, dest node, orig net, dest net, attributes, cost
    for (unsigned v : {2u, 2u, 1u, 1u, 1u, 0u, 0u}) le16(p, v);
    p += m.date;
    p.push_back('\0');
    p += m.to + '\0' + m.from + '\0' + m.subject + '\0';
    p += "AREA:" + area + "\r\x01MSGID: 1:1/2 " + std::to_string(0x1000 + ++n) + "\r";
    for (const std::string& l : m.lines) p += l + "\r";
    p += "SEEN-BY: 1/1 2\r\x01PATH: 1/2\r";
    p.push_back('\0');
  }
  le16(p, 0);
  return p;
}

// One message of a type-2 packet crashmail wrote.
struct PacketMessage {
  unsigned origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  std::string date, to, from, subject, text;
};

std::vector<PacketMessage> readPacket(const std::string& p) {
  std::vector<PacketMessage> out;
  std::size_t at = 58;
  auto text = [&](std::string& into) {
    const std::size_t end = p.find('\0', at);
    if (end == std::string::npos) return false;
    into = p.substr(at, end - at);
    at = end + 1;
    return true;
  };
  while (at + 14 + 20 <= p.size() && word(p, at) == 2) {
    PacketMessage m;
    m.origNode = word(p, at + 2);
    m.destNode = word(p, at + 4);
    m.origNet = word(p, at + 6);
    m.destNet = word(p, at + 8);
    m.date = p.substr(at + 14, 19);
    at += 14 + 20;
    if (!text(m.to) || !text(m.from) || !text(m.subject) || !text(m.text)) break;
    out.push_back(std::move(m));
  }
  return out;
}

class CrashmailInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail_ = testing::findOnPath("crashmail");
    if (crashmail_.empty()) GTEST_SKIP() << "crashmail is not installed";
    for (const char* d : {"inb", "outb", "tmp", "echo", "net", "bad"})
      fs::create_directories(dir_.path() / d);
    const std::string root = dir_.path().string();
    testing::writeWholeFile(
        prefs(),
        "SYSOP \"Test\"\nLOGFILE \"" + root + "/cm.log\"\nLOGLEVEL 3\nDUPEFILE \"" + root +
            "/dupes\" 2000\nDUPEMODE IGNORE\nINBOUND \"" + root + "/inb\"\nOUTBOUND \"" + root +
            "/outb\"\nTEMPDIR \"" + root + "/tmp\"\nCREATEPKTDIR \"" + root +
            "/tmp\"\nPACKETDIR \"" + root + "/outb\"\nAKA 1:1/1\nDOMAIN \"FidoNet\"\n" +
            "NODE 1:1/2 \"\" \"\"\nROUTE \"*:*/*.*\" \"1:1/2.0\" 1:1/1\n" +
            "NETMAIL \"NETMAIL\" 1:1/1 MSG \"" + root + "/net\"\nAREA \"BAD\" 1:1/1 MSG \"" +
            root + "/bad\"\nAREA \"CONF1\" 1:1/1 MSG \"" + root + "/echo\"\nEXPORT 1:1/2\n");
  }

  fs::path prefs() const { return dir_.path() / "crashmail.prefs"; }

  void tossPacket(const std::vector<EchoMail>& mails) {
    const fs::path pkt = dir_.path() / "inb" / "00000001.pkt";
    testing::writeWholeFile(pkt, packetOf("CONF1", mails));
    const BinaryResult r = crashmail({"TOSSFILE", pkt.string(), "NOSECURITY"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }

  BinaryResult crashmail(const std::vector<std::string>& args) {
    BinaryRun run;
    run.args = {crashmail_.string(), "SETTINGS", prefs().string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.workDir = dir_.path();
    return testing::runBinary(run);
  }

  // Every message of the packets crashmail put in its outbound.
  std::vector<PacketMessage> sentOut() {
    std::vector<PacketMessage> out;
    for (const auto& e : fs::directory_iterator(dir_.path() / "outb")) {
      // Echomail in a .pkt the .flo names; netmail in the .out of the node it is routed to.
      if (e.path().extension() != ".pkt" && e.path().extension() != ".out") continue;
      for (PacketMessage& m : readPacket(testing::readWholeFile(e.path()))) out.push_back(std::move(m));
    }
    return out;
  }

  // Stores a local message as the tosser and qbase do.
  void post(const std::string& dir, MailType type, const std::string& subject,
            const FidoAddress& orig = {}, const FidoAddress& dest = {}) {
    fido::FidoMsgBase b(files_);
    b.setBasePath(dir);
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    b.setMailType(type);
    b.startNewMessage();
    b.setFrom("Joe Local");
    b.setTo("Ann Other");
    b.setSubject(subject);
    b.setDate("12-23-26");
    b.setTime("21:15");
    b.setLocal(true);
    b.setOrigAddress(orig);
    b.setDestAddress(dest);
    b.writeLine("First line of " + subject);
    b.writeLine("Second line");
    ASSERT_EQ(b.writeMessage(), DosCode::Ok);
  }

  fs::path crashmail_;
  testing::ScopedTempDir dir_;
  PosixDos dos_;
  SharedFiles files_{dos_};
};

TEST_F(CrashmailInterop, WhatCrashmailTossesIsRead) {
  const std::vector<EchoMail> mails = {
      {"Sender One", "All", "First subject", "22 Dec 26  13:05:00", {"Hello there", "Line two"}},
      {"Sender Two", "Joe Local", "Second subject", "01 Jan 27  00:01:00", {"Another text"}},
  };
  tossPacket(mails);

  const std::string echo = (dir_.path() / "echo").string();
  fido::FidoMsgBase b(files_);
  b.setBasePath(echo);
  ASSERT_EQ(b.openBase(), DosCode::Ok);
  ASSERT_EQ(b.countMessages(), 2);
  b.seekFirst(1);
  for (const EchoMail& m : mails) {
    SCOPED_TRACE(m.subject);
    ASSERT_TRUE(b.seekFound());
    b.readHeader();
    EXPECT_EQ(b.lastError(), DosCode::Ok);
    EXPECT_EQ(b.getFrom(), m.from);
    EXPECT_EQ(b.getTo(), m.to);
    EXPECT_EQ(b.getSubject(), m.subject);
    std::string date, time;
    ASSERT_TRUE(fido::parseDateText(m.date, date, time));
    EXPECT_EQ(b.getDate(), date);
    EXPECT_EQ(b.getTime(), time);
    b.startText();
    std::vector<std::string> lines;
    while (!b.endOfText() && lines.size() < 20) {
      std::string l = b.readTextLine(79);
      if (!l.empty() && l.rfind("SEEN-BY", 0) != 0) lines.push_back(l);
    }
    EXPECT_EQ(lines, m.lines);
    b.seekNext();
  }
  EXPECT_FALSE(b.seekFound());
  const CheckReport check = fido::checkBase(files_, echo);
  EXPECT_FALSE(check.damaged()) << check.findings.front().text;
  EXPECT_TRUE(check.findings.empty());

  BinaryRun list;
  list.args = {testing::binaryPath("qbase").string(), "list", "F" + echo};
  const BinaryResult listed = testing::runBinary(list);
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("12-22-26 13:05  Sender One            All                   First subject"),
            std::string::npos)
      << listed.out;

  // A message stored after crashmail's comes after them and overwrites none.
  const std::int32_t high = b.getHighMsgNum();
  post(echo, MailType::Echo, "After crashmail");
  b.lockBase();  // refreshes the map
  EXPECT_EQ(b.getHighMsgNum(), high + 1);
  EXPECT_EQ(b.countMessages(), 3);
}

TEST_F(CrashmailInterop, CrashmailSendsOnWhatWeWrote) {
  const std::string echo = (dir_.path() / "echo").string();
  const std::string net = (dir_.path() / "net").string();
  // The first message of a directory is 1.msg, which crashmail keeps as its
  // high-water mark and never sends.
  post(echo, MailType::Echo, "Takes 1.msg");
  post(echo, MailType::Echo, "Echo reply");
  post(net, MailType::Net, "Takes 1.msg too", {1, 1, 1, 0}, {1, 1, 2, 0});
  post(net, MailType::Net, "To a point", {1, 1, 1, 0}, {2, 5, 6, 7});

  const BinaryResult r = crashmail({"SCAN"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<PacketMessage> out = sentOut();
  std::vector<std::string> subjects;
  for (const auto& m : out) subjects.push_back(m.subject);
  std::string listing;
  for (const auto& e : fs::directory_iterator(dir_.path() / "outb")) {
    const std::string bytes = testing::readWholeFile(e.path());
    listing += e.path().filename().string() + ": " + ::testing::PrintToString(bytes) + "\n";
  }
  ASSERT_EQ(out.size(), 2u) << r.out << listing;
  const PacketMessage& e = out[0].subject == "Echo reply" ? out[0] : out[1];
  const PacketMessage& n = out[0].subject == "Echo reply" ? out[1] : out[0];
  EXPECT_EQ(e.subject, "Echo reply");
  EXPECT_EQ(e.from, "Joe Local");
  EXPECT_EQ(e.to, "Ann Other");
  EXPECT_EQ(e.date, "23 Dec 26  21:15:00");
  EXPECT_EQ(e.text.rfind("AREA:CONF1\r", 0), 0u) << e.text;
  EXPECT_NE(e.text.find("\rFirst line of Echo reply\rSecond line\r"), std::string::npos) << e.text;

  EXPECT_EQ(n.subject, "To a point");
  EXPECT_EQ(n.date, "23 Dec 26  21:15:00");
  // Routed by the INTL and TOPT lines: to 2:5/6.7, from 1:1/1.
  EXPECT_EQ(n.destNet, 5u);
  EXPECT_EQ(n.destNode, 6u);
  EXPECT_EQ(n.origNet, 1u);
  EXPECT_EQ(n.origNode, 1u);
  EXPECT_NE(n.text.find("\x01INTL 2:5/6 1:1/1\r"), std::string::npos) << n.text;
  EXPECT_NE(n.text.find("\x01TOPT 7\r"), std::string::npos) << n.text;
  EXPECT_NE(n.text.find("First line of To a point\rSecond line\r"), std::string::npos) << n.text;

  // crashmail marks what it sent in our files, and they still read clean.
  fido::FidoMsgBase b(files_);
  b.setBasePath(echo);
  ASSERT_EQ(b.openBase(), DosCode::Ok);
  b.seekFirst(2);
  b.readHeader();
  EXPECT_EQ(b.getSubject(), "Echo reply");
  EXPECT_TRUE(b.isSent());
  b.seekFirst(1);
  b.readHeader();
  EXPECT_FALSE(b.isSent());
  for (const std::string& d : {echo, net}) {
    const CheckReport check = fido::checkBase(files_, d);
    EXPECT_TRUE(check.findings.empty()) << d << ": " << check.findings.front().text;
  }
}

// With its high-water option crashmail keeps its mark in 1.msg, a message
// of its own marked sent: what we store goes after it, is sent on, and an
// export passes the mark over.
TEST_F(CrashmailInterop, ItsHighWaterMarkStaysItsOwn) {
  std::string p = testing::readWholeFile(prefs());
  testing::writeWholeFile(prefs(), p + "MSG_HIGHWATER\n");
  tossPacket({{"Sender One", "All", "Tossed", "22 Dec 26  13:05:00", {"Hello"}}});
  ASSERT_EQ(crashmail({"SCAN"}).exitCode, 0);
  const std::string echo = (dir_.path() / "echo").string();
  const std::string mark = testing::readWholeFile(dir_.path() / "echo" / "1.msg");
  ASSERT_FALSE(mark.empty()) << "crashmail kept no high-water mark";

  post(echo, MailType::Echo, "Ours");
  fido::FidoMsgBase b(files_);
  b.setBasePath(echo);
  ASSERT_EQ(b.openBase(), DosCode::Ok);
  EXPECT_EQ(b.getHighMsgNum(), 3);
  for (const auto& e : fs::directory_iterator(dir_.path() / "outb")) fs::remove(e.path());
  const BinaryResult r = crashmail({"SCAN"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<PacketMessage> out = sentOut();
  ASSERT_EQ(out.size(), 1u) << r.out;
  EXPECT_EQ(out[0].subject, "Ours");

  b.seekFirst(1);
  b.readHeader();
  EXPECT_EQ(b.getMsgNum(), 1);
  EXPECT_TRUE(b.isSent());  // so the export sends it nowhere
  b.seekFirst(3);
  b.readHeader();
  EXPECT_EQ(b.getSubject(), "Ours");
  EXPECT_TRUE(b.isSent());
  const CheckReport check = fido::checkBase(files_, echo);
  EXPECT_TRUE(check.findings.empty()) << check.findings.front().text;
}

// crashmail never sends 1.msg of a *.MSG area on, with its high-water
// option or without it, and a scan of an empty area makes no 1.msg: the
// first message we store in an empty directory it shares stays unsent; with
// the option, its mark then takes the place of that message.
TEST_F(CrashmailInterop, ItNeverSendsOurFirstMessageOn) {
  const std::string base = testing::readWholeFile(prefs());
  for (const bool highWater : {false, true}) {
    SCOPED_TRACE(highWater ? "MSG_HIGHWATER" : "no high-water mark");
    testing::writeWholeFile(prefs(), highWater ? base + "MSG_HIGHWATER\n" : base);
    const fs::path area = dir_.path() / "echo";
    fs::remove_all(area);
    fs::create_directories(area);
    for (const auto& e : fs::directory_iterator(dir_.path() / "outb")) fs::remove_all(e.path());

    ASSERT_EQ(crashmail({"SCAN"}).exitCode, 0);
    EXPECT_TRUE(fs::is_empty(area)) << "a scan made a file";
    post(area.string(), MailType::Echo, "First one");
    post(area.string(), MailType::Echo, "Second one");
    const BinaryResult r = crashmail({"SCAN"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> subjects;
    for (const PacketMessage& m : sentOut()) subjects.push_back(m.subject);
    EXPECT_EQ(subjects, std::vector<std::string>{"Second one"});

    fido::FidoMsgBase b(files_);
    b.setBasePath(area.string());
    ASSERT_EQ(b.openBase(), DosCode::Ok);
    b.seekFirst(1);
    b.readHeader();
    ASSERT_EQ(b.getMsgNum(), 1);
    if (highWater) {
      EXPECT_NE(b.getSubject(), "First one") << "crashmail kept our 1.msg";
    } else {
      EXPECT_EQ(b.getSubject(), "First one");
      EXPECT_FALSE(b.isSent());
    }
  }
}

}  // namespace
}  // namespace qtoss
