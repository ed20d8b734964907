"""The program's part of the accessibility tree, as the scripts beside this one walk it."""
import pyatspi


def walk(node):
    """The node and everything below it, depth first."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def application():
    """The application whose window is the program's main window, or None while there is none."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        for w in range(app.childCount):
            window = app.getChildAtIndex(w)
            if window is not None and window.name == "Tarnwick Dornvale":
                return app
    return None
