/*
 * Puts a layer over another DosServices that can make chosen calls fail on demand. The forwarding
 * methods here first pass their operation and path to check, which counts the call, tells the
 * observer and consults the rules; only an Ok lets the call reach the inner object. Files opened
 * or created through the layer are wrapped in FaultyFile, which sends its own operations through
 * the same check under the path it was opened with. Rules and counters are therefore shared by the
 * layer and all its files.
 */
#include "platform/faulty_dos.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/dos_path.h"

namespace qtoss {

namespace {

using Op = FaultyDos::Op;

// Keeps a reference to its FaultyDos and uses it on nearly every call, so the FaultyDos must
// outlive the files it hands out. The stored path is what name rules are matched against.
class FaultyFile final : public DosFile {
 public:
  FaultyFile(FaultyDos& owner, std::string path, std::unique_ptr<DosFile> inner)
      : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}

  DosCode read(std::span<std::uint8_t> into, std::size_t& got) override {
    // Cleared first, so an injected failure reports no bytes instead of leaving the caller's old
    // value.
    got = 0;
    DosCode rc = owner_.check(Op::Read, path_);
    return isOk(rc) ? inner_->read(into, got) : rc;
  }
  DosCode write(std::span<const std::uint8_t> from) override {
    DosCode rc = owner_.check(Op::Write, path_);
    return isOk(rc) ? inner_->write(from) : rc;
  }
  DosCode seek(std::uint32_t pos) override {
    DosCode rc = owner_.check(Op::Seek, path_);
    return isOk(rc) ? inner_->seek(pos) : rc;
  }
  DosCode seekWide(std::uint64_t pos) override {
    // Counts as the same operation as seek, so one rule covers both, but forwards to the wide call
    // to keep positions past 4 GiB usable.
    DosCode rc = owner_.check(Op::Seek, path_);
    return isOk(rc) ? inner_->seekWide(pos) : rc;
  }
  // Has no DosCode to return, so there is nothing to inject and the call is not counted.
  std::uint32_t tell() const override { return inner_->tell(); }
  DosCode sizeWide(std::uint64_t& out) override {
    out = 0;
    DosCode rc = owner_.check(Op::Size, path_);
    return isOk(rc) ? inner_->sizeWide(out) : rc;
  }
  DosCode size(std::uint32_t& out) override {
    out = 0;
    DosCode rc = owner_.check(Op::Size, path_);
    return isOk(rc) ? inner_->size(out) : rc;
  }
  DosCode truncate(std::uint32_t length) override {
    DosCode rc = owner_.check(Op::Truncate, path_);
    return isOk(rc) ? inner_->truncate(length) : rc;
  }
  DosCode lockRegion(std::uint32_t offset, std::uint32_t length) override {
    DosCode rc = owner_.check(Op::Lock, path_);
    return isOk(rc) ? inner_->lockRegion(offset, length) : rc;
  }
  DosCode unlockRegion(std::uint32_t offset, std::uint32_t length) override {
    DosCode rc = owner_.check(Op::Unlock, path_);
    return isOk(rc) ? inner_->unlockRegion(offset, length) : rc;
  }
  DosCode commit() override {
    DosCode rc = owner_.check(Op::Commit, path_);
    return isOk(rc) ? inner_->commit() : rc;
  }
  DosCode sync() override {
    DosCode rc = owner_.check(Op::Sync, path_);
    return isOk(rc) ? inner_->sync() : rc;
  }
  // A failed close still lets go of the file, as DOS does.
  DosCode close() override {
    DosCode rc = owner_.check(Op::Close, path_);
    DosCode inner = inner_->close();
    // An injected code hides whatever the inner close returned.
    return isOk(rc) ? inner : rc;
  }

 private:
  FaultyDos& owner_;
  std::string path_;
  std::unique_ptr<DosFile> inner_;
};

}  // namespace

void FaultyDos::failNext(Op op, DosCode code, int times, int after) {
  // The empty name makes the rule fit every path.
  failNextFor(op, {}, code, times, after);
}

void FaultyDos::failNextFor(Op op, std::string_view nameContains, DosCode code, int times,
                            int after) {
  // A count of zero would never fire. A negative one is never counted down, so that rule keeps
  // failing calls until clear().
  if (times == 0) return;
  rules_.push_back({op, upperText(nameContains), code, times, std::max(after, 0)});
}

void FaultyDos::clear() { rules_.clear(); }

// Decides the fate of one call. With after 2 and times 1, two matching calls pass, the third
// fails, and the rule is then removed.
DosCode FaultyDos::check(Op op, std::string_view path) {
  ++calls_[index(op)];
  // Runs before the rules are walked, so a rule the observer adds already applies to this call.
  if (observer_) observer_(op, path);
  std::string upper;
  DosCode result = DosCode::Ok;
  for (Rule& r : rules_) {
    if (r.op != op) continue;
    if (!r.nameUpper.empty()) {
      // Upper-cased at most once per call, and only if a rule with a name needs it; the rule's
      // text was upper-cased when it was added.
      if (upper.empty()) upper = upperText(path);
      if (upper.find(r.nameUpper) == std::string::npos) continue;
    }
    if (r.after > 0) {
      --r.after;
      continue;
    }
    // The first ready rule supplies the code. The loop still goes on so that later rules count
    // down their after, but they do not spend their times: two ready rules with times 1 fail two
    // calls in turn, not one.
    if (isOk(result) && r.times != 0) {
      result = r.code;
      if (r.times > 0) --r.times;
    }
  }
  // Done after the loop, since erasing inside it would invalidate the iteration.
  std::erase_if(rules_, [](const Rule& r) { return r.times == 0; });
  if (!isOk(result)) ++injected_[index(op)];
  return result;
}

