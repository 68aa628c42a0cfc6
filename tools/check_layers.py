#!/usr/bin/env python3
"""Keeps the UI kit's includes running one way: down.

A room of src/core/ui/ds is a source file together with its header (host.cpp and host.h are the
room "host"), or one of its folders as a whole (paint/, elements/, popup/, uia/). Each room stands
on a floor, listed below; a file may include files of its own room and of rooms on lower floors
only. An include that runs back up (or across, to another room of the same floor) fails the check
and is printed with its file and line, as is a room that is missing from the list.

A new room is added at the floor above the highest room it includes; an include that runs back up
is mended by moving what it needs down, not by raising the floor of the room that includes it
unless nothing below includes that room.

Usage: check_layers.py [ROOT]   (ROOT: the checkout, by default the one this script is in)
"""

import os
import re
import sys

FLOORS = {
    13: ["frame", "handover", "input", "input_keys"],
    12: ["popup/"],
    11: ["frame_chrome", "uia/"],
    10: ["host"],
    9: ["focus", "registry", "scroll"],
    8: ["elements/"],
    7: ["node_paint"],
    6: ["element_spec", "frame_state", "layout_arrange", "measured_text"],
    5: ["effects", "layout", "paint/", "pointer"],
    4: ["tree"],
    3: ["text"],
    2: ["kern", "motion", "probe"],
    1: ["color", "effect_codes", "environment", "focus_state", "frame_clock", "geometry", "glyph",
        "layout_math", "samples", "siphash"],
}

KIT = "src/core/ui/ds"
INCLUDE = re.compile(r'^\s*#\s*include\s*"core/ui/ds/([^"]+)"')


def room_of(path_in_kit):
    parts = path_in_kit.split("/")
    return parts[0] + "/" if len(parts) > 1 else os.path.splitext(parts[0])[0]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    kit = os.path.join(root, KIT)
    floor = {room: level for level, rooms in FLOORS.items() for room in rooms}
    faults = []
    for folder, _, files in sorted(os.walk(kit)):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            shown = os.path.relpath(path, root)
            room = room_of(os.path.relpath(path, kit).replace(os.sep, "/"))
            if room not in floor:
                faults.append(f"{shown}: room {room} is on no floor of tools/check_layers.py")
                continue
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    found = INCLUDE.match(line)
                    if not found:
                        continue
                    target = room_of(found.group(1))
                    if target == room:
                        continue
                    if target not in floor:
                        faults.append(f"{shown}:{number}: includes {found.group(1)}, whose room {target} is unlisted")
                    elif floor[target] >= floor[room]:
                        faults.append(
                            f"{shown}:{number}: includes core/ui/ds/{found.group(1)}: room {room} (floor "
                            f"{floor[room]}) may include only lower floors; {target} is on floor {floor[target]}"
                        )
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
