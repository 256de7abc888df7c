#!/usr/bin/python3
"""faxdesk as a screen reader sees it, over AT-SPI (pyatspi): no coordinates,
no keyboard, only the accessible tree, its texts and its actions.

The program is the process FAXDESK_PID names.

    atspi_client.py cabinet          walk the Fax File Cabinet
    atspi_client.py windows TITLE    from the Send Fax dialog (title TITLE), open
                                     and walk the other windows, closing each
    atspi_client.py send TITLE       fill the Send Fax dialog by accessible
                                     names, press Send by its action, hear the
                                     stored fax announced, and read every status
                                     line of the send in the program's log of
                                     announcements

Every wait polls with a deadline; a failure prints what was missing and the
tree of the window at hand, and exits 1.
"""
import os
import sys
import time

import pyatspi
from gi.repository import GLib

ROLE = pyatspi
# The controls a user works: each must have a name a screen reader speaks.
WORKED = {
    ROLE.ROLE_PUSH_BUTTON, ROLE.ROLE_TOGGLE_BUTTON, ROLE.ROLE_CHECK_BOX, ROLE.ROLE_RADIO_BUTTON,
    ROLE.ROLE_TEXT, ROLE.ROLE_PASSWORD_TEXT, ROLE.ROLE_ENTRY, ROLE.ROLE_COMBO_BOX, ROLE.ROLE_LIST,
    ROLE.ROLE_LIST_BOX, ROLE.ROLE_TABLE, ROLE.ROLE_TREE_TABLE, ROLE.ROLE_SPIN_BUTTON,
}
MAX_NODES = 5000
# The status lines of a send, as the Send Fax dialog shows them.
SEND_LINES = ["Connecting...please wait...", "Connected.", "Sending your fax. Please wait...",
              "Sending Done.", "Disconnecting...", "Disconnected."]
# The hidden object of each window whose description is the program's recent
# announcements, oldest first, one a line.
LOG_NAME = "Announcements"

# What each window must offer, found by role and name: (window, role, name).
# The names are what the user reads on the screen (a field by its label).
EXPECTED = [
    ("Fax File Cabinet", ROLE.ROLE_TABLE, "Faxes"),
    ("Fax File Cabinet", ROLE.ROLE_PUSH_BUTTON, "Send a document\u2026"),
    ("Fax File Cabinet", ROLE.ROLE_PUSH_BUTTON, "Resend Selected Fax"),
    ("Fax File Cabinet", ROLE.ROLE_PUSH_BUTTON, "Delete Fax"),
    ("Fax File Cabinet", ROLE.ROLE_PUSH_BUTTON, "Refresh"),
    ("Fax File Cabinet", ROLE.ROLE_PUSH_BUTTON, "Settings"),
    ("Fax File Cabinet", ROLE.ROLE_PUSH_BUTTON, "Close"),
    ("Send Fax", ROLE.ROLE_TEXT, "To:"),
    ("Send Fax", ROLE.ROLE_CHECK_BOX, "Save"),
    ("Send Fax", ROLE.ROLE_TEXT, "Subject:"),
    ("Send Fax", ROLE.ROLE_COMBO_BOX, "Country:"),
    ("Send Fax", ROLE.ROLE_TEXT, "Fax #:"),
    ("Send Fax", ROLE.ROLE_TEXT, "Destination number"),
    ("Send Fax", ROLE.ROLE_LIST, "Recipients"),
    ("Send Fax", ROLE.ROLE_LIST, "Connection status"),
    ("Send Fax", ROLE.ROLE_PUSH_BUTTON, "Preview Fax"),
    ("Send Fax", ROLE.ROLE_PUSH_BUTTON, "Preview Pages"),
    ("Send Fax", ROLE.ROLE_PUSH_BUTTON, "Send"),
    ("Send Fax", ROLE.ROLE_PUSH_BUTTON, "Close"),
    ("Settings", ROLE.ROLE_TEXT, "Full Name"),
    ("Settings", ROLE.ROLE_TEXT, "User Name"),
    ("Settings", ROLE.ROLE_PASSWORD_TEXT, "Password"),
    ("Settings", ROLE.ROLE_PUSH_BUTTON, "Save"),
    ("Address Book", ROLE.ROLE_TABLE, "Contacts"),
    ("Address Book", ROLE.ROLE_PUSH_BUTTON, "New"),
    ("Address Book", ROLE.ROLE_PUSH_BUTTON, "Add Recipient"),
    ("Add New Contact", ROLE.ROLE_TEXT, "First Name"),
    ("Add New Contact", ROLE.ROLE_COMBO_BOX, "Country Code"),
    ("Add New Contact", ROLE.ROLE_TEXT, "Number"),
    ("Add New Contact", ROLE.ROLE_PUSH_BUTTON, "Cancel"),
    ("Cover Page Selection", ROLE.ROLE_RADIO_BUTTON, "General"),
    ("Cover Page Selection", ROLE.ROLE_PUSH_BUTTON, "Text On Coverpage"),
    ("Text on Cover Page", ROLE.ROLE_TEXT, "Cover Page Notes"),
    ("Text on Cover Page", ROLE.ROLE_PUSH_BUTTON, "OK"),
    ("Pages", ROLE.ROLE_LIST, "Pages"),
    ("Pages", ROLE.ROLE_PUSH_BUTTON, "Fit Width"),
]


