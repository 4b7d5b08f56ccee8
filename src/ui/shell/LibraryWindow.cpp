#include "LibraryWindow.h"

#include "DestinationViews.h"
#include "FloatingAskBar.h"
#include "NoticeToast.h"
#include "Sidebar.h"
#include "WorkspaceTopBar.h"
#include "app/AppModel.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"
#include "meeting/MeetingBrowserView.h"
#include "meeting/MeetingDetailContext.h"
#include "meeting/MeetingDetailView.h"
#include "meeting/NewFolderSheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int destinationMinimumWidth = 760;
constexpr int destinationMinimumHeight = 590;
constexpr int askBarSideInset = 26;
constexpr int askBarBottomInset = 15;
// Room kept between the destination's foot and the ask bar or toast under it.
constexpr int footGap = 10;
constexpr int sidebarWidth = 178;
const QSize preferredMinimum(1020, 680);
const QSize preferredSize(1260, 800);

// The detail column's background.
class Canvas final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), ShellLook::palette().canvas);
    }
};

bool isChat(const std::optional<SidebarDestination>& destination)
{
    return destination && destination->kind == SidebarDestination::Kind::chat;
}

} // namespace

LibraryWindow::LibraryWindow(AppModel& model, ThemeController& theme, QWidget* parent)
    : QMainWindow(parent)
    , m_model(model)
    , m_theme(theme)
{
    setWindowTitle(QStringLiteral("Merivane"));
    setMinimumSize(preferredMinimum);
    resize(preferredSize);

    auto* content = new QWidget(this);
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    m_sidebar = new Sidebar(m_model, content);
    columns->addWidget(m_sidebar);
    m_detail = new Canvas(content);
    m_detail->setMinimumSize(destinationMinimumWidth, destinationMinimumHeight);
    m_detail->installEventFilter(this);
    columns->addWidget(m_detail, 1);
    setCentralWidget(content);

    m_topBar = new WorkspaceTopBar(m_model, m_detail);
    m_askBar = new FloatingAskBar(m_model, m_detail);
    // In the content column, as the ask bar: centred on it and clear of the sidebar.
    m_toast = new NoticeToast(m_detail);

    // The chat is on screen by now, chosen in the bar or the sidebar: what the user
    // types next is the question, not a search.
    connect(m_askBar, &QAbstractButton::clicked, this, &LibraryWindow::focusChosenChat);
    connect(m_sidebar, &Sidebar::destinationChosen, this,
            [this](const SidebarDestination& destination, SidebarRow* row) {
        if (isChat(destination)) {
            focusChosenChat();
            return;
        }
        // Chosen by click as by keyboard, the keyboard ends on the row, unless it was
        // in the page and went on in the new one: never left on another bar, or on a
        // control hidden or gone with the old page.
        QWidget* focus = QApplication::focusWidget();
        const bool inPage = focus && focus->isVisible() && m_destinationView && m_destinationView->isAncestorOf(focus);
        if (row && !inPage)
            row->setFocus(Qt::OtherFocusReason);
    });
    connect(m_sidebar, &Sidebar::newFolderRequested, this, [this] { setCreatingFolder(true); });
    connect(m_toast, &NoticeToast::dismissed, this, [this] { m_model.setNoticeMessage(std::nullopt); });

    connect(&m_model, &AppModel::selectedDestinationChanged, this, &LibraryWindow::showDestination);
    connect(&m_model, &AppModel::settingsChanged, this, &LibraryWindow::followTheme);
    connect(&m_model, &AppModel::isSearchPresentedChanged, this, &LibraryWindow::followSearch);
    connect(&m_model, &AppModel::errorMessageChanged, this, &LibraryWindow::followError);
    connect(&m_model, &AppModel::noticeMessageChanged, this, &LibraryWindow::followNotice);

    showDestination();
    followTheme();
    fitToScreen();

    // Moves and resizes come in bursts: the place is kept once they settle.
    m_rememberLater = new QTimer(this);
    m_rememberLater->setSingleShot(true);
    m_rememberLater->setInterval(400);
    connect(m_rememberLater, &QTimer::timeout, this, &LibraryWindow::remember);
    const LibraryWindowMemory& memory = m_model.libraryWindowMemory();
    if (memory.meetingID && !memory.meetingTab.isEmpty())
        m_tabToRestore = std::pair(*memory.meetingID, memory.meetingTab);
    for (auto changed : {&AppModel::selectedMeetingIDChanged, &AppModel::meetingsChanged, &AppModel::selectedDestinationChanged})
        connect(&m_model, changed, this, &LibraryWindow::restoreMeetingTab, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &LibraryWindow::restoreMeetingTab, Qt::QueuedConnection);
    restorePlacement();
}

