/*
 * Takes a hub's conference names from the CONTROL.DAT inside its QWK packet.
 * refreshConferenceNames unpacks the packet into a work directory and replaces the names in the
 * config; refreshConferenceList adds writing the .CNF file, and newBbs adds switching to another
 * hub. The outer two work on a copy of the config and assign it back only at the end, so a failure
 * leaves the caller's config as it was.
 */
#include "editor/conference_refresh.h"

#include <string>

#include "editor/conference_names.h"
#include "platform/dos_path.h"
#include "tosser/archivers.h"
#include "tosser/error_text.h"
#include "tosser/qwk/control_dat.h"
#include "tosser/work_dir.h"

namespace qtoss::editor {

namespace {

// A path setting is a prefix; one typed without its final separator still
// names the directory.
std::string asPrefix(std::string_view path) {
  // An empty path stays empty, so the packet is sought in the current directory. "C:" also stays
  // as it is, since a separator would turn the drive's current directory into its root.
  if (path.empty() || dospath::endsWithSeparator(path) || path.back() == ':') {
    return std::string(path);
  }
  return dospath::withSeparator(path);
}

// A failed attribute query counts as no file, and so does a directory with the packet's name.
bool isPlainFile(DosServices& dos, std::string_view path) {
  std::uint8_t attributes = 0;
  return isOk(dos.fileAttributes(path, attributes)) && (attributes & attr::directory) == 0;
}

BbsOutcome failed(std::string message) {
  BbsOutcome out;
  out.done = false;
  out.messages.push_back(std::move(message));
  return out;
}

// Why the unpacked packet gave no CONTROL.DAT, in the archivers' words where
// they know of a problem.
std::string noControlDat(const std::string& packet, const Archivers& archivers) {
  if (!archivers.unpackProblem().empty()) return packet + ": " + archivers.unpackProblem();
  std::string text = packet + " holds no conference list (no CONTROL.DAT)";
  if (!archivers.unpackerStatus().empty()) text += "; " + archivers.unpackerStatus();
  return text;
}

}  // namespace

BbsOutcome refreshConferenceNames(DosServices& dos, Runner& runner, EditorConfig& config) {
  // The name becomes part of a file path below, so it is checked before anything else.
  if (!isBbsName(config.bbs.bbsName)) return notABbsName(config.bbs.bbsName);
  const std::string packet = asPrefix(config.global.qwkPath) + config.bbs.bbsName + ".QWK";
  // A missing packet is no failure: the names stay as they are and no message is given.
  if (!isPlainFile(dos, packet)) return {};

  WorkDirectory work(dos);
  std::string problem;
  if (DosCode rc = work.create(config.global.workPath, problem); !isOk(rc)) {
    return failed(problem);
  }
  // The unpacking result is not checked here; whether CONTROL.DAT can be read decides, and the
  // archivers' texts then explain its absence.
  Archivers archivers(dos, runner);
  (void)archivers.detectArchiver(config.global.archivers, packet, work.path());

  ControlDat control;
  const DosCode rc = readControlDat(dos, work.path() + "CONTROL.DAT", control);
  BbsOutcome out;
  if (rc == DosCode::FileNotFound) {
    out = failed(noControlDat(packet, archivers));
  } else if (!isOk(rc)) {
    out = failed(fileErrorText("CONTROL.DAT of " + packet, "cannot be read", rc));
  } else if (control.announced == 0) {
    // The order of these tests matters: a count of 0 would otherwise pass as a complete list and
    // empty the names.
    out = failed("CONTROL.DAT of " + packet + " ends before its number of conferences");
  } else if (control.conferences.size() < control.announced &&
             control.conferences.size() < maxEditorConferenceNames) {
    // A short list is accepted only when it already fills the table. With room for 1024, 7 of 10
    // announced is refused, but 1024 of 1030 is taken with a message.
    out = failed("CONTROL.DAT of " + packet + " announces " + std::to_string(control.announced) +
                 " conferences but lists " + std::to_string(control.conferences.size()));
  } else {
    if (control.announced > maxEditorConferenceNames) {
      out.messages.push_back("CONTROL.DAT lists " + std::to_string(control.announced) +
                             " conferences; the first " + std::to_string(maxEditorConferenceNames) +
                             " are taken");
    }
    ConferenceNameTable names;
    // Names are collected in a separate table and moved into the config once complete. Entries the
    // table refuses are dropped.
    for (const ControlConference& c : control.conferences) (void)names.add(c.number, c.name);
    config.bbs.conferenceNames = std::move(names);
  }
  // Reached after a good or a bad read alike. A clean-up message is added to the others without
  // changing done.
  if (std::string left = work.remove(); !left.empty()) out.messages.push_back(std::move(left));
  return out;
}

BbsOutcome refreshConferenceList(DosServices& dos, Runner& runner, EditorConfig& config) {
  EditorConfig next = config;
  BbsOutcome out = refreshConferenceNames(dos, runner, next);
  if (!out.done) return out;
  const std::string cnf = next.bbs.bbsName + ".CNF";
  // The file is written before the config is replaced, so names that could not be saved do not
  // reach the caller.
  if (DosCode rc = writeConferenceNames(dos, next.bbs.bbsName, next.bbs.conferenceNames);
      !isOk(rc)) {
    out.done = false;
    out.messages.push_back(fileErrorText(cnf, "cannot be written", rc));
    return out;
  }
  config = std::move(next);
  return out;
}

BbsOutcome newBbs(DosServices& dos, Runner& runner, std::string_view bbsName,
                  EditorConfig& config) {
  // An empty name only clears the stored one; no packet is read and no file written.
  if (bbsName.empty()) {
    config.bbs.bbsName.clear();
    return {};
  }
  if (!isBbsName(bbsName)) return notABbsName(bbsName);
  EditorConfig next = config;
  // Set before the refresh, because both the packet name and the .CNF name are built from it.
  next.bbs.bbsName = storedText(bbsName, maxBbsName);
  BbsOutcome out = refreshConferenceList(dos, runner, next);
  if (!out.done) return out;
  // The old rows and kept lines go only once the refresh has succeeded.
  next.bbs.conferences.clear();
  next.bbs.keptLines.clear();
  config = std::move(next);
  return out;
}

}  // namespace qtoss::editor
