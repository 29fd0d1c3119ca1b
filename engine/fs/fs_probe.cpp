// The probe registry: slots filled from the table of probers, the one loop
// that runs probes in order, and the None kind's dispatch by fs_kind.
#include "engine/fs/fs_probe.h"

#include "engine/common/log.h"
#include "engine/fs/fs_search.h"

namespace {

struct Slots {
  fs_probe_fn probes[PROBE_COUNT];
  whole_disk_search_fn search;
  Slots() { reset(); }
  void reset() {
    for (int i = 0; i < PROBE_COUNT; i++) probes[i] = fs_probers[i]->probe;
    search = whole_disk_search;
  }
};

Slots& slots() {
  static Slots s;
  return s;
}

bool valid(fs_probe_id_t id) { return id >= 0 && id < PROBE_COUNT; }

}  // namespace

const char* fs_probe_name(fs_probe_id_t id) { return valid(id) ? fs_probers[id]->name : "?"; }

fs_probe_fn fs_probe_get(fs_probe_id_t id) { return valid(id) ? slots().probes[id] : nullptr; }

fs_probe_fn fs_probe_set(fs_probe_id_t id, fs_probe_fn fn) {
  if (!valid(id)) return nullptr;
  fs_probe_fn old = slots().probes[id];
  slots().probes[id] = fn;
  return old;
}

void fs_probe_reset_all() { slots().reset(); }

probe_result_t fs_probe_run(fs_probe_id_t id, disk_dev_t* disk, part_rec_t* part, int verbose) {
  fs_probe_fn fn = fs_probe_get(id);
  return fn != nullptr ? fn(disk, part, verbose) : PROBE_NONE;
}

probe_result_t run_probes(disk_dev_t* disk, part_rec_t* part, int verbose, std::initializer_list<fs_probe_id_t> ids) {
  return run_in_order(ids, [&](fs_probe_id_t id) {
    const probe_result_t r = fs_probe_run(id, disk, part, verbose);
    if (r == PROBE_ERROR) log_write(ENGINE_LOG_ERROR, "%s: read error\n", fs_probe_name(id));
    return r;
  });
}

probe_result_t probe_linux_fs(disk_dev_t* disk, part_rec_t* part, int verbose) {
  return run_probes(disk, part, verbose,
                    {PROBE_JFS, PROBE_REISER, PROBE_EXT2, PROBE_CRAMFS, PROBE_XFS, PROBE_LUKS, PROBE_BTRFS, PROBE_F2FS,
                     PROBE_GFS2, PROBE_ZFS});
}

fs_probe_id_t fs_probe_for_kind(uint32_t fs_kind) {
  for (int id = 0; id < PROBE_COUNT; id++)
    for (fs_kind_t kind : fs_probers[id]->kinds)
      if (kind == fs_kind) return static_cast<fs_probe_id_t>(id);
  return PROBE_COUNT;
}

whole_disk_search_fn whole_disk_search_get() { return slots().search; }

whole_disk_search_fn whole_disk_search_set(whole_disk_search_fn fn) {
  whole_disk_search_fn old = slots().search;
  slots().search = fn;
  return old;
}
