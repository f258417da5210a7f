// The job items by kind, as a table: item, type, the kinds that have it.
#include "engine/job_items.h"

#include <initializer_list>

namespace jobd {
namespace {

constexpr std::uint32_t Kinds(std::initializer_list<JobKind> kinds) {
  std::uint32_t mask = 0;
  for (const JobKind kind : kinds) {
    mask |= 1u << static_cast<std::uint32_t>(kind);
  }
  return mask;
}

constexpr std::uint32_t kEveryKind = Kinds({JobKind::kPrint, JobKind::kScan, JobKind::kFax});
constexpr std::uint32_t kPagedKinds = Kinds({JobKind::kPrint, JobKind::kFax});
constexpr std::uint32_t kFaxOnly = Kinds({JobKind::kFax});

struct JobItem {
  std::uint32_t item;
  ItemType type;
  std::uint32_t kinds;
};

// A scan reads its status, page and state; a print adds its total and name;
// a fax or telephone job adds the telephone number.
constexpr JobItem kJobItems[] = {
    {1001, ItemType::kInt32, kEveryKind},   // state
    {1002, ItemType::kInt32, kEveryKind},   // status code
    {1004, ItemType::kInt32, kPagedKinds},  // total pages
    {1005, ItemType::kInt32, kEveryKind},   // page
    {1014, ItemType::kText, kPagedKinds},   // name
    {1700, ItemType::kText, kFaxOnly},      // telephone number
};

const ItemValue kZero{ItemType::kInt32, {0, 0, 0, 0}};
const ItemValue kEmptyText{ItemType::kText, {}};

}  // namespace

const ItemValue* UnwrittenJobItem(std::uint32_t kind, std::uint32_t item, std::uint32_t instance) {
  if (!IsJobKind(kind) || instance != 0) {
    return nullptr;
  }
  // A job made without a kind answers the items of every kind.
  const std::uint32_t kindBit = kind == static_cast<std::uint32_t>(JobKind::kUnstated) ? kEveryKind : 1u << kind;
  for (const JobItem& row : kJobItems) {
    if (row.item == item && (row.kinds & kindBit) != 0) {
      return row.type == ItemType::kText ? &kEmptyText : &kZero;
    }
  }
  return nullptr;
}

}  // namespace jobd
