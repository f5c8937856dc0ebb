/*
 * Builds the FTP page's fixed controls and places them by hand in resizeEvent instead of through a
 * layout: a row of up button, site combo and connect button at the top, and the list area filling
 * the rest. The list area gets an empty zero-margin layout, so the window can add the FTP list to
 * it afterwards.
 */
#include "ftp_tab.h"

#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

FtpTab::FtpTab(QWidget* parent)
    : QWidget(parent)
    , m_up(new QToolButton(this))
    , m_sites(new QComboBox(this))
    , m_connect(new QPushButton(QStringLiteral("连接"), this))
    , m_listArea(new QFrame(this))
{
    m_up->setIcon(QIcon::fromTheme(QStringLiteral("go-up"), style()->standardIcon(QStyle::SP_FileDialogToParent)));
    m_up->setToolTip(QStringLiteral("向上"));
    m_up->setAutoRaise(true);
    m_sites->setPlaceholderText(QStringLiteral("请选择站点或点击[连接]按钮"));
    // Index -1 leaves no item chosen, so the placeholder text shows until a site is picked.
    m_sites->setCurrentIndex(-1);
    m_sites->setMaxVisibleItems(15);
    m_listArea->setFrameShape(QFrame::StyledPanel);
    m_listArea->setFrameShadow(QFrame::Sunken);
    m_listArea->setBackgroundRole(QPalette::Base);
    m_listArea->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(m_listArea);
    layout->setContentsMargins(0, 0, 0, 0);
}

void FtpTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    m_up->setGeometry(4, 3, 24, 24);
    // The combo takes whatever the up button and connect button leave. For example, a width of 400
    // gives a combo from 32 to 314 and a connect button from 326 to 390.
    m_sites->setGeometry(32, 3, qMax(0, w - 118), 22);
    m_connect->setGeometry(w - 74, 3, 64, 24);
    // The list area starts below the 28-pixel top row, and its height never goes below zero.
    m_listArea->setGeometry(0, 28, w, qMax(0, height() - 28));
}
