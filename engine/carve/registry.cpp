#include "engine/carve/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"

list_link header_sig_pending = {&header_sig_pending, &header_sig_pending};
list_link first_level_tables = {&first_level_tables, &first_level_tables};
uint64_t header_sig_compare_count = 0;

type_group_t type_group_from_value(uint32_t value) {
  switch (value) {
    case GROUP_VIDEO:
      return GROUP_VIDEO;
    case GROUP_PICTURE:
      return GROUP_PICTURE;
    case GROUP_MUSIC:
      return GROUP_MUSIC;
    default:
      return GROUP_OTHER;
  }
}

const char* type_group_folder_name(uint32_t value) {
  switch (type_group_from_value(value)) {
    case GROUP_VIDEO:
      return "Video";
    case GROUP_PICTURE:
      return "Picture";
    case GROUP_MUSIC:
      return "Music";
    default:
      return "Other";
  }
}

// Bytes of a signature compared as one word.
constexpr uint32_t kHeadBytes = 8;

// The index as the lookup walks it: the same tables, buckets and order as
// the lists, laid out flat so that the signatures of a bucket lie side by
// side. Every block of a scan goes through here, most of them matching no
// signature; a walk of linked nodes cost more than the comparisons.
struct flat_sig_t {
  // The first min(magic_len, 8) bytes as one word, and the mask of those
  // bytes: the common mismatch costs one load and one compare, not a call.
  uint64_t head, head_mask;
  uint64_t word_end;         // magic_offset + max(magic_len, kHeadBytes): a block this long needs no other test
  uint32_t magic_offset, magic_len;
  const header_sig_t* sig;
};
struct flat_table_t {
  uint32_t key_offset;
  uint32_t first[257];  // bucket b's signatures are flat_sigs[first[b] .. first[b + 1])
};
static std::vector<flat_table_t> flat_tables;
static std::vector<flat_sig_t> flat_sigs;

// Blank stretches (never written, or wiped) are most of a new or formatted
// card. On a block whose bytes are zero wherever a signature or a table's
// key lies, the lookup's answer is known before it starts: the signatures
// made of zero bytes alone (and the empty ones), in visiting order, each
// asked when it fits the block.
struct zero_sig_t {
  uint32_t key_offset;  // of its table
  uint64_t end;         // magic_offset + magic_len
  const header_sig_t* sig;
};
static std::vector<zero_sig_t> zero_sigs;
// The bytes some signature or key covers, as sorted, disjoint [first, end)
// ranges.
static std::vector<std::pair<uint32_t, uint32_t>> covered_ranges;
// The same bytes as the offsets of the words that hold them, in ascending
// order (a few dozen), and the end of the last word: a block that reaches
// that far is tested in one pass of loads, with no call per range.
static std::vector<uint32_t> covered_words;
static uint32_t covered_end = 0;

// True when every covered byte inside the block is zero. Data mostly
// answers at the first word (signatures crowd the block's first bytes); a
// blank block reads each covered word once, or-ed together, and is known
// blank at the one test at the end.
static bool covered_bytes_blank(const unsigned char* buf, uint32_t buf_size) {
  if (covered_words.empty()) return true;
  if (buf_size >= covered_end) {
    const uint32_t* w = covered_words.data();
    const uint32_t* const end = w + covered_words.size();
    uint64_t word;
    memcpy(&word, buf + *w, kHeadBytes);
    if (word != 0) return false;
    uint64_t any = 0;
    for (++w; w != end; ++w) {
      memcpy(&word, buf + *w, kHeadBytes);
      any |= word;
    }
    return any == 0;
  }
  // A block shorter than the covered bytes: only what lies inside it.
  for (const auto& r : covered_ranges) {
    if (r.first >= buf_size) break;
    const uint32_t stop = std::min(r.second, buf_size);
    if (!is_all_zero(byte_view(buf + r.first, stop - r.first))) return false;
  }
  return true;
}

static header_sig_t* sig_of(list_link* link) { return list_entry(link, header_sig_t, list); }
static first_level_table_t* table_of(list_link* link) { return list_entry(link, first_level_table_t, list); }

