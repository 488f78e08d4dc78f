// A JSON list spooled to a scratch file, its repeated keys dropped or
// replaced as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvane/common/files.hpp"
#include "corvane/common/spool.hpp"
#include "corvane/mapsmith/graph_format/key_hash.hpp"
#include "corvane/mapsmith/graph_format/place_log.hpp"

namespace corvane::mapsmith {

// The elements of one JSON list (or members of one object) in first-seen
// order of their keys, spooled as text. An element whose key came before is
// dropped, or, with `keep_last`, its text takes the earlier one's place.
// Only a hash per key is held; a hash that matches is confirmed against the
// spooled text.
//
// Keys are looked up within their group, a part of the key (an edge's
// source file, a symbol id's file part), so equal keys always meet in one
// group. A scanned file brings one group, whose small table stays in cache
// while its keys go in; one table for all keys of a large project had each
// look-up miss the cache and the address translation.
class KeyedList {
 public:
  KeyedList(const std::string& dir, std::string_view separator, bool keep_last)
      : spool_(dir), separator_(separator), keep_last_(keep_last) {}

  // `text` is the element as laid out first in its list. Its key is its
  // first `key_length` bytes: the whole text, or a quoted JSON string, which
  // ends where it ends, so a longer key never matches it by prefix. `group`
  // is taken from the key: equal keys have equal groups.
  struct Piece {
    std::size_t offset;
    std::size_t length;
    std::size_t key_length;
    std::string_view group;
  };

  // The elements `pieces` of `texts`, in order.
  void put_all(std::string_view texts, const std::vector<Piece>& pieces) {
    Group* group = nullptr;
    std::string_view group_name;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      if (group == nullptr || p.group != group_name) {
        group = &group_for(p.group);
        group_name = p.group;
        // A group's keys come together (a file's edges, a file's symbols):
        // its table is made large enough for them at once.
        std::size_t run = 1;
        while (i + run < pieces.size() && pieces[i + run].group == group_name) ++run;
        make_room(*group, run);
      }
      put(*group, texts.substr(p.offset, p.length), p.key_length);
    }
  }

 private:
  // Open addressing; `place` is the element's position plus one, 0 a free slot.
  struct Slot {
    uint64_t hash;
    uint32_t place;
  };
  struct Group {
    std::vector<Slot> slots;
    std::size_t size = 0;
  };

  Group& group_for(std::string_view name) {
    const auto [it, fresh] = group_index_.try_emplace(std::string(name), static_cast<uint32_t>(groups_.size()));
    if (fresh) groups_.emplace_back();
    return groups_[it->second];
  }

  static Slot* find(std::vector<Slot>& slots, uint64_t hash) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
      if (slots[at].place == 0 || slots[at].hash == hash) return &slots[at];
  }

  // Room in `g` for `more` keys, the table kept at most three quarters full.
  static void make_room(Group& g, std::size_t more) {
    std::size_t want = g.slots.empty() ? 8 : g.slots.size();
    while ((g.size + more) * 4 > want * 3) want *= 2;
    if (want == g.slots.size()) return;
    std::vector<Slot> slots(want, Slot{0, 0});
    for (const Slot& s : g.slots)
      if (s.place != 0) *find(slots, s.hash) = s;
    g.slots.swap(slots);
  }

  // The position held for `hash` in `g` and false, or `position` newly held and true.
  static std::pair<uint32_t, bool> try_emplace(Group& g, uint64_t hash, uint32_t position) {
    make_room(g, 1);
    Slot* slot = find(g.slots, hash);
    if (slot->place != 0) return {slot->place - 1, false};
    *slot = Slot{hash, position + 1};
    ++g.size;
    return {position, true};
  }

  void put(Group& group, std::string_view text, std::size_t key_length) {
    const std::string_view key = text.substr(0, key_length);
    const auto index = static_cast<uint32_t>(at_.size());
    std::optional<uint32_t> earlier;
    const auto [first, fresh] = try_emplace(group, key_hash(key), index);
    if (!fresh) {
      if (same_key(at_[first], key)) {
        earlier = first;
      } else {
        const auto [other, other_fresh] = colliding_.try_emplace(std::string(key), index);
        if (!other_fresh) earlier = other->second;
      }
    }
    if (earlier) {
      if (keep_last_) {
        latest_[*earlier] = {spool_.size(), static_cast<uint32_t>(text.size()), 0};
        spool_.append(text);
      }
      return;
    }
    if (!at_.empty()) spool_.append(separator_);
    at_.push_back({spool_.size(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(key_length)});
    spool_.append(text);
  }

 public:
  std::size_t size() const { return at_.size(); }

  // The elements with their separators, in place of a list's inner text.
  void copy_to(files::AtomicWriter& file) {
    uint64_t run_start = 0, run_end = 0;
    const auto end_run = [&] {
      if (run_end > run_start) spool_.copy_to(file, run_start, run_end - run_start);
      run_start = run_end = 0;
    };
    for (uint32_t i = 0; i < at_.size(); ++i) {
      const Place& p = at_[i];
      const auto later = latest_.find(i);
      if (later == latest_.end()) {
        const uint64_t from = i == 0 ? p.offset : p.offset - separator_.size();
        if (from != run_end || run_end == 0) {
          end_run();
          run_start = from;
        }
        run_end = p.offset + p.length;
        continue;
      }
      end_run();
      spool_.read(later->second.offset, later->second.length, scratch_);
      if (i > 0) scratch_.insert(0, separator_);
      file.write(scratch_);
    }
    end_run();
  }

 private:
  bool same_key(const Place& p, std::string_view key) {
    if (p.key_length != key.size()) return false;
    spool_.read(p.offset, key.size(), scratch_);
    return scratch_ == key;
  }

  files::Spool spool_;
  std::string separator_;
  bool keep_last_;
  PlaceLog at_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, uint32_t> group_index_;
  std::unordered_map<std::string, uint32_t> colliding_;  // keys whose hash an earlier key had
  std::unordered_map<uint32_t, Place> latest_;
  std::string scratch_;
};

}  // namespace corvane::mapsmith
