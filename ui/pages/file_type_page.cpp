#include "ui/pages/file_type_page.h"

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/windows/main_wnd.h"

void CSelectFileTypePage::ApplyTexts() {
  SetPageText(L"txtSelectType", IDS_SELECT_FILE_TYPES);
  SetPageText(L"opnVideo", IDS_VIDEO);
  SetPageText(L"opnImage", IDS_IMAGE);
  SetPageText(L"opnMusic", IDS_AUDIO);
  SetPageText(L"opnOther", IDS_OTHER);
  SetPageText(L"opnAll", IDS_ALL_TYPES);
  SetPageText(L"btnBack", IDS_BACK);
  SetPageText(L"btnNext", IDS_NEXT);
}
