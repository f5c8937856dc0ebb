#pragma once
// "Internet选项": the web viewer's settings (home page, the address that heads the address list) and the
// clearing of the browsing history and of the page cache. OK hands back the settings; the clearing is done
// at once through the two signals.
#include "ui/modal_dialog.h"
#include "web_settings.h"

class QLineEdit;
class QPushButton;

class InternetOptionsDialog : public ModalDialog {
    Q_OBJECT
public:
    InternetOptionsDialog(const WebSettings& settings, const QString& currentAddress, QWidget* parent = nullptr);

    // The settings as edited; blank fields fall back to the defaults.
    WebSettings settings() const;

    QLineEdit* homePageEdit() const { return m_homePage; }
    QLineEdit* contactEdit() const { return m_contact; }
    QPushButton* clearHistoryButton() const { return m_clearHistory; }
    QPushButton* clearCacheButton() const { return m_clearCache; }

signals:
    void clearHistoryRequested();
    void clearCacheRequested();

private:
    QLineEdit* m_homePage;
    QLineEdit* m_contact;
    QPushButton* m_clearHistory;
    QPushButton* m_clearCache;
};
