#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

// The About dialog: product name, version, maker, and a link to the maker's
// web page.
class TfmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfmAbout(QWidget *parent = nullptr);
    ~TfmAbout() override;

    QWidget *Image1 = nullptr;
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel3 = nullptr;
    QPlainTextEdit *meAbout = nullptr;
    QLabel *laURL = nullptr;
    QWidget *Image2 = nullptr;
    QFrame *paBottom = nullptr;
    QFrame *paRight = nullptr;
    QPushButton *buOk = nullptr;

    void FormShow();
    void buOkClick();
    void laURLClick();
    void laURLMouseMove();
    void Panel2MouseMove();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restoreCursor();

    bool m_handCursorSet = false;
};

// Shows the About dialog modally; true when it was closed with OK.
bool ShowAboutDialog();