int header_sig_compare(const header_sig_t* a, const header_sig_t* b) {
  header_sig_compare_count++;
  if (a->magic_len == 0 && b->magic_len != 0) return -1;
  if (a->magic_len != 0 && b->magic_len == 0) return 1;
  if (a->magic_offset != b->magic_offset) return a->magic_offset < b->magic_offset ? -1 : 1;
  const uint32_t shorter = a->magic_len < b->magic_len ? a->magic_len : b->magic_len;
  if (shorter > 0) {
    const int c = memcmp(a->magic, b->magic, shorter);  // memcmp compares unsigned bytes
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // One is a prefix of the other: the longer, more specific one first.
  if (a->magic_len != b->magic_len) return a->magic_len > b->magic_len ? -1 : 1;
  return 0;
}

// Inserts s before the first signature of the list that compares greater,
// so equal signatures keep their order of arrival.
static void sig_insert_sorted(list_link* head, header_sig_t* s) {
  list_for_each(pos, head) {
    if (header_sig_compare(sig_of(pos), s) > 0) {
      list_add_before(&s->list, pos);
      return;
    }
  }
  list_add_tail(&s->list, head);
}

// Orders a list by header_sig_compare, equal signatures in their order in
// the list (a stable sort: n log n, however the signatures arrive).
static void sig_list_sort(list_link* head) {
  std::vector<header_sig_t*> sigs;
  list_for_each_safe(pos, tmp, head) {
    sigs.push_back(sig_of(pos));
    list_unlink(pos);
  }
  std::stable_sort(sigs.begin(), sigs.end(),
                   [](const header_sig_t* a, const header_sig_t* b) { return header_sig_compare(a, b) < 0; });
  for (header_sig_t* s : sigs) list_add_tail(&s->list, head);
}

int header_sig_register(uint32_t magic_offset, const void* magic, uint32_t magic_len,
                        header_check_fn check, format_tally_t* tally) {
  const char* ext = "?";
  if (tally != nullptr && tally->descriptor != nullptr && tally->descriptor->ext != nullptr)
    ext = tally->descriptor->ext;
  // The lookup reads magic_len bytes at magic_offset, and the key byte even
  // for an empty signature; a header check is only promised the window.
  const uint64_t reach = static_cast<uint64_t>(magic_offset) + (magic_len > 0 ? magic_len : 1);
  if (reach > kHeaderSigWindow) {
    log_write(ENGINE_LOG_ERROR,
              "Signature of %s (%u bytes at offset %u) lies outside the first %u bytes of a block, not registered\n",
              ext, magic_len, magic_offset, kHeaderSigWindow);
    return -1;
  }
  if (check == nullptr || (magic == nullptr && magic_len > 0)) {
    log_write(ENGINE_LOG_ERROR, "Signature of %s at offset %u has no %s, not registered\n", ext, magic_offset,
              check == nullptr ? "header check" : "bytes");
    return -1;
  }
  header_sig_t* s = static_cast<header_sig_t*>(alloc_or_exit(sizeof(header_sig_t)));
  s->magic = static_cast<const unsigned char*>(magic);
  s->magic_len = magic_len;
  s->magic_offset = magic_offset;
  s->check = check;
  s->tally = tally;
  // Sorted once, when the index is built: inserting each in order would cost
  // a walk of the list per signature, far too slow for a large signature file.
  list_add_tail(&s->list, &header_sig_pending);
  return 0;
}

static first_level_table_t* table_new(uint32_t key_offset) {
  first_level_table_t* t = static_cast<first_level_table_t*>(alloc_or_exit(sizeof(first_level_table_t)));
  for (list_link& bucket : t->buckets) list_init(&bucket);
  t->key_offset = key_offset;
  return t;
}

// Finds the bucket of one signature, creating its table when needed. Tables
// stay in ascending key order (the tables of empty signatures, indexed last,
// follow at the end), and a signature whose bytes cover an existing table's
// key joins that table, so there are far fewer tables than signatures.
// Signatures come in descending order, so the table a signature joins or
// goes in front of is always the first one looked at.
static list_link* index_bucket(header_sig_t* s) {
  const uint32_t o = s->magic_offset;
  if (s->magic_len == 0) {
    // An empty signature is keyed on its offset and sits in bucket 0: it is
    // only asked about blocks whose byte there is 0.
    first_level_table_t* t = table_new(o);
    list_add_tail(&t->list, &first_level_tables);
    return &t->buckets[0];
  }
  const uint64_t end = static_cast<uint64_t>(o) + s->magic_len;
  list_for_each(pos, &first_level_tables) {
    first_level_table_t* t = table_of(pos);
    if (t->key_offset < o) continue;
    if (t->key_offset < end) return &t->buckets[s->magic[t->key_offset - o]];
    first_level_table_t* nt = table_new(o);
    list_add_before(&nt->list, pos);
    return &nt->buckets[s->magic[0]];
  }
  first_level_table_t* nt = table_new(o);
  list_add_tail(&nt->list, &first_level_tables);
  return &nt->buckets[s->magic[0]];
}

// Lays the index out flat for the lookup (see flat_sig_t); run whenever the
// lists change.
static void flatten_index() {
  flat_tables.clear();
  flat_sigs.clear();
  zero_sigs.clear();
  covered_ranges.clear();
  covered_words.clear();
  covered_end = 0;
  std::vector<std::pair<uint32_t, uint32_t>> covered;
  list_for_each(tpos, &first_level_tables) {
    const first_level_table_t* t = table_of(tpos);
    flat_table_t ft;
    ft.key_offset = t->key_offset;
    covered.emplace_back(t->key_offset, t->key_offset + 1);
    for (int b = 0; b < 256; b++) {
      ft.first[b] = static_cast<uint32_t>(flat_sigs.size());
      const list_link* bucket = &t->buckets[b];
      for (list_link* spos = bucket->next; spos != bucket; spos = spos->next) {
        const header_sig_t* sig = sig_of(spos);
        const uint32_t head_len = std::min(sig->magic_len, kHeadBytes);
        uint8_t head[kHeadBytes] = {};
        uint8_t mask[kHeadBytes] = {};
        if (head_len != 0) memcpy(head, sig->magic, head_len);
        memset(mask, 0xFF, head_len);
        flat_sig_t f;
        memcpy(&f.head, head, sizeof(f.head));
        memcpy(&f.head_mask, mask, sizeof(f.head_mask));
        f.word_end = uint64_t{sig->magic_offset} + std::max(sig->magic_len, kHeadBytes);
        f.magic_offset = sig->magic_offset;
        f.magic_len = sig->magic_len;
        f.sig = sig;
        flat_sigs.push_back(f);
        // Registration keeps offset + length inside the window (65536).
        covered.emplace_back(sig->magic_offset, sig->magic_offset + sig->magic_len);
        if (b == 0 && (sig->magic_len == 0 || is_all_zero(byte_view(sig->magic, sig->magic_len))))
          zero_sigs.push_back(zero_sig_t{t->key_offset, uint64_t{sig->magic_offset} + sig->magic_len, sig});
      }
    }
    ft.first[256] = static_cast<uint32_t>(flat_sigs.size());
    flat_tables.push_back(ft);
  }
  // Ranges are rounded up to whole words and joined across small gaps:
  // testing a few more bytes than needed only sends a few more blocks the
  // long way, and whole words test fastest.
  std::sort(covered.begin(), covered.end());
  for (auto r : covered) {
    if (r.first == r.second) continue;
    r.second = std::min<uint32_t>(r.first + (r.second - r.first + kHeadBytes - 1) / kHeadBytes * kHeadBytes,
                                  kHeaderSigWindow);
    if (!covered_ranges.empty() && r.first <= covered_ranges.back().second + 2 * kHeadBytes) {
      auto& last = covered_ranges.back();
      const uint32_t end = std::max(last.second, r.second);
      last.second = std::min<uint32_t>(last.first + (end - last.first + kHeadBytes - 1) / kHeadBytes * kHeadBytes,
                                       kHeaderSigWindow);
    } else {
      covered_ranges.push_back(r);
    }
  }
  // A range cut short by the window's end has its last word put back so
  // that it ends there: a few bytes tested twice, none past the window.
  for (const auto& r : covered_ranges)
    for (uint32_t at = r.first; at < r.second; at += kHeadBytes)
      covered_words.push_back(r.second - at < kHeadBytes && r.second >= kHeadBytes ? r.second - kHeadBytes : at);
  covered_end = covered_ranges.empty() ? 0 : covered_ranges.back().second;
}

void header_sig_sort_pending() { sig_list_sort(&header_sig_pending); }

uint32_t header_sig_index_pending() {
  header_sig_sort_pending();
  std::vector<header_sig_t*> sorted;
  list_for_each_safe(pos, tmp, &header_sig_pending) {
    sorted.push_back(sig_of(pos));
    list_unlink(pos);
  }
  // Tables are made from the last signature to the first.
  std::vector<list_link*> bucket_of(sorted.size());
  std::vector<bool> joins_old(sorted.size());
  for (size_t i = sorted.size(); i-- > 0;) {
    bucket_of[i] = index_bucket(sorted[i]);
    joins_old[i] = !list_is_empty(bucket_of[i]);
  }
  // Each bucket lists its signatures in compare order; of equal signatures
  // the one registered last comes first and is asked first.
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    while (j < sorted.size() && header_sig_compare(sorted[i], sorted[j]) == 0) j++;
    for (size_t k = j; k-- > i;)
      if (!joins_old[k]) list_add_tail(&sorted[k]->list, bucket_of[k]);
    i = j;
  }
  // A bucket that already held signatures of an earlier build takes the new
  // ones in place, last first, which gives the same order.
  for (size_t i = sorted.size(); i-- > 0;)
    if (joins_old[i]) sig_insert_sorted(bucket_of[i], sorted[i]);
  flatten_index();
  return static_cast<uint32_t>(sorted.size());
}

