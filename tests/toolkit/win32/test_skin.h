// The test skin: layouts and images of the toolkit tests, handed to the
// toolkit once per process (the first archive serves the whole process).
#pragma once

#include "tests/toolkit/win32/skin_fixture.h"

namespace skin_fixture {

// Layout for the click tests: options in group g and in group h (the custom
// TestSelectFirstOption), one ungrouped option, a disabled button, a Bogus element wrapping a
// button, an HTML text with two links and a two-page tab layout; red.bmp must be in the archive.
inline const char* kClicksXml = R"(<?xml version="1.0" encoding="utf-8" standalone="yes" ?>
<Window size="420,200" caption="0,0,0,30">
  <Font id="0" name="Tahoma" size="12" default="true"/>
  <Font id="1" name="Tahoma" size="16" bold="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30" bkcolor="#FF1E1E1E">
      <Label name="title" text="Title"/>
      <Button name="btnClose" width="20" height="20" padding="0,5,5,0" normalimage="red.bmp"/>
    </HorizontalLayout>
    <HorizontalLayout height="40" childpadding="4">
      <Button name="btnA" width="60" text="A"/>
      <Option name="opt1" width="50" group="g" selected="true" text="1"/>
      <Option name="opt2" width="50" group="g" text="2"/>
      <Option name="tile" width="50" text="t"/>
      <TestSelectFirstOption name="vok1" width="50" group="h" selected="true"/>
      <TestSelectFirstOption name="vok2" width="50" group="h"/>
      <Button name="btnOff" width="50" enabled="false"/>
      <Bogus name="bogus" width="30"><Button name="insideBogus"/></Bogus>
    </HorizontalLayout>
    <Text name="link" height="30" showhtml="true" text="{a}first{/a} and {a http://x}second{/a}"/>
    <TabLayout name="tabs" height="40">
      <Button name="page0" text="zero"/>
      <Button name="page1" text="one"/>
    </TabLayout>
    <Control/>
  </VerticalLayout>
</Window>)";

// Controls for pixel checks, one per drawing feature: transparent colour, image placed by dest,
// half-alpha PNG, corner scaling, colour mask, rounded corners, a half-full progress bar, a
// sprite-sheet source and a fade.
inline const char* kColorsXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="360,200">
  <Font id="0" name="Tahoma" size="20" bold="true"/>
  <VerticalLayout bkcolor="#FF102030">
    <HorizontalLayout height="60">
      <Control name="swatch" width="50" bkcolor="#FF2EC3D0"/>
      <Control name="clear" width="50" bkcolor="#00FF0000"/>
      <Control name="img" width="50" bkcolor="#FFFFFFFF" bkimage="file='red.bmp' dest='10,10,30,30'"/>
      <Control name="half" width="50" bkcolor="#FFFFFFFF" bkimage="half.png"/>
      <Control name="nine" width="60" bkimage="file='frame.bmp' corner='4,4,4,4'"/>
      <Control name="masked" width="50" bkimage="file='magenta.bmp' mask='#FFFF00FF'"/>
    </HorizontalLayout>
    <HorizontalLayout height="60">
      <Label name="round" width="60" bkcolor="#FF0000FF" borderround="30,30"/>
      <Label name="text" width="120" bkcolor="#FFFFFFFF" font="0" textcolor="#00000000" text="MMMM"/>
      <Progress name="prog" width="100" height="20" bkcolor="#FF00FF00" foreimage="red.bmp" min="0" max="100" value="50"/>
      <Control name="sheet" width="30" bkimage="file='sheet.bmp' source='10,0,20,10' mask='#FFFF00FF'"/>
      <Control name="faded" width="30" bkcolor="#FFFFFFFF" bkimage="file='red.bmp' fade='128'"/>
    </HorizontalLayout>
    <Control/>
  </VerticalLayout>
</Window>)";