class Failure(Exception):
    pass


def wait_for(what, find, seconds=15):
    """find() until it gives something, every 50 ms, at most seconds."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = find()
        except GLib.GError:  # an object that went away while it was read
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("no %s within %d s" % (what, seconds))
        time.sleep(0.05)


def app():
    """The faxdesk process the road started (FAXDESK_PID)."""
    pid = int(os.environ["FAXDESK_PID"])
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.get_process_id() == pid:
            return a
    return None


def window(title):
    def find():
        a = app()
        if a is None:
            return None
        for w in a:
            if w is not None and w.name == title and w.getState().contains(ROLE.STATE_SHOWING):
                return w
        return None
    try:
        return wait_for('window "%s"' % title, find)
    except Failure as e:
        raise Failure("%s; the desktop holds: %s" % (e, desktop_summary()))


def desktop_summary():
    out = []
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None:
            out.append("%r [%s]" % (a.name, ", ".join(
                "%s %r%s" % (w.getRoleName(), w.name,
                             "" if w.getState().contains(ROLE.STATE_SHOWING) else " (hidden)")
                for w in a if w is not None)))
    return "; ".join(out) or "no application"


def nodes(root):
    """The showing objects below root, depth first, at most MAX_NODES."""
    out, todo = [], [root]
    while todo and len(out) < MAX_NODES:
        o = todo.pop()
        if o is None or not o.getState().contains(ROLE.STATE_SHOWING):
            continue
        out.append(o)
        # Rows of a table or list are read through their cells' texts, not walked.
        if o.getRole() in (ROLE.ROLE_TABLE, ROLE.ROLE_LIST, ROLE.ROLE_TREE_TABLE):
            continue
        todo.extend(reversed([o.getChildAtIndex(i) for i in range(o.childCount)]))
    return out


def spoken(o):
    """What a screen reader says for o: its name, else its labels' names."""
    if o.name.strip():
        return o.name.strip()
    for r in o.getRelationSet():
        if r.getRelationType() == ROLE.RELATION_LABELLED_BY:
            for i in range(r.getNTargets()):
                t = r.getTarget(i)
                if t is not None and t.name.strip():
                    return t.name.strip()
    return ""


def labels(o):
    names = {o.name.strip()}
    for r in o.getRelationSet():
        if r.getRelationType() == ROLE.RELATION_LABELLED_BY:
            names |= {r.getTarget(i).name.strip() for i in range(r.getNTargets())}
    return names


