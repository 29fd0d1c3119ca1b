// Resource ids of the program: the embedded skin archive and the string
// tables. Shared by the resource script (windres) and the C++ code, so it
// holds plain #defines only. strings/strings.tsv holds the texts; the build
// refuses to go on when the two disagree.
#pragma once

// The skin archive: a zip of the window layouts and their images, carried as
// a resource of the custom type "ZIPRES".
#define IDR_SKIN_ZIP 129

// String ids, English (1033) and Chinese (2052) tables.
#define IDS_ABOUT_ITEM               101
#define IDS_LANGUAGE                 102
#define IDS_ONLY_ONE_INSTANCE        103
#define IDS_CREATE_FILE_FAILED       104
#define IDS_RECOVER_DATA             3000
#define IDS_FORMAT                   3001
#define IDS_LANGUAGE_BUTTON          3002
#define IDS_HELP                     3003
#define IDS_ABOUT_US                 3004
#define IDS_ACCEPT                   3005
#define IDS_NOT_ACCEPT               3006
#define IDS_SELECT_RECOVER_DISK      3007
#define IDS_SELECT_SAVE_PATH         3008
#define IDS_NOT_SAME_DISK            3009
#define IDS_NEXT                     3010
#define IDS_SELECT_FILE_TYPES        3011
#define IDS_VIDEO                    3012
#define IDS_IMAGE                    3013
#define IDS_AUDIO                    3014
#define IDS_OTHER                    3015
#define IDS_ALL_TYPES                3016
#define IDS_BACK                     3017
#define IDS_SCAN                     3018
#define IDS_SCANNING_WAIT            3019
#define IDS_FILES_FOUND              3020
#define IDS_SELECT_ALL               3021
#define IDS_COL_NAME                 3022
#define IDS_COL_TIME                 3023
#define IDS_COL_TYPE                 3024
#define IDS_COL_SIZE                 3025
#define IDS_RECOVER                  3026
#define IDS_RECOVER_YOUR_DATA        3027
#define IDS_RECOVERING_WAIT          3028
#define IDS_SAVING_WAIT              3029
#define IDS_RECOVER_SUCCESS          3030
#define IDS_CONFIRM                  3031
#define IDS_NO_FILES_FOUND           3032
#define IDS_SELECT_FORMAT_DISK       3033
#define IDS_FORMAT_WARNING           3034
#define IDS_FORMATTING_WAIT          3035
#define IDS_FORMATTING               3036
#define IDS_FORMAT_SUCCESS           3037
#define IDS_FORMAT_FAILED            3038
#define IDS_LANGUAGE_SWITCHED        3039
#define IDS_AGREEMENT_TITLE          3040
#define IDS_AGREEMENT_READ           3041
#define IDS_NOT_ENOUGH_SPACE         3042
#define IDS_STOP                     3043
#define IDS_PREVIEW                  3044
#define IDS_OPEN_FOLDER              3045
#define IDS_SELECT_FILES_TO_RECOVER  3046
#define IDS_COPYRIGHT                3047
#define IDS_WEB_LINK                 3048
#define IDS_CLOSE                    3049
#define IDS_CANCEL                   3050
#define IDS_AVAILABLE_SPACE          3051
#define IDS_LANGUAGE_NAME            3052
#define IDS_AGREEMENT_LINK           3053
#define IDS_SCANNING_FILES_WAIT      3054
#define IDS_WARNING                  3055
#define IDS_VERSION_FMT              3056
#define IDS_FILES_SUFFIX             3057
#define IDS_DISCARD_RESULTS          3058
#define IDS_DISCARD_RESULTS_ASK      3059
#define IDS_READ_DISK_FAILED         3060
#define IDS_CAPACITY_FAILED          3061
#define IDS_RECOVER_FAILED           3062
#define IDS_GETTING_DATA             3063
#define IDS_LOAD_DATA                3064
#define IDS_LOADING_DATA_WAIT        3065
#define IDS_LOAD_DATA_FAILED         3066
#define IDS_CANNOT_PREVIEW           3067
#define IDS_CONFIRM_FORMAT           3068
#define IDS_DISK_IN_USE              3069
// Boxes that say what a scan or a recovery could not do, filled in with its
// figures: {found}, {unreadable}, {total}; {whole}, {part}, {none},
// {ticked}, {errorfile}; {scanned}, {percent}.
#define IDS_UNREADABLE_AREAS         3070
#define IDS_RECOVERED_KINDS_LISTED   3071
#define IDS_RECOVERED_KINDS          3072
#define IDS_DEST_NOT_PROVEN          3073
#define IDS_SCAN_STOPPED             3074
#define IDS_SCAN_STOPPED_UNREADABLE  3075
// The marks of a found file that is not whole, after its type in the list.
#define IDS_MARK_DAMAGED             3076
#define IDS_MARK_CUT                 3077
// A scan that lost its source after finding files: {found}, {unreadable},
// {scanned}, {total}, {percent}.
#define IDS_READ_DISK_FAILED_FOUND   3078
// The box of a source that cannot be read, during a scan or before a
// recovery: Retry asks it again, Cancel gives it up.
#define IDS_SOURCE_GONE_TITLE        3080
#define IDS_SOURCE_GONE_SCAN         3081
#define IDS_SOURCE_GONE_RECOVER      3082
#define IDS_RETRY                    3083
// Why a destination is refused (with 3008 for none chosen, 3073 for one the
// system cannot place).
#define IDS_DEST_MISSING             3090
#define IDS_DEST_TOO_LONG            3091
#define IDS_DEST_ON_SOURCE           3092
#define IDS_DEST_NOT_WRITABLE        3093
// The progress window's line while a scan reads the areas it stepped over
// again.
#define IDS_SCAN_COMING_BACK         3094
// A recovery of every file whole that went on in a new folder after the
// first filled up: {ticked}, {first}, {later}.
#define IDS_RECOVERED_MOVED_ON       3095

// The maker's web site, the target of the about page's link (IDS_WEB_LINK).
#define TORVA_WEB_ADDRESS L"https://www.torvarecover.com"
