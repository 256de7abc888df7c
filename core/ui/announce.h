#pragma once
// What changes without a keypress (a send's status line, a finished fax, the
// findings of the page check) told to a screen reader, in one place.
//
// Qt 6.8 brought announcement events; before it, each window holds one
// invisible notification object (AnnouncementBoard, of no size and no name)
// whose accessible name becomes the text: AT-SPI clients receive the name
// change and, since the object is shown afresh, a notification coming up,
// which screen readers such as Orca speak.

#include <QWidget>

class QString;

class AnnouncementBoard : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementBoard(QWidget& window);
    void post(const QString& text);
};

// Tells assistive technology text on behalf of source (its window's board).
// An empty text tells nothing.
void announce(QWidget& source, const QString& text);
