// Text files with a known first line or tag: shell scripts, mail boxes,
// calendars, web pages, XML and its dialects (SVG, GPX, plists, flat
// OpenDocument...), rich text, key files and a few dozen small data and
// project files. Text has no length field, so a text file ends at the first
// byte that cannot be text (UTF-8 or the Western 8-bit code page), or, for
// the markup formats, after its closing tag. Text without a known start is
// not recognised at all: there is no telling where such a file begins.
// Beyond the usual rule: the line ends and blank lines after a closing tag,
// and the ended lines of a last block shorter than ten bytes, are kept; a
// text that runs straight into a zip archive (a self-extracting script)
// ends where the archive ends.
#include "formats/file_txt.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/file_zip.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// What a signature row confirms past its text, and the checks it hands the
// file it starts.
struct text_checks_t {
  // Refuses a match whose bytes around the text are no such file; null
  // takes every match. text_end is the offset just past the row's text.
  bool (*confirms)(byte_view v, uint64_t text_end);
  block_check_fn block_check;
  file_check_fn file_check;
  // The file is at least its first line and one byte more.
  bool min_size_past_text;
};

// The line must go on: a signature alone before a NUL is no file.
bool line_goes_on(byte_view v, uint64_t text_end) {
  return v.has(text_end, 1) && v.u8(text_end) != 0;
}

// A first line that goes on as plain text.
constexpr text_checks_t kFirstLine = {line_goes_on, block_check_txt, file_check_expected, true};

// A row of the text signature tables: text, its length (taken from the text,
// without its terminating NUL), the extension given, its checks, and where
// in the block the text stands.
struct text_sig_t {
  template <size_t N>
  constexpr text_sig_t(const char (&t)[N], const char* e, const text_checks_t& c = kFirstLine, uint32_t off = 0)
      : text(t), length(N - 1), ext(e), checks(c), offset(off) {}
  const char* text;
  uint32_t length;
  const char* ext;
  text_checks_t checks;
  uint32_t offset;
};

// The first lines that name a text file's kind by themselves. Read in order.
const text_sig_t kTextSignatures[] = {
    {"#!/bin/bash", "sh"},
    {"#!/bin/ksh", "sh"},
    {"#!/bin/sh", "sh"},
    {"#! /bin/bash", "sh"},
    {"#! /bin/ksh", "sh"},
    {"#! /bin/sh", "sh"},
    {"Opera Hotlist version 2.0", "adr"},
    {"VERSION 1.0 CLASS\r\nBEGIN", "cls"},  // Visual Basic class module
    {"REM GENRE ", "cue"},
    {"FILE \"", "cue"},
    {"TABLE\r\n0,1\r\n", "dif"},  // Data Interchange Format
    {"vSg4q7j8GLrtf", "dp"},
    {"-----BEGIN DSA PRIVATE KEY-----", "dsa"},
    {"1\t\t\t\t\tthis file\t", "emka"},
    {"package main", "go"},
    {"ENVI\r\ndescription", "hdr"},
    {"MIDlet-1:", "jad"},
    {"{\"title\":\"\",\"id\":1,\"dateAdded\":", "json"},  // browser bookmark backup
    {"-----BEGIN RSA PRIVATE KEY-----", "key"},
    {"#LyX 1.", "lyx"},
    {"#LyX 2.", "lyx"},
    {"\n\\version \"", "ly"},  // LilyPond
    {"#EXTM3U", "m3u"},
    {"--- Mnemosyne Data Base --- Format Version 2 ---", "mem"},
    {"// <!-- <mdb:mork:z", "msf"},
    {"-- MySQL dump ", "sql"},
    {"-- phpMyAdmin SQL Dump", "sql"},
    {"--\n-- PostgreSQL database cluster dump", "sql"},
    {"--\r\n-- PostgreSQL database cluster dump", "sql"},
    {"---- BEGIN SSH2 PUBLIC KEY ----", "ppk"},  // RFC 4716
    {"PuTTY-User-Key-File-2:", "ppk"},
    {"-----BEGIN PGP PRIVATE KEY BLOCK-----", "priv"},
    {"-----BEGIN PGP PUBLIC KEY BLOCK-----", "pub"},
    {"# ptGui project file", "pts"},
    // OpenSSH public keys: the key type, a blank, and the start of the
    // Base64 blob, whose first bytes are the length of that type name.
    {"ssh-dss AAAAB3", "pub"},
    {"ssh-rsa AAAAB3", "pub"},
    {"<!DOCTYPE qgis ", "qgs"},
    {"rtsp://", "ram"},
    {"REGEDIT4", "reg"},
    {"<REAPER_PROJECT ", "rpp"},
    {"#SeeNez ", "SeeNezSST"},
    {"ID;PSCALC3", "slk"},  // SYLK
    {"ISO-10303-21;", "stp"},  // STEP
    {"[InternetShortcut]", "url"},
    {"<BackupMeta Id=\"", "vbm"},
    {"<?wpl version=\"1.0\"?>", "wpl"},
    {"BEGIN:VBKM", "url"},
    {"({\"windows\":[{\"tabs\":[{\"entries\":[{\"url\":\"", "sessionstore.js"},
    {"Model {", "mdl"},  // Simulink
    {"[.ShellClassInfo]", "Desktop.ini"},
    {"<fotobook ", "mcf"},
};

// Scripts whose first line names their interpreter by its path, or through
// env, as Debian's packages, npm and pip install them. "#!/usr/bin/python"
// stands for python3 and python3.11 too, "#!/usr/bin/perl" for "perl -w".
const text_sig_t kScriptSignatures[] = {
    {"#!/usr/bin/perl", "pl"},
    {"#! /usr/bin/perl", "pl"},
    {"#!/usr/bin/env perl", "pl"},
    {"#!/usr/bin/python", "py"},
    {"#! /usr/bin/python", "py"},
    {"#!/usr/bin/env python", "py"},
    {"#! /usr/bin/env python", "py"},
    {"#!/usr/bin/env node", "js"},
    {"#!/usr/bin/node", "js"},
    {"#!/usr/bin/env bash", "sh"},
    {"#! /usr/bin/env bash", "sh"},
    {"#!/usr/bin/env sh", "sh"},
    {"#!/usr/bin/bash", "sh"},
};

