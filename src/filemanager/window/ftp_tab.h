#pragma once
// The right pane's "远程FTP" page: the up button, the site combo, the connect button and, below them, the
// area that holds the FTP list.
#include <QWidget>

class QComboBox;
class QFrame;
class QPushButton;
class QToolButton;

class FtpTab : public QWidget {
    Q_OBJECT
public:
    explicit FtpTab(QWidget* parent = nullptr);

    QToolButton* upButton() const { return m_up; }
    QComboBox* siteCombo() const { return m_sites; }
    QPushButton* connectButton() const { return m_connect; }
    // The FTP list goes in here, filling it.
    QFrame* listArea() const { return m_listArea; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_up;
    QComboBox* m_sites;
    QPushButton* m_connect;
    QFrame* m_listArea;
};