LibraryWindow::~LibraryWindow()
{
    // Quitting with the window open keeps it as it is.
    if (isVisible())
        remember();
}

void LibraryWindow::restorePlacement()
{
    const LibraryWindowMemory& memory = m_model.libraryWindowMemory();
    if (!memory.geometry)
        return;
    // On the screen it was on, when that screen is still there, and inside its free area.
    QScreen* screen = QGuiApplication::screenAt(memory.geometry->center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    QRect placed(memory.geometry->topLeft(), memory.geometry->size().boundedTo(room.size()).expandedTo(minimumSize()));
    setGeometry(Kit::movedInside(placed, room));
    m_frameChecksLeft = 40;
    if (memory.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void LibraryWindow::keepFrameOnScreen()
{
    // The frame is known only once the window manager has framed the window: all
    // of it, title bar included, comes inside the free area, a step at a time as
    // the window manager applies each (a few tries at most).
    if (m_frameChecksLeft <= 0 || !isVisible())
        return;
    if (frameGeometry() == geometry()) {
        // A window manager may frame the window without moving it, and nothing tells.
        --m_frameChecksLeft;
        QTimer::singleShot(50, this, &LibraryWindow::keepFrameOnScreen);
        return;
    }
    if (isMaximized() || isFullScreen() || !screen()) {
        m_frameChecksLeft = 0;
        return;
    }
    --m_frameChecksLeft;
    const QRect room = screen()->availableGeometry();
    const QSize fits = size().boundedTo(room.size() - (frameGeometry().size() - geometry().size()));
    if (fits != size()) {
        resize(fits);
        return;
    }
    const QRect framed = Kit::movedInside(frameGeometry(), room);
    if (framed.topLeft() != frameGeometry().topLeft())
        move(framed.topLeft());
    else
        m_frameChecksLeft = 0;
}

void LibraryWindow::restoreMeetingTab()
{
    if (!m_tabToRestore)
        return;
    auto* browser = qobject_cast<MeetingBrowserView*>(m_destinationView);
    MeetingDetailView* detail = browser ? browser->detailView() : nullptr;
    if (!detail)
        return;
    // Only for the meeting it was chosen on: the first meeting shown decides.
    if (detail->meetingID() == m_tabToRestore->first) {
        if (const auto tab = MeetingDetailTabs::fromRawValue(m_tabToRestore->second); tab && *tab != detail->selectedTab())
            detail->selectTab(*tab);
    }
    m_tabToRestore.reset();
}

void LibraryWindow::remember()
{
    LibraryWindowMemory memory = m_model.libraryWindowMemory();
    const bool maximized = isMaximized() || isFullScreen();
    const QRect normal = maximized ? normalGeometry() : geometry();
    if (normal.isValid())
        memory.geometry = normal;
    memory.maximized = isMaximized();
    // The meeting shown and its tab; a tab still to restore is kept as it was.
    auto* browser = qobject_cast<MeetingBrowserView*>(m_destinationView);
    if (MeetingDetailView* detail = browser ? browser->detailView() : nullptr; detail && !m_tabToRestore) {
        memory.meetingID = detail->meetingID();
        memory.meetingTab = MeetingDetailTabs::rawValue(detail->selectedTab());
    }
    m_model.rememberLibraryWindow(memory);
}

QDialog* LibraryWindow::searchSheet() const { return m_searchSheet; }
NewFolderSheet* LibraryWindow::newFolderSheet() const { return m_folderSheet; }
QMessageBox* LibraryWindow::errorAlert() const { return m_errorAlert; }
QPushButton* LibraryWindow::openSettingsButton() const { return m_openSettingsButton; }
QPushButton* LibraryWindow::okButton() const { return m_okButton; }

void LibraryWindow::focusChosenChat()
{
    if (m_destinationView && isChat(m_model.selectedDestination()))
        m_destinationView->setFocus(Qt::OtherFocusReason);
}

void LibraryWindow::showDestination()
{
    const std::optional<SidebarDestination>& destination = m_model.selectedDestination();
    QWidget* focus = QApplication::focusWidget();
    const bool keyboardInPage = m_destinationView && focus && m_destinationView->isAncestorOf(focus);
    // A fresh view per destination, so each starts from its initial state.
    delete m_destinationView;
    m_destinationView = makeDestinationView(m_model, destination, m_detail);
    // The detail column keeps the full minimum; the destination gets what the bars leave.
    m_destinationView->setMinimumSize(m_detail->minimumWidth(), 0);
    m_destinationView->lower();
    m_destinationView->show();
    m_askBar->setVisible(!isChat(destination));
    m_topBar->raise();
    m_askBar->raise();
    m_toast->raise();
    layoutDetail();
    // The keyboard that was in the page it replaces goes on in this one, at the
    // control Tab reaches first, instead of being lost with the old page.
    if (keyboardInPage) {
        for (QWidget* w = m_destinationView->nextInFocusChain(); w && w != m_destinationView; w = w->nextInFocusChain()) {
            if (m_destinationView->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
                && w->isVisibleTo(m_destinationView)) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
}

void LibraryWindow::layoutDetail()
{
    // The bars sit in bands of their own, never over the destination: a control
    // under them could not be clicked, and scrolled content would run beneath them.
    const QRect area = m_detail->rect();
    m_topBar->setGeometry(0, 0, area.width(), WorkspaceTopBar::barHeight);
    int foot = m_toast->footprint();
    if (foot > 0)
        foot += footGap;
    if (!m_askBar->isHidden()) {
        m_askBar->placeCapsule(area.adjusted(askBarSideInset, 0, -askBarSideInset, -askBarBottomInset - foot));
        foot += askBarBottomInset + FloatingAskBar::barHeight + footGap;
    }
    if (m_destinationView) {
        const int top = WorkspaceTopBar::barHeight;
        m_destinationView->setGeometry(0, top, area.width(), qMax(0, area.height() - top - foot));
    }
}

void LibraryWindow::fitToScreen()
{
    const QScreen* shown = screen();
    if (!shown)
        return;
    // On a small screen the window still fits: its minimum and first size never
    // exceed the screen's free area less the window manager's frame.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize();
    const QSize room = shown->availableGeometry().size() - frame;
    const QSize minimum = preferredMinimum.boundedTo(room);
    const int chrome = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    m_detail->setMinimumSize(qBound(0, minimum.width() - sidebarWidth, destinationMinimumWidth),
                             qBound(0, minimum.height() - chrome, destinationMinimumHeight));
    if (m_destinationView)
        m_destinationView->setMinimumWidth(m_detail->minimumWidth());
    setMinimumSize(minimum);
    if (!isVisible() || width() > room.width() || height() > room.height())
        resize((isVisible() ? size() : preferredSize).boundedTo(room));
}

void LibraryWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // The window manager's frame is known only once it has framed the window.
    if (isVisible()) {
        fitToScreen();
        keepFrameOnScreen();
        m_rememberLater->start();
    }
}

void LibraryWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isVisible()) {
        keepFrameOnScreen();
        m_rememberLater->start();
    }
}

bool LibraryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_detail) {
            // The toast's height follows the column's width; the bars above it follow the toast.
            m_toast->reposition();
            layoutDetail();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void LibraryWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        m_rememberLater->stop();
        remember();
        emit closed();
    }
}

void LibraryWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitToScreen();
    keepFrameOnScreen();
    if (QWindow* handle = windowHandle(); handle && !m_watchingScreen) {
        m_watchingScreen = true;
        connect(handle, &QWindow::screenChanged, this, &LibraryWindow::fitToScreen);
    }
    // A search, an error or a notice raised while no window showed them appears now,
    // placed in the window as fitted to its screen.
    QMetaObject::invokeMethod(this, [this] {
        followSearch();
        followError();
        if (m_model.noticeMessage() && !m_noticeElsewhere && !m_toast->isPresented())
            followNotice();
    }, Qt::QueuedConnection);
}

void LibraryWindow::followTheme()
{
    const AppSettings::Theme wanted = m_model.settings().theme;
    if (wanted != m_theme.theme())
        m_theme.setTheme(wanted);
}

void LibraryWindow::followSearch()
{
    if (m_model.isSearchPresented()) {
        if (m_searchSheet || !isVisible())
            return;
        m_searchSheet = makeGlobalSearchView(m_model, this);
        makeSheet(m_searchSheet);
        m_searchSheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_searchSheet, &QDialog::finished, this, [this] { m_model.setIsSearchPresented(false); });
        m_searchSheet->open();
    } else if (m_searchSheet) {
        QDialog* sheet = m_searchSheet;
        m_searchSheet = nullptr;
        sheet->done(QDialog::Rejected);
    }
}