// The doctype is read in any case (the HTML standard's own spelling is
// "<!doctype html>"): its first two bytes nominate, the check reads the rest.
const char kHtmlLead[] = "<!";
const char kHtmlDoctype[] = "<!doctype html";
const char kIcsMagic[] = "BEGIN:VCALENDAR";
// Mail headers that open an mbox message.
const char kMboxFrom[] = "From ";
// Thunderbird's separator line.
const char kMboxSeparator[] = "From - ";
const char kMboxMessageId[] = "Message-ID: ";
const char kMboxMimeVersion[] = "MIME-Version:";
const char kMboxReceived[] = "Received: from ";
const char kMboxReplyTo[] = "Reply-To: ";
const char kMboxReturnPathLower[] = "Return-path: ";
const char kMboxReturnPath[] = "Return-Path: ";
const char kJavaMagic1[] = "package ";
const char kJavaMagic2[] = "package\t";
const char kStlMagic[] = "solid ";
const char kXmlMagic[] = "<?xml version=";
// SVG as editors and icon sets write it without an XML declaration: the
// namespace after other attributes ("<svg viewBox=... xmlns=..."), or a
// licence comment before the root.
const char kSvgTagMagic[] = "<svg ";
// An SVG file's root with its namespace first: a row of its own.
const char kSvgRootRow[] = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
const char kCommentMagic[] = "<!--";
const char kSvgNamespace[] = "\"http://www.w3.org/2000/svg\"";
const char kSnzMagicLf[] = "DEFAULT\n";
const char kSnzMagicCrLf[] = "DEFAULT\r\n";

// The byte set of is_text_byte, one bit per value.
constexpr bool text_byte_in_set(unsigned c) {
  return (c >= 0x08 && c <= 0x0A) || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x80 ||
         (c >= 0x82 && c <= 0x8D) || (c >= 0x92 && c <= 0x99) || c == 0x9C || (c >= 0xA0 && c <= 0xA3) ||
         (c >= 0xA7 && c <= 0xA9) || c == 0xAB || c == 0xAE || c == 0xB0 || c == 0xB4 || c == 0xB7 ||
         c == 0xBB || c == 0xC0 || c == 0xC7 || c == 0xC9 || (c >= 0xD6 && c <= 0xD7) || c == 0xD9 ||
         (c >= 0xDF && c <= 0xE4) || (c >= 0xE6 && c <= 0xEB) || (c >= 0xED && c <= 0xEF) || c == 0xF4 ||
         c == 0xF6 || (c >= 0xF8 && c <= 0xFC);
}

// A plain text file shorter than this after its last whole block is taken
// as stray bytes, not as the file's tail: its end stays at the block before,
// or after the last line end among those bytes.
constexpr uint32_t kMinTextTail = 10;
// Line ends after a closing tag are looked for this far; no writer puts
// more blank lines after its last tag.
constexpr size_t kLineEndReach = 4096;
// The renamers look for the title in the first bytes of the file only.
constexpr size_t kTitleArea = 4095;
// An XML file's root element is looked for this far: its prolog (the
// declaration, comments, a document type) comes before it, and licence
// comments there run to several KiB.
constexpr size_t kRootArea = 64 * 1024;
// Longest root element name looked for; longer names fall back to the last
// '>' as the file's end.
constexpr size_t kMaxRootName = 64;
// Blanks and line ends between a closing tag's name and its '>'.
constexpr size_t kCloseTagReach = 64;
// Closing tags of the root's name that are not the root's own (a longer
// name with the same start) are passed over this many times at most.
constexpr uint32_t kMaxRootCloseTries = 64;
// An SVG root's start tag (with its namespace declarations) and the comments
// before it are looked for this far.
constexpr uint32_t kSvgStartArea = 4096;
// Header checks that look for a word near the start look this far.
constexpr uint32_t kNearStart = 512;
// The Java check looks for the end of the package line this far.
constexpr uint32_t kPackageLine = 128;
// Java sources name their class early; further on the words prove nothing.
constexpr uint32_t kJavaWords = 2048;
// The sender of an mbox "From " line is looked for this far.
constexpr uint32_t kSenderFrom = 5;
constexpr uint32_t kSenderTo = 205;
// An mbox header's first bytes must all be text of a mail header.
constexpr uint32_t kMboxHead = 64;

bool is_continuation(uint8_t c) { return (c & 0xC0) == 0x80; }

uint8_t lower_ascii(uint8_t c) { return is_ascii_upper(c) ? static_cast<uint8_t>(c + ('a' - 'A')) : c; }

// Whether the text at off of v equals text, letters compared in any case.
bool equals_nocase(byte_view v, uint64_t off, const char* text) {
  const size_t n = strlen(text);
  const uint8_t* p = v.ptr(off, n);
  if (p == nullptr) return false;
  for (size_t i = 0; i < n; i++) {
    if (lower_ascii(p[i]) != lower_ascii(static_cast<uint8_t>(text[i]))) return false;
  }
  return true;
}

// The candidate's text: the buffer up to its first NUL. Markup met after a
// NUL belongs to whatever follows the text, never to the text itself.
byte_view text_of(byte_view v) {
  const unsigned char nul = 0;
  const uint64_t end = v.find(0, &nul, 1);
  return end == byte_view::npos ? v : v.sub(0, end);
}

// Whether the first n bytes of v are all present and non-NUL.
bool has_no_nul(byte_view v, uint64_t n) {
  const unsigned char nul = 0;
  return v.has(0, n) && v.sub(0, n).find(0, &nul, 1) == byte_view::npos;
}

// A text file with a header of its kind (mail boxes, web pages, XML ...).
bool is_text_header_file(const file_recovery* fr) {
  return fr->tally != nullptr && fr->tally->descriptor == &format_text_header;
}

// A mail box: the mail headers and web pages inside it are its messages.
bool is_mbox(const file_recovery* fr) {
  return is_text_header_file(fr) && fr->ext != nullptr && strcmp(fr->ext, "mbox") == 0;
}

