#include "engine/carve/file_recovery.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

void file_recovery_clear(file_recovery* fr) {
  fr->path[0] = 0;
  fr->number = 0;
  alloc_data_head_init(&fr->location);
  fr->tally = nullptr;
  fr->stream = nullptr;
  fr->file_time = 0;
  fr->size = 0;
  fr->data_end = 0;
  fr->ext = nullptr;
  fr->min_size = 0;
  fr->verified_to = 0;
  fr->error_at = 0;
  fr->extra = 0;
  fr->expected_size = 0;
  fr->block_check = nullptr;
  fr->file_check = nullptr;
  fr->renamer = nullptr;
  fr->holds = nullptr;
  fr->followed_unread = 0;
  fr->under_claim = 0;
  fr->first_held = 0;
  fr->state.reset();
}

void file_recovery_move(file_recovery* to, file_recovery* from) {
  if (to == from) return;
  *to = std::move(*from);
  alloc_data_head_init(&to->location);
  to->location.start = from->location.start;
}

// Every field but the state lies in front of it, plain bytes: the copy
// takes them whole, so a field added to the record is copied too.
static_assert(std::is_standard_layout<file_recovery>::value, "a record's fields lie in order");
// Only tail padding may follow the state (32-bit targets align the record to
// 8 bytes while the slot is 16).
static_assert(sizeof(file_recovery) - (offsetof(file_recovery, state) + sizeof(file_state_slot)) <
                  alignof(file_recovery),
              "the format state is the record's last member");

void file_recovery_copy_fields(file_recovery* to, const file_recovery* from) {
  if (to == from) return;
  memcpy(static_cast<void*>(to), from, offsetof(file_recovery, state));
  alloc_data_head_init(&to->location);
  to->location.start = from->location.start;
  to->state.reset();
}

type_group_t file_recovery_group(const file_recovery* fr) {
  if (fr->ext != nullptr && strcmp(fr->ext, "webp") == 0) return GROUP_PICTURE;
  if (fr->tally == nullptr || fr->tally->descriptor == nullptr) return GROUP_OTHER;
  return type_group_from_value(fr->tally->descriptor->type_group);
}
