// The footer's status line: one line of plain text (names, folders and the system's messages
// show exactly as written, never as markup), at the right end of the room it is given. A
// message wider than that room keeps its beginning in view: its end gives way to an ellipsis.
// GUI thread only.
#pragma once

#include <QLabel>

namespace trimlet::dashboard {

class StatusLine : public QLabel {
public:
    explicit StatusLine(QWidget* parent);

    // The text as it is painted at the current width: the whole message, or its beginning
    // followed by an ellipsis.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace trimlet::dashboard