void set_plain_text(file_recovery* next) {
  next->block_check = block_check_txt;
  next->file_check = file_check_expected;
}

bool is_line_end(uint8_t c) { return c == '\n' || c == '\r'; }

// The end of a text whose new block (of the block check's window) holds n
// bytes of text, at file offset size. A whole block goes on; a tail of ten
// bytes or more is the file's last line. A shorter one is as likely stray
// bytes as the file's end, except for the lines in it that end: a text's
// last line end, and the line it ends, are the file's ("1;" and LF ending a
// Perl module, the LF after a closing tag), so the end comes after the
// tail's last line end.
uint64_t text_end_in_block(byte_view block, uint64_t size, uint32_t n, uint64_t expected) {
  if (n >= kMinTextTail) return size + n;
  for (uint32_t i = n; i > 0; i--) {
    if (is_line_end(block.u8(i - 1))) return size + i;
  }
  return expected;
}

// Bytes of the line ends and blank lines that start at file offset from:
// blanks, TABs, CRs and LFs up to the last CR or LF among them. Blanks
// after the last line end, other text, or a byte that is not text end the
// run; it never passes carved.
uint64_t line_ends_at(const file_recovery* fr, uint64_t from, uint64_t carved) {
  if (from >= carved) return 0;
  unsigned char probe[kLineEndReach];
  const uint64_t want = carved - from < sizeof(probe) ? carved - from : sizeof(probe);
  const byte_view v(probe, stream_read_at(fr->stream, from, probe, static_cast<size_t>(want)));
  uint64_t run = 0;
  for (uint64_t i = 0; i < v.size; i++) {
    const uint8_t c = v.u8(i);
    if (is_line_end(c)) {
      run = i + 1;
    } else if (c != ' ' && c != '\t') {
      break;
    }
  }
  return run;
}

// Whether v holds only blanks, TABs and line ends (or nothing).
bool is_blank_to_end(byte_view v) {
  for (uint64_t i = 0; i < v.size; i++) {
    const uint8_t c = v.u8(i);
    if (!is_line_end(c) && c != ' ' && c != '\t') return false;
  }
  return true;
}

// The block after a web page's closing tag, carved for the line ends that
// may follow the tag there: the page ends with it.
int block_check_txt_html_end(const unsigned char*, uint32_t, file_recovery*) { return BLOCK_COMPLETE; }

// Bytes of text at the start of the kept file, up to limit: the offset of
// its first byte that cannot be text. For files carved without a block
// check, whose carved bytes may run on past the text.
uint64_t text_length_in(const file_recovery* fr, uint64_t limit) {
  unsigned char chunk[4096];
  uint64_t at = 0;
  while (at < limit) {
    const size_t want = limit - at < sizeof(chunk) ? static_cast<size_t>(limit - at) : sizeof(chunk);
    const size_t got = stream_read_at(fr->stream, at, chunk, want);
    if (got == 0) break;
    const uint32_t n = text_valid_length(chunk, static_cast<uint32_t>(got));
    // A sequence cut by the chunk's end counts as text and may step past it.
    at += n;
    if (n < got) break;
  }
  return at < limit ? at : limit;
}

// The end of the text a final-size check may look in: where the block check
// met the first byte that is not text, or, without a block check, where the
// carved bytes stop being text. Bytes carved after it (the rest of its last
// block) are not the file's, and a footer among them must not lengthen it.
uint64_t text_end_of(const file_recovery* fr) {
  if (fr->block_check != nullptr) {
    return fr->verified_to > 0 && fr->verified_to < fr->size ? fr->verified_to : fr->size;
  }
  return text_length_in(fr, fr->size);
}

// A footer trim over the text: the file ends after its last footer and the
// line ends and blank lines that follow it, whatever the ten-byte rule made
// of the expected size (a closing tag in a short last block ends the file
// all the same). Text without the footer is a cut file: it keeps all of
// its text, since what is there is worth more to its owner than nothing.
void trim_text_to_footer(file_recovery* fr, const char* footer) {
  const uint64_t carved = fr->size;
  const uint64_t text_end = text_end_of(fr);
  fr->size = text_end;
  file_trim_to_footer(fr, reinterpret_cast<const unsigned char*>(footer), static_cast<uint32_t>(strlen(footer)), 0);
  if (fr->size == 0) {
    fr->size = text_end;
    return;
  }
  fr->size += line_ends_at(fr, fr->size, carved);
}

bool is_name_byte(uint8_t c) {
  return c > ' ' && c != '>' && c != '/' && c != '<' && c != '=' && c != '"' && c != '\'';
}

// The name of an XML file's root element: the first tag that is no
// declaration, processing instruction, comment or document type, in the
// text before text_end. False when none starts in its first kRootArea bytes
// or its name is too long.
bool xml_root_name(const file_recovery* fr, uint64_t text_end, char* name, size_t cap) {
  const size_t want = text_end < kRootArea ? static_cast<size_t>(text_end) : kRootArea;
  std::vector<unsigned char> raw(want);
  const byte_view text = text_of(byte_view(raw.data(), stream_read_at(fr->stream, 0, raw.data(), want)));
  const unsigned char lt = '<';
  for (uint64_t p = text.find(0, &lt, 1); p != byte_view::npos; p = text.find(p + 1, &lt, 1)) {
    if (text.equals_text(p, "<!--")) {
      const uint64_t end = text.find_text(p + 4, "-->");
      if (end == byte_view::npos) return false;
      p = end;
      continue;
    }
    if (!text.has(p + 1, 1)) return false;
    const uint8_t first = text.u8(p + 1);
    // Declarations, processing instructions and the document type with its
    // internal subset ("<!ELEMENT ...>") name no element.
    if (first == '?' || first == '!' || first == '/' || !is_name_byte(first)) continue;
    size_t n = 0;
    while (text.has(p + 1 + n, 1) && is_name_byte(text.u8(p + 1 + n))) {
      if (n + 1 >= cap) return false;
      name[n] = static_cast<char>(text.u8(p + 1 + n));
      n++;
    }
    name[n] = 0;
    return true;
  }
  return false;
}

