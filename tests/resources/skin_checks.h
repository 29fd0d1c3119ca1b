// Checks of a skin archive shared by the native test (the zip the build
// made) and the Windows test (the copy embedded in the program): members,
// layouts and the images they name. Test code, header-only.
#pragma once

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/byte_view.h"
#include "platform/toolkit/zip_reader.h"
#include "tests/resources/mini_xml.h"

namespace skin_checks {

// One expected layout; width and height must match the root's size attribute, which is written as
// "W,H".
struct ExpectedLayout {
  const char* file;
  int width, height;
  // Compared as a string with the root's caption attribute.
  const char* caption;  // "" when the layout has no caption band
  bool declares_fonts;
  bool scrollbar_defaults;
  // Each name must occur as a name attribute on some element other than Font or Default.
  std::vector<const char*> names;  // controls the windows look up by name
};

// Every layout, its root size and caption band, and the controls its window
// or page finds by name.
inline const std::vector<ExpectedLayout>& Layouts() {
  // Built once, on first use.
  static const std::vector<ExpectedLayout> kLayouts = {
      {"mainSkin.xml", 1000, 620, "0,0,0,90", true, false,
       {"btnMin", "btnMax", "btnClose", "btnRecovery", "btnFormat", "btnLanguage", "btnAbout",
        "txtVersion", "tabMain"}},
      {"selectRecoveryDiskSkin.xml", 850, 530, "", false, true,
       {"txtSelectRecoverDisk", "cbDiskList", "diskList", "txtUseSpace", "txtSelectSavePath",
        "txtSavePath", "txtNotUseSameDisk", "ctNotUseSameDisk", "btnNext", "btnRecoverDir"}},
      {"selectFileTypeSkin.xml", 850, 530, "", false, false,
       {"txtSelectType", "opnVideo", "opnImage", "opnMusic", "opnOther", "opnAll", "btnBack",
        "btnNext"}},
      {"showFileListSkin.xml", 850, 530, "", false, true,
       {"cbFileCount1", "cbFileCount2", "cbFileCount3", "txtFileCount1", "txtFileCount2",
        "txtFileCount3", "btnRecover", "fileList"}},
      {"formatDiskSkin.xml", 850, 530, "", false, true,
       {"txtSelectFormatDisk", "btnFormat", "cbformatDiskList", "formatDiskList"}},
      {"aboutSkin.xml", 850, 530, "", false, false,
       {"txtCopyright", "txtAddr", "txtAgreement", "ctAddr", "ctAgreement"}},
      {"agreementWndSkin.xml", 776, 474, "0,0,0,54", true, true,
       {"txtTitle", "txtAgreement", "btnCancel", "btnOK", "hlCancel"}},
      {"messageBoxSkin.xml", 410, 230, "0,0,0,54", true, false,
       {"txtTitle", "cbMsg", "txtMsg", "btnCancel", "btnOK", "hlCancel", "cbFormat", "btnFormat",
        "cbSetSeat"}},
      {"messageBoxImageSkin.xml", 340, 290, "", true, false, {"lbImage", "txtMsg", "btnOK"}},
      {"progressWndSkin.xml", 480, 280, "0,0,0,54", true, false,
       {"txtTitle", "txtWait", "txtDoing", "txtProgress", "btnClose", "disprogress"}},
  };
  return kLayouts;
}

// Controls whose element (the tag the builder creates them from) matters.
struct ExpectedTag {
  const char* file;
  const char* name;
  const char* tag;
};
inline const std::vector<ExpectedTag>& Tags() {
  static const std::vector<ExpectedTag> kTags = {
      {"mainSkin.xml", "tabMain", "TabLayout"},
      {"mainSkin.xml", "btnRecovery", "vokOption"},
      {"mainSkin.xml", "btnAbout", "vokOption"},
      {"mainSkin.xml", "txtVersion", "Text"},
      {"selectRecoveryDiskSkin.xml", "cbDiskList", "Combo"},
      {"selectRecoveryDiskSkin.xml", "diskList", "List"},
      {"selectRecoveryDiskSkin.xml", "ctNotUseSameDisk", "Container"},
      {"selectRecoveryDiskSkin.xml", "btnNext", "vokBlueButton"},
      {"selectFileTypeSkin.xml", "opnAll", "vokOption"},
      {"selectFileTypeSkin.xml", "btnBack", "vokBlueButton"},
      {"showFileListSkin.xml", "fileList", "vokFileList"},
      {"showFileListSkin.xml", "btnRecover", "Button"},
      {"formatDiskSkin.xml", "btnFormat", "vokBlueButton"},
      {"formatDiskSkin.xml", "cbformatDiskList", "Combo"},
      {"agreementWndSkin.xml", "txtAgreement", "RichEdit"},
      {"agreementWndSkin.xml", "btnCancel", "vokGrayButton"},
      {"agreementWndSkin.xml", "btnOK", "vokBlueButton"},
      {"messageBoxSkin.xml", "btnFormat", "Option"},
      {"messageBoxSkin.xml", "btnCancel", "vokGrayButton"},
      {"messageBoxImageSkin.xml", "btnOK", "vokBlueButton"},
      {"progressWndSkin.xml", "disprogress", "Progress"},
  };
  return kTags;
}

// Images the program names in code rather than in a layout.
inline const std::vector<const char*>& ImagesNamedInCode() {
  // Added to the layout-named images so that images referred to only from code still pass the
  // check that every image is named by something.
  static const std::vector<const char*> kImages = {
      "Nomal_blue.png", "Suspen_blue.png", "noChoose_blue.png", "Nomal_red.png",
      "Suspen_red.png", "noChoose_red.png", "Nomal_gray.png", "Suspen_gray.png",
      "noChoose_gray.png", "18.png", "19.png", "20.png", "22.png", "24.png", "26.png",
      "30.png", "31.png", "34.png", "35.png", "119.png", "3.png", "4.png", "17.png", "29.png"};
  return kImages;
}

// Pixel sizes the windows depend on.
struct ImageSize {
  const char* file;
  int width, height;
};
inline const std::vector<ImageSize>& ImageSizes() {
  // Checked against the decoded width and height, so each entry must be an image member of the
  // archive.
  static const std::vector<ImageSize> kSizes = {
      {"1logo.png", 730, 92},   {"2_1.png", 20, 20},  {"5.png", 20, 20},
      {"8.png", 20, 20},        {"3_1.png", 20, 20},  {"6.png", 20, 20},
      {"9.png", 20, 20},        {"4_1.png", 20, 20},  {"7.png", 20, 20},
      {"10.png", 20, 20},       {"11.png", 18, 18},   {"14.png", 18, 18},
      {"15.png", 28, 22},       {"16.png", 28, 22},   {"32.png", 34, 20},
      {"33.png", 34, 20},       {"18.png", 20, 20},   {"19.png", 20, 20},
      {"119.png", 2, 30},       {"30.png", 280, 280}, {"31.png", 280, 280},
      {"34.png", 40, 40},       {"35.png", 40, 40},   {"scrollbar.bmp", 70, 177},
      {"F34AA242-3507-4D9A-9E48-FB701F012EE7.png", 240, 240},
  };
  return kSizes;
}

inline bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The file names an image attribute value refers to: a bare name, or every
// file='...' part of a description (a Default's value holds several).
inline void ImageFilesOf(const std::string& value, std::set<std::string>* out) {
  // Examples: "a.png" inserts a.png; "file='a.png' mask='#FF00FF'" inserts a.png; "x=1" inserts
  // nothing; an unclosed quote ends the scan.
  size_t at = value.find("file='");
  if (at == std::string::npos) {
    if (!value.empty() && value.find('=') == std::string::npos) out->insert(value);
    return;
  }
  while (at != std::string::npos) {
    const size_t start = at + 6, end = value.find('\'', start);
    if (end == std::string::npos) return;
    out->insert(value.substr(start, end - start));
    at = value.find("file='", end);
  }
}

// Visits elements in pre-order; names maps each name attribute to its tag, with a later element
// that reuses a name replacing the earlier one, and all collects every element visited.
inline void Walk(const XmlElement& el, std::map<std::string, std::string>* names,
                 std::set<std::string>* images, std::vector<const XmlElement*>* all) {
  all->push_back(&el);
  for (const auto& a : el.attrs) {
    // The name attribute on Font and Default elements is not treated as a control name.
    if (a.first == "name" && el.name != "Font" && el.name != "Default") {
      (*names)[a.second] = el.name;
    } else if (EndsWith(a.first, "image") || (a.first == "value" && el.name == "Default")) {
      ImageFilesOf(a.second, images);
    }
  }
  for (const XmlElement& c : el.children) Walk(c, names, images, all);
}

// Checks one archive; every failure names its member.
inline void CheckSkinArchive(const uint8_t* data, size_t size) {
  ZipArchive zip;
  // An ASSERT failure here or below returns from the whole function, so the checks after it are
  // skipped.
  ASSERT_TRUE(zip.Open(data, size));
  ASSERT_EQ(zip.MemberCount(), 65u);

  // A plain archive: top-level deflated members, no encryption, no comment.
  ASSERT_GE(size, 22u);
  EXPECT_EQ(byte_view(data, size).le32(size - 22), 0x06054b50u) << "end record not last";
  EXPECT_EQ(byte_view(data, size).le16(size - 2), 0u) << "archive comment";
  int xml = 0, png = 0, bmp = 0;
  for (const ZipArchive::Member& m : zip.Members()) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.name.find('/'), std::string::npos);
    EXPECT_EQ(m.name.find('\\'), std::string::npos);
    // In the zip format, method 8 is deflate and general-purpose flag bit 0 marks an encrypted
    // member.
    EXPECT_EQ(m.method, 8) << "not deflated";
    EXPECT_EQ(m.flags & 1, 0) << "encrypted";
    if (EndsWith(m.name, ".xml")) xml++;
    if (EndsWith(m.name, ".png")) png++;
    if (EndsWith(m.name, ".bmp")) bmp++;
  }
  // 10 + 54 + 1 = 65, which matches the member count asserted above.
  EXPECT_EQ(xml, 10);
  EXPECT_EQ(png, 54);
  EXPECT_EQ(bmp, 1);

  // Layouts: well-formed, declared standalone, sized, named, and every
  // image they name is in the archive.
  std::set<std::string> named_images;
  for (const ExpectedLayout& want : Layouts()) {
    SCOPED_TRACE(want.file);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zip.Read(want.file, &bytes));
    const std::string text(bytes.begin(), bytes.end());
    XmlDocument doc;
    std::string error;
    ASSERT_TRUE(MiniXmlParser(text).Parse(&doc, &error)) << error;
    // Compared by position: the value of the second pair and both the name and value of the third
    // pair; the first pair is not checked.
    ASSERT_EQ(doc.declaration.size(), 3u);
    EXPECT_EQ(doc.declaration[1].second, "UTF-8");
    EXPECT_EQ(doc.declaration[2].first, "standalone");
    EXPECT_EQ(doc.declaration[2].second, "yes");

    const XmlElement& root = doc.root;
    ASSERT_EQ(root.name, "Window");
    ASSERT_TRUE(root.attr("size"));
    // For mainSkin.xml this expects the string "1000,620".
    EXPECT_EQ(*root.attr("size"), std::to_string(want.width) + "," + std::to_string(want.height));
    const std::string* caption = root.attr("caption");
    // A missing caption is treated as "", which matches the table's value for layouts that have no
    // caption band.
    EXPECT_EQ(caption ? *caption : std::string(), want.caption);

    std::map<std::string, std::string> names;
    std::set<std::string> images;
    std::vector<const XmlElement*> all;
    Walk(root, &names, &images, &all);
    for (const char* name : want.names) {
      EXPECT_TRUE(names.count(name)) << "no control named " << name;
    }
    for (const ExpectedTag& t : Tags()) {
      if (std::string(t.file) == want.file) {
        // operator[] inserts an empty tag for a missing name, so a missing control fails here as a
        // mismatch.
        EXPECT_EQ(names[t.name], t.tag) << t.name;
      }
    }

    int fonts = 0, defaults = 0;
    for (const XmlElement* el : all) {
      if (el->name == "Font") {
        fonts++;
        ASSERT_TRUE(el->attr("name"));
        EXPECT_EQ(*el->attr("name"), "\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91");  // 微软雅黑
      }
      if (el->name == "Default") {
        defaults++;
        ASSERT_TRUE(el->attr("value"));
        EXPECT_NE(el->attr("value")->find("file='scrollbar.bmp'"), std::string::npos);
        EXPECT_NE(el->attr("value")->find("mask='#FFFF00FF'"), std::string::npos);
      }
    }
    // A layout must have at least one Font element exactly when declares_fonts is set, and at
    // least one Default element exactly when scrollbar_defaults is set.
    EXPECT_EQ(fonts > 0, want.declares_fonts);
    EXPECT_EQ(defaults > 0, want.scrollbar_defaults);

    // Collects the images named across all layouts for the check that every image member is named.
    for (const std::string& image : images) {
      EXPECT_TRUE(zip.Contains(image)) << want.file << " names " << image;
      named_images.insert(image);
    }
  }
  for (const char* image : ImagesNamedInCode()) named_images.insert(image);

  // Every image is named somewhere and decodes; sizes the windows rely on hold.
  std::map<std::string, std::pair<int, int>> decoded;
  for (const ZipArchive::Member& m : zip.Members()) {
    if (EndsWith(m.name, ".xml")) continue;
    SCOPED_TRACE(m.name);
    EXPECT_TRUE(named_images.count(m.name)) << "image named by nothing";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zip.Read(m.name, &bytes));
    int w = 0, h = 0, comp = 0;
    // Four channels are requested for the pixels, while comp reports how many channels the file
    // itself has.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h,
                                            &comp, 4);
    ASSERT_TRUE(pixels) << stbi_failure_reason();
    if (EndsWith(m.name, ".png")) {
      EXPECT_EQ(comp, 4) << "no alpha channel";
    } else {
      EXPECT_EQ(comp, 3);
      // In a BMP the bits-per-pixel field is at byte 28, after the 14-byte file header and 14
      // bytes into the info header.
      EXPECT_EQ(byte_view(bytes.data(), bytes.size()).le16(28), 24) << "not 24 bits per pixel";
    }
    stbi_image_free(pixels);
    decoded[m.name] = {w, h};
  }
  for (const ImageSize& s : ImageSizes()) {
    SCOPED_TRACE(s.file);
    // Every listed file must have been decoded above; otherwise the check stops here.
    ASSERT_TRUE(decoded.count(s.file));
    EXPECT_EQ(decoded[s.file].first, s.width);
    EXPECT_EQ(decoded[s.file].second, s.height);
  }
}

}  // namespace skin_checks
