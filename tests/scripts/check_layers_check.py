#!/usr/bin/env python3
"""Checks scripts/check-layers: a small tree that keeps every rule passes,
the same tree with one fault added fails and names it (an include from the
controls or the pages up to the main window, also as a relative path that
climbs out of its folder, a project header named with <...> against the
table, a circle of includes outside the engine, short or long, an old byte
reader in a test), and the repository itself passes.

Usage: check_layers_check.py <scripts/check-layers> <repository root>"""
import os
import subprocess
import sys
import tempfile

CHECK, REPO = sys.argv[1], sys.argv[2]

# A tree that keeps the rules: the main window over a page over the list
# control, which reaches the page through its host interface and uses the
# popups of the window kit; system headers in angle brackets.
CLEAN = {
    "engine/common/log.h": "#pragma once\n#include <cstdint>\n",
    "engine/common/log.cpp": '#include "engine/common/log.h"\n',
    "formats/file_a.h": '#pragma once\n#include "engine/common/log.h"\n',
    "formats/file_a.cpp": '#include "formats/file_a.h"\n',
    "formats/file_b.h": "#pragma once\n",
    "formats/file_b.cpp": '#include "formats/file_b.h"\n#include "formats/file_a.h"\n',
    "scan/one.h": "#pragma once\n",
    "scan/two.h": '#pragma once\n#include "scan/one.h"\n',
    "scan/three.h": '#pragma once\n#include "scan/two.h"\n',
    "ui/app/main.cpp": '#include "ui/windows/main_wnd.h"\n#include "ui/app/engine_lock.h"\n',
    "ui/app/engine_lock.h": "#pragma once\n#include <windows.h>\n",
    "ui/windows/vok_base_wnd.h": "#pragma once\n#include <windows.h>\n",
    "ui/windows/message_box_wnd.h": '#pragma once\n#include "ui/windows/vok_base_wnd.h"\n',
    "ui/windows/main_wnd.h": '#pragma once\n#include "ui/pages/file_list_page.h"\n#include "ui/windows/vok_base_wnd.h"\n',
    "ui/windows/main_wnd.cpp": '#include "ui/windows/main_wnd.h"\n#include "ui/controls/vok_file_list.h"\n',
    "ui/pages/page_host.h": "#pragma once\n",
    "ui/pages/file_list_page.h": '#pragma once\n#include "ui/controls/file_list_host.h"\n#include "ui/pages/page_host.h"\n',
    "ui/pages/file_list_page.cpp": ('#include "ui/pages/file_list_page.h"\n#include "ui/app/engine_lock.h"\n'
                                    '#include "ui/windows/message_box_wnd.h"\n'),
    "ui/controls/file_list_host.h": "#pragma once\n",
    "ui/controls/vok_file_list.h": "#pragma once\n#include <vector>\n",
    "ui/controls/vok_file_list.cpp": ('#include "ui/controls/vok_file_list.h"\n#include "ui/controls/file_list_host.h"\n'
                                      '#include "ui/windows/message_box_wnd.h"\n'),
}

# name, files added to (or replacing those of) the clean tree, what the
# check must say.
FAULTS = [
    ("control includes the main window",
     {"ui/controls/file_preview.cpp": '#include "ui/controls/vok_file_list.h"\n#include "ui/windows/main_wnd.h"\n'},
     'ui/controls/file_preview.cpp:2: ui/controls may not include ui/windows ("ui/windows/main_wnd.h")'),
    ("page includes the main window",
     {"ui/pages/file_list_thumbnails.cpp": '#include "ui/pages/file_list_page.h"\n#include "ui/windows/main_wnd.h"\n'},
     "ui/pages/file_list_thumbnails.cpp:2: ui/pages may not include ui/windows"),
    ("control includes a page",
     {"ui/controls/file_preview.cpp": '#include "ui/pages/file_list_page.h"\n'},
     "ui/controls may not include ui/pages"),
    ("window kit includes a page",
     {"ui/windows/message_box_wnd.h": '#pragma once\n#include "ui/pages/page_host.h"\n'},
     "ui window kit may not include ui/pages"),
    ("main window in angle brackets",
     {"ui/controls/file_preview.cpp": "#include <vector>\n#include <ui/windows/main_wnd.h>\n"},
     "ui/controls/file_preview.cpp:2: ui/controls may not include ui/windows (<ui/windows/main_wnd.h>)"),
    ("engine names a format in angle brackets",
     {"engine/common/log.cpp": '#include "engine/common/log.h"\n#  include <formats/file_a.h>\n'},
     "engine/common/log.cpp:2: engine/common may not include formats (<formats/file_a.h>)"),
    ("test code in angle brackets",
     {"tests/support/kit.h": "#pragma once\n", "scan/one.h": "#pragma once\n#include <tests/support/kit.h>\n"},
     "scan/one.h:2: includes test code <tests/support/kit.h>"),
    ("two formats include each other",
     {"formats/file_a.cpp": '#include "formats/file_a.h"\n#include "formats/file_b.h"\n'},
     "formats/file_a and formats/file_b include each other"),
    ("circle of three in scan",
     {"scan/one.h": '#pragma once\n#include "scan/three.h"\n'},
     "include circle: scan/one -> scan/three -> scan/two -> scan/one"),
    ("control and main window include each other",
     {"ui/controls/vok_file_list.cpp": '#include "ui/controls/vok_file_list.h"\n#include "ui/windows/main_wnd.h"\n'},
     "ui/controls/vok_file_list and ui/windows/main_wnd include each other"),
    ("source outside every row",
     {"ui/extra/thing.cpp": "#include <vector>\n"},
     "ui/extra/thing.cpp: lies in no folder of the table"),
    ("control climbs up to the main window",
     {"ui/controls/file_preview.cpp": '#include "ui/controls/vok_file_list.h"\n#include "../windows/main_wnd.h"\n'},
     'ui/controls/file_preview.cpp:2: ui/controls may not include ui/windows ("../windows/main_wnd.h")'),
    ("control climbs to a header not in the tree",
     {"ui/controls/file_preview.cpp": '#include "../windows/main_window.h"\n'},
     'ui/controls/file_preview.cpp:1: "../windows/main_window.h" climbs out of its folder: name it from the root'),
    ("test uses an old byte reader",
     {"tests/formats/kit_test.cpp": "#include <cstdint>\nuint32_t n = rd_le32(buf, 8);\n"},
     "old reader: tests/formats/kit_test.cpp:2:"),
]


def run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def build(work, name, files):
    root = os.path.join(work, name.replace(" ", "_"))
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return root


errors = []
with tempfile.TemporaryDirectory() as work:
    clean = run(build(work, "clean", CLEAN))
    if clean.returncode != 0:
        errors.append(f"clean tree: exit {clean.returncode}\n{clean.stdout}")
    for name, files, expected in FAULTS:
        got = run(build(work, name, dict(CLEAN, **files)))
        if got.returncode != 1 or expected not in got.stdout:
            errors.append(f"{name}: exit {got.returncode}, wanted 1 and '{expected}'\n{got.stdout}{got.stderr}")

real = run(REPO)
if real.returncode != 0:
    errors.append(f"repository: exit {real.returncode}\n{real.stdout}{real.stderr}")
print(f"{len(FAULTS)} faulty trees, clean tree and repository: {len(errors)} errors")
for e in errors:
    print(e, file=sys.stderr)
sys.exit(1 if errors else 0)
