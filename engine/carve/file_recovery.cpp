#include "engine/carve/file_recovery.h"

#include <cstring>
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

void file_recovery_copy_fields(file_recovery* to, const file_recovery* from) {
  if (to == from) return;
  memcpy(to->path, from->path, sizeof(to->path));
  to->number = from->number;
  alloc_data_head_init(&to->location);
  to->location.start = from->location.start;
  to->tally = from->tally;
  to->stream = from->stream;
  to->file_time = from->file_time;
  to->size = from->size;
  to->data_end = from->data_end;
  to->ext = from->ext;
  to->min_size = from->min_size;
  to->verified_to = from->verified_to;
  to->error_at = from->error_at;
  to->extra = from->extra;
  to->expected_size = from->expected_size;
  to->block_check = from->block_check;
  to->file_check = from->file_check;
  to->renamer = from->renamer;
  to->holds = from->holds;
  to->followed_unread = from->followed_unread;
  to->under_claim = from->under_claim;
  to->first_held = from->first_held;
  to->blocksize = from->blocksize;
  to->state.reset();
}

type_group_t file_recovery_group(const file_recovery* fr) {
  if (fr->ext != nullptr && strcmp(fr->ext, "webp") == 0) return GROUP_PICTURE;
  if (fr->tally == nullptr || fr->tally->descriptor == nullptr) return GROUP_OTHER;
  return type_group_from_value(fr->tally->descriptor->type_group);
}