// Offset just past the root element's closing tag ("</name", blanks, '>')
// in the text before text_end, or 0 when the text holds none. A closing tag
// of a longer name that starts the same is passed over.
uint64_t find_root_close(const file_recovery* fr, const char* name, uint64_t text_end) {
  char footer[kMaxRootName + 2];
  snprintf(footer, sizeof(footer), "</%s", name);
  const uint32_t n = static_cast<uint32_t>(strlen(footer));
  uint64_t search_end = text_end;
  for (uint32_t tries = 0; tries < kMaxRootCloseTries; tries++) {
    const uint64_t p = file_find_last(fr->stream, search_end, reinterpret_cast<const unsigned char*>(footer), n);
    if (p == 0) return 0;
    unsigned char after[kCloseTagReach];
    const uint64_t reach = text_end - (p + n) < sizeof(after) ? text_end - (p + n) : sizeof(after);
    const byte_view v(after, stream_read_at(fr->stream, p + n, after, static_cast<size_t>(reach)));
    uint64_t i = 0;
    while (i < v.size && (v.u8(i) == ' ' || v.u8(i) == '\t' || is_line_end(v.u8(i)))) i++;
    if (i < v.size && v.u8(i) == '>') return p + n + i + 1;
    search_end = p + n - 1;
  }
  return 0;
}

// Final size of an XML file: after its root element's closing tag and the
// line ends after it. Markup right after that tag (a second top-level
// element, a comment) is the file's too: it then ends at its last '>'. Text
// without the root's closing tag is a cut file (the '>' of its inner tags
// ends nothing): it keeps all of its text. When no root element is seen in
// the first kRootArea bytes of a longer text, the last '>' ends the file.
void final_size_xml_root(file_recovery* fr) {
  char name[kMaxRootName];
  const uint64_t carved = fr->size;
  const uint64_t text_end = text_end_of(fr);
  if (!xml_root_name(fr, text_end, name, sizeof(name))) {
    // All of the text was seen and no root element starts in it: a file cut
    // in its prolog (inside a licence comment), which keeps its text.
    if (text_end <= kRootArea) {
      fr->size = text_end;
      return;
    }
    trim_text_to_footer(fr, ">");
    return;
  }
  const uint64_t close = find_root_close(fr, name, text_end);
  if (close == 0) {
    fr->size = text_end;
    return;
  }
  const uint64_t ends = line_ends_at(fr, close, carved);
  unsigned char next = 0;
  if (close + ends < text_end && stream_read_at(fr->stream, close + ends, &next, 1) == 1 && next == '<') {
    trim_text_to_footer(fr, ">");
    return;
  }
  fr->size = close + ends;
}

// Renames a kept file after the text that follows the first opening tag of
// the sequence `open` (any case) up to the next '<', looking no further than
// a `stop` tag when one is given.
int rename_after_tag(file_recovery* fr, const char* open, const char* stop) {
  FILE* stream = temp_stream_open(fr->path, "rb");
  if (stream == nullptr) return -1;
  unsigned char raw[kTitleArea];
  const size_t got = stream_read_at(stream, 0, raw, sizeof(raw));
  fclose(stream);
  const byte_view text = text_of(byte_view(raw, got));
  const unsigned char lt = '<';
  for (uint64_t p = text.find(0, &lt, 1); p != byte_view::npos; p = text.find(p + 1, &lt, 1)) {
    if (stop != nullptr && equals_nocase(text, p, stop)) return -1;
    if (!equals_nocase(text, p, open)) continue;
    const uint64_t start = p + strlen(open);
    uint64_t end = text.find(start, &lt, 1);
    if (end == byte_view::npos) end = text.size;
    const byte_view title = text.sub(start, end - start);
    return rename_with_text(fr->path, title.data, static_cast<uint32_t>(title.size), 0, nullptr, 1);
  }
  return -1;
}

}  // namespace

int is_text_byte(unsigned char c) { return text_byte_in_set(c) ? 1 : 0; }

uint32_t text_valid_length(const unsigned char* buf, uint32_t count) {
  const byte_view v(buf, count);
  uint64_t i = 0;
  while (i < count) {
    const uint8_t c = v.u8(i);
    if (c == 0 || c == 0xC0 || c == 0xC1 || c == 0xF7 || c >= 0xFD) return static_cast<uint32_t>(i);
    if (c >= 0xE0 && c <= 0xEF) {
      // A sequence cut by the end of the buffer is taken as text: the next
      // block brings its followers.
      if (i + 3 > count || (is_continuation(v.u8(i + 1)) && is_continuation(v.u8(i + 2)))) {
        i += 3;
        continue;
      }
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (i + 2 > count || is_continuation(v.u8(i + 1))) {
        i += 2;
        continue;
      }
    } else if (c < 0x80) {
      // TAB, LF, CR, BS, SO and SI are written in text files; other control
      // characters and DEL are not.
      if ((c >= 0x01 && c <= 0x07) || c == 0x0B || c == 0x0C || (c >= 0x10 && c <= 0x1F) || c == 0x7F) {
        return static_cast<uint32_t>(i);
      }
    }
    // A stray continuation byte or a lead byte without its followers: an
    // 8-bit text character.
    i++;
  }
  return count;
}