void header_sig_free_all() {
  list_for_each_safe(tpos, ttmp, &first_level_tables) {
    first_level_table_t* t = table_of(tpos);
    for (list_link& bucket : t->buckets) {
      list_for_each_safe(spos, stmp, &bucket) {
        list_unlink(spos);
        free(sig_of(spos));
      }
    }
    list_unlink(tpos);
    free(t);
  }
  list_for_each_safe(spos, stmp, &header_sig_pending) {
    list_unlink(spos);
    free(sig_of(spos));
  }
  flat_tables.clear();
  flat_sigs.clear();
  zero_sigs.clear();
  covered_ranges.clear();
  covered_words.clear();
  covered_end = 0;
}

format_tally_t* format_registry_build(const format_enable_t* list) {
  // A run that ended without freeing its index would leave signatures that
  // name the old run's tallies; they must not survive into this one.
  header_sig_free_all();

  size_t count = 0;
  for (const format_enable_t* row = list; row != nullptr && row->descriptor != nullptr; row++)
    if (row->enabled != 0) count++;
  format_tally_t* tallies = static_cast<format_tally_t*>(alloc_or_exit((count + 1) * sizeof(format_tally_t)));

  format_tally_t* next = tallies;
  for (const format_enable_t* row = list; row != nullptr && row->descriptor != nullptr; row++) {
    if (row->enabled == 0) continue;
    next->descriptor = row->descriptor;
    if (row->descriptor->register_fn != nullptr) row->descriptor->register_fn(next);
    next++;
  }

  const uint32_t moved = header_sig_index_pending();
  log_write(ENGINE_LOG_INFO, "%u first-level signatures enabled\n", moved);
  return tallies;
}

