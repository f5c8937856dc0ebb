#pragma once
// The properties of one file, folder or link: name, type, location, size (a folder's counted on a worker
// thread, with the running total shown, and stopped when the dialog closes), the three times, the
// permissions as text and in octal, the owner and the group. The name keeps its bytes: the entry is read
// through them and shown with displayName.
#include "ui/framed_dialog.h"

#include <QMap>

class FolderSizeCounter;
class QLabel;
class QWidget;

class PropertiesDialog : public FramedDialog {
    Q_OBJECT
public:
    explicit PropertiesDialog(const QString& path, QWidget* parent = nullptr);
    ~PropertiesDialog() override;

    // The text shown beside a caption ("名称", "类型", "位置", "大小", "链接目标", "修改时间", "访问时间",
    // "状态改变时间", "权限", "所有者", "组"); "" for a caption not shown.
    QString value(const QString& caption) const;
    // A folder's size is still being counted.
    bool isCounting() const;

protected:
    void layOut() override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    static constexpr int kValueWidth = 290;
    void addRow(const QString& caption, const QString& text);
    void setValue(const QString& caption, const QString& text);
    void showFolderSize(qint64 bytes, qint64 files, qint64 folders, bool done);
    void stopCounting();

    QWidget* m_form;
    QMap<QString, QLabel*> m_values;
    QMap<QString, QString> m_texts; // the values whole
    FolderSizeCounter* m_counter = nullptr;
    QPushButton* m_close;
};

// "rwxr-xr-x" style text of the permission bits, with s/S and t/T for the special bits.
QString permissionText(unsigned mode);
