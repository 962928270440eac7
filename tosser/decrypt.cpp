/*
 * Opens encrypted archives one after another and has the packets inside them tossed. decryptRun
 * first imports the plain packets, then collects and sorts the archive names and passes them to
 * Decryption::open until one call returns false. For each archive, findCodeKey matches the number
 * in its identification file to a line of the key list, and that line serves as the password for
 * listing and extracting. Results go to the shared RunState: its screen, log and outcome, and its
 * list of tossed packets, which decides whether an older packet may be replaced.
 */
#include "tosser/decrypt.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/dos_path.h"
#include "tosser/error_text.h"
#include "tosser/run_aborted.h"
#include "tosser/text_file.h"

namespace qtoss {

namespace {

constexpr const char* keyIdFile = "key_id";
constexpr const char* fwkedKeyFile = "fwkedkey.id";

// For " 12 " the first and last non-blank are at 1 and 2, so two characters from 1 are kept. Text
// of blanks only gives an empty view.
std::string_view trimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A password held no longer than needed.
void wipe(std::string& secret) {
  // The overwrite has to come before clear, which leaves an empty range with nothing to fill.
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

std::string textOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The first line of the identification file in the work directory: key_id
// when the archive held one, else fwkedkey.id.
std::string identificationLine(RunState& run, const std::string& file,
                               const std::string& unpackProblem) {
  const std::string& work = run.settings.workPath;
  Bytes bytes;
  DosCode rc = readWholeFile(run.dos, work + keyIdFile, bytes);
  // Only a missing key_id leads to the second name. Any other read error is kept and ends the run
  // below.
  if (rc == DosCode::FileNotFound) rc = readWholeFile(run.dos, work + fwkedKeyFile, bytes);
  if (rc == DosCode::FileNotFound) {
    std::string text = file + ": no key identification file (" + keyIdFile + " or " +
                       fwkedKeyFile + ") in it";
    if (!unpackProblem.empty()) text += " (" + unpackProblem + ")";
    throw RunAborted(rc, codeText(text, rc));
  }
  if (!isOk(rc)) throw RunAborted(rc, fileErrorText(file, "cannot read its key identification file", rc));
  const std::vector<std::string> lines = textLines(textOf(bytes), maxTextLine);
  // An empty file gives an empty line, which codeKeyNumber rejects, so it ends as a key not found
  // and not as an abort.
  return lines.empty() ? std::string() : lines.front();
}

void keyNotFound(RunState& run, const std::string& file, const std::string& why) {
  run.screen.showStatus(noValidKeyText);
  run.log.logLine(std::string(noValidKeyText) + " " + file + ": " + why);
}

// Takes copies because it edits them: trailing separators go, but one character stays so that a
// root directory does not become empty, and slashes become backslashes. "C:/QWK" and "c:\qwk" then
// compare equal.
bool sameDirectory(std::string a, std::string b) {
  for (std::string* s : {&a, &b}) {
    while (s->size() > 1 && dospath::endsWithSeparator(*s)) s->pop_back();
    std::replace(s->begin(), s->end(), '/', '\\');
  }
  return equalsNoCase(a, b);
}

// Carries what open needs from one archive to the next. It holds references only, so the run,
// import and limits must outlive it.
class Decryption {
 public:
  Decryption(RunState& run, const DecryptImport& import, const zip::UnpackLimits& limits)
      : run_(run), import_(import), limits_(limits) {}

  // False when no further file is to be opened.
  bool open(const std::string& name);

 private:
  void note(const std::string& text) { run_.log.logLine(text); }
  // For an archive that stays but does not stop the others: open returns true after it. After
  // invalidKey it returns false.
  void kept(const std::string& file, const std::string& why) {
    note("Kept " + file + ": " + why);
    run_.outcome.packetKept(file, why);
  }
  void invalidKey(const std::string& file, const std::string& problem) {
    run_.screen.showStatus(std::string(invalidKeyText) + file);
    note(std::string(invalidKeyText) + file + ": " + problem);
    run_.outcome.decryptFailed(std::string(invalidKeyText) + file);
  }
  bool makeRoom(const std::string& packet);

  RunState& run_;
  const DecryptImport& import_;
  const zip::UnpackLimits& limits_;
};

// A packet of that name in QWKPATH is in the way of the new one unless this
// run has tossed it (then it goes now, as it would at the end of the run).
bool Decryption::makeRoom(const std::string& packet) {
  const std::string& qwk = run_.settings.qwkPath;
  FindState found;
  if (!isOk(run_.dos.findFirst(qwk + packet, attr::all, found))) return true;
  // Without a list of tossed packets nothing shows that the old one was tossed, so it is left
  // alone.
  if (!run_.tossedPackets) return false;
  std::vector<PacketStamp>& tossed = *run_.tossedPackets;
  const PacketStamp now{found.current.name, found.current.size, found.current.dosTime};
  const auto it = std::find_if(tossed.begin(), tossed.end(),
                               [&now](const PacketStamp& t) { return t.samePacket(now); });
  if (it == tossed.end()) return false;
  if (DosCode rc = run_.dos.remove(qwk + now.name); !isOk(rc)) {
    note(codeText("Cannot delete the tossed " + qwk + now.name, rc));
    return false;
  }
  // Both records of the old packet go only after its deletion worked. If they stayed, the new file
  // of that name could pass for one already tossed.
  tossed.erase(it);
  import_.forgetPacket(now.name);
  return true;
}

bool Decryption::open(const std::string& name) {
  const TosserSettings& s = run_.settings;
  const std::string file = s.encryptDir + name;
  std::optional<std::string> password = findCodeKey(run_, file, limits_);
  if (!password) {
    run_.outcome.decryptFailed(std::string(noValidKeyText) + " (" + file + ")");
    return false;
  }
  run_.screen.showStatus("Decrypting " + name);
  note("Decrypting " + file);
  // The options take their own copy of the password, so the first one is wiped at once, and each
  // return below comes after options.password is wiped too.
  zip::ExtractOptions options{false, *password, {run_.bbsId + ".Q*"}, limits_};
  wipe(*password);
  std::vector<std::string> packets;
  std::string problem;
  // Listing comes before extracting so that the packet names are known while QWKPATH is still
  // untouched by this archive.
  int rc = zip::listZip(run_.dos, file, s.qwkPath, options, packets, &problem);
  if (rc == zip::exitNothingFound) {
    wipe(options.password);
    kept(file, "it holds no packet " + run_.bbsId + ".Q*");
    return true;
  }
  if (rc != zip::exitOk) {
    wipe(options.password);
    invalidKey(file, problem);
    return false;
  }
  // All names must be free before anything is extracted. One packet in the way keeps the whole
  // archive, so it is never half unpacked for that reason.
  for (const std::string& packet : packets) {
    if (!makeRoom(packet)) {
      wipe(options.password);
      std::string why = "its packet " + packet;
      why += " would take the place of ";
      why += s.qwkPath;
      why += packet;
      why += ", which is not tossed";
      kept(file, why);
      return true;
    }
  }
  rc = zip::extractZip(run_.dos, file, s.qwkPath, options, &problem);
  wipe(options.password);
  // Tested ahead of the general failure, which would blame the key. An empty QWKPATH means the
  // current directory, so that is the one reported.
  if (rc == zip::exitDiskFull) {
    note("Kept " + file + ": " + problem);
    run_.outcome.diskFull(s.qwkPath.empty() ? run_.dos.currentDir() : s.qwkPath);
    return false;
  }
  if (rc != zip::exitOk) {
    invalidKey(file, problem);
    return false;
  }
  // Its packets are in QWKPATH now; the file itself is not needed again.
  if (DosCode del = run_.dos.remove(file); !isOk(del)) {
    // An archive left in place would be found again by a later scan, so the run stops before
    // importing its packets here.
    throw RunAborted(del, fileErrorText(file, "cannot delete the opened encrypted packet", del));
  }
  std::string opened;
  for (const std::string& packet : packets) opened += (opened.empty() ? "" : ", ") + packet;
  note("Opened " + file + ": " + opened);
  // Must come before the next archive: if that one holds a packet of the same name, makeRoom can
  // only clear the way once this one is tossed.
  import_.importRun();
  return true;
}

}  // namespace

std::optional<std::int32_t> codeKeyNumber(std::string_view line, bool needsDot) {
  if (line.empty()) return std::nullopt;
  std::string_view rest = line.substr(1);
  // The search skips the first character, so a dot there does not count. In "K 12. something" the
  // rest is " 12. something" with the dot at 3, and " 12" is trimmed to "12". Without a dot the
  // whole rest is taken.
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos && needsDot) return std::nullopt;
  rest = trimBlanks(rest.substr(0, dot));
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // The number must fill the text and fit 32 bits: "12x" stops early, and 3000000000 is out of
  // range. A minus sign is accepted, a plus sign is not.
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

std::optional<std::string> findCodeKey(RunState& run, const std::string& file,
                                       const zip::UnpackLimits& limits) {
  Bytes keys;
  // The key list is read before the work directory is touched, so a missing list ends the run with
  // nothing unpacked.
  if (DosCode rc = readWholeFile(run.dos, codeKeysFileName, keys); !isOk(rc)) {
    if (rc == DosCode::FileNotFound) {
      throw RunAborted(rc, codeText(std::string(codeKeysFileName) + " not found in " +
                                        run.dos.currentDir(), rc));
    }
    throw RunAborted(rc, fileErrorText(codeKeysFileName, "cannot read the code keys", rc));
  }

  // The identification files of an archive before must not pass for this one's.
  const std::string& work = run.settings.workPath;
  for (const char* name : {keyIdFile, fwkedKeyFile}) {
    // Repeats until a delete fails, so nothing that answers to the name is left to be read below.
    while (isOk(run.dos.remove(work + name))) {}
  }
  std::string problem;
  const int rc = zip::extractZip(run.dos, file, work,
                                 zip::ExtractOptions{true, "", {fwkedKeyFile, keyIdFile}, limits},
                                 &problem);
  // The unpacking result alone decides nothing: what counts is whether an identification file is
  // there. The problem text only explains a missing one.
  const std::string idLine = identificationLine(run, file, rc == zip::exitOk ? "" : problem);
  const std::optional<std::int32_t> wanted = codeKeyNumber(idLine, false);
  if (!wanted) {
    keyNotFound(run, file, "its key identification file names no key number");
    return std::nullopt;
  }

  std::string text = textOf(keys);
  std::optional<std::string> password;
  for (std::string& line : textLines(text, std::string::npos)) {
    // The number wanted is known to be set here, so a line without a number cannot match it. With
    // a duplicate number the first line wins.
    if (codeKeyNumber(line, true) == wanted) {
      password = std::move(line);
      break;
    }
    wipe(line);
  }
  wipe(text);
  // The raw bytes hold the same keys as the text, so they are overwritten as well.
  std::fill(keys.begin(), keys.end(), 0);
  if (!password) keyNotFound(run, file, "key " + std::to_string(*wanted) + " is not in " +
                                            std::string(codeKeysFileName));
  return password;
}

void decryptRun(RunState& run, const DecryptImport& import, const zip::UnpackLimits& limits) {
  import.importRun();
  const TosserSettings& s = run.settings;
  // Found first, then opened: the packets they hold may land in the same directory.
  std::vector<std::string> names;
  FindState found;
  if (isOk(run.dos.findFirst(s.encryptDir + s.encryptMask, attr::archive, found))) {
    // An empty setting stands for the current directory, so it is compared as ".".
    const bool inQwkPath = sameDirectory(s.encryptDir.empty() ? "." : s.encryptDir,
                                         s.qwkPath.empty() ? "." : s.qwkPath);
    // The continue inside goes to the loop condition, so findNext still runs for a skipped name
    // and the scan moves on.
    do {
      const std::string& name = found.current.name;
      // The hub's plain packets, when both directories are one.
      if (inQwkPath && zip::matchesWildcard(run.bbsId + ".Q*", name)) continue;
      names.push_back(name);
    } while (isOk(run.dos.findNext(found)));
  }
  // Compares in upper case so that letter case does not change the order: b.zip comes before
  // C.zip, while a plain comparison would put C.zip first.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return upperText(a) < upperText(b);
  });
  Decryption decryption(run, import, limits);
  for (const std::string& name : names) {
    // The first false leaves the remaining archives unopened where they are.
    if (!decryption.open(name)) break;
  }
}

}  // namespace qtoss