DosCode FaultyDos::wrap(DosCode rc, std::string_view path, std::unique_ptr<DosFile>& out) {
  // Only a successful call that delivered a file is wrapped; the old pointer moves into the
  // wrapper before out takes the wrapper itself.
  if (isOk(rc) && out) out = std::make_unique<FaultyFile>(*this, std::string(path), std::move(out));
  return rc;
}

DosCode FaultyDos::open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) {
  // Drops any file the caller still held in out, so an injected failure never leaves an old handle
  // there.
  out.reset();
  DosCode rc = check(Op::Open, path);
  if (!isOk(rc)) return rc;
  return wrap(inner().open(path, mode, out), path, out);
}

DosCode FaultyDos::create(std::string_view path, std::unique_ptr<DosFile>& out) {
  out.reset();
  DosCode rc = check(Op::Create, path);
  if (!isOk(rc)) return rc;
  return wrap(inner().create(path, out), path, out);
}

DosCode FaultyDos::createNew(std::string_view path, std::unique_ptr<DosFile>& out) {
  out.reset();
  DosCode rc = check(Op::CreateNew, path);
  if (!isOk(rc)) return rc;
  return wrap(inner().createNew(path, out), path, out);
}

DosCode FaultyDos::createNewExact(std::string_view dir, std::string_view name,
                                  std::unique_ptr<DosFile>& out) {
  out.reset();
  const std::string path = std::string(dir) + std::string(name);
  // Shares its operation with createNew, so a rule for CreateNew hits both ways of making a file.
  DosCode rc = check(Op::CreateNew, path);
  if (!isOk(rc)) return rc;
  return wrap(inner().createNewExact(dir, name, out), path, out);
}

DosCode FaultyDos::createUnique(std::string_view dir, std::string& fullName,
                                std::unique_ptr<DosFile>& out) {
  out.reset();
  // The final name does not exist yet, so rules can match only the directory here.
  DosCode rc = check(Op::CreateUnique, dir);
  if (!isOk(rc)) return rc;
  // Kept apart from wrap because this call fills fullName; as one expression, the view of fullName
  // could be taken before the text changes. Later operations on the file are then matched against
  // the generated name.
  rc = inner().createUnique(dir, fullName, out);
  return wrap(rc, fullName, out);
}

DosCode FaultyDos::remove(std::string_view path) {
  DosCode rc = check(Op::Remove, path);
  return isOk(rc) ? inner().remove(path) : rc;
}

DosCode FaultyDos::rename(std::string_view from, std::string_view to) {
  // Rules see the source name only; a rule naming the target does not fire.
  DosCode rc = check(Op::Rename, from);
  return isOk(rc) ? inner().rename(from, to) : rc;
}

DosCode FaultyDos::renameNew(std::string_view from, std::string_view to) {
  DosCode rc = check(Op::Rename, from);
  return isOk(rc) ? inner().renameNew(from, to) : rc;
}

DosCode FaultyDos::makeDir(std::string_view path) {
  DosCode rc = check(Op::MakeDir, path);
  return isOk(rc) ? inner().makeDir(path) : rc;
}

DosCode FaultyDos::makePrivateDir(std::string_view path) {
  // Counted as MakeDir, like the plain call.
  DosCode rc = check(Op::MakeDir, path);
  return isOk(rc) ? inner().makePrivateDir(path) : rc;
}

DosCode FaultyDos::removeDir(std::string_view path) {
  DosCode rc = check(Op::RemoveDir, path);
  return isOk(rc) ? inner().removeDir(path) : rc;
}

DosCode FaultyDos::setCurrentDir(std::string_view path) {
  DosCode rc = check(Op::SetCurrentDir, path);
  return isOk(rc) ? inner().setCurrentDir(path) : rc;
}

DosCode FaultyDos::fileAttributes(std::string_view path, std::uint8_t& attributes) {
  attributes = 0;
  DosCode rc = check(Op::FileAttributes, path);
  return isOk(rc) ? inner().fileAttributes(path, attributes) : rc;
}

DosCode FaultyDos::findFirst(std::string_view pattern, std::uint8_t attributes, FindState& state) {
  DosCode rc = check(Op::FindFirst, pattern);
  if (!isOk(rc)) {
    // Clears matches of an earlier search, so a findNext after the injected failure gives
    // NoMoreFiles instead of stale entries.
    state = FindState{};
    return rc;
  }
  return inner().findFirst(pattern, attributes, state);
}

}  // namespace qtoss
