// A qtoss installation in a temporary directory for end-to-end tests of the
// built programs: a configuration directory (the QTOSS directory with
// QTOSS.CFG, HUB.CFG and HUB.CNF), QWKPATH, REPPATH, WORKPATH and one JAM base
// per conference of the hub HUB. Tests drop packets in, post local messages
// with qbase, run qtoss and read the bases (qbase list --json) and HUB.REP
// (Info-ZIP's unzip) back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing/packet_builder.h"
#include "testing/run_binary.h"

namespace qtoss::testing {

struct ListedMessage {
  std::string subject;
  bool sent = false;
};

struct ReplyEntry {
  std::uint16_t conference = 0;
  std::string subject;
};

class QtossSite {
 public:
  // Conferences 1 to conferences, conference n in the JAM base C<n> of
  // baseDir(). Nothing is written until writeConfig().
  QtossSite(std::filesystem::path root, int conferences);
  // The type letter of the conferences' bases (J unless set), for the base
  // ids of every later call; S bases lie where the JAM ones would, F makes
  // conference n the *.MSG directory C<n> there, H board n of one Hudson
  // base in baseDir() and E board n of an Ezycom base rooted at baseDir().
  void setBaseType(char letter) { baseType_ = letter; }

  int conferences() const { return conferences_; }
  std::filesystem::path configDir() const { return root_ / "cfg"; }
  std::filesystem::path qwkDir() const { return root_ / "qwk"; }
  std::filesystem::path repDir() const { return root_ / "rep"; }
  std::filesystem::path workDir() const { return root_ / "work"; }
  std::filesystem::path baseDir() const { return root_ / "msgs"; }
  // TMPDIR of the runs, where packets are staged and outputs collected.
  std::filesystem::path scratchDir() const { return root_ / "tmp"; }
  std::string baseId(int conference) const;

  // Makes the directories that are missing and writes the three
  // configuration files; extraLines (CR LF ended) go at the end of QTOSS.CFG.
  void writeConfig(const std::string& extraLines = "");

  // Packs the messages into a ZIP packet outside QWKPATH and renames it in
  // as name, the way a mailer delivers one.
  void dropPacket(const std::string& name, const std::vector<PacketMessage>& messages) const;

  // qtoss HUB /I (import) or qtoss HUB (export), run in the configuration
  // directory with QTOSS naming it.
  BinaryRun qtossRun(bool import) const;
  BinaryResult qtoss(bool import) const;

  // The base's messages in order; empty when there is no base.
  std::vector<ListedMessage> messages(int conference) const;
  // Subject -> how many times it is stored, over every base.
  std::map<std::string, int> storedSubjects() const;
  BinaryResult checkBase(int conference) const;
  // Posts a local message with qbase post; false when qbase failed.
  bool postLocal(int conference, const std::string& subject, const std::string& text) const;
  // HUB.MSG of REPPATH/HUB.REP, block by block; empty when there is no REP.
  std::vector<ReplyEntry> replies() const;

  std::string log() const;
  // The log's last lines, for failure messages.
  std::string logTail(std::size_t lines = 12) const;
  std::vector<std::string> qwkFiles() const;
  // How many index records the bases hold in all (.jdx bytes / 8, .sqi
  // bytes / 12, msgidx.bbs bytes / 3; for *.MSG directories the numbered
  // files): grows by one with each stored message.
  std::uint64_t indexedMessages() const;

 private:
  std::filesystem::path root_;
  int conferences_;
  char baseType_ = 'J';
};

// The subjects of a list of messages, in its order.
std::vector<std::string> subjectsOf(const std::vector<ListedMessage>& list);

// The packet the end-to-end runs of each format toss: subjects "Hub 0" to
// "Hub 8" in conferences 1, 2, 3, 1, 2 ... (two lines each), then "Long
// one" in conference 2, 600 lines "A long message line number 0" to "599".
std::vector<PacketMessage> roundTripPacket();

// count messages with the unique subjects tag-0, tag-1, ... (and texts that
// carry the same marker), in runs of one conference as hubs send them; the
// order of the conferences and the run lengths come from rng.
std::vector<PacketMessage> markedMessages(const std::string& tag, int count, int conferences,
                                          std::mt19937& rng);

}  // namespace qtoss::testing
