/*
 * Gathers what went wrong during a run and turns it into an exit code and one line of text.
 * Reasons are kept in lists without repeats, those for a kept packet under its name. The exit code
 * tells only the strongest kind, while the reason joins all kinds in the same order, so the line
 * can say more than the code.
 */
#include "tosser/run_outcome.h"

#include <algorithm>

#include "platform/ascii_text.h"

namespace qtoss {

namespace {

void addOnce(std::vector<std::string>& list, std::string_view text) {
  if (text.empty()) return;
  if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
}

}  // namespace

// Finds the packet's entry in any case of its name, or adds one. The reference holds only until
// the next entry is added, since the vector may then move its elements, so callers use it at once.
RunOutcome::KeptPacket& RunOutcome::packet(std::string_view name) {
  for (KeptPacket& p : kept_) {
    if (equalsNoCase(p.name, name)) return p;
  }
  return kept_.emplace_back(KeptPacket{std::string(name), 0, {}});
}

void RunOutcome::packetKept(std::string_view name, std::string_view why) {
  addOnce(packet(name).whys, why);
}

void RunOutcome::messageNotStored(std::string_view name) { packet(name).notStored += 1; }

void RunOutcome::packFailed(std::string_view why) { addOnce(packFailures_, why); }

void RunOutcome::diskFull(std::string_view file) { addOnce(fullFiles_, file); }

void RunOutcome::decryptFailed(std::string_view why) { addOnce(decryptFailures_, why); }

// The order of the tests is the ranking: a run with a full disk and a kept packet ends with 39,
// not 100.
int RunOutcome::exitCode() const {
  if (checkFailed_) return checkFailedExitCode;
  if (!fullFiles_.empty()) return diskFullExitCode;
  if (!decryptFailures_.empty()) return decryptFailedExitCode;
  if (!packFailures_.empty()) return packFailedExitCode;
  if (!kept_.empty()) return keptMailExitCode;
  return 0;
}

std::string RunOutcome::reason() const {
  std::vector<std::string> parts;
  if (checkFailed_) parts.push_back(checkWhy_);
  for (const std::string& file : fullFiles_) parts.push_back("disk full writing " + file);
  for (const std::string& why : decryptFailures_) parts.push_back(why);
  for (const std::string& why : packFailures_) parts.push_back(why);
  // Two unstored messages and the why "bad header" for HUB.QWK give "2 messages could not be
  // stored, bad header; packet HUB.QWK kept"; without either, only "packet HUB.QWK kept" is left.
  for (const KeptPacket& p : kept_) {
    std::string text;
    if (p.notStored > 0) {
      text = std::to_string(p.notStored) +
             (p.notStored == 1 ? " message could not be stored" : " messages could not be stored");
    }
    for (const std::string& why : p.whys) {
      if (!text.empty()) text += ", ";
      text += why;
    }
    parts.push_back((text.empty() ? "" : text + "; ") + "packet " + p.name + " kept");
  }
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += "; ";
    line += part;
  }
  return line;
}

std::string standardErrorLine(std::string_view reason, bool logged) {
  std::string line = "qtoss: " + std::string(reason);
  if (logged) line += "; see QTOSS.LOG";
  return line;
}

}  // namespace qtoss
