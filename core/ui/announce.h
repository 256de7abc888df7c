#pragma once
// What changes without a keypress (a send's status line, a finished fax, the
// findings of the page check) told to a screen reader, in one place.
//
// Qt 6.8 brought announcement events; before it, each window holds one
// invisible notification object (AnnouncementBoard, of no size and no name)
// whose accessible name becomes the text: AT-SPI clients receive the name
// change and, since the object is shown afresh, a notification coming up,
// which screen readers such as Orca speak.
//
// A name change carries no text: a client reads the name when it takes the
// event, so of a burst it reads the latest, and one that started listening
// late missed the lines before. Each board therefore holds a hidden child,
// AnnouncementLog (accessible name "Announcements"), whose accessible
// description is the program's most recent announcements of every window,
// oldest first, one a line: a client reads there what it missed, also after
// the window that told it has closed. Hidden, it is never spoken.

#include <QStringList>
#include <QWidget>

class QString;

class AnnouncementBoard : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementBoard(QWidget& window);
    void post(const QString& text);
};

class AnnouncementLog : public QWidget {
    Q_OBJECT
public:
    // How many announcements the log keeps (the oldest go first).
    static constexpr qsizetype kKept = 50;
    explicit AnnouncementLog(QWidget& board);
    // The kept announcements of the program, oldest first (main thread).
    static const QStringList& recent();
    static void add(const QString& text);
};

// Tells assistive technology text on behalf of source (its window's board).
// An empty text tells nothing.
void announce(QWidget& source, const QString& text);