uint32_t utf8_to_8bit(unsigned char* out, const unsigned char* in, uint32_t in_len) {
  const byte_view v(in, in_len);
  uint64_t i = 0;
  uint64_t written = 0;
  while (i < in_len && written < in_len) {
    const uint8_t c = v.u8(i);
    if (c == 0) break;
    uint8_t conv;
    uint64_t width = 1;
    if (c >= 0xE0 && c <= 0xEF && i + 3 > in_len) {
      // Its followers lie past the input (the end of the window): taken as
      // text, and the walk ends with the input.
      i = in_len;
      break;
    } else if (c >= 0xC0 && c <= 0xDF && i + 2 > in_len) {
      i = in_len;
      break;
    } else if (c >= 0xE0 && c <= 0xEF && is_continuation(v.u8(i + 1)) && is_continuation(v.u8(i + 2))) {
      width = 3;
      const uint8_t b1 = v.u8(i + 1);
      const uint8_t b2 = v.u8(i + 2);
      conv = 0;
      if (c == 0xE2 && b1 == 0x80) {
        switch (b2) {
          case 0x93: conv = 0x96; break;
          case 0x94: conv = 0x97; break;
          case 0x98: conv = 0x91; break;
          case 0x99: conv = 0x27; break;
          case 0x9A: conv = 0x82; break;
          case 0x9C: conv = 0x93; break;
          case 0x9D: conv = 0x94; break;
          case 0x9E: conv = 0x84; break;
          case 0xA0: conv = 0x86; break;
          case 0xA1: conv = 0x87; break;
          case 0xA2: conv = 0x95; break;
          case 0xA6: conv = 0x85; break;
          case 0xB0: conv = 0x89; break;
          case 0xB9: conv = 0x8B; break;
          case 0xBA: conv = 0x9B; break;
          default: break;
        }
      } else if (c == 0xE2 && b1 == 0x82 && b2 == 0xAC) {
        conv = 0x80;  // euro sign
      } else if (c == 0xE2 && b1 == 0x84 && b2 == 0xA2) {
        conv = 0x99;  // trade mark sign
      }
    } else if (c >= 0xC0 && c <= 0xDF && is_continuation(v.u8(i + 1))) {
      width = 2;
      const uint8_t b1 = v.u8(i + 1);
      conv = 0;
      if (c == 0xC2) {
        conv = b1 == 0xA0 ? 0x20 : b1;
      } else if (c == 0xC3) {
        conv = b1 == 0xB3 ? 0xA2 : static_cast<uint8_t>(b1 + 0x40);
      } else if (c == 0xC5) {
        switch (b1) {
          case 0x92: conv = 0x8C; break;
          case 0x93: conv = 0x9C; break;
          case 0xA0: conv = 0x8A; break;
          case 0xA1: conv = 0x9A; break;
          case 0xBD: conv = 0x8E; break;
          case 0xBE: conv = 0x9E; break;
          default: break;  // C5 B8 (Y with diaeresis) among them: not text
        }
      } else if (c == 0xC6 && b1 == 0x92) {
        conv = 0x83;
      } else if (c == 0xCB && b1 == 0x86) {
        conv = 0x88;
      } else if (c == 0xCB && b1 == 0x9C) {
        conv = 0x98;
      }
    } else {
      conv = lower_ascii(c);
    }
    if (conv == 0 || !is_text_byte(conv)) break;
    out[written++] = conv;
    i += width;
  }
  out[written] = 0;
  return static_cast<uint32_t>(i);
}

// A script with a zip archive appended (a self-extracting archive made by
// `cat script.sh archive.zip`, with or without `zip -A`): the file ends
// where the archive ends. verified_to holds the archive's first byte. When
// the carved bytes hold no end of the archive, the file is the script
// alone, by the text rule.
void final_size_txt_zip(file_recovery* fr) {
  const uint64_t end = zip_archive_end(fr, fr->verified_to);
  if (end != 0) {
    fr->size = end;
    return;
  }
  file_check_expected(fr);
}

// A header inside such a script's archive: the archive's structure
// answers (a picture stored in it), the script's text says nothing.
hold_t holds_txt_zip(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                     uint32_t buf_size) {
  if (holds_text(fr, off, inner, buf, buf_size) == HOLD_PROOF) return HOLD_PROOF;
  return off < fr->verified_to ? HOLD_NONE : zip_archive_hold(fr, fr->verified_to, off, buf, buf_size);
}

// verified_to holds the end of the text seen (the first byte that is not
// text), which the footer trims search up to; expected_size the file's end
// by the text rule.
int block_check_txt(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view window(buf, buf_size);
  const byte_view block = window_new_block(buf, buf_size);
  const uint32_t n = text_valid_length(block.data, static_cast<uint32_t>(block.size));
  fr->verified_to = fr->size + n;
  if (n == block.size) {
    fr->expected_size = window_end_offset(fr, buf_size);
    return BLOCK_CONTINUE;
  }
  fr->expected_size = text_end_in_block(block, fr->size, n, fr->expected_size);
  // A plain text that runs straight into a zip local header ("PK" reads as
  // text, 03 04 does not) goes on as that archive: no block check, the
  // archive's own end as its end, its records what it claims.
  static const unsigned char kZipLocal[4] = {'P', 'K', 0x03, 0x04};
  if (fr->file_check == file_check_expected && fr->size + n >= 2 &&
      window.equals(window_index(fr, buf_size, fr->size + n - 2), kZipLocal, sizeof(kZipLocal))) {
    fr->verified_to = fr->size + n - 2;
    fr->block_check = nullptr;
    fr->file_check = final_size_txt_zip;
    fr->holds = holds_txt_zip;
    zip_keep_walk(fr);
    return BLOCK_CONTINUE;
  }
  return BLOCK_COMPLETE;
}

int block_check_txt_html(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view window(buf, buf_size);
  const byte_view block = window_new_block(buf, buf_size);
  const uint32_t n = text_valid_length(block.data, static_cast<uint32_t>(block.size));
  // A closing tag may straddle the blocks: look from 8 bytes before the new
  // block, but never before the file's first byte (in the header's block the
  // window's first half is whatever lay in front of the file).
  const auto is_close = [](byte_view tag, uint64_t) { return tag.u8(0) == '<' && equals_nocase(tag, 0, "</html>"); };
  for (uint64_t at = window_find_if(fr, buf, buf_size, fr->size > 8 ? fr->size - 8 : 0, 7, is_close);
       at != WINDOW_NOT_FOUND; at = window_find_if(fr, buf, buf_size, at + 1, 7, is_close)) {
    const uint64_t p = window_index(fr, buf_size, at);
    // More text after the tag and its line ends: the tag was inside the
    // page (a string in a script, an XSL template's output), which goes on.
    const byte_view after = window.from(p + 7);
    uint64_t q = 0;
    while (q < after.size && (is_line_end(after.u8(q)) || after.u8(q) == ' ' || after.u8(q) == '\t')) q++;
    if (q < after.size && text_valid_length(after.data + q, static_cast<uint32_t>(after.size - q)) > 0) continue;
    fr->expected_size = at + 7;
    fr->verified_to = fr->expected_size;
    // Line ends after the tag that reach the block's end may go on in the
    // next block: the page then ends with that one, so that the final
    // size sees them.
    if (is_blank_to_end(window.from(p + 7))) {
      fr->block_check = block_check_txt_html_end;
      return BLOCK_CONTINUE;
    }
    return BLOCK_COMPLETE;
  }
  fr->verified_to = fr->size + n;
  if (n == block.size) {
    fr->expected_size = window_end_offset(fr, buf_size);
    return BLOCK_CONTINUE;
  }
  fr->expected_size = text_end_in_block(block, fr->size, n, fr->expected_size);
  return BLOCK_COMPLETE;
}

