// FtpListView: its columns and icon view, the worker thread its server commands run on, and the name helpers.
#include "ftp_list_view.h"

#include "ftp_event_relay.h"
#include "ftpsync/ftp_workers.h"
#include "gui_conflict_question.h"
#include "ui/framed_dialog.h"

#include <QHeaderView>
#include <QThread>

namespace {
const QString kNewFolder = QStringLiteral("新建文件夹");
} // namespace

QString parentFtpFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString freeFolderName(const QStringList& folders, int firstNumber)
{
    QString name = kNewFolder;
    for (int number = firstNumber; folders.contains(name); ++number)
        name = kNewFolder + QString::number(number);
    return name;
}

FtpListView::FtpListView(QWidget* parent)
    : QTreeWidget(parent)
    , m_client(std::make_unique<FtpClient>())
    , m_thread(new QThread(this))
    , m_worker(new QObject)
    , m_relay(new FtpEventRelay(this))
    , m_question(new GuiConflictQuestion(this, this))
{
    setColumnCount(3);
    setHeaderLabels({ QStringLiteral("文件名"), QStringLiteral("大小"), QStringLiteral("修改日期") });
    setColumnWidth(0, 200);
    setColumnWidth(1, 60);
    setColumnWidth(2, 120);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setSortingEnabled(false); // sorted by our own order (folders first, sizes as numbers)
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(0, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, &FtpListView::sortByColumn);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &FtpListView::onDoubleClick);
    connect(this, &QTreeWidget::itemChanged, this, &FtpListView::onItemChanged);

    // The icon styles show the same items and selection in a list view laid over the detail view.
    m_iconView = new PaneIconView(this, this);
    m_iconView->setModel(model());
    m_iconView->setSelectionModel(selectionModel());
    m_iconView->setDragEnabled(false);
    m_iconView->setAcceptDrops(false);
    m_iconView->viewport()->setAcceptDrops(false);
    m_iconView->hide();
    connect(m_iconView, &QAbstractItemView::doubleClicked, this,
        [this](const QModelIndex& index) { onDoubleClick(itemFromIndex(index)); });

    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    connect(m_relay, &FtpEventRelay::ftpEvent, this, &FtpListView::handleFtpEvent);
}

FtpListView::~FtpListView()
{
    // Workers post to the relay and may wait for the question: release them before waiting for them.
    cancelQuestions();
    waitForFtpWorkers();
    // A command still running ends first: it uses the client. It is cut short, so a server that stopped
    // answering does not keep the program alive for its time-outs after the window has gone.
    m_client->abort();
    m_thread->quit();
    m_thread->wait();
}

void FtpListView::setClientOptions(const FtpClientOptions& options)
{
    if (m_busy)
        return;
    m_options = options;
    m_client = std::make_unique<FtpClient>(options);
}

void FtpListView::run(Work work, std::function<void(const Result&)> done)
{
    m_busy = true;
    setCursor(Qt::WaitCursor);
    viewport()->setCursor(Qt::WaitCursor);
    FtpClient* client = m_client.get();
    const FtpConnectionValues values = m_values;
    QMetaObject::invokeMethod(
        m_worker,
        [this, client, values, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work(*client, values);
            QMetaObject::invokeMethod(
                this,
                [this, result = std::move(result), done = std::move(done)] {
                    unsetCursor();
                    viewport()->unsetCursor();
                    if (done)
                        done(result);
                    if (!result.notice.isEmpty())
                        ShowOkBox(result.notice);
                    if (!result.error.isEmpty())
                        ShowOkBox(result.error);
                    m_busy = false;
                    emit commandFinished(result.ok);
                    if (m_relistWhenIdle && !m_busy) {
                        m_relistWhenIdle = false;
                        listFolder();
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
