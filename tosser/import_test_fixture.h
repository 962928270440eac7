// Shared by the posting and import tests: a run over MemoryDos (optionally
// through FaultyDos), packets held as MESSAGES.DAT bytes that a fake
// unpacker puts into the work directory, and JAM bases read back message
// by message.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/handle.h"
#include "platform/faulty_dos.h"
#include "platform/forwarding_dos.h"
#include "platform/memory_dos.h"
#include "testing/packet_builder.h"
#include "tosser/import.h"

namespace qtoss::testing {

struct StoredMessage {
  std::string to, from, subject, date, time;
  bool isPrivate = false, received = false, sent = false, local = false;
  std::vector<std::string> lines;  // the text split at its CRs
};

// Passes everything to MemoryDos; each time slice given away moves its
// clock on by tickMs, as a long toss would.
class TickingDos final : public ForwardingDos {
 public:
  explicit TickingDos(MemoryDos& inner) : ForwardingDos(inner), memory_(inner) {}
  std::uint64_t tickMs = 0;

  void releaseTimeSlice() override {
    memory_.advanceMs(tickMs);
    memory_.releaseTimeSlice();
  }

 private:
  MemoryDos& memory_;
};

class ImportFixture : public ::testing::Test {
 protected:
  static constexpr const char* qwkDir = "C:\\QWK\\";
  static constexpr const char* workDir = "C:\\WORK\\";

  ImportFixture() : ticking(mem), faulty(ticking), run(faulty, nullptr) {
    mem.setNow(LocalTime{2026, 12, 22, 13, 5, 0});
    (void)mem.makeDir("C:\\QWK");
    (void)mem.makeDir("C:\\WORK");
    (void)mem.makeDir("C:\\MSGS");
    mem.putFile("HUB.CFG", "");
    run.bbsId = "HUB";
    run.importMode = true;
    run.settings.qwkPath = qwkDir;
    run.settings.workPath = workDir;
    (void)run.log.open(logFileName);
  }

  // The packet's archive is a marker; unpacking writes these bytes as
  // MESSAGES.DAT (nothing at all for a packet given no bytes).
  void addPacket(const std::string& name, const std::vector<PacketMessage>& msgs,
                 const PacketOptions& options = {}) {
    addPacketBytes(name, buildMessagesDat(msgs, options));
  }
  void addPacketBytes(const std::string& name, std::string bytes) {
    mem.putFile(std::string(qwkDir) + name, "PK");
    contents_[name] = std::move(bytes);
  }
  // One more file the packet unpacks to (HEADERS.DAT and the like).
  void addPacketFile(const std::string& name, const std::string& file, std::string bytes) {
    others_[name][file] = std::move(bytes);
  }

  Importer& importer() {
    if (!importer_) {
      importer_ = std::make_unique<Importer>(run, [this](const std::string& archive,
                                                         const std::string& target) {
        unpacked.push_back(archive);
        const std::string name = archive.substr(archive.find_last_of('\\') + 1);
        auto it = contents_.find(name);
        if (it != contents_.end()) mem.putFile(target + "MESSAGES.DAT", it->second);
        for (const auto& [file, bytes] : others_[name]) mem.putFile(target + file, bytes);
        auto refused = refusals.find(name);
        return UnpackReport{refused == refusals.end() ? std::string() : refused->second, {}, {}};
      });
    }
    return *importer_;
  }
  void importAll() {
    importer().importRun();
    importer_.reset();  // closes the base and the journal
  }
  // Lets go of the importer of a run that stopped, as its process would.
  void dropImporter() { importer_.reset(); }

  void mapConference(std::uint16_t conference, const std::string& baseId, std::uint8_t origin = 1,
                     bool leaveUnsent = false) {
    run.conferences.addConference(baseId, origin, conference, leaveUnsent);
  }

  std::vector<StoredMessage> stored(const std::string& baseId) {
    std::vector<StoredMessage> out;
    MsgBaseHandle h(run.files);
    if (!h.openOrCreate(baseId)) return out;
    MsgBase& b = h.base();
    for (b.seekFirst(1); b.seekFound(); b.seekNext()) {
      b.readHeader();
      if (b.isDeleted()) continue;  // a format whose search visits deleted messages
      StoredMessage m{b.getTo(), b.getFrom(), b.getSubject(), b.getDate(), b.getTime(),
                      b.isPrivate(), b.isReceived(), b.isSent(), b.isLocal(), {}};
      b.startText();
      std::string text;
      while (!b.endOfText()) text.push_back(b.readChar());
      std::string line;
      for (char c : text) {
        if (c == '\r') {
          m.lines.push_back(line);
          line.clear();
        } else if (c != '\n') {
          line.push_back(c);
        }
      }
      if (!line.empty()) m.lines.push_back(line);
      out.push_back(m);
    }
    return out;
  }

  std::vector<std::string> logLines() {
    if (run.log.isOpen()) run.log.flush();  // progress lines the run still holds
    std::vector<std::string> out;
    const std::string text = mem.fileText(logFileName);
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2) {
      std::string l = text.substr(start, nl - start);
      out.push_back(l.size() > 15 ? l.substr(15) : l);  // without "MM/DD/YY HH:MM "
    }
    return out;
  }
  bool logHas(const std::string& line) {
    for (const auto& l : logLines()) {
      if (l == line) return true;
    }
    return false;
  }

  MemoryDos mem;
  TickingDos ticking;
  FaultyDos faulty;
  RunState run;
  std::vector<std::string> unpacked;
  // Packets the unpacker refuses (after writing their files), with the reason.
  std::map<std::string, std::string> refusals;

 private:
  std::map<std::string, std::string> contents_;
  std::map<std::string, std::map<std::string, std::string>> others_;
  std::unique_ptr<Importer> importer_;
};

inline PacketMessage msg(std::uint16_t conference, std::vector<std::string> lines,
                         std::string subject = "Test message") {
  PacketMessage m;
  m.conference = conference;
  m.lines = std::move(lines);
  m.subject = std::move(subject);
  return m;
}

// The names of the packets an import run tossed whole, in their order.
inline std::vector<std::string> tossedNames(const RunState& run) {
  std::vector<std::string> names;
  EXPECT_TRUE(run.tossedPackets.has_value());
  if (run.tossedPackets) {
    for (const PacketStamp& e : *run.tossedPackets) names.push_back(e.name);
  }
  return names;
}

}  // namespace qtoss::testing
