#include "tosser/open_bases.h"

#include <sys/resource.h>

#include <algorithm>

#include "platform/ascii_text.h"

namespace qtoss {

std::size_t OpenBases::defaultCapacity() {
  constexpr std::size_t reserve = 64;  // the run's own files: log, packet, duplicates ...
  constexpr std::size_t filesPerBase = 4;
  std::size_t limit = 1024;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    limit = static_cast<std::size_t>(files.rlim_cur);
  }
  const std::size_t room = limit > reserve ? (limit - reserve) / filesPerBase : 0;
  return std::clamp<std::size_t>(room, 8, 128);
}

OpenBases::OpenBases(SharedFiles& files, MsgBaseFactory factory, std::size_t capacity)
    : files_(files), factory_(std::move(factory)), capacity_(std::max<std::size_t>(capacity, 1)) {}

OpenBases::Slot* OpenBases::find(std::string_view baseId) {
  // Looked up with nearly every message of a packet that interleaves its
  // conferences: the id as the configuration spells it first, which is how
  // it is nearly always asked for, then without regard to case.
  for (bool exact : {true, false}) {
    for (auto& slot : slots_) {
      if (exact ? slot->baseId == baseId : equalsNoCase(slot->baseId, baseId)) {
        slot->lastUse = ++clock_;
        return slot.get();
      }
    }
  }
  return nullptr;
}

OpenBases::Slot& OpenBases::add(std::string_view baseId, Closed& evicted) {
  evicted = {};
  if (slots_.size() >= capacity_) {
    auto oldest = std::min_element(slots_.begin(), slots_.end(), [](const auto& a, const auto& b) {
      return a->lastUse < b->lastUse;
    });
    evicted = close(**oldest);
    slots_.erase(oldest);
  }
  slots_.push_back(std::make_unique<Slot>(files_, factory_, std::string(baseId)));
  slots_.back()->lastUse = ++clock_;
  return *slots_.back();
}

void OpenBases::forget(const Slot& slot) {
  std::erase_if(slots_, [&](const auto& s) { return s.get() == &slot && s->handle.empty(); });
}

void OpenBases::unlockAll() {
  for (auto& slot : slots_) {
    if (slot->locked) (void)slot->handle->unlockBase();
    slot->locked = false;
  }
}

bool OpenBases::anyLocked() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot->locked; });
}

std::vector<OpenBases::Closed> OpenBases::closeAll() {
  unlockAll();
  // Every base's writing is under way before the first sync waits.
  for (auto& slot : slots_) {
    if (slot->written && !slot->handle.empty()) slot->handle->startSyncBase();
  }
  std::vector<Closed> failed;
  for (auto& slot : slots_) {
    Closed c = close(*slot);
    if (!isOk(c.code)) failed.push_back(std::move(c));
  }
  slots_.clear();
  return failed;
}

// A slot that leaves the set lets go of its lock before it is synced.
OpenBases::Closed OpenBases::close(Slot& slot) {
  Closed c{slot.baseId, DosCode::Ok};
  if (slot.handle.empty()) return c;
  if (slot.locked) (void)slot.handle->unlockBase();
  slot.locked = false;
  if (slot.written) c.code = slot.handle->syncBase();
  slot.written = false;
  (void)slot.handle.close();
  return c;
}

}  // namespace qtoss