def announcement_log(title):
    """The recent announcements as window title's log holds them. The log is
    hidden (never spoken), so the walk takes hidden objects too."""
    todo, seen = [window(title)], 0
    while todo and seen < MAX_NODES:
        o = todo.pop()
        seen += 1
        if o is None:
            continue
        if o.name == LOG_NAME and not o.getState().contains(ROLE.STATE_SHOWING):
            return o.description.split("\n") if o.description else []
        if o.getRole() in (ROLE.ROLE_TABLE, ROLE.ROLE_LIST, ROLE.ROLE_TREE_TABLE):
            continue
        todo.extend(o.getChildAtIndex(i) for i in range(o.childCount))
    raise Failure('window "%s" has no announcement log' % title)


def in_order(wanted, lines):
    """True when lines hold wanted, in that order (others may come between)."""
    it = iter(lines)
    return all(any(line == w for line in it) for w in wanted)


def tree(root):
    return "\n".join("  %s %r" % (o.getRoleName(), o.name) for o in nodes(root))


def walk(title, table_name=None):
    """Every showing control a user works has a name; the window offers each
    control of the table, with its role."""
    w = window(title)
    problems = []
    found = nodes(w)
    for o in found:
        if o.getRole() in WORKED and not spoken(o):
            problems.append("a %s without a name" % o.getRoleName())
    for win, role, name in EXPECTED:
        if win != (table_name or title):
            continue
        if not any(o.getRole() == role and name in labels(o) for o in found):
            same_name = [o.getRoleName() for o in found if name in labels(o)]
            found_as = " (found as %s)" % ", ".join(same_name) if same_name else ""
            problems.append('no %s "%s"%s' % (getattr(role, "value_nick", role), name, found_as))
    if problems:
        raise Failure('window "%s":\n  %s\nits tree:\n%s' % (title, "\n  ".join(problems), tree(w)))
    print('atspi: window "%s": %d objects, every control named' % (title, len(found)))
    return w


def control(w, role, name, what=None):
    return wait_for(what or '%s "%s"' % (role, name),
                    lambda: next((o for o in nodes(w) if o.getRole() == role and name in labels(o)),
                                 None), 10)


def press(w, role, name):
    """Runs the control's first action (Press / Toggle / Click), as a screen
    reader's "activate" does."""
    o = control(w, role, name)
    action = o.queryAction()
    if action.nActions < 1:
        raise Failure('"%s" has no action' % name)
    try:
        action.doAction(0)
    except GLib.GError:
        # A button whose click opens a modal window answers when it closes: the
        # call's time-out is not a failure, the window coming up is the proof.
        pass


def gone(title):
    wait_for('window "%s" closed' % title,
             lambda: not any(w is not None and w.name == title and
                             w.getState().contains(ROLE.STATE_SHOWING) for w in (app() or [])))


def open_walk_close(parent, opener_role, opener, title, close, table_name=None, inside=None):
    press(parent, opener_role, opener)
    w = walk(title, table_name)
    if inside:
        inside(w)
    press(w, ROLE.ROLE_PUSH_BUTTON, close)
    gone(title)


def windows(send_fax_title):
    send_fax = walk(send_fax_title, "Send Fax")
    open_walk_close(send_fax, ROLE.ROLE_PUSH_BUTTON, "Config", "Settings", "Close")
    open_walk_close(send_fax, ROLE.ROLE_PUSH_BUTTON, "Address", "Address Book", "Close",
                    inside=lambda book: open_walk_close(book, ROLE.ROLE_PUSH_BUTTON, "New",
                                                        "Add New Contact", "Cancel"))

    def cover_note(cover):
        # The note's button works once a cover page is chosen; "Do not send"
        # again before OK keeps the fax as it was.
        press(cover, ROLE.ROLE_RADIO_BUTTON, "General")
        wait_for("Text On Coverpage enabled", lambda: control(
            cover, ROLE.ROLE_PUSH_BUTTON, "Text On Coverpage").getState().contains(
                ROLE.STATE_ENABLED))
        open_walk_close(cover, ROLE.ROLE_PUSH_BUTTON, "Text On Coverpage", "Text on Cover Page",
                        "OK")
        press(cover, ROLE.ROLE_RADIO_BUTTON, "Do not send")

    open_walk_close(send_fax, ROLE.ROLE_PUSH_BUTTON, "Cover Page", "Cover Page Selection", "OK",
                    inside=cover_note)
    press(send_fax, ROLE.ROLE_PUSH_BUTTON, "Preview Pages")
    walk("Pages - " + send_fax_title, "Pages")


