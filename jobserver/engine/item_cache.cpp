// The bounded cache of item values, warmest first.
#include "engine/item_cache.h"

namespace jobd {

ItemCache::ItemCache(std::uint64_t maxBytes, std::uint64_t maxBytesPerShare)
    : m_maxBytes(maxBytes), m_maxBytesPerShare(maxBytesPerShare) {}

const std::optional<StoredItem>* ItemCache::Find(const ItemKey& key) {
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) {
    return nullptr;
  }
  Entry& entry = it->second;
  m_warmth.splice(m_warmth.begin(), m_warmth, entry.warm);
  std::list<ItemKey>& shareWarmth = m_shares[entry.share].warmth;
  shareWarmth.splice(shareWarmth.begin(), shareWarmth, entry.shareWarm);
  return &entry.item;
}

void ItemCache::Put(const ItemKey& key, const std::optional<StoredItem>& item) {
  const ObjectId share = ShareOf(item);
  const std::uint64_t cost = CostOf(item);
  auto it = m_entries.find(key);
  if (it != m_entries.end() && it->second.share != share) {
    Remove(it);
    it = m_entries.end();
  }
  if (cost > m_maxBytes || cost > m_maxBytesPerShare) {
    if (it != m_entries.end()) {
      Remove(it);
    }
    return;
  }
  Share& owner = m_shares[share];
  if (it == m_entries.end()) {
    // The value is assigned in place below, so a rewrite of the same size reuses its buffer.
    m_warmth.push_front(key);
    owner.warmth.push_front(key);
    it = m_entries.emplace(key, Entry{std::nullopt, share, 0, m_warmth.begin(), owner.warmth.begin()}).first;
  } else {
    m_warmth.splice(m_warmth.begin(), m_warmth, it->second.warm);
    owner.warmth.splice(owner.warmth.begin(), owner.warmth, it->second.shareWarm);
  }
  Entry& entry = it->second;
  if (item && entry.item) {
    entry.item->value.type = item->value.type;
    entry.item->value.bytes.assign(item->value.bytes.begin(), item->value.bytes.end());
    entry.item->user = item->user;
  } else {
    entry.item = item;
  }
  m_bytes = m_bytes - entry.cost + cost;
  owner.bytes = owner.bytes - entry.cost + cost;
  entry.cost = cost;
  Evict(share);
}

void ItemCache::Erase(const ItemKey& key) {
  const auto it = m_entries.find(key);
  if (it != m_entries.end()) {
    Remove(it);
  }
}

void ItemCache::EraseObject(ObjectId object) {
  auto it = m_entries.lower_bound(ItemKey{object, 0, 0});
  while (it != m_entries.end() && it->first.object == object) {
    const auto next = std::next(it);
    Remove(it);
    it = next;
  }
}

void ItemCache::Clear() {
  m_entries.clear();
  m_warmth.clear();
  m_shares.clear();
  m_bytes = 0;
}

std::uint64_t ItemCache::BytesOf(ObjectId user) const {
  const auto it = m_shares.find(user);
  return it == m_shares.end() ? 0 : it->second.bytes;
}

void ItemCache::Remove(Entries::iterator it) {
  Entry& entry = it->second;
  const auto share = m_shares.find(entry.share);
  share->second.warmth.erase(entry.shareWarm);
  share->second.bytes -= entry.cost;
  if (share->second.warmth.empty()) {
    m_shares.erase(share);
  }
  m_warmth.erase(entry.warm);
  m_bytes -= entry.cost;
  m_entries.erase(it);
}

// The share just grown first gives up its coldest, then all give up the coldest of all.
void ItemCache::Evict(ObjectId share) {
  for (auto owner = m_shares.find(share); owner != m_shares.end() && owner->second.bytes > m_maxBytesPerShare;
       owner = m_shares.find(share)) {
    Remove(m_entries.find(owner->second.warmth.back()));
  }
  while (m_bytes > m_maxBytes) {
    Remove(m_entries.find(m_warmth.back()));
  }
}

}  // namespace jobd
