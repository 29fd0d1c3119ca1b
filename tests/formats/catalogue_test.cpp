// The catalogue against the list it must hold: every registrable row in its
// registration order with its extension, group, size limit, on-by-default
// and produces-a-file flags, written out here from the published catalogue
// rather than from the code's own table, so a changed row fails by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "formats/formats.h"

namespace {

// One row of the expected catalogue, written by hand so that each field can be compared with what
// the registered descriptor holds; rows may share an extension, so a row is known by its index and
// not by ext alone.
struct CatalogueRow {
  // Compared with the descriptor's ext by string content. Several extensions appear on two rows
  // ("ext", "fat", "dump", "sit"), each row standing for a separate descriptor.
  const char* ext;
  // An empty string here makes the row test skip the format_name comparison entirely, so only a
  // non-empty description is pinned.
  const char* description;  // "" where the list leaves it to the module
  // Expected type_group of the descriptor, one of the GROUP_* constants from formats.h, compared
  // with EXPECT_EQ.
  uint32_t group;
  // Expected size_limit, compared exactly. Most rows carry the value that the identity test pins
  // to kSizeLimitDefault; a few list 0, and those are compared as 0 like any other value.
  uint64_t size_limit;
  // Either 0 or 1. It decides two things in the tests below: the enabled state the enable list
  // must start in, and whether a registry build must produce a tally for this row.
  uint32_t on_by_default;
  uint32_t produces_file;
};

// clang-format off
const CatalogueRow kCatalogue[] = {
    {"custom", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"1cd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"3dm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"7z", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"DB", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"a", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"abr", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"acb", "Adobe Color Book", GROUP_OTHER, 0x6400000ULL, 1, 1},
    {"accdb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ace", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ab", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ado", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"afdesign", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ahn", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"aif", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"all", "Cubase Song file: /*.all", GROUP_OTHER, 0x3200000ULL, 1, 1},
    {"als", "Ableton Live Sets", GROUP_OTHER, 0x6400000ULL, 1, 1},
    {"amd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"amr", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"apa", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ape", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"apple", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ari", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"arj", "ARJ archive", GROUP_OTHER, 0xFFFFFFFFULL, 1, 1},
    {"asf", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"asl", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"asm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"atd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"au", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"axp", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"axx", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"bac", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"bdm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"db", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"bim", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"bin", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"binvox", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"bkf", "MS Backup file", GROUP_OTHER, 0xFFFFFFFFFFFFFFFFULL, 1, 1},
    {"blend", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"bmp", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"bpg", "Better Portable Graphics image", GROUP_PICTURE, 0x800000ULL, 1, 1},
    {"bvr", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"bz2", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"c4d", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"cab", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"caf", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"cam", "Casio QV Digital Camera Image", GROUP_PICTURE, 0xA00000ULL, 1, 1},
    {"catdrawing", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"cdt", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"che", "Compucon EOS Design File", GROUP_OTHER, 0x6400000ULL, 1, 1},
    {"chm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"class", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"comicdoc", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"cp_", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"cow", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"cpi", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"crw", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"csh", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ctg", "Canon catalog", GROUP_OTHER, 0x121AULL, 1, 0},
    {"cwk", "AppleWorks", GROUP_OTHER, 0xC800000ULL, 1, 1},
    {"d2s", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dad", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dar", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dat", "IE History, Glavna Knjiga account data", GROUP_OTHER, 0x200000ULL, 1, 1},
    {"dbf", "DBase 3, prone to false positive", GROUP_OTHER, 0x1FFFFFFFFFFULL, 0, 1},
    {"dbn", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dcm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ddf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dex", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"diskimage", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"fat", "FAT subdirectory", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 0},
    {"djv", "DjVu", GROUP_OTHER, 0xC800000ULL, 1, 1},
    {"dmp", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"drw", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"doc", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dpx", "Cineon image file/SMTPE DPX", GROUP_PICTURE, 0xA00000ULL, 1, 1},
    {"ds2", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"DS_Store", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dsc", "Nikon dsc", GROUP_OTHER, 0x100000ULL, 0, 0},
    {"dss", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dst", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dta", "SPSS", GROUP_OTHER, 0x1FFFFFFFFFFULL, 0, 1},
    {"dump", "Dump/Restore archive", GROUP_OTHER, 0x1FFFFFFFFULL, 1, 1},
    {"dv", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dvi", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dvr", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dwg", "AutoCAD", GROUP_OTHER, 0x1400000ULL, 1, 1},
    {"dxf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"e01", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"eCryptfs", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"edb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"elf", "Executable and Linking Format", GROUP_OTHER, 0xA00000ULL, 1, 1},
    {"emf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ess", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"evt", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"exe", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"exs", "Apple Logic", GROUP_OTHER, 0x100000ULL, 1, 1},
    {"ext", "ext2/ext3/ext4 Superblock", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 0},
    {"ext", "ext2/ext3/ext4 Filesystem", GROUP_OTHER, 0ULL, 0, 1},
    {"fat", "FAT", GROUP_OTHER, 0x1FFFFFFFFFFULL, 0, 1},
    {"fbf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fbk", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fcp", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fcs", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fdb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fds", "fwNES Disk Image (with header)", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 0, 1},
    {"fh10", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fh5", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"sparseimage", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fits", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fit", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"flac", "FLAC audio", GROUP_MUSIC, 0x5DC00000ULL, 1, 1},
    {"flp", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"flv", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"fob", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fos", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fp5", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fp7", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"freeway", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"frm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"fs", "Zope", GROUP_OTHER, 0xC800000ULL, 1, 1},
    {"fwd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gam", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gct", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gho", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gi", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gif", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"gm*", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gp2", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gp5", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gpg", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gpx", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"gsm", "Group Speciale Mobile GSM 06/*.10", GROUP_OTHER, 0x1FFFFFFFFFFULL, 0, 1},
    {"gz", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"hdf", "Hierarchical Data Format 4", GROUP_OTHER, 0xFFFFFFFFULL, 1, 1},
    {"hdr", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"hds", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"hfsp", "HFS+/HFSX", GROUP_OTHER, 0x800ULL, 1, 0},
    {"hm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"hr9", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"http", "HTTP Cache", GROUP_OTHER, 0x1FFFFFFFFFFULL, 0, 1},
    {"ibd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"icc", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"icns", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"ico", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"idx", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ifo", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"imb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"indd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"info", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"iso", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"it", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"itu", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"jks", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"jpg", "JPG picture", GROUP_PICTURE, 0x3200000ULL, 1, 1},
    {"jsonlz4", "Mozilla bookmarks", GROUP_OTHER, 0xFFFFFFFFULL, 1, 1},
    {"kdb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"kdbx", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"key", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ldf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"lit", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"logic", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"lnk", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"lso", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"luks", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"lxo", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"lzh", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"lzo", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"m2ts", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mat", "Matlab", GROUP_OTHER, 0xA00000ULL, 1, 1},
    {"max", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mcd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mdb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mdf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mfa", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mfg", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mid", "MIDI Musical Instrument Digital Interface", GROUP_MUSIC, 0x3200000ULL, 1, 1},
    {"mig", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mk5", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mkv", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"mlv", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mobi", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mov/mdat", "Recover mdat atom as a separate file", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 0, 1},
    {"mov", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"mp3", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"mpg", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"mpl", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"mrw", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"msa", "Mensura", GROUP_OTHER, 0x1FFFFFFFFFFULL, 0, 1},
    {"mus", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"myo", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"MYI", "MySQL (myi/frm)", GROUP_OTHER, 0ULL, 1, 1},
    {"mxf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"nd2", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"nds", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"nes", "iNES/iNES 2/*.0 ROM image", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 0, 1},
    {"njx", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"nk2", "Outlook Nickfile", GROUP_OTHER, 0x6400000ULL, 1, 1},
    {"nsf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"oci", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"ogg", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"one", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"orf", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"paf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pap", "Papyrus word file", GROUP_OTHER, 0x100000ULL, 1, 1},
    {"par2", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pcap", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pcb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pct", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"pcx", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"pdf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pds", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pfx", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"dump", "Postgresql Binary Dump", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"plist", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"plr", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"plt", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"png", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"pnm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"prc", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"prd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"prt", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ps", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"psb", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"psd", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"psf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"psp", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pst", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ptb", "PowerTab", GROUP_OTHER, 0xA00000ULL, 1, 1},
    {"ptf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pyc", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pzf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"pzh", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"qbb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"qdf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"qkt", "Apple QuickTake 100", GROUP_OTHER, 0x40000000ULL, 1, 1},
    {"qxd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"r3d", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"ra", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"raf", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"rar", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"raw", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"rdc", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"reg", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"res", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"rfp", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"riff", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"rlv", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"rm", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"rns", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"rpm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"rw2", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"rx2", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"save", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ses", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"sgcta", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"shn", "", GROUP_MUSIC, 0x1FFFFFFFFFFULL, 1, 1},
    {"sib", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"sit", "Mikron image", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"skd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"skp", "SketchUp", GROUP_OTHER, 0xA00000ULL, 1, 1},
    {"snz", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"sp3", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"spe", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"spf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"sav", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"sqlite", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"sqm", "Windows Live Messenger Log File", GROUP_OTHER, 0x6400000ULL, 1, 1},
    {"steuer2014", "Steuer 2014/2015", GROUP_OTHER, 0x6400000ULL, 1, 1},
    {"stl", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"studio", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"sit", "StuffIt Archive", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"swf", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"tar", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"tax", "Turbo Tax", GROUP_OTHER, 0x6400000ULL, 1, 1},
    {"tg", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"tib", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"tif", "Tag Image File Format and some raw file formats (pef/nef/dcr/sr2/cr2)", GROUP_PICTURE, 0x6400000ULL, 1, 1},
    {"TiVo", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"torrent", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"tph", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"tpl", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"ts", "MPEG transport stream (TS)", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 0, 1},
    {"ttf", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"tx?", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"tz", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"v2i", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"vault", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"vdj", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"vfb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"vdi", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"veg", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"vib", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"vmdk", "VMWare", GROUP_OTHER, 0x20000000000ULL, 1, 1},
    {"vmg", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wallet", "Armory bitcoin wallet", GROUP_OTHER, 0xA00000ULL, 1, 1},
    {"wdp", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wee", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wim", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"win", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wks", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wld", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wmf", "Microsoft Windows Metafile", GROUP_OTHER, 0x3200000ULL, 1, 1},
    {"wnk", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"woff", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wpb", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wpd", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"wtv", "", GROUP_VIDEO, 0x1FFFFFFFFFFULL, 1, 1},
    {"wv", "WavPack, Hybrid Lossless Wavefile Compressor", GROUP_OTHER, 0x6400000ULL, 1, 1},
    {"x3f", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"x3i", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"x4a", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"xar", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"xcf", "Gimp XCF File", GROUP_OTHER, 0x40000000ULL, 1, 1},
    {"xfi", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"xfs", "xfs structure", GROUP_OTHER, 0ULL, 1, 1},
    {"xm", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"xml", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"xsv", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"xpt", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"xv", "", GROUP_PICTURE, 0x1FFFFFFFFFFULL, 1, 1},
    {"xz", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"z2d", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"zcode", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"zip", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
    {"zpr", "", GROUP_OTHER, 0x1FFFFFFFFFFULL, 1, 1},
};
// clang-format on
constexpr size_t kListed = sizeof(kCatalogue) / sizeof(kCatalogue[0]);

// Label used in failure messages, built from the row's index and extension, e.g. index 3 gives
// "row 3 (7z)". The index is needed because an extension such as "fat" names two rows. Callers
// pass i below kListed, since kCatalogue is read without a bounds check.
std::string RowName(size_t i) {
  return "row " + std::to_string(i) + " (" + kCatalogue[i].ext + ")";
}

// Test that the enable list holds exactly the catalogue's rows, in order,
// each with the catalogue's extension, description, group, size limit and
// flags, and starting enabled exactly when it is on by default.
TEST(CatalogueTest, EnableListMatchesTheCatalogueRowByRow) {
  // ASSERT rather than EXPECT: the loop below indexes format_enable_list up to kListed, which is
  // only meaningful once both sides have the same number of rows.
  ASSERT_EQ(format_enable_count, kListed);
  // The enable list holds one entry past its counted rows, with a null descriptor;
  // format_registry_build is later handed the list with no count, so this terminator is checked
  // here as part of the list's shape.
  EXPECT_EQ(format_enable_list[kListed].descriptor, nullptr);
  for (size_t i = 0; i < kListed; i++) {
    // Attaches the row label to every failure raised in this iteration, so a changed row fails
    // under its own name.
    SCOPED_TRACE(RowName(i));
    const CatalogueRow& want = kCatalogue[i];
    const format_descriptor_t* d = format_enable_list[i].descriptor;
    // Stops this test before the descriptor is dereferenced on the lines below.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->ext, want.ext);
    // Rows whose description is empty leave format_name to the module, so nothing is compared for
    // them; for example the "custom" row is left empty here, and its name is pinned in the
    // identity test instead.
    if (want.description[0] != '\0') {
      EXPECT_STREQ(d->format_name, want.description);
    }
    EXPECT_EQ(d->type_group, want.group);
    // Exact comparison of two 64-bit values; for example the "bkf" row expects all bits set, while
    // "ctg" expects a small limit of its own.
    EXPECT_EQ(d->size_limit, want.size_limit);
    EXPECT_EQ(d->on_by_default, want.on_by_default);
    EXPECT_EQ(d->produces_file, want.produces_file);
    // Each entry must start in the state the descriptor itself declares, not merely the state the
    // oracle lists. Taken together with the comparison two lines above, the "dbf" row
    // (on_by_default 0) must start disabled.
    EXPECT_EQ(format_enable_list[i].enabled, d->on_by_default);
  }
}

// Test that the table of all descriptors is the enable list followed by the
// two descriptors that exist only to be compared with, and that no
// descriptor is listed twice.
TEST(CatalogueTest, AllDescriptorsAreTheListThenTheUnlistedTwo) {
  // The two extra entries are format_txt and format_mft, which are never part of the enable list;
  // they are checked by identity at the end of this test.
  ASSERT_EQ(format_descriptors_count, kListed + 2);
  // Keyed by descriptor address, so a duplicate means the same object listed twice. Rows that only
  // share an extension, such as the two "ext" descriptors, are different objects and pass.
  std::set<const format_descriptor_t*> seen;
  for (size_t i = 0; i < format_descriptors_count; i++) {
    const format_descriptor_t* d = format_descriptors_all[i];
    ASSERT_NE(d, nullptr);
    // insert().second is false when the pointer was already in the set; the message prints ext and
    // format_name because an extension alone can be ambiguous.
    EXPECT_TRUE(seen.insert(d).second) << "twice: " << d->ext << " " << d->format_name;
    // The first kListed entries must be the very same objects as the enable list's, in the same
    // order, not just descriptors with equal fields.
    if (i < kListed) {
      EXPECT_EQ(d, format_enable_list[i].descriptor) << RowName(i);
    }
  }
  // The two unlisted descriptors follow in a fixed order: txt first, then mft.
  EXPECT_EQ(format_descriptors_all[kListed], &format_txt);
  EXPECT_EQ(format_descriptors_all[kListed + 1], &format_mft);
  EXPECT_STREQ(format_txt.ext, "txt");
  EXPECT_STREQ(format_txt.format_name,
               "Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx/*./*./*. scripts");
  // Of the two, txt produces a file and mft does not, so both values of the flag are pinned
  // outside the catalogue.
  EXPECT_EQ(format_txt.produces_file, 1u);
  EXPECT_STREQ(format_mft.ext, "mft");
  EXPECT_STREQ(format_mft.format_name, "NTFS MFT record");
  EXPECT_EQ(format_mft.produces_file, 0u);
}

// Test the descriptors other modules compare with by identity: they are the
// catalogue rows of their extensions, and the shared extensions keep two
// descriptors apart.
TEST(CatalogueTest, IdentitiesOfSharedAndComparedDescriptors) {
  // The "custom" row is first in the catalogue, and the enable list's first entry must be this
  // exact object.
  EXPECT_EQ(format_enable_list[0].descriptor, &format_custom);
  EXPECT_STREQ(format_custom.format_name, "Own custom signatures");
  // The pairs below share an extension: FAT subdirectory and FAT, ext superblock and ext
  // filesystem, the two "dump" formats and the two "sit" formats. Each named descriptor is told
  // apart by format_name, since ext would match both. In the catalogue they also differ in flags:
  // the subdirectory row is on by default and produces no file, while FAT is off by default and
  // produces one.
  EXPECT_STREQ(format_fat_subdir.format_name, "FAT subdirectory");
  EXPECT_STREQ(format_fat.format_name, "FAT");
  EXPECT_STREQ(format_ext_superblock.format_name, "ext2/ext3/ext4 Superblock");
  EXPECT_STREQ(format_ext_volume.format_name, "ext2/ext3/ext4 Filesystem");
  EXPECT_STREQ(format_dump.format_name, "Dump/Restore archive");
  EXPECT_STREQ(format_dump_pgsql.format_name, "Postgresql Binary Dump");
  EXPECT_STREQ(format_sit_mikron.format_name, "Mikron image");
  EXPECT_STREQ(format_sit_stuffit.format_name, "StuffIt Archive");
  // tar and doc have empty descriptions in the catalogue, so only their extensions are checked
  // here.
  EXPECT_STREQ(format_tar.ext, "tar");
  EXPECT_STREQ(format_doc.ext, "doc");
  // The constant must equal the limit that most catalogue rows list, so a change to the default
  // shows up here as well as on every row that uses it.
  EXPECT_EQ(kSizeLimitDefault, 0x1FFFFFFFFFFULL);
}

// Test that a run registers the formats that are on by default and no
// other: one tally per row the oracle has on, in its order.
TEST(CatalogueTest, OnByDefaultRowsAreTheOnesARunRegisters) {
  // The expected order is built from the oracle table and not from the descriptors' own flags. A
  // flag flipped in a descriptor therefore shows up as a missing or extra tally.
  std::vector<const char*> on;
  for (size_t i = 0; i < kListed; i++)
    if (kCatalogue[i].on_by_default) on.push_back(kCatalogue[i].ext);
  // Returns an array of tallies ended by an entry whose descriptor is null. The caller releases it
  // with free at the end of this test, so it must come from a malloc-compatible allocation.
  format_tally_t* tallies = format_registry_build(format_enable_list);
  size_t n = 0;
  for (; tallies[n].descriptor != nullptr; n++) {
    // Guards on[n] before it is read, and stops the loop if the build yields more tallies than
    // there are enabled rows.
    ASSERT_LT(n, on.size());
    // Compares by extension, in order. For example, of the two "ext" rows only the superblock is
    // on by default, so exactly one "ext" tally appears at that position.
    EXPECT_STREQ(tallies[n].descriptor->ext, on[n]) << "tally " << n;
  }
  // Catches the opposite case to the guard in the loop: the build yielding fewer tallies than
  // enabled rows.
  EXPECT_EQ(n, on.size());
  // Paired with the registry build above. The tally array itself is released separately, with
  // free, on the next line.
  header_sig_free_all();
  free(tallies);
}

}  // namespace
