// Wraps another DosServices and makes chosen calls fail, SQLite style: after
// a countdown of calls that go through, the next calls of one kind (or every
// later one) return a chosen code without reaching the wrapped services.
// Files opened through the wrapper are wrapped too, so reads, writes, seeks
// and locks on them can fail as well.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forwarding_dos.h"

namespace qtoss {

class FaultyDos final : public ForwardingDos {
 public:
  enum class Op : std::uint8_t {
    Open, Create, CreateNew, CreateUnique, Remove, Rename, MakeDir, RemoveDir,
    SetCurrentDir, FileAttributes, FindFirst,
    // on open files
    Read, Write, Seek, Size, Truncate, Lock, Unlock, Commit, Sync, Close,
  };
  static constexpr int opCount = static_cast<int>(Op::Close) + 1;
  static constexpr int forever = -1;

  explicit FaultyDos(DosServices& inner) : ForwardingDos(inner) {}

  // After `after` calls of op have gone through, the next `times` calls fail
  // with code; times = forever fails every call from then on.
  void failNext(Op op, DosCode code, int times = 1, int after = 0);
  // The same, counting only calls on a path (for file operations: the path
  // the file was opened with) that contains nameContains, without regard to case.
  void failNextFor(Op op, std::string_view nameContains, DosCode code, int times = 1,
                   int after = 0);
  // Drops every pending failure.
  void clear();
  // Sees every call before the failure rules do, with the path it names (for
  // calls on an open file, the path the file was opened with). It may add
  // rules, which then apply to that call too: a test stops a run as a kill
  // would by taking a copy of the wrapped files there and failing every
  // call from then on.
  using Observer = std::function<void(Op op, std::string_view path)>;
  void setObserver(Observer observer) { observer_ = std::move(observer); }
  // Calls of op seen so far, and how many of them were made to fail.
  int calls(Op op) const { return calls_[index(op)]; }
  int injected(Op op) const { return injected_[index(op)]; }

  // The code a call of op on path gets: Ok to let it through.
  DosCode check(Op op, std::string_view path);

  DosCode open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) override;
  DosCode create(std::string_view path, std::unique_ptr<DosFile>& out) override;
  DosCode createNew(std::string_view path, std::unique_ptr<DosFile>& out) override;
  // Counted and failed as createNew, on dir + name.
  DosCode createNewExact(std::string_view dir, std::string_view name,
                         std::unique_ptr<DosFile>& out) override;
  DosCode createUnique(std::string_view dir, std::string& fullName,
                       std::unique_ptr<DosFile>& out) override;
  DosCode remove(std::string_view path) override;
  DosCode rename(std::string_view from, std::string_view to) override;
  // Fails as rename does (Op::Rename).
  DosCode renameNew(std::string_view from, std::string_view to) override;
  DosCode makeDir(std::string_view path) override;
  // Fails as makeDir does (Op::MakeDir).
  DosCode makePrivateDir(std::string_view path) override;
  DosCode removeDir(std::string_view path) override;
  DosCode setCurrentDir(std::string_view path) override;
  DosCode fileAttributes(std::string_view path, std::uint8_t& attributes) override;
  DosCode findFirst(std::string_view pattern, std::uint8_t attributes, FindState& state) override;

 private:
  struct Rule {
    Op op;
    std::string nameUpper;  // empty: every path
    DosCode code;
    int times;
    int after;
  };
  static std::size_t index(Op op) { return static_cast<std::size_t>(op); }
  DosCode wrap(DosCode rc, std::string_view path, std::unique_ptr<DosFile>& out);

  std::vector<Rule> rules_;
  Observer observer_;
  std::array<int, opCount> calls_{};
  std::array<int, opCount> injected_{};
};

}  // namespace qtoss
