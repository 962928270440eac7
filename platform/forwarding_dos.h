// A DosServices that passes every call to another one. Wrappers that change
// a few calls (fault injection, a clock that moves, counted waits) derive
// from it and override only those.
#pragma once

#include "platform/dos_services.h"

namespace qtoss {

// Each override hands its arguments to the same method of the wrapped services and returns the
// result unchanged, so a derived class changes only what it overrides. State such as the current
// directory stays in the wrapped object, where direct users of it see the same.
class ForwardingDos : public DosServices {
 public:
  // Keeps only a reference and takes no ownership, so inner must outlive this object.
  explicit ForwardingDos(DosServices& inner) : inner_(inner) {}

  DosCode open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) override {
    return inner_.open(path, mode, out);
  }
  DosCode create(std::string_view path, std::unique_ptr<DosFile>& out) override {
    return inner_.create(path, out);
  }
  DosCode createNew(std::string_view path, std::unique_ptr<DosFile>& out) override {
    return inner_.createNew(path, out);
  }
  // Goes straight to the wrapped createNewExact, not through createNew here. A wrapper that
  // overrides createNew alone does not see these calls and has to override both.
  DosCode createNewExact(std::string_view dir, std::string_view name,
                         std::unique_ptr<DosFile>& out) override {
    return inner_.createNewExact(dir, name, out);
  }
  DosCode remove(std::string_view path) override { return inner_.remove(path); }
  DosCode rename(std::string_view from, std::string_view to) override {
    return inner_.rename(from, to);
  }
  // As with createNewExact, an override of rename is not asked here.
  DosCode renameNew(std::string_view from, std::string_view to) override {
    return inner_.renameNew(from, to);
  }
  DosCode syncDir(std::string_view path) override { return inner_.syncDir(path); }
  DosCode makeDir(std::string_view path) override { return inner_.makeDir(path); }
  // Does not pass through makeDir, so a wrapper that treats the two alike must override both.
  DosCode makePrivateDir(std::string_view path) override { return inner_.makePrivateDir(path); }
  DosCode removeDir(std::string_view path) override { return inner_.removeDir(path); }
  DosCode setCurrentDir(std::string_view path) override { return inner_.setCurrentDir(path); }
  DosCode fileAttributes(std::string_view path, std::uint8_t& attributes) override {
    return inner_.fileAttributes(path, attributes);
  }
  DosCode freeSpace(std::string_view path, std::uint64_t& bytes) override {
    return inner_.freeSpace(path, bytes);
  }
  std::string currentDir() override { return inner_.currentDir(); }
  DosCode findFirst(std::string_view pattern, std::uint8_t attributes,
                    FindState& state) override {
    return inner_.findFirst(pattern, attributes, state);
  }
  // listFileNames is left to the base class, which asks findFirst here, so
  // that a wrapper overriding findFirst sees every listing.
  DosCode directoryStamp(std::string_view path, DirStamp& stamp) override {
    return inner_.directoryStamp(path, stamp);
  }
  std::string getEnv(std::string_view name) override { return inner_.getEnv(name); }
  LocalTime now() override { return inner_.now(); }
  std::uint64_t monotonicMs() override { return inner_.monotonicMs(); }
  void sleepMs(std::uint32_t ms) override { inner_.sleepMs(ms); }
  void releaseTimeSlice() override { inner_.releaseTimeSlice(); }
  std::string hostPath(std::string_view path) override { return inner_.hostPath(path); }

 protected:
  // Lets a derived class call the wrapped services directly, without coming back through its own
  // overrides.
  DosServices& inner() { return inner_; }

 private:
  DosServices& inner_;
};

}  // namespace qtoss
