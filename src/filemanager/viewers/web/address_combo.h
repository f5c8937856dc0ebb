#pragma once
// AddressCombo: the web viewer's address box. Typing filters its drop-down to the entries that contain the
// text as it was before the key (case-sensitive); Enter asks for the text to be opened and arms the box; a
// choice from the drop-down opens it only when armed, and otherwise arms it. Any other key disarms.
#include <QComboBox>
#include <QStringList>

class AddressCombo : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kVisibleRows = 15;

    explicit AddressCombo(QWidget* parent = nullptr);

    // The entries the drop-down is rebuilt from: the contact address first, then the typed addresses.
    void setFullList(const QStringList& entries);
    QStringList fullList() const { return m_fullList; }
    // Puts the full list back into the drop-down; the text in the box stays as it is.
    void rebuildFullList();
    // The entries in the drop-down now.
    QStringList entries() const;
    bool isArmed() const { return m_armed; }

signals:
    // The text should be opened in the current page; typed is true for Enter, false for a chosen entry.
    void openRequested(const QString& text, bool typed);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filterBefore(const QString& before);
    void entryChosen(int index);

    QStringList m_fullList;
    bool m_armed = false;
};
