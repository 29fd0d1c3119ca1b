/*
 * Turns an XML layout into a tree of controls. Create loads the layout bytes through the paint
 * manager and hands them to CreateFromXml. For a Window root, window settings, fonts, default
 * attribute lists and images go to the manager first, and the first child that builds becomes the
 * root. BuildControl recurses: it makes a control by tag, applies the tag's default attribute list
 * and then the element's own attributes, and adds built children when the control is a container.
 * callback_, manager_ and error_ are members set afresh by each CreateFromXml call.
 */
#include "platform/toolkit/win32/ui_builder.h"

#include "platform/toolkit/attributes.h"
#include "platform/toolkit/win32/ui_list.h"
#include "platform/toolkit/win32/ui_manager.h"
#include "platform/toolkit/xml_parser.h"

// Tag names must match exactly; nullptr lets the caller try the callback.
CControlUI* CDialogBuilder::CreateStockControl(const std::wstring& tag) {
  if (tag == L"Control") return new CControlUI;
  if (tag == L"Container") return new CContainerUI;
  if (tag == L"VerticalLayout") return new CVerticalLayoutUI;
  if (tag == L"HorizontalLayout") return new CHorizontalLayoutUI;
  if (tag == L"TabLayout") return new CTabLayoutUI;
  if (tag == L"Label") return new CLabelUI;
  if (tag == L"Text") return new CTextUI;
  if (tag == L"Button") return new CButtonUI;
  if (tag == L"Option") return new COptionUI;
  if (tag == L"Progress") return new CProgressUI;
  if (tag == L"RichEdit") return new CRichEditUI;
  if (tag == L"Combo") return new CComboUI;
  if (tag == L"List") return new CListUI;
  if (tag == L"ListHeader") return new CListHeaderUI;
  if (tag == L"ListHeaderItem") return new CListHeaderItemUI;
  if (tag == L"ListLabelElement") return new CListLabelElementUI;
  if (tag == L"ListTextElement") return new CListTextElementUI;
  return nullptr;
}

CControlUI* CDialogBuilder::Create(const std::wstring& layout, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
  std::vector<uint8_t> bytes;
  if (!CPaintManagerUI::LoadResource(layout, &bytes)) {
    error_ = "layout not found: " + WideToUtf8(layout);
    return nullptr;
  }
  return CreateFromXml(std::string(bytes.begin(), bytes.end()), callback, manager, parent);
}

CControlUI* CDialogBuilder::CreateFromXml(const std::string& xml, IDialogBuilderCallback* callback,
                                          CPaintManagerUI* manager, CControlUI* parent) {
  // Stored before parsing because BuildControl and ApplyWindow read them; with no manager, window
  // settings and defaults are skipped.
  callback_ = callback;
  manager_ = manager;
  error_.clear();
  XmlElement doc;
  XmlError err;
  if (!XmlParse(xml.data(), xml.size(), &doc, &err)) {
    error_ = "line " + std::to_string(err.line) + ": " + err.message;
    return nullptr;
  }
  CControlUI* root = nullptr;
  if (doc.name == "Window") {
    if (manager_) ApplyWindow(doc);
    for (const XmlElement& child : doc.children) {
      // These children are window settings handled by ApplyWindow, not controls; Include is not
      // processed here.
      if (child.name == "Font" || child.name == "Default" || child.name == "Image" || child.name == "Include")
        continue;
      root = BuildControl(child, nullptr);
      // Only the first child that builds is used; later siblings are ignored.
      if (root) break;
    }
  } else {
    root = BuildControl(doc, nullptr);
  }
  if (!root) {
    if (error_.empty()) error_ = "no control in layout";
    return nullptr;
  }
  if (parent) {
    // If parent is not a container, root is returned without being attached; if Add refuses it,
    // root is deleted and nothing is returned.
    auto* container = static_cast<CContainerUI*>(parent->GetInterface(L"Container"));
    if (container && !container->Add(root)) {
      delete root;
      return nullptr;
    }
  }
  return root;
}

