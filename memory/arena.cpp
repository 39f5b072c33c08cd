#include "memory/arena.h"
namespace hexlink {
allocation_descriptor Heap{};
uint32_t Next_alloc_id = 0x100;
}  // namespace hexlink
