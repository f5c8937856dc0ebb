/*
 * Builds a window with a tool bar of seven actions above a picture box, and wires the actions to
 * stepping, the slide show and scaling. ShowFile hands the path to the box and, when the folder
 * part of the path changes, reads that folder's picture list into m_pictures again. Stepping and
 * the slide show find their place by looking up the box's chosen path in that list. The slide show
 * keeps its own index, advanced by a timer every kSlideShowPeriodMs, and stops with a message at
 * the end of the list. Closing and minimising become signals for the dock.
 */
#include "picture_viewer.h"

#include "picture_box.h"
#include "picture_image.h"
#include "platform/dir_listing.h"
#include "ui/framed_dialog.h"
#include "util/file_kind.h"

#include <QAction>
#include <QCloseEvent>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString kAtFirst = QStringLiteral("对不起！已经到达文件头！");
const QString kAtLast = QStringLiteral("对不起！已经到达文件尾！");

} // namespace

PictureViewer::PictureViewer(QWidget* parent)
    : QWidget(parent)
    , m_box(new PictureBox(this))
    , m_toolBar(new QToolBar(this))
{
    setWindowTitle(QStringLiteral("图片浏览"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    resize(760, 368);

    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    // The accelerator goes only into the button text, so tool tips and status tips show the bare
    // caption.
    m_previous = addTool(QStringLiteral("向前"), QStringLiteral("(&T)"), QStyle::SP_ArrowBack);
    m_next = addTool(QStringLiteral("向后"), QStringLiteral("(&U)"), QStyle::SP_ArrowForward);
    m_slideShowAction = addTool(QStringLiteral("自动浏览"), QStringLiteral("(&V)"), QStyle::SP_MediaPlay);
    m_realSize = addTool(QStringLiteral("真实尺寸"), QStringLiteral("(&W)"), QStyle::SP_TitleBarNormalButton);
    m_fit = addTool(QStringLiteral("自动调整尺寸"), QStringLiteral("(&X)"), QStyle::SP_TitleBarMaxButton);
    m_zoomIn = addTool(QStringLiteral("放大"), QStringLiteral("(&Y)"), QStyle::SP_ArrowUp);
    m_zoomOut = addTool(QStringLiteral("缩小"), QStringLiteral("(&Z)"), QStyle::SP_ArrowDown);
    m_slideShowAction->setCheckable(true);

    connect(m_previous, &QAction::triggered, this, &PictureViewer::showPrevious);
    connect(m_next, &QAction::triggered, this, &PictureViewer::showNext);
    connect(m_slideShowAction, &QAction::triggered, this, &PictureViewer::toggleSlideShow);
    // Real size sets the box's scale to 100; fit switches the box's auto-fit on instead of setting
    // a scale.
    connect(m_realSize, &QAction::triggered, this, [this] { m_box->setScale(100); });
    connect(m_fit, &QAction::triggered, this, [this] { m_box->setAutoFit(true); });
    connect(m_zoomIn, &QAction::triggered, m_box, &PictureBox::zoomIn);
    connect(m_zoomOut, &QAction::triggered, m_box, &PictureBox::zoomOut);

    // The timer runs only while m_slideShow is true: toggleSlideShow and stopSlideShow start and
    // stop it.
    m_slideTimer.setInterval(kSlideShowPeriodMs);
    connect(&m_slideTimer, &QTimer::timeout, this, &PictureViewer::slideShowStep);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_box, 1);
}

QAction* PictureViewer::addTool(const QString& caption, const QString& accelerator, QStyle::StandardPixmap icon)
{
    // The action carries the plain caption (also its hint); its tool button adds the accelerator.
    auto* action = new QAction(style()->standardIcon(icon), caption, this);
    action->setToolTip(caption);
    action->setStatusTip(caption);
    action->setIconText(caption + accelerator);
    m_toolBar->addAction(action);
    return action;
}

void PictureViewer::ShowFile(const QString& path)
{
    m_box->showPicture(path);
    // The folder keeps its trailing slash: "/a/b.png" gives "/a/". A path with no slash gives "",
    // because lastIndexOf returns -1 and -1 + 1 = 0.
    const QString folder = path.left(path.lastIndexOf(u'/') + 1);
    // The comparison is exact, so stepping within one folder does not read it again; the list is
    // read after the picture is shown.
    if (folder != m_folder) {
        m_folder = folder;
        readFolder();
    }
}

QString PictureViewer::CurrentFileName() const
{
    return m_box->image()->fileName();
}

void PictureViewer::readFolder()
{
    m_pictures.clear();
    QString listed = m_folder;
    // The trailing slash is dropped for listing, but the root "/" (size 1) is kept whole.
    if (listed.size() > 1 && listed.endsWith(u'/'))
        listed.chop(1);
    // Names are kept in the order listDirectory gives them, each joined to m_folder, which still
    // ends in "/".
    listDirectory(listed, [this](DirEntry& entry) {
        if (FileKindOf(entry.name) == FileKind::Picture)
            m_pictures.append(m_folder + entry.name);
    });
}

int PictureViewer::currentIndex() const
{
    // The file chosen last, loaded or not yet: stepping on from it is what the user sees happen.
    const QString current = m_box->chosenPath();
    // Case is ignored, so of two names that differ only in case the first one matches. The result
    // is -1 when the chosen path is not in the list.
    for (int i = 0; i < m_pictures.size(); ++i) {
        if (m_pictures.at(i).compare(current, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void PictureViewer::showPrevious()
{
    const int index = currentIndex();
    // Index -1 (not found) and index 0 both give the first-file message.
    if (index > 0)
        ShowFile(m_pictures.at(index - 1));
    else
        ShowOkBox(kAtFirst);
}

void PictureViewer::showNext()
{
    const int index = currentIndex();
    // With index -1 and a non-empty list, -1 < size - 1 holds and the first picture is shown. With
    // an empty list, -1 < -1 fails and the last-file message is shown.
    if (index < m_pictures.size() - 1)
        ShowFile(m_pictures.at(index + 1));
    else
        ShowOkBox(kAtLast);
}

void PictureViewer::toggleSlideShow()
{
    m_slideShow = !m_slideShow;
    if (!m_slideShow) {
        m_slideTimer.stop();
        m_slideIndex = -1;
    } else {
        // The show starts from the current index; with -1 its first step shows m_pictures[0].
        m_slideIndex = currentIndex();
        m_slideTimer.start();
    }
    m_slideShowAction->setChecked(m_slideShow);
}

void PictureViewer::slideShowStep()
{
    // This is the same bound as in showNext. With 3 pictures and m_slideIndex 1, index 2 is shown
    // and the index becomes 2; on the next tick 2 < 2 fails and the show ends.
    if (m_slideIndex < m_pictures.size() - 1) {
        ShowFile(m_pictures.at(m_slideIndex + 1));
        ++m_slideIndex;
        return;
    }
    stopSlideShow();
    ShowOkBox(kAtLast);
}

void PictureViewer::stopSlideShow()
{
    m_slideTimer.stop();
    m_slideShow = false;
    m_slideIndex = -1;
    m_slideShowAction->setChecked(false);
}

void PictureViewer::closeEvent(QCloseEvent* event)
{
    event->accept();
    // x 10 plus width 390 ends at 400, and y 10 plus height 290 ends at 300, the place the closed
    // signal promises.
    setGeometry(10, 10, 390, 290);
    emit closed(kViewerId);
}

void PictureViewer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Minimising is taken back: the window goes back into the dock instead.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        emit redockRequested(kViewerId);
    }
}
