// The probe registry: slots filled from the table of probers, the one loop
// that runs probes in order, and the None kind's dispatch by fs_kind.
#include "engine/fs/fs_probe.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/common/log.h"
#include "engine/fs/fs_search.h"

namespace {

// One probe per id plus the whole-disk search. reset copies every prober's built-in probe back and
// restores whole_disk_search, so tests that swapped functions undo them all at once.
struct Slots {
  fs_probe_fn probes[PROBE_COUNT];
  whole_disk_search_fn search;
  Slots() { reset(); }
  void reset() {
    for (int i = 0; i < PROBE_COUNT; i++) probes[i] = fs_probers[i]->probe;
    search = whole_disk_search;
  }
};

// The function-local static fills the slots from fs_probers on first use.
Slots& slots() {
  static Slots s;
  return s;
}

// Ids outside 0..PROBE_COUNT-1 give the name "?" and a null probe, and a set with one changes
// nothing and returns null.
bool valid(fs_probe_id_t id) { return id >= 0 && id < PROBE_COUNT; }

}  // namespace

const char* fs_probe_name(fs_probe_id_t id) { return valid(id) ? fs_probers[id]->name : "?"; }

fs_probe_fn fs_probe_get(fs_probe_id_t id) { return valid(id) ? slots().probes[id] : nullptr; }

// The previous probe is returned so that a test can put it back.
fs_probe_fn fs_probe_set(fs_probe_id_t id, fs_probe_fn fn) {
  if (!valid(id)) return nullptr;
  fs_probe_fn old = slots().probes[id];
  slots().probes[id] = fn;
  return old;
}

void fs_probe_reset_all() { slots().reset(); }

// An emptied slot answers PROBE_NONE, so its file system simply goes unrecognised.
probe_result_t fs_probe_run(fs_probe_id_t id, disk_dev_t* disk, part_rec_t* part, int verbose) {
  fs_probe_fn fn = fs_probe_get(id);
  return fn != nullptr ? fn(disk, part, verbose) : PROBE_NONE;
}

template <typename Ids>
probe_result_t run_probe_list(disk_dev_t* disk, part_rec_t* part, int verbose, const Ids& ids) {
  // run_in_order decides when to stop; the lambda only logs each failed read under the probe's
  // name.
  return run_in_order(ids, [&](fs_probe_id_t id) {
    const probe_result_t r = fs_probe_run(id, disk, part, verbose);
    if (r == PROBE_ERROR) log_write(ENGINE_LOG_ERROR, "%s: read error\n", fs_probe_name(id));
    return r;
  });
}

probe_result_t run_probes(disk_dev_t* disk, part_rec_t* part, int verbose, std::initializer_list<fs_probe_id_t> ids) {
  return run_probe_list(disk, part, verbose, ids);
}

probe_result_t run_routed_probes(disk_dev_t* disk, part_rec_t* part, int verbose, uint8_t table, uint32_t code,
                                 bool* routed) {
  // (order, id) of every matching route; sorting keeps table order for
  // equal orders since the ids ascend in table order.
  std::vector<std::pair<uint8_t, int>> matches;
  // tables is a bit set, so one route can serve several partition-table kinds. Routes (2, id 5)
  // and (1, id 7) sort to run 7 then 5; equal orders (1, 3) and (1, 9) keep 3 before 9, since the
  // pair compares the id second.
  for (int id = 0; id < PROBE_COUNT; id++)
    for (const fs_route_t& r : fs_probers[id]->routes)
      if ((r.tables & table) != 0 && r.code == code) matches.emplace_back(r.order, id);
  std::sort(matches.begin(), matches.end());
  std::vector<fs_probe_id_t> ids;
  for (const auto& m : matches) ids.push_back(static_cast<fs_probe_id_t>(m.second));
  // Set before running, so a caller can tell a type with no probes from probes that recognised
  // nothing; both can answer PROBE_NONE.
  if (routed != nullptr) *routed = !ids.empty();
  return run_probe_list(disk, part, verbose, ids);
}

probe_result_t check_part_by_type(disk_dev_t* disk, int verbose, part_rec_t* part, uint32_t code,
                                  const type_check_t& how) {
  bool routed = false;
  const probe_result_t ret = run_routed_probes(disk, part, verbose, how.table, code, &routed);
  // An untested type counts as found, so the partition is not reported as failed.
  if (!routed) {
    if (verbose > 0 && (how.quiet == nullptr || !how.quiet(code)))
      log_write(how.no_test_level, "%s %u type %02X: no test\n", how.fn_name, part->part_order, code);
    return PROBE_FOUND;
  }
  // This covers PROBE_NONE as well as PROBE_ERROR.
  if (ret != PROBE_FOUND) {
    const char* text = how.failed_text != nullptr ? how.failed_text(code) : nullptr;
    if (text != nullptr) text_buffer_add("%s", text);
    log_write(ENGINE_LOG_ERROR, "%s failed for partition type %02X\n", how.fn_name, code);
    text_buffer_add("%s\n", part_line_text(part, disk));
  }
  return ret;
}

probe_result_t probe_linux_fs(disk_dev_t* disk, part_rec_t* part, int verbose) {
  return run_routed_probes(disk, part, verbose, ROUTE_I386, 0x83, nullptr);
}

// The first prober in table order that lists the kind wins. PROBE_COUNT fails valid(), so running
// it gives PROBE_NONE.
fs_probe_id_t fs_probe_for_kind(uint32_t fs_kind) {
  for (int id = 0; id < PROBE_COUNT; id++)
    for (const fs_kind_row_t& kind : fs_probers[id]->kinds)
      if (kind.code == fs_kind) return static_cast<fs_probe_id_t>(id);
  return PROBE_COUNT;
}

// FS_UNKNOWN is answered before the table; an unlisted code gives null.
const char* fs_kind_name(uint32_t code) {
  if (code == FS_UNKNOWN) return "Unknown";
  for (const fs_prober_t* p : fs_probers)
    for (const fs_kind_row_t& kind : p->kinds)
      if (kind.code == code) return kind.name;
  return nullptr;
}

// Starting at FS_UNKNOWN keeps the answer from falling below it.
uint32_t fs_kind_last() {
  uint32_t last = FS_UNKNOWN;
  for (const fs_prober_t* p : fs_probers)
    for (const fs_kind_row_t& kind : p->kinds)
      if (kind.code > last) last = kind.code;
  return last;
}

whole_disk_search_fn whole_disk_search_get() { return slots().search; }

whole_disk_search_fn whole_disk_search_set(whole_disk_search_fn fn) {
  whole_disk_search_fn old = slots().search;
  slots().search = fn;
  return old;
}