int block_check_txt_xml_bom(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  if (buf_size <= 8) return BLOCK_CONTINUE;
  const byte_view new_block = window_new_block(buf, buf_size);
  const byte_view block = new_block.from(4);  // past the byte-order mark's 4 bytes
  const uint32_t n = 4 + text_valid_length(block.data, static_cast<uint32_t>(block.size));
  if (n < new_block.size) {
    fr->expected_size = fr->size + n;
    fr->verified_to = fr->expected_size;
    return BLOCK_COMPLETE;
  }
  fr->expected_size = window_end_offset(fr, buf_size);
  fr->verified_to = fr->expected_size;
  fr->block_check = block_check_txt;
  return BLOCK_CONTINUE;
}

int block_check_txt_ttd(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view block = window_new_block(buf, buf_size);
  for (uint64_t i = 0; i < block.size; i++) {
    const uint8_t c = block.u8(i);
    if (!(is_ascii_digit(c) || (c >= 'A' && c <= 'F') || c == ' ' || c == '\n')) {
      fr->expected_size = fr->size + i;
      return BLOCK_COMPLETE;
    }
  }
  fr->expected_size = window_end_offset(fr, buf_size);
  return BLOCK_CONTINUE;
}

void final_size_txt_mbox(file_recovery* fr) { fr->size = fr->expected_size <= fr->size ? fr->expected_size : 0; }

void final_size_txt_html(file_recovery* fr) {
  const uint64_t carved = fr->size;
  file_check_expected(fr);
  if (fr->size > 0) fr->size += line_ends_at(fr, fr->size, carved);
}

void final_size_txt_ers(file_recovery* fr) { trim_text_to_footer(fr, "DatasetHeader End"); }
void final_size_txt_vbm(file_recovery* fr) { trim_text_to_footer(fr, "</BackupMeta>"); }
void final_size_txt_gpx(file_recovery* fr) { trim_text_to_footer(fr, "</gpx>"); }
void final_size_txt_svg(file_recovery* fr) { trim_text_to_footer(fr, "</svg>"); }
void final_size_txt_smil(file_recovery* fr) { trim_text_to_footer(fr, "</smil>"); }
void final_size_txt_xml(file_recovery* fr) { final_size_xml_root(fr); }

int rename_txt_html(file_recovery* fr) { return rename_after_tag(fr, "<title>", "</hea"); }

int rename_txt_fods(file_recovery* fr) { return rename_after_tag(fr, "<office:meta><dc:title>", nullptr); }

namespace {

// Rich text's first bytes are its group and control words: a NUL among them
// is a binary file that happens to start with "{\rtf".
constexpr uint32_t kRtfHead = 16;
// The hex line of a ttd file ("FF 09 ... FFFF 00", 55 bytes) is followed by
// one separator and a digit.
constexpr uint32_t kTtdCountAt = 56;

// The "SC V10" line of a dc file (at offset 4) follows a first line "00".
bool has_dc_first_line(byte_view v, uint64_t) { return v.equals_text(0, "00"); }

bool has_rtf_head(byte_view v, uint64_t) { return has_no_nul(v, kRtfHead); }

bool has_ttd_count(byte_view v, uint64_t) { return is_ascii_digit(v.u8(kTtdCountAt)); }

// Thunderbird's separator line opens a mail box (inside one, the box holds
// it: holds_text).
bool starts_mbox_separator(byte_view v, uint64_t) { return has_no_nul(v, kMboxHead); }

// Headers that name their kind by themselves and end by their own rules:
// the footer of their markup, their own block check, or none (the carving
// goes on to the next header). Read in order.
const text_sig_t kTextHeaders[] = {
    {"SC V10", "dc", {has_dc_first_line, block_check_txt, file_check_expected, false}, 4},
    {"DatasetHeader Begin", "ers", {nullptr, block_check_txt, final_size_txt_ers, false}},  // ER Mapper
    // Thunderbird's separator line. The mbox is kept only when its text ends
    // inside what was carved.
    {kMboxSeparator, "mbox", {starts_mbox_separator, block_check_txt, final_size_txt_mbox, false}},
    {"{\\rtf", "rtf", {has_rtf_head, block_check_txt, file_check_expected, false}},
    {"<smil>", "smil", {nullptr, block_check_txt, final_size_txt_smil, false}},
    {"\xEF\xBB\xBF<?xml version=", "xml", {nullptr, block_check_txt_xml_bom, final_size_txt_xml, false}},
    // The text rule would end UTF-16 at its first NUL: the file runs to the
    // next header.
    {"\xFF\xFE<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0", "xml", {nullptr, nullptr, nullptr, false}},
    {"<BackupMeta Version=", "vbm", {nullptr, block_check_txt, final_size_txt_vbm, false}},
    {"FF 09 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FFFF 00", "ttd",
     {has_ttd_count, block_check_txt_ttd, file_check_expected, false}},
    // (A picture's or document's own XMP packet is held by that file in
    // progress: a JPEG's segment, a TIFF's entry, a PDF's metadata stream.)
    {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"", "xmp", {line_goes_on, block_check_txt, file_check_expected, false}},
    // Carved to the next header, then cut after its closing tag.
    {kSvgRootRow, "svg", {nullptr, nullptr, final_size_txt_svg, false}},
};

// Accepts a buffer whose bytes match the first of rows that does and that
// the row confirms: the row's extension and checks.
template <size_t N>
int accept_row(const text_sig_t (&rows)[N], byte_view v, file_recovery* next) {
  for (const text_sig_t& row : rows) {
    if (!v.equals(row.offset, row.text, row.length)) continue;
    const text_checks_t& c = row.checks;
    if (c.confirms != nullptr && !c.confirms(v, row.offset + row.length)) return 0;
    file_recovery_clear(next);
    next->block_check = c.block_check;
    next->file_check = c.file_check;
    next->ext = row.ext;
    if (c.min_size_past_text) next->min_size = row.offset + row.length + 1;
    next->holds = holds_text;
    return 1;
  }
  return 0;
}

int header_check_txt_script(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return accept_row(kScriptSignatures, byte_view(buf, buf_size), next);
}

template <size_t N>
void register_rows(const text_sig_t (&rows)[N], header_check_fn check, format_tally_t* tally) {
  for (const text_sig_t& row : rows) header_sig_register(row.offset, row.text, row.length, check, tally);
}

}  // namespace

