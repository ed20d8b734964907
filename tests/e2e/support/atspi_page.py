"""Prints what the shown page of the program holds, as a screen reader reads it: one line each
for the current-profile caption, the name field's text, the picked entry of the profile list
and its entries (tab-separated).

    atspi_page.py
"""
import sys
import time

import pyatspi

# The shared walk lives beside this script; its compiled copy must not land in the source tree.
sys.dont_write_bytecode = True
from atspi_tree import application, walk  # noqa: E402


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def main():
    end = time.monotonic() + 20
    app = application()
    while app is None and time.monotonic() < end:
        time.sleep(0.1)
        app = application()
    if app is None:
        sys.exit("the program is not in the accessibility tree")
    caption = name = selected = None
    items = []
    for node in walk(app):
        role = node.getRole()
        if role == pyatspi.ROLE_PANEL and showing(node) and (
                node.name.startswith("Current Profile: ") or node.name == "No current profile"):
            caption = "" if node.name == "No current profile" else node.name
        elif role == pyatspi.ROLE_TEXT and node.name == "Profile Name" and showing(node):
            name = node.queryText().getText(0, -1)
        elif role == pyatspi.ROLE_COMBO_BOX and showing(node):
            # The entry the list shows is its text.
            selected = node.queryText().getText(0, -1)
            for child in walk(node):
                if child.getRole() == pyatspi.ROLE_LIST_ITEM:
                    items.append(child.name)
    print("caption=%s" % caption)
    print("name=%s" % name)
    print("selected=%s" % (selected or ""))
    print("items=%s" % "\t".join(items))


main()
