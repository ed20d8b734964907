"""Drives the program through the accessibility tree, by the names a screen reader reads.

    atspi_drive.py save NAME   types NAME into "Profile Name", presses "Save Profile" and waits
                               for the notification "Saved 'NAME'"
    atspi_drive.py exit        chooses File, Exit

Every control is found by its role and name; nothing is clicked at a place on the screen.
"""
import sys
import time

import pyatspi

# The shared walk lives beside this script; its compiled copy must not land in the source tree.
sys.dont_write_bytecode = True
from atspi_tree import application, walk  # noqa: E402


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, find, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    fail(what)


def control(app, role, name, showing=True):
    for node in walk(app):
        if node.getRole() == role and node.name == name:
            if not showing or node.getState().contains(pyatspi.STATE_SHOWING):
                return node
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "Toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def main():
    app = wait_for("the program is not in the accessibility tree", application, 20)
    if sys.argv[1] == "save":
        name = sys.argv[2]
        field = wait_for("no text field named Profile Name",
                         lambda: control(app, pyatspi.ROLE_TEXT, "Profile Name"))
        field.queryEditableText().setTextContents(name)
        save = control(app, pyatspi.ROLE_PUSH_BUTTON, "Save Profile")
        if save is None:
            fail("no button named Save Profile")
        wait_for("Save Profile did not become enabled",
                 lambda: save if save.getState().contains(pyatspi.STATE_ENABLED) else None)
        press(save)
        told = "Saved '%s'" % name
        wait_for("no notification %r" % told,
                 lambda: control(app, pyatspi.ROLE_NOTIFICATION, told))
        group = control(app, pyatspi.ROLE_PANEL, "Current Profile: " + name)
        if group is None:
            fail("the page's group does not read Current Profile: " + name)
    elif sys.argv[1] == "exit":
        press(wait_for("no menu item File", lambda: control(app, pyatspi.ROLE_MENU_ITEM, "File")))
        press(wait_for("no menu item Exit", lambda: control(app, pyatspi.ROLE_MENU_ITEM, "Exit")))
    print("ok: " + " ".join(sys.argv[1:]))


main()
