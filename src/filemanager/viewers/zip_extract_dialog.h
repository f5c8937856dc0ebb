#pragma once
// The zip viewer's extract dialog: the target folder and whether to extract every entry or the selected ones.
#include "ui/framed_dialog.h"

#include <QString>

class QLineEdit;
class QPushButton;
class QRadioButton;

class ZipExtractDialog : public FramedDialog {
    Q_OBJECT
public:
    explicit ZipExtractDialog(QWidget* parent = nullptr);

    QLineEdit* pathEdit() const { return m_path; }
    QRadioButton* allButton() const { return m_all; }
    QRadioButton* selectedButton() const { return m_selected; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void layOut() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_path;
    QRadioButton* m_all;
    QRadioButton* m_selected;
    QPushButton* m_browse;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

struct ExtractTarget {
    QString path; // empty when the user cancelled
    bool all = true; // "解开所有文件"
};
// Shows the dialog with defaultPath in the edit; on OK the edit's text trimmed and the choice, else an
// empty path.
ExtractTarget AskExtractTarget(const QString& defaultPath, QWidget* parent = nullptr);