int header_check_txt_table(const unsigned char* buf, uint32_t buf_size, uint32_t /*in_discovery*/, file_recovery* next) {
  return accept_row(kTextSignatures, byte_view(buf, buf_size), next);
}

int header_check_txt_header(const unsigned char* buf, uint32_t buf_size, uint32_t /*in_discovery*/, file_recovery* next) {
  return accept_row(kTextHeaders, byte_view(buf, buf_size), next);
}

namespace {

int header_check_txt_ics(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(15, 1) || v.u8(15) == 0) return 0;
  file_recovery_clear(next);
  set_plain_text(next);
  next->ext = "ics";
  next->holds = holds_text;
  // The first event's start stands for the calendar's time.
  const byte_view text = text_of(v);
  const uint64_t dt = text.find_text(0, "DTSTART");
  if (dt != byte_view::npos) {
    const uint64_t colon = text.find_text(dt, ":");
    const uint8_t* stamp = colon == byte_view::npos ? nullptr : text.ptr(colon + 1, 15);
    if (stamp != nullptr) {
      char date[16];
      memcpy(date, stamp, 15);
      date[15] = 0;
      next->file_time = date15_to_time(date);
    }
  }
  return 1;
}

int header_check_txt_java(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // "package a.b.c;" ends with a semicolon before the line ends.
  uint64_t i = 0;
  while (i < kPackageLine && v.u8(i) != ';' && v.u8(i) != '\n') i++;
  if (!v.has(i, 1) || v.u8(i) != ';') return 0;
  file_recovery_clear(next);
  set_plain_text(next);
  const byte_view head = v.sub(0, v.size < kJavaWords ? v.size : kJavaWords);
  const bool java = head.find_text(0, "class") != byte_view::npos ||
                    head.find_text(0, "private static") != byte_view::npos ||
                    head.find_text(0, "public interface") != byte_view::npos;
  next->ext = java ? "java" : "pm";
  next->holds = holds_text;
  return 1;
}

// Offset of word in the first kNearStart bytes of v, or npos.
uint64_t find_near_start(byte_view v, const char* word) {
  return v.sub(0, v.size < kNearStart ? v.size : kNearStart).find_text(0, word);
}

int header_check_txt_stl(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size <= 11 || find_near_start(v, "facet normal") == byte_view::npos) return 0;
  file_recovery_clear(next);
  set_plain_text(next);
  next->ext = "stl";
  next->holds = holds_text;
  return 1;
}

// Whether the text at p starts an SVG root element: "<svg", a blank, and
// the SVG namespace among its attributes before the tag's '>' (or the
// text's end).
bool is_svg_root_at(byte_view text, uint64_t p) {
  if (!text.equals_text(p, "<svg") || !text.has(p + 4, 1)) return false;
  const uint8_t c = text.u8(p + 4);
  if (c != ' ' && c != '\t' && !is_line_end(c)) return false;
  // A tag without its '>' in the text is a file cut inside it.
  const unsigned char gt = '>';
  uint64_t end = text.find(p, &gt, 1);
  if (end == byte_view::npos) end = text.size;
  const uint64_t ns = text.sub(0, end).find_text(p, kSvgNamespace);
  return ns != byte_view::npos;
}

// Whether the block's text starts with an SVG root, or with comments (and
// blanks) before one.
bool svg_root_leads(byte_view all) {
  const byte_view text = text_of(all.sub(0, all.size < kSvgStartArea ? all.size : kSvgStartArea));
  uint64_t p = 0;
  while (text.equals_text(p, kCommentMagic)) {
    const uint64_t end = text.find_text(p + 4, "-->");
    if (end == byte_view::npos) return false;
    p = end + 3;
    while (text.has(p, 1) && (text.u8(p) == ' ' || text.u8(p) == '\t' || is_line_end(text.u8(p)))) p++;
  }
  return is_svg_root_at(text, p);
}

// An SVG file that starts with its root, or with comments (and blanks)
// before it. (Web pages and XML documents hold inline SVG and comments of
// their own: holds_text.)
int header_check_txt_svg_root(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  if (!svg_root_leads(byte_view(buf, buf_size))) return 0;
  file_recovery_clear(next);
  next->file_check = final_size_txt_svg;
  next->ext = "svg";
  next->holds = holds_text;
  return 1;
}

int header_check_snz(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size <= 3) return 0;
  const uint64_t at = find_near_start(v, ".snz");
  if (at == byte_view::npos) return 0;
  file_recovery_clear(next);
  set_plain_text(next);
  next->ext = "snz";
  next->min_size = at;
  return 1;
}

}  // namespace

