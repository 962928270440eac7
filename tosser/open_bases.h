// The bases one packet's toss keeps open. Hubs interleave conferences, so a
// packet comes back to a base it wrote a few messages before: finding it
// still open costs at most an unlock and a lock instead of a sync, a close
// and a new open; within one slice of time its lock may still be held. A
// base written to is synced once, when it leaves the set (at the end of the
// packet, or when the set is full and it was the longest unused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/factory.h"
#include "msgbase/handle.h"
#include "msgbase/shared_file.h"

namespace qtoss {

class OpenBases {
 public:
  // Enough for the conferences a packet interleaves (a hub carrying 50 and
  // sending them round in turn would otherwise find each base just gone),
  // and inside the process's open file limit at a handful of files a base:
  // 128 under the usual limit of 1024, fewer under a lower one, never below 8.
  static std::size_t defaultCapacity();

  struct Slot {
    Slot(SharedFiles& files, MsgBaseFactory factory, std::string id)
        : baseId(std::move(id)), handle(files, std::move(factory)) {}
    std::string baseId;     // as the configuration names it
    MsgBaseHandle handle;   // empty when the base could not be opened
    bool written = false;   // written to since the last sync
    bool locked = false;    // its lock is held (for the current slice)
    bool holds = false;     // holds the messages written (MsgBase::holdWrites)
    std::uint64_t lastUse = 0;
  };

  // A base that left the set with its sync's result (Ok when it had nothing
  // to sync, or synced).
  struct Closed {
    std::string baseId;
    DosCode code = DosCode::Ok;
  };

  OpenBases(SharedFiles& files, MsgBaseFactory factory, std::size_t capacity = defaultCapacity());
  ~OpenBases() { (void)closeAll(); }
  OpenBases(const OpenBases&) = delete;
  OpenBases& operator=(const OpenBases&) = delete;

  // The slot of baseId (base ids compare without case, as their paths do),
  // or null; marks it used.
  Slot* find(std::string_view baseId);
  // A new slot for baseId, its handle empty. When the set is full the slot
  // used longest ago leaves it first; how its sync went is in evicted.
  Slot& add(std::string_view baseId, Closed& evicted);
  // Removes a slot whose base could not be opened.
  void forget(const Slot& slot);
  // Lets go of every lock the set's slots hold.
  void unlockAll();
  bool anyLocked() const;
  // Lets go of every lock, syncs every slot written to, closes every base and
  // empties the set; the bases whose sync failed, in the order they were opened.
  std::vector<Closed> closeAll();
  std::size_t size() const { return slots_.size(); }

 private:
  static Closed close(Slot& slot);

  SharedFiles& files_;
  MsgBaseFactory factory_;
  std::size_t capacity_;
  std::uint64_t clock_ = 0;  // counts uses; orders the slots by their last
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace qtoss