// The Default entry gives every VScrollBar a 10-pixel width and cuts its buttons from the grey
// left half of sheet.bmp and its thumb from the yellow right half, with magenta masked.
inline const char* kListsXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300">
  <Font id="0" name="Tahoma" size="12"/>
  <Default name="VScrollBar" value="width=&quot;10&quot; button1normalimage=&quot;file='sheet.bmp' source='0,0,10,10' mask='#FFFF00FF'&quot; button2normalimage=&quot;file='sheet.bmp' source='0,0,10,10' mask='#FFFF00FF'&quot; thumbnormalimage=&quot;file='sheet.bmp' source='10,0,20,10' mask='#FFFF00FF'&quot;"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <Combo name="combo" height="24" dropboxsize="0,100" itemtextpadding="4,0,4,0" itemselectedbkcolor="#FFD7D7D7" itemhotbkcolor="#FFE9F5FF"/>
    <List name="list" height="200" itemtextcolor="#FF333333" itemselectedbkcolor="#FFD7D7D7" vscrollbar="true">
      <ListHeader>
        <ListHeaderItem text="Name" width="150" height="20"/>
        <ListHeaderItem text="Size" width="100" height="20"/>
      </ListHeader>
    </List>
    <Control/>
  </VerticalLayout>
</Window>)";

inline const char* kReadXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="200,120">
  <VerticalLayout>
    <RichEdit name="rich" height="100" vscrollbar="true" readonly="true" textcolor="#FF000000"/>
  </VerticalLayout>
</Window>)";

// Members go through a std::map, so MakeZip writes them in name order, and a second assignment to
// one name would replace the first.
inline std::vector<uint8_t> TestSkinZip() {
  std::map<std::string, std::vector<uint8_t>> m;
  m["clicks.xml"] = Bytes(kClicksXml);
  m["colors.xml"] = Bytes(kColorsXml);
  m["lists.xml"] = Bytes(kListsXml);
  m["read.xml"] = Bytes(kReadXml);
  // Never closes VerticalLayout, for tests of a layout that fails to build.
  m["bad.xml"] = Bytes("<Window><VerticalLayout></Window>");
  m["red.bmp"] = MakeBmp(8, 8, [](int, int) { return 0xFF0000u; });
  // A 4-pixel black border around a 4 by 4 green centre, matching corner='4,4,4,4' in colors.xml.
  m["frame.bmp"] = MakeBmp(12, 12, [](int x, int y) {
    return (x < 4 || y < 4 || x >= 8 || y >= 8) ? 0x000000u : 0x00FF00u;
  });
  // A white 4 by 4 centre (3 to 6 on each axis) on the magenta that colors.xml masks out.
  m["magenta.bmp"] = MakeBmp(10, 10, [](int x, int y) {
    return (x >= 3 && x < 7 && y >= 3 && y < 7) ? 0xFFFFFFu : 0xFF00FFu;
  });
  // A sprite sheet: a grey square and a yellow one with a magenta hole.
  m["sheet.bmp"] = MakeBmp(20, 10, [](int x, int y) {
    // x 0 to 9 is the grey square; from 10 on, the yellow one, with a magenta hole at x 13 to 16,
    // y 3 to 6, that mask='#FFFF00FF' removes.
    if (x < 10) return 0x808080u;
    return (x >= 13 && x < 17 && y >= 3 && y < 7) ? 0xFF00FFu : 0xFFFF00u;
  });
  // Every pixel is 0x800000FF in MakePng's 0xAARRGGBB order: blue at alpha 128 of 255.
  m["half.png"] = MakePng(4, 4, [](int, int) { return 0x800000FFu; });
  return MakeZip(m);
}

inline void EnsureTestSkin() {
  // Process-wide flag: only the first call builds the archive and hands it to the toolkit; later
  // calls return at once.
  static bool done = false;
  if (done) return;
  done = true;
  std::vector<uint8_t> zip = TestSkinZip();
  CPaintManagerUI::SetResourceZip(zip.data(), zip.size());
}

}  // namespace skin_fixture
