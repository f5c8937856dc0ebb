// FileManagerWindow's panels: the left pane with its button strip, the right pane with its local and FTP
// pages, and the status bar.
#include "file_manager_window.h"
#include "ftp/ftp_list_view.h"
#include "ftp_tab.h"
#include "panes/local_pane.h"
#include "storage/data_folder.h"
#include "window_icons.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Makes a 32×32 flat button and adds it to the strip's layout; callers then set its icon or
// default action.
QToolButton* stripButton(QWidget* parent, QLayout* layout)
{
    auto* button = new QToolButton(parent);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    layout->addWidget(button);
    return button;
}

// A sunken horizontal line as wide as the buttons, separating groups in the strip.
void addStripSeparator(QWidget* parent, QVBoxLayout* layout)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedSize(32, 8);
    layout->addWidget(line);
}
} // namespace

QWidget* FileManagerWindow::createLeftPanel()
{
    m_leftPanel = new QWidget(this);
    auto* layout = new QHBoxLayout(m_leftPanel);
    layout->setContentsMargins(2, 2, 0, 2);
    layout->setSpacing(2);
    m_leftTabs = new QTabWidget(m_leftPanel);
    // The left side has only a local page, so it never shows the FTP list.
    m_leftPane = new LocalPane(m_leftTabs);
    m_leftTabs->addTab(m_leftPane, QStringLiteral("本地"));
    layout->addWidget(m_leftTabs, 1);
    // createButtonStrip parents the strip on m_leftPanel, so it must run after m_leftPanel is set
    // above.
    layout->addWidget(createButtonStrip());
    // Index 0 selects the left pane's watcher and status label (m_status[0]).
    connectPane(m_leftPane, 0);
    return m_leftPanel;
}

QWidget* FileManagerWindow::createRightPanel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    m_rightTabs = new QTabWidget(panel);
    m_rightPane = new LocalPane(m_rightTabs);
    m_ftpTab = new FtpTab(m_rightTabs);
    m_rightTabs->addTab(m_rightPane, QStringLiteral("本地"));
    // The local pane must stay at page 0 and the FTP page at page 1: the tab handler below and
    // allUp both depend on that order.
    m_rightTabs->addTab(m_ftpTab, QStringLiteral("远程FTP"));
    layout->addWidget(m_rightTabs);
    // Index 1 selects the right pane's watcher and status label.
    connectPane(m_rightPane, 1);
    connect(m_rightTabs, &QTabWidget::currentChanged, this,
        [this](int page) { setActiveList(page == 1 ? ActiveList::Ftp : ActiveList::Right); });
    m_ftpList = new FtpListView(m_ftpTab->listArea());
    // FtpTab's constructor gave the list area a layout, so layout() is not null here.
    m_ftpTab->listArea()->layout()->addWidget(m_ftpList);
    // A click into the FTP list makes it the list the commands work on, as for the local lists.
    connect(m_ftpList, &FtpListView::entered, this, [this] { setActiveList(ActiveList::Ftp); });
    // The signals are connected before loadSites, so a sitesLoaded emitted during loading already
    // fills the combo.
    connectFtpList();
    m_ftpList->loadSites(dataFilePath(QStringLiteral("FtpSet.dat")));
    connect(m_ftpTab->connectButton(), &QPushButton::clicked, m_actions.ftpConnect, &QAction::trigger);
    connect(m_ftpTab->upButton(), &QToolButton::clicked, m_actions.ftpUp, &QAction::trigger);
    // Each FTP page button takes its action's enabled state now and then follows every later
    // change.
    const auto followEnabled = [](QAction* action, QWidget* button) {
        button->setEnabled(action->isEnabled());
        QObject::connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    };
    followEnabled(m_actions.ftpConnect, m_ftpTab->connectButton());
    followEnabled(m_actions.ftpUp, m_ftpTab->upButton());
    return panel;
}

QWidget* FileManagerWindow::createButtonStrip()
{
    const BrindleActions& a = m_actions;
    m_strip = new QWidget(m_leftPanel);
    m_strip->setFixedWidth(40);
    auto* layout = new QVBoxLayout(m_strip);
    layout->setContentsMargins(4, 28, 4, 0);
    layout->setSpacing(2);
    QToolButton* up = stripButton(m_strip, layout);
    up->setIcon(themeIcon("go-up", QStyle::SP_FileDialogToParent));
    up->setToolTip(QStringLiteral("向上"));
    // The up button calls allUp directly; the other buttons get icon, tooltip and enabled state
    // from their actions through setDefaultAction.
    connect(up, &QToolButton::clicked, this, &FileManagerWindow::allUp);
    addStripSeparator(m_strip, layout);
    stripButton(m_strip, layout)->setDefaultAction(a.copyToLeft);
    stripButton(m_strip, layout)->setDefaultAction(a.copyToRight);
    addStripSeparator(m_strip, layout);
    stripButton(m_strip, layout)->setDefaultAction(a.updateLeft);
    stripButton(m_strip, layout)->setDefaultAction(a.updateRight);
    stripButton(m_strip, layout)->setDefaultAction(a.updateBoth);
    addStripSeparator(m_strip, layout);
    stripButton(m_strip, layout)->setDefaultAction(a.alignPanes);
    stripButton(m_strip, layout)->setDefaultAction(a.closeCopyPane);
    // The stretch keeps the buttons at the top of the strip.
    layout->addStretch(1);
    return m_strip;
}

void FileManagerWindow::createStatusBar()
{
    // The labels share the bar equally; the Ignored policy and zero minimum width let a long
    // folder name be cut short instead of widening the window.
    for (size_t i = 0; i < m_status.size(); ++i) {
        m_status[i] = new QLabel(this);
        m_status[i]->setMinimumWidth(0);
        m_status[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(m_status[i], 1);
    }
    // No size grip, so the last label can use the bar's full width.
    statusBar()->setSizeGripEnabled(false);
}
