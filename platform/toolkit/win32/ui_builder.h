// Builds a control tree from an XML layout of the skin archive. The Window
// element's attributes (size, caption, mininfo, maxinfo, roundcorner, link
// colours) and its Font, Default and Image children configure the paint
// manager; the first control element becomes the root. Tags the toolkit does
// not know go to the callback; when it returns null, the element and its
// children are skipped. Window thread only.
#pragma once

#include <string>

#include "platform/toolkit/win32/ui_control.h"

class CPaintManagerUI;
struct XmlElement;

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // Tags are compared exactly, case included.
  virtual CControlUI* CreateCustomControl(LPCWSTR tag) = 0;
};

class CDialogBuilder {
 public:
  // Returns the root control (owned by the caller until attached), or null
  // when the layout is missing from the archive or is not well-formed.
  CControlUI* Create(const std::wstring& layout, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                     CControlUI* parent = nullptr);
  // The same from XML text (tests and inline layouts).
  CControlUI* CreateFromXml(const std::string& xml, IDialogBuilderCallback* callback,
                            CPaintManagerUI* manager, CControlUI* parent = nullptr);
  const std::string& LastError() const { return error_; }

  // Creates a toolkit control for a layout tag, or null.
  static CControlUI* CreateStockControl(const std::wstring& tag);

 private:
  CControlUI* BuildControl(const XmlElement& el, CControlUI* parent);
  void ApplyWindow(const XmlElement& el);

  IDialogBuilderCallback* callback_ = nullptr;  // not owned
  CPaintManagerUI* manager_ = nullptr;          // not owned
  std::string error_;
};
