#include "ui/pages/file_list_page.h"

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/windows/main_wnd.h"

void CShowFileListPage::ScrollListToTop() {
  CControlUI* list = FindPageControl(L"fileList");
  if (auto* l = dynamic_cast<CListUI*>(list)) l->SetScrollPos(SIZE{0, 0});
}
