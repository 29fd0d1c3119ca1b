/*
 * Sets the default options, starts a run's parameters from them, and picks each next pass after
 * one ends well, using check_level, keep_broken and ext2_mode; scan_params_group_slot maps a group
 * value to its folder and counter.
 */
#include "engine/carve/scan_params.h"

#include "engine/carve/registry.h"
#include "engine/common/system.h"
#include "engine/disk/disk.h"

void scan_options_reset(scan_options_t* options) {
  options->check_level = 1;
  options->keep_broken = 0;
  options->ext2_mode = 0;
  options->low_memory = 0;
  options->verbosity = 0;
  options->enable_list = nullptr;  // the scan context hands in the catalogue
}

void scan_params_init(scan_params_t* params, const scan_options_t* options) {
  params->filenbr = 0;
  params->music.file_count = 0;
  params->picture.file_count = 0;
  params->video.file_count = 0;
  params->other.file_count = 0;
  params->pass_status = PASS_DISCOVERY;
  params->start_time = static_cast<uint64_t>(engine_time_now());
  params->tallies = format_registry_build(options->enable_list);
  params->offset = kOffsetUnset;
  // A block size already known, such as one kept from an earlier run, is left as it is.
  if (params->blocksize == 0 && params->disk != nullptr) params->blocksize = params->disk->sector_size;
}

void pass_status_next(scan_params_t* params, const scan_options_t* options) {
  // A keep-broken pass directly after carving only at check_level 1; with check_level 2 and
  // keep_broken 1 the order is CARVE, EXTRA, KEEP_BROKEN, DONE, and with check_level 0 CARVE goes
  // straight to DONE.
  const bool keep_broken_pass = options->check_level == 1 && options->keep_broken > 0;
  switch (params->pass_status) {
    case PASS_DISCOVERY:
      params->pass_status = options->ext2_mode != 0 ? PASS_CARVE_EXT2 : PASS_CARVE;
      params->filenbr = 0;
      break;
    case PASS_SPARE:
      params->pass_status = PASS_DISCOVERY;
      break;
    case PASS_CARVE_EXT2:
      params->pass_status = options->check_level > 1 ? PASS_EXTRA_EXT2 : (keep_broken_pass ? PASS_KEEP_BROKEN_EXT2 : PASS_DONE);
      break;
    case PASS_EXTRA_EXT2:
      params->pass_status = options->keep_broken > 0 ? PASS_KEEP_BROKEN_EXT2 : PASS_DONE;
      break;
    case PASS_CARVE:
      params->pass_status = options->check_level > 1 ? PASS_EXTRA : (keep_broken_pass ? PASS_KEEP_BROKEN : PASS_DONE);
      break;
    case PASS_EXTRA:
      params->pass_status = options->keep_broken > 0 ? PASS_KEEP_BROKEN : PASS_DONE;
      break;
    default:
      params->pass_status = PASS_DONE;
      break;
  }
  // Unset, so the next pass starts from the start-sector list or its first element, not the last
  // pass's position.
  params->offset = kOffsetUnset;
}

group_slot_t* scan_params_group_slot(scan_params_t* params, uint32_t group) {
  switch (type_group_from_value(group)) {
    case GROUP_VIDEO: return &params->video;
    case GROUP_PICTURE: return &params->picture;
    case GROUP_MUSIC: return &params->music;
    default: return &params->other;
  }
}
