#pragma once
#include <QMessageBox>

// A message box that keeps its lines whole (the help texts hold commands
// that must be read, and copied, as one line each) unless a line is too long
// for the screen, where it wraps at the screen's edge; wide enough for its
// whole title beside the title bar's buttons; centred on the screen. Its size
// and place are settled before it is shown: a window manager places a window
// when it maps it, and a second placement after that races with its own.
class UnwrappedBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    void fit();

protected:
    // The box sizes itself when shown and on every layout request (its text
    // wrapped at a width of its own): each time this size is put back, before
    // the window system sees the other.
    bool event(QEvent *event) override;

private:
    // The title bar's font is the window manager's, usually bold and larger
    // than the program's: room for the title in such a font, and the buttons.
    int titleRoom() const;

    static constexpr int kTitleButtons = 150;   // the frame's buttons, icon and margins
    static constexpr int kScreenMargin = 40;
    bool m_fitting = false;
};
