#!/usr/bin/python3
# What a screen reader does with a window, over the desktop's accessibility bus
# (AT-SPI): find the program by its process id, find a list by its name and a
# row by the text of its first cell, read the cells out, act on a row or on a
# command found by its role and name. Debian's own python3 (it has pyatspi).
#
#   a11y-client.py PID row LIST TEXT        prints the row's cell texts, one a line
#   a11y-client.py PID activate LIST TEXT   the row's "activate" (a double-click)
#   a11y-client.py PID click ROLE NAME      e.g. click "menu item" 刷新目录
#   a11y-client.py PID names ROLE           the names of every ROLE, one a line
#
# Exit status: 0 done, 1 not found (with why on stderr), 2 usage.
import sys
import time

import pyatspi

WAIT_SECONDS = 10


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass  # an application that went away meanwhile
        time.sleep(0.1)
    fail("no application with process id %d on the accessibility bus" % pid)


def find_all(root, predicate):
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            if predicate(node):
                found.append(node)
            # A table's rows are reached through its table interface.
            if node.getRole() == pyatspi.ROLE_TABLE:
                return
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass  # a node that went away meanwhile

    walk(root, 0)
    return found


def cell_text(cell):
    # What is read out: the cell's own name, else the names of its parts (an
    # icon beside a name).
    if cell is None:
        return ""
    if cell.name:
        return cell.name
    return " ".join(child.name for child in cell if child is not None and child.name)


def find_table(app, name):
    tables = find_all(app, lambda n: n.getRole() == pyatspi.ROLE_TABLE and n.name == name)
    if not tables:
        named = [n.name for n in find_all(app, lambda n: n.getRole() == pyatspi.ROLE_TABLE)]
        fail("no list named %r; the lists are named %r" % (name, named))
    return tables[0].queryTable()


def find_row(app, list_name, text):
    table = find_table(app, list_name)
    seen = []
    for row in range(table.nRows):
        first = cell_text(table.getAccessibleAt(row, 0))
        if first == text:
            return table, row
        seen.append(first)
    fail("list %r has no row %r; it has %r" % (list_name, text, seen[:50]))


def do_action(node, names):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in names:
            action.doAction(i)
            return
    fail("%r offers no %r" % (node.name, names))


def main(argv):
    if len(argv) != 5 and not (len(argv) == 4 and argv[2] == "names"):
        print("usage: a11y-client.py PID row|activate|click|names ARGS (see its head)",
              file=sys.stderr)
        return 2
    app = find_app(int(argv[1]))
    command = argv[2]
    if command == "row":
        table, row = find_row(app, argv[3], argv[4])
        for column in range(table.nColumns):
            header = table.getColumnHeader(column)
            # The filler column after the real ones has no heading.
            if header is not None and header.name:
                print(cell_text(table.getAccessibleAt(row, column)))
    elif command == "activate":
        table, row = find_row(app, argv[3], argv[4])
        do_action(table.getAccessibleAt(row, 0), ("activate",))
    elif command == "click":
        role, name = argv[3], argv[4]
        found = find_all(app, lambda n: n.getRoleName() == role and n.name == name)
        if not found:
            fail("no %s named %r" % (role, name))
        do_action(found[0], ("click", "press", "activate"))
    elif command == "names":
        for node in find_all(app, lambda n: n.getRoleName() == argv[3]):
            print(node.name)
    else:
        print("unknown command %r" % command, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