void LibraryWindow::followError()
{
    const std::optional<QString>& message = m_model.errorMessage();
    if (!message) {
        if (m_errorAlert) {
            QMessageBox* alert = m_errorAlert;
            m_errorAlert = nullptr;
            alert->done(QMessageBox::Cancel);
        }
        return;
    }
    if (m_errorAlert) {
        m_errorAlert->setText(*message);
        return;
    }
    if (!isVisible())
        return;
    auto* alert = new QMessageBox(this);
    alert->setWindowTitle(QStringLiteral("Merivane"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(*message);
    makeSheet(alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_openSettingsButton = alert->addButton(QStringLiteral("Abrir ajustes del sistema"), QMessageBox::ActionRole);
    m_okButton = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setDefaultButton(m_okButton);
    alert->setEscapeButton(m_okButton);
    m_errorAlert = alert;
    // Every way the alert closes clears the error; the settings button also opens
    // the privacy settings, first.
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        const bool openSettings = alert->clickedButton() && alert->clickedButton() == m_openSettingsButton;
        if (m_errorAlert == alert)
            m_errorAlert = nullptr;
        if (openSettings)
            m_model.openSystemPrivacySettings();
        m_model.setErrorMessage(std::nullopt);
    });
    alert->open();
}

void LibraryWindow::setNoticeElsewhere(bool elsewhere)
{
    if (elsewhere == m_noticeElsewhere)
        return;
    m_noticeElsewhere = elsewhere;
    followNotice();
}

void LibraryWindow::followNotice()
{
    if (const std::optional<QString>& notice = m_model.noticeMessage(); notice && !m_noticeElsewhere) {
        const AppModel::NoticeKind kind = m_model.noticeKind();
        m_toast->present(*notice, kind == AppModel::NoticeKind::error       ? NoticeToast::Symbol::error
                                  : kind == AppModel::NoticeKind::warning ? NoticeToast::Symbol::warning
                                                                          : NoticeToast::Symbol::check);
    }
    else
        m_toast->retract();
    // The ask bar moves up over the toast, and the destination above both.
    layoutDetail();
}

void LibraryWindow::setCreatingFolder(bool creating)
{
    if (creating == m_isCreatingFolder)
        return;
    m_isCreatingFolder = creating;
    if (creating) {
        auto* sheet = new NewFolderSheet(this);
        makeSheet(sheet);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setName(m_folderName);
        connect(sheet, &NewFolderSheet::nameEdited, this, [this](const QString& name) { m_folderName = name; });
        connect(sheet, &NewFolderSheet::createRequested, this, &LibraryWindow::createFolder);
        connect(sheet, &NewFolderSheet::cancelRequested, this, &LibraryWindow::cancelFolder);
        // Closed some other way (Escape): the sheet goes, the typed name stays.
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            if (m_folderSheet == sheet) {
                m_folderSheet = nullptr;
                m_isCreatingFolder = false;
            }
        });
        m_folderSheet = sheet;
        sheet->open();
    } else if (m_folderSheet) {
        NewFolderSheet* sheet = m_folderSheet;
        m_folderSheet = nullptr;
        sheet->done(QDialog::Accepted);
    }
}

void LibraryWindow::createFolder()
{
    // The model trims the name and ignores a blank one; the sheet closes either way.
    m_model.createFolder(m_folderName);
    m_folderName.clear();
    setCreatingFolder(false);
}

void LibraryWindow::cancelFolder()
{
    m_folderName.clear();
    setCreatingFolder(false);
}