// What the file in progress says of the block where a check accepted a
// header (asked only then: most blocks inside a file match no signature).
static hold_t hold_of(const unsigned char* buf, uint32_t buf_size, const file_recovery* current,
                      const format_tally_t* tally) {
  if (current == nullptr || current->tally == nullptr || current->holds == nullptr) return HOLD_NONE;
  return current->holds(current, current->size, tally->descriptor, buf, buf_size);
}

format_tally_t* header_sig_lookup(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                                  const file_recovery* current, file_recovery* next, hold_t* hold) {
  if (hold != nullptr) *hold = HOLD_NONE;
  // Every block of a scan passes here, most of them matching nothing: each
  // range is checked once and then compared where it lies, and a table
  // whose bucket for the block's key byte is empty costs three loads.
  if (buf_size != 0 && covered_bytes_blank(buf, buf_size)) {
    for (const zero_sig_t& z : zero_sigs) {
      if (z.key_offset >= buf_size || z.end > buf_size) continue;
      if (z.sig->check(buf, buf_size, in_discovery, next) != 0) {
        if (hold != nullptr) *hold = hold_of(buf, buf_size, current, z.sig->tally);
        next->tally = z.sig->tally;
        return z.sig->tally;
      }
    }
    return nullptr;
  }
  const byte_view block(buf, buf_size);
  const flat_sig_t* const sigs = flat_sigs.data();
  for (const flat_table_t& t : flat_tables) {
    if (t.key_offset >= buf_size) continue;
    const uint8_t key = buf[t.key_offset];
    const uint32_t first = t.first[key], last = t.first[key + 1];
    if (first == last) continue;  // most tables have nothing for this byte
    const flat_sig_t* s = sigs + first;
    const flat_sig_t* const end = sigs + last;
    for (; s != end; s++) {
      if (buf_size >= s->word_end) {
        // The usual case: the word and the whole signature lie in the block.
        uint64_t word;
        memcpy(&word, buf + s->magic_offset, kHeadBytes);
        if ((word & s->head_mask) != s->head) continue;
        if (s->magic_len > kHeadBytes &&
            memcmp(buf + s->magic_offset + kHeadBytes, s->sig->magic + kHeadBytes, s->magic_len - kHeadBytes) != 0)
          continue;
      } else {
        // Near the block's end. A signature that does not fit the block is
        // not tried, even one of no bytes at an offset past it.
        const uint8_t* at = block.ptr(s->magic_offset, s->magic_len);
        if (at == nullptr) continue;
        // Only the signature's own bytes (fewer than a word) are there.
        uint8_t tail[kHeadBytes] = {};
        memcpy(tail, at, s->magic_len);
        uint64_t word;
        memcpy(&word, tail, kHeadBytes);
        if ((word & s->head_mask) != s->head) continue;
      }
      if (s->sig->check(buf, buf_size, in_discovery, next) != 0) {
        if (hold != nullptr) *hold = hold_of(buf, buf_size, current, s->sig->tally);
        next->tally = s->sig->tally;
        return s->sig->tally;
      }
    }
  }
  return nullptr;
}