def send(send_fax_title, to, subject, area, number):
    """Fills the fields found by their names, presses Send by its action and
    listens for the announcements of the send's status lines."""
    w = walk(send_fax_title, "Send Fax")
    heard = []

    def on_name(event):
        # The event names the object, not the text: the client reads the name
        # when it takes the event. On a busy machine the dialog may have closed
        # by then (it closes after the send): such an event counts, unread.
        try:
            if event.source.getRole() == ROLE.ROLE_NOTIFICATION and event.source.name:
                heard.append(event.source.name)
        except Exception:  # pylint: disable=broad-except
            heard.append(None)

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    for name, text in (("To:", to), ("Subject:", subject), ("Fax #:", area),
                       ("Destination number", number)):
        control(w, ROLE.ROLE_TEXT, name).queryEditableText().setTextContents(text)
    for name, text in (("To:", to), ("Destination number", number)):
        got = control(w, ROLE.ROLE_TEXT, name).queryText().getText(0, -1)
        if got != text:
            raise Failure('the field "%s" holds "%s", not "%s"' % (name, got, text))
    state = {"error": None}

    def press_send():
        try:
            press(w, ROLE.ROLE_PUSH_BUTTON, "Send")
        except Failure as e:
            state["error"] = e
            pyatspi.Registry.stop()
        return False

    deadline = time.monotonic() + 60
    # The cabinet announces the stored fax once the dialog has closed: the end.
    stored = "Your fax has been successfully sent"

    def check():
        if any(h and h.startswith(stored) for h in heard) or time.monotonic() > deadline:
            pyatspi.Registry.stop()
            return False
        return True

    # The registry tells the program of the listener before Send is pressed.
    GLib.timeout_add(1500, press_send)
    GLib.timeout_add(50, check)
    pyatspi.Registry.start()
    if state["error"]:
        raise state["error"]
    print("atspi: heard %r (None: read after the dialog closed)" % heard)
    if not any(h and h.startswith(stored) for h in heard):
        raise Failure("the stored fax was not announced (heard %r)" % heard)
    # A name change carries no text, so a burst of lines is heard as its
    # latest; the log holds every one, also those told before the listener was
    # known and after the dialog closed: the send's lines in order, its last
    # one, then the stored fax.
    log = announcement_log("Fax File Cabinet")
    send_start = max((i for i, line in enumerate(log) if line == SEND_LINES[0]), default=None)
    if send_start is None or not in_order(SEND_LINES, log[send_start:]):
        raise Failure("the log lacks the send's status lines %r: %r" % (SEND_LINES, log))
    last = log[send_start:].index(SEND_LINES[-1]) + send_start
    if not any(line.startswith(stored) for line in log[last + 1:]):
        raise Failure("the log has no stored fax after the send's last line: %r" % log)
    print("atspi: the log holds the send's %d status lines, %r last, then the stored fax"
          % (len(SEND_LINES), SEND_LINES[-1]))


def main():
    try:
        if sys.argv[1] == "cabinet":
            walk("Fax File Cabinet")
        elif sys.argv[1] == "windows":
            windows(sys.argv[2])
        elif sys.argv[1] == "send":
            send(sys.argv[2], *sys.argv[3:7])
        else:
            raise Failure("unknown command " + sys.argv[1])
    except Failure as e:
        print("atspi: FAILED: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
