#include "address_combo.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Keeps the box's text and cursor across a change of its entries (an editable combo box otherwise copies
// the new current entry into its text).
class TextKeeper {
public:
    explicit TextKeeper(QComboBox* combo)
        : m_combo(combo)
        , m_text(combo->currentText())
        , m_cursor(combo->lineEdit() ? combo->lineEdit()->cursorPosition() : 0)
    {
    }
    ~TextKeeper()
    {
        m_combo->setCurrentIndex(-1);
        m_combo->setEditText(m_text);
        if (m_combo->lineEdit())
            m_combo->lineEdit()->setCursorPosition(m_cursor);
    }

private:
    QComboBox* m_combo;
    QString m_text;
    int m_cursor;
};
} // namespace

AddressCombo::AddressCombo(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(kVisibleRows);
    view()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, &AddressCombo::entryChosen);
}

void AddressCombo::setFullList(const QStringList& entries)
{
    m_fullList = entries;
    rebuildFullList();
}

void AddressCombo::rebuildFullList()
{
    TextKeeper keep(this);
    clear();
    addItems(m_fullList);
}

QStringList AddressCombo::entries() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list.append(itemText(i));
    return list;
}

void AddressCombo::filterBefore(const QString& before)
{
    TextKeeper keep(this);
    if (before.isEmpty()) {
        clear();
        addItems(m_fullList);
    }
    for (int i = count() - 1; i >= 0; --i) {
        if (!itemText(i).contains(before, Qt::CaseSensitive))
            removeItem(i);
    }
}

void AddressCombo::keyPressEvent(QKeyEvent* event)
{
    if (isEnter(event->key())) {
        const QString text = currentText();
        hidePopup();
        m_armed = true;
        emit openRequested(text, true);
        rebuildFullList();
        event->accept();
        return;
    }
    m_armed = false;
    const QString before = currentText();
    filterBefore(before);
    if (count() > 0 && !view()->isVisible())
        showPopup();
    // The text is changed by the key only now, after the entries were filtered on the text before it.
    QComboBox::keyPressEvent(event);
}

bool AddressCombo::eventFilter(QObject* watched, QEvent* event)
{
    // While the drop-down is open it takes the keyboard: keys that edit text go on to the box instead, so
    // typing goes on filtering.
    if (watched == view() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool edits = !key->text().isEmpty() && key->text().at(0).isPrint();
        const bool editKey = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        if (edits || editKey) {
            keyPressEvent(key);
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void AddressCombo::entryChosen(int index)
{
    if (index < 0)
        return;
    if (!m_armed) {
        m_armed = true;
        return;
    }
    const QString text = itemText(index);
    emit openRequested(text, false);
    rebuildFullList();
    setEditText(text);
}
