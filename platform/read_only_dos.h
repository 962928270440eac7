// A DosServices that reads and never changes anything: every file opens for
// reading only, and whatever would create, write, remove, rename or make a
// directory is refused with AccessDenied (and counted). For looking at a
// configuration and its bases without touching them.
#pragma once

#include "platform/forwarding_dos.h"

namespace qtoss {

class ReadOnlyDos final : public ForwardingDos {
 public:
  explicit ReadOnlyDos(DosServices& inner) : ForwardingDos(inner) {}

  DosCode open(std::string_view path, OpenMode mode, std::unique_ptr<DosFile>& out) override {
    mode.access = Access::Read;
    return ForwardingDos::open(path, mode, out);
  }
  DosCode create(std::string_view, std::unique_ptr<DosFile>&) override { return refuse(); }
  DosCode createNew(std::string_view, std::unique_ptr<DosFile>&) override { return refuse(); }
  DosCode createNewExact(std::string_view, std::string_view,
                         std::unique_ptr<DosFile>&) override {
    return refuse();
  }
  DosCode createUnique(std::string_view, std::string&, std::unique_ptr<DosFile>&) override {
    return refuse();
  }
  DosCode remove(std::string_view) override { return refuse(); }
  DosCode rename(std::string_view, std::string_view) override { return refuse(); }
  DosCode renameNew(std::string_view, std::string_view) override { return refuse(); }
  DosCode makeDir(std::string_view) override { return refuse(); }
  DosCode removeDir(std::string_view) override { return refuse(); }

  // How many changes were refused.
  int refused() const { return refused_; }

 private:
  DosCode refuse() {
    ++refused_;
    return DosCode::AccessDenied;
  }
  int refused_ = 0;
};

}  // namespace qtoss
