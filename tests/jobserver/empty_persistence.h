// A store for engine tests that holds nothing: every read finds nothing,
// every commit is accepted (a test overrides Commit to refuse or count), and
// set rows are refused.
#pragma once

#include "engine/records.h"

namespace jobd {

class EmptyPersistence : public Persistence {
 public:
  bool Commit(const ChangeSet&) override { return true; }
  bool FindItem(const ItemKey&, std::optional<StoredItem>& item) override {
    item.reset();
    return true;
  }
  bool ItemsOf(ObjectId, std::vector<ItemEntry>& items) override {
    items.clear();
    return true;
  }
  bool Instances(ObjectId, std::uint32_t, std::vector<std::uint32_t>& instances) override {
    instances.clear();
    return true;
  }
  bool ItemBytesOf(ObjectId, std::map<ObjectId, std::uint64_t>& bytes) override {
    bytes.clear();
    return true;
  }
  bool FindString(std::uint32_t, std::optional<StoredString>& stored) override {
    stored.reset();
    return true;
  }
  bool PutSetRows(SetId, std::span<const AttributeRecord>) override { return false; }
  bool SetRow(SetId, std::uint32_t, AttributeRecord&) override { return false; }
  void DropSetRows(SetId) override {}
};

}  // namespace jobd
