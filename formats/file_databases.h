// Database files, mail and address stores, registry hives and property
// lists: the checks that tests and other modules call by name.
#pragma once
#include <cstdint>

#include "engine/carve/file_recovery.h"

#define TORVA_HEADER_CHECK(name) \
  int name(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next)

TORVA_HEADER_CHECK(header_check_1cd);
TORVA_HEADER_CHECK(header_check_dbf);
TORVA_HEADER_CHECK(header_check_dmp);
TORVA_HEADER_CHECK(header_check_edb);
TORVA_HEADER_CHECK(header_check_fdb);
TORVA_HEADER_CHECK(header_check_fob);
TORVA_HEADER_CHECK(header_check_fp7);
TORVA_HEADER_CHECK(header_check_ibd);
TORVA_HEADER_CHECK(header_check_ldf);

TORVA_HEADER_CHECK(header_check_mdf);
TORVA_HEADER_CHECK(header_check_myo);
TORVA_HEADER_CHECK(header_check_myi);
TORVA_HEADER_CHECK(header_check_sqlite);
TORVA_HEADER_CHECK(header_check_dump_pgsql);
TORVA_HEADER_CHECK(header_check_nsf);
TORVA_HEADER_CHECK(header_check_one);
TORVA_HEADER_CHECK(header_check_nk2);
TORVA_HEADER_CHECK(header_check_pst);
TORVA_HEADER_CHECK(header_check_dbx);
TORVA_HEADER_CHECK(header_check_wab);
TORVA_HEADER_CHECK(header_check_qbb);
TORVA_HEADER_CHECK(header_check_qbw);
TORVA_HEADER_CHECK(header_check_qbw_sybase);
TORVA_HEADER_CHECK(header_check_qdf);
TORVA_HEADER_CHECK(header_check_reg);
TORVA_HEADER_CHECK(header_check_reg_creg);
TORVA_HEADER_CHECK(header_check_plist);

#undef TORVA_HEADER_CHECK

// A dBase table ends after its records and, when present, the end-of-file
// byte 0x1A; expected_size counts that byte.
void final_size_dbf(file_recovery* fr);
// FileMaker 7 and later files are whole 4 KiB pages.
void final_size_fp7(file_recovery* fr);
// Walks the rows of an Outlook nickname file to its trailer.
void final_size_nk2(file_recovery* fr);
// Block check of binary property lists: the file ends with the trailer whose
// offset table lies right in front of it.
int block_check_plist(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Renames a Quickbooks file after the title its first company record holds.
int rename_qbb(file_recovery* fr);
