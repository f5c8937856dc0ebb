#pragma once
// The options dialog: three pages of boxes over BROPTION.INI. OK writes the file and applies the options
// (without the start-up part); Cancel or the close box writes and applies nothing.
#include "options.h"
#include "ui/modal_dialog.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QTabWidget;
class Banner;
class ButtonBar;

class OptionsDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 265;
    static constexpr int kClientHeight = 376;
    static constexpr int kBannerHeight = 60;

    // The boxes start in their design states, which are the options' defaults.
    explicit OptionsDialog(QWidget* parent = nullptr);

    // Sets every box from the options; a start viewer below 0 or above 5 selects the first item.
    void setOptions(const FileManagerOptions& options);
    // The options the boxes show; "询问更新方式" checked means DefaultCompare false. CompareType is not on
    // the dialog: it is taken from base.
    FileManagerOptions options(const FileManagerOptions& base = {}) const;

    Banner* banner() const { return m_banner; }
    ButtonBar* buttonBar() const { return m_buttonBar; }
    QTabWidget* pages() const { return m_pages; }
    QCheckBox* twoPanesCheck() const { return m_twoPanesCheck; }
    QCheckBox* viewerCheck() const { return m_viewerCheck; }
    QGroupBox* startViewerGroup() const { return m_startViewerGroup; }
    QButtonGroup* startViewerButtons() const { return m_startViewerButtons; }
    QCheckBox* autoRefreshCheck() const { return m_autoRefreshCheck; }
    QCheckBox* gridLinesCheck() const { return m_gridLinesCheck; }
    QCheckBox* rowSelectCheck() const { return m_rowSelectCheck; }
    QCheckBox* askCompareCheck() const { return m_askCompareCheck; }
    QCheckBox* copyAnswerCheck() const { return m_copyAnswerCheck; }
    QCheckBox* autoViewTextCheck() const { return m_autoViewTextCheck; }
    QCheckBox* autoViewPictureCheck() const { return m_autoViewPictureCheck; }
    QCheckBox* autoViewWebCheck() const { return m_autoViewWebCheck; }
    QCheckBox* autoViewDocumentCheck() const { return m_autoViewDocumentCheck; }
    QCheckBox* autoViewZipCheck() const { return m_autoViewZipCheck; }

private:
    QWidget* buildStartPage();
    QWidget* buildFilePage();
    QWidget* buildViewPage();

    Banner* m_banner;
    ButtonBar* m_buttonBar;
    QTabWidget* m_pages;
    QCheckBox* m_twoPanesCheck;
    QCheckBox* m_viewerCheck;
    QGroupBox* m_startViewerGroup;
    QButtonGroup* m_startViewerButtons;
    QCheckBox* m_autoRefreshCheck;
    QCheckBox* m_gridLinesCheck;
    QCheckBox* m_rowSelectCheck;
    QCheckBox* m_askCompareCheck;
    QCheckBox* m_copyAnswerCheck;
    QCheckBox* m_autoViewTextCheck;
    QCheckBox* m_autoViewPictureCheck;
    QCheckBox* m_autoViewWebCheck;
    QCheckBox* m_autoViewDocumentCheck;
    QCheckBox* m_autoViewZipCheck;
};

// The options command: the dialog over the file at path (its boxes from the file when it exists), and on
// OK the file written and the options applied to the window without the start-up part. A file that cannot
// be written is reported in an error box with the reason, and nothing is applied. True when OK was pressed
// and the file written.
bool runOptionsDialog(OptionsTarget& window, QWidget* parent = nullptr, const QString& path = optionsFilePath());
