#pragma once

#include <QWidget>

namespace sorvik {

// Says a short text to a screen reader without showing anything, for a change the user made
// that the screen reader would not tell of by itself: a notification that never shows on
// screen, named by the text, whose showing is announced each time (Qt 6.4 has no
// announcement of its own to send). Made hidden, as a child of the widget it speaks for.
class Announcer : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Announcer)

public:
    explicit Announcer(QWidget* parent);

    /// Has a screen reader say `text` now.
    void say(const QString& text);
};

} // namespace sorvik