namespace {

// Whether a block that starts with one of the mail header magics opens a
// message: its first bytes are text, and an envelope line names a sender.
bool opens_message(byte_view v) {
  if (!has_no_nul(v, kMboxHead)) return false;
  if (v.equals_text(0, "From ") && !v.equals_text(0, "From MAILER-DAEMON ")) {
    // "From sender@host date": the sender is an address, so an at sign
    // comes before the first blank. Without either in reach the line is no
    // envelope line.
    uint64_t i = kSenderFrom;
    while (i < kSenderTo && v.u8(i) != ' ' && v.u8(i) != '@') i++;
    if (i >= kSenderTo || v.u8(i) != '@') return false;
  }
  return true;
}

// The block starts a web page: its doctype, in any case, and more text.
bool starts_html_doctype(byte_view v) {
  return equals_nocase(v, 0, kHtmlDoctype) && v.has(14, 1) && v.u8(14) != 0;
}

const char* const kMboxMagics[] = {kMboxFrom,           kMboxMessageId,   kMboxMimeVersion, kMboxReceived,
                                   kMboxReplyTo,        kMboxReturnPathLower, kMboxReturnPath};

// What header_check_txt_mbox, or the separator row, takes for a message's
// start.
bool starts_message(byte_view v) {
  if (v.equals_text(0, kMboxSeparator)) return starts_mbox_separator(v, 0);
  for (const char* magic : kMboxMagics)
    if (v.equals_text(0, magic)) return opens_message(v);
  return false;
}

// What header_check_txt_svg_root takes for an SVG file's start: one of its
// two magics, then the root. A block that starts with the SVG row's whole
// text is that row's (its longer signature is asked first).
bool starts_svg_root(byte_view v) {
  if (v.equals_text(0, kSvgRootRow)) return false;
  return (v.equals_text(0, kSvgTagMagic) || v.equals_text(0, kCommentMagic)) && svg_root_leads(v);
}

}  // namespace

hold_t holds_text(const file_recovery* fr, uint64_t, const format_descriptor_t* inner, const unsigned char* buf,
                  uint32_t buf_size) {
  if (inner != &format_text_header || buf == nullptr || !is_text_header_file(fr)) return HOLD_NONE;
  const byte_view v(buf, buf_size);
  // Web pages and XML documents hold inline SVG, and the comments before
  // it, as their own text.
  if (starts_svg_root(v)) return HOLD_PROOF;
  // A mail box's messages start with mail headers, and some are web pages.
  if (is_mbox(fr) && (starts_message(v) || starts_html_doctype(v))) return HOLD_PROOF;
  return HOLD_NONE;
}

int header_check_txt_mbox(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  if (!opens_message(byte_view(buf, buf_size))) return 0;
  file_recovery_clear(next);
  set_plain_text(next);
  next->ext = "mbox";
  next->holds = holds_text;
  return 1;
}

int header_check_txt_html(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  if (!starts_html_doctype(byte_view(buf, buf_size))) return 0;
  file_recovery_clear(next);
  next->block_check = block_check_txt_html;
  next->file_check = final_size_txt_html;
  next->ext = "html";
  next->renamer = rename_txt_html;
  next->holds = holds_text;
  return 1;
}

int header_check_txt_xml(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view text = text_of(byte_view(buf, buf_size));
  file_recovery_clear(next);
  next->block_check = block_check_txt;
  next->holds = holds_text;
  const unsigned char lt = '<';
  // The first tag the classifier knows decides the kind.
  for (uint64_t p = text.find(0, &lt, 1); p != byte_view::npos && next->ext == nullptr; p = text.find(p + 1, &lt, 1)) {
    if (equals_nocase(text, p, "<Grisbi>")) {
      next->ext = "gsb";
    } else if (equals_nocase(text, p, "<collection type=\"GC")) {
      next->ext = "gcs";
    } else if (equals_nocase(text, p, "<html")) {
      next->block_check = block_check_txt_html;
      next->ext = "html";
      next->renamer = rename_txt_html;
    } else if (equals_nocase(text, p, "<Version>QBFSD")) {
      next->ext = "fst";
    } else if (equals_nocase(text, p, "<svg")) {
      next->ext = "svg";
      next->file_check = final_size_txt_svg;
      return 1;
    } else if (equals_nocase(text, p, "<!DOCTYPE plist ")) {
      next->ext = "plist";
    } else if (equals_nocase(text, p, "<gpx ")) {
      next->ext = "gpx";
      next->file_check = final_size_txt_gpx;
      return 1;
    } else if (equals_nocase(text, p, "<PremiereData Version=")) {
      next->ext = "prproj";
      next->block_check = nullptr;
    } else if (equals_nocase(text, p, "<SCRIBUS")) {
      next->ext = "sla";
    } else if (equals_nocase(text, p, "<FictionBook")) {
      next->ext = "fb2";
    } else if (equals_nocase(text, p, "<office:document")) {
      next->ext = "fods";
      next->renamer = rename_txt_fods;
      next->block_check = nullptr;
    }
  }
  if (next->ext == nullptr) next->ext = "xml";
  next->file_check = final_size_txt_xml;
  return 1;
}

// Headerless text is never carved: there is no telling where it starts. The
// descriptor stands in the catalogue for completeness and registers nothing.
void register_txt(format_tally_t* /*tally*/) {}

void register_snz(format_tally_t* tally) {
  register_magic(0, kSnzMagicLf, header_check_snz, tally);
  register_magic(0, kSnzMagicCrLf, header_check_snz, tally);
}

void register_text_header(format_tally_t* tally) {
  register_rows(kTextSignatures, header_check_txt_table, tally);
  register_rows(kScriptSignatures, header_check_txt_script, tally);
  register_rows(kTextHeaders, header_check_txt_header, tally);
  register_magic(0, kHtmlLead, header_check_txt_html, tally);
  register_magic(0, kIcsMagic, header_check_txt_ics, tally);
  register_magic(0, kMboxFrom, header_check_txt_mbox, tally);
  register_magic(0, kMboxMessageId, header_check_txt_mbox, tally);
  register_magic(0, kMboxMimeVersion, header_check_txt_mbox, tally);
  register_magic(0, kMboxReceived, header_check_txt_mbox, tally);
  register_magic(0, kMboxReplyTo, header_check_txt_mbox, tally);
  register_magic(0, kMboxReturnPathLower, header_check_txt_mbox, tally);
  register_magic(0, kMboxReturnPath, header_check_txt_mbox, tally);
  register_magic(0, kJavaMagic1, header_check_txt_java, tally);
  register_magic(0, kJavaMagic2, header_check_txt_java, tally);
  register_magic(0, kStlMagic, header_check_txt_stl, tally);
  register_magic(0, kXmlMagic, header_check_txt_xml, tally);
  register_magic(0, kSvgTagMagic, header_check_txt_svg_root, tally);
  register_magic(0, kCommentMagic, header_check_txt_svg_root, tally);
}
