// The dictionary of job items: the items every job answers from the moment it
// is made, by job kind, each with the value it holds until a client writes
// it. A reader of a job (the status server's job monitors read a whole list
// in one request) thereby gets every item of the job's kind even from a
// device that never reports one, such as the number of a fax received from
// a sender that gave none. Items outside the job's kind answer only once
// written. Any thread (the table is constant).
#pragma once

#include <cstdint>

#include "engine/records.h"

namespace jobd {

// The value that item `item` instance `instance` of a job of kind `kind`
// (a JobKind code) holds before it is written; null when the item is not in
// that kind's dictionary.
const ItemValue* UnwrittenJobItem(std::uint32_t kind, std::uint32_t item, std::uint32_t instance);

}  // namespace jobd