// An attribute that fails to parse is skipped silently. "size" accepts one or two values, so
// "800,600" calls SetInitSize(800,600) and a third value makes it skip; xy holds four for caption.
void CDialogBuilder::ApplyWindow(const XmlElement& el) {
  int xy[4];
  uint32_t c = 0;
  for (const XmlAttribute& a : el.attributes) {
    if (a.name == "size" && ParseIntList(a.value, xy, 2)) manager_->SetInitSize(xy[0], xy[1]);
    else if (a.name == "caption" && ParseIntList(a.value, xy, 4)) manager_->SetCaptionRect(RECT{xy[0], xy[1], xy[2], xy[3]});
    else if (a.name == "mininfo" && ParseIntList(a.value, xy, 2)) manager_->SetMinInfo(xy[0], xy[1]);
    else if (a.name == "maxinfo" && ParseIntList(a.value, xy, 2)) manager_->SetMaxInfo(xy[0], xy[1]);
    else if (a.name == "roundcorner" && ParseIntList(a.value, xy, 2)) manager_->SetRoundCorner(xy[0], xy[1]);
    else if (a.name == "linkcolor" && ParseColor(a.value, &c)) manager_->SetDefaultLinkColor(c);
    else if (a.name == "linkhovercolor" && ParseColor(a.value, &c)) manager_->SetDefaultLinkHoverColor(c);
    else if (a.name == "disabledfontcolor" && ParseColor(a.value, &c)) manager_->SetDefaultDisabledColor(c);
    else if (a.name == "defaultfontcolor" && ParseColor(a.value, &c)) manager_->SetDefaultFontColor(c);
  }
  for (const XmlElement& child : el.children) {
    // A missing attribute reads as an empty string, which every parser refuses, so flag() then
    // gives false.
    auto attr = [&](const char* n) -> std::string {
      const std::string* v = child.Attribute(n);
      return v ? *v : std::string();
    };
    auto flag = [&](const char* n) {
      bool b = false;
      return ParseBool(attr(n), &b) && b;
    };
    if (child.name == "Font") {
      // A Font without a parseable id is skipped; size stays 12 when absent or malformed, since
      // ParseInt leaves it untouched on failure.
      int id = 0, size = 12;
      if (!ParseInt(attr("id"), &id)) continue;
      ParseInt(attr("size"), &size);
      manager_->AddFont(id, Utf8ToWide(attr("name")), size, flag("bold"), flag("underline"), flag("italic"),
                        flag("shared"), flag("default"));
    } else if (child.name == "Default") {
      manager_->AddDefaultAttributeList(Utf8ToWide(attr("name")), Utf8ToWide(attr("value")), flag("shared"));
    } else if (child.name == "Image") {
      uint32_t mask = 0;
      bool has_mask = ParseColor(attr("mask"), &mask);
      manager_->GetImageEx(Utf8ToWide(attr("name")), has_mask, mask);
    }
  }
}

CControlUI* CDialogBuilder::BuildControl(const XmlElement& el, CControlUI* parent) {
  std::wstring tag = Utf8ToWide(el.name);
  // Stock tags are tried first, so the callback is asked only for names the table does not know.
  CControlUI* control = CreateStockControl(tag);
  if (!control && callback_) control = callback_->CreateCustomControl(tag.c_str());
  if (!control) return nullptr;  // unknown tag: the element and its children are skipped
  if (manager_) {
    // Defaults go first so the element's own attributes override them.
    std::wstring defaults = manager_->GetDefaultAttributeList(tag);
    if (!defaults.empty()) control->ApplyAttributeList(defaults);
  }
  for (const XmlAttribute& a : el.attributes) control->SetAttribute(Utf8ToWide(a.name), Utf8ToWide(a.value));
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
  for (const XmlElement& child_el : el.children) {
    CControlUI* child = BuildControl(child_el, control);
    if (!child) continue;
    // A child that has no container to hold it, or that Add refuses, is deleted, along with
    // whatever it built.
    if (!container || !container->Add(child)) delete child;
  }
  return control;
}
