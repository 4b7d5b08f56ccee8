#include "SettingsWindow.h"

#include "SettingsSections.h"
#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QKeyEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// ---- Sections ------------------------------------------------------------------------------

QString SettingsSections::rawValue(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general: return QStringLiteral("general");
    case SettingsSection::recording: return QStringLiteral("recording");
    case SettingsSection::intelligence: return QStringLiteral("intelligence");
    case SettingsSection::calendar: return QStringLiteral("calendar");
    case SettingsSection::integrations: return QStringLiteral("integrations");
    case SettingsSection::privacy: return QStringLiteral("privacy");
    }
    return {};
}

std::optional<SettingsSection> SettingsSections::fromRawValue(const QString& raw)
{
    for (SettingsSection s : all)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString SettingsSections::title(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general: return QStringLiteral("General");
    case SettingsSection::recording: return QStringLiteral("Grabación");
    case SettingsSection::intelligence: return QStringLiteral("Inteligencia");
    case SettingsSection::calendar: return QStringLiteral("Calendario");
    case SettingsSection::integrations: return QStringLiteral("Integraciones");
    case SettingsSection::privacy: return QStringLiteral("Privacidad");
    }
    return {};
}

QString SettingsSections::symbol(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general: return QStringLiteral("gearshape");
    case SettingsSection::recording: return QStringLiteral("waveform");
    case SettingsSection::intelligence: return QStringLiteral("sparkles");
    case SettingsSection::calendar: return QStringLiteral("calendar");
    case SettingsSection::integrations: return QStringLiteral("arrow.triangle.2.circlepath");
    case SettingsSection::privacy: return QStringLiteral("lock.shield");
    }
    return {};
}

QString SettingsSections::subtitle(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general: return QStringLiteral("Apariencia, inicio y detección de llamadas.");
    case SettingsSection::recording: return QStringLiteral("Permisos, audio e idioma de transcripción.");
    case SettingsSection::intelligence: return QStringLiteral("Notas inteligentes, idioma y vocabulario.");
    case SettingsSection::calendar: return QStringLiteral("Conexiones y recomendaciones de reuniones.");
    case SettingsSection::integrations: return QStringLiteral("Envía resultados de reuniones a tus herramientas.");
    case SettingsSection::privacy: return QStringLiteral("Datos locales, exportación y límites de acceso.");
    }
    return {};
}

// ---- The section column --------------------------------------------------------------------

SettingsSectionButton::SettingsSectionButton(SettingsSection section, QWidget* parent)
    : QAbstractButton(parent)
    , m_section(section)
{
    setCheckable(true);
    setText(SettingsSections::title(section));
    setObjectName(QStringLiteral("section-") + SettingsSections::rawValue(section));
    setFont(ListPage::font(12.5));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsSectionButton::sizeHint() const
{
    return QSize(SettingsWindow::columnWidth - 16, 31);
}

void SettingsSectionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Style::Palette p = Style::palette(ShellLook::isDark());
    if (isChecked()) {
        QColor fill = p.text;
        fill.setAlphaF(0.065);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, fill);
    }
    const QColor ink = isChecked() ? p.text : p.secondaryText;
    const QRect symbolBox(10, (height() - 16) / 2, 16, 16);
    Icons::tinted(SettingsSections::symbol(m_section), ink).paint(&painter, symbolBox.adjusted(1, 1, -1, -1));
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRect(10 + 16 + 9, 0, width() - 35 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // Reached with Tab: the ring shows which section Space would open.
    if (hasFocus())
        Style::paintFocusRing(painter, QRectF(rect()), 8, p);
}

// ---- The window ----------------------------------------------------------------------------

SettingsWindow::SettingsWindow(AppModel& model, ThemeController& theme, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Ajustes"));
    setWindowIcon(Icons::applicationIcon());
    fitToScreen();

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // Sections.
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setProperty("merivaneRole", QStringLiteral("sidebar"));
    sidebar->setAttribute(Qt::WA_StyledBackground);
    sidebar->setFixedWidth(columnWidth);
    auto* list = new QVBoxLayout(sidebar);
    list->setContentsMargins(8, 18, 8, 18);
    list->setSpacing(16);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(2);
    QFont brand(QStringLiteral("serif"));
    brand.setStyleHint(QFont::Serif);
    brand.setPointSizeF(18 * 0.75);
    brand.setWeight(QFont::Medium);
    header->addWidget(ListPage::plainLabel(QStringLiteral("Merivane"), brand));
    QLabel* settingsWord = ListPage::plainLabel(QStringLiteral("Ajustes"), ListPage::font(10.5));
    settingsWord->setProperty("merivaneRole", QStringLiteral("secondary"));
    header->addWidget(settingsWord);
    list->addLayout(header);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(3);
    for (size_t i = 0; i < SettingsSections::all.size(); ++i) {
        const SettingsSection section = SettingsSections::all[i];
        auto* button = new SettingsSectionButton(section, sidebar);
        m_buttons[i] = button;
        buttons->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, section] { selectSection(section); });
    }
    list->addLayout(buttons);
    list->addStretch(1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(5);
    auto* lock = new QLabel(sidebar);
    lock->setObjectName(QStringLiteral("footerSymbol"));
    footer->addWidget(lock, 0, Qt::AlignTop);
    QLabel* footerText = ListPage::plainLabel(QStringLiteral("Biblioteca local · IA protegida"), ListPage::font(10));
    footerText->setObjectName(QStringLiteral("settingsFooter"));
    footerText->setWordWrap(true);
    footer->addWidget(footerText, 1);
    list->addLayout(footer);
    columns->addWidget(sidebar);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    divider->setFixedWidth(1);
    columns->addWidget(divider);

    // Detail.
    auto* detail = new QWidget(this);
    detail->setProperty("merivaneRole", QStringLiteral("canvas"));
    detail->setAttribute(Qt::WA_StyledBackground);
    auto* stackColumn = new QVBoxLayout(detail);
    stackColumn->setContentsMargins(0, 0, 0, 0);
    stackColumn->setSpacing(0);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(24, 19, 24, 8);
    titles->setSpacing(3);
    QFont titleFont(QStringLiteral("serif"));
    titleFont.setStyleHint(QFont::Serif);
    titleFont.setPointSizeF(26 * 0.75);
    titleFont.setWeight(QFont::Medium);
    m_title = ListPage::plainLabel(QString(), titleFont);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    m_subtitle = ListPage::plainLabel(QString(), ListPage::font(11.5));
    m_subtitle->setObjectName(QStringLiteral("sectionSubtitle"));
    m_subtitle->setProperty("merivaneRole", QStringLiteral("secondary"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    stackColumn->addLayout(titles);
    m_stack = new QStackedWidget(detail);
    m_general = new GeneralSettingsForm(model);
    m_recording = new RecordingSettingsForm(model);
    m_intelligence = new IntelligenceSettingsForm(model);
    m_calendar = new CalendarSettingsForm(model);
    m_integrations = new IntegrationsSettingsForm(model);
    m_privacy = new PrivacySettingsForm(model);
    for (QWidget* form : std::initializer_list<QWidget*>{m_general, m_recording, m_intelligence, m_calendar,
                                                         m_integrations, m_privacy})
        m_stack->addWidget(form);
    stackColumn->addWidget(m_stack, 1);
    columns->addWidget(detail, 1);

    // The keys that close a window of its own, not the library window behind it.
    // Escape only as a key the focused control left unused (keyPressEvent): an open
    // drop-down list, a field that clears on it, takes it first.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this, &QWidget::close);

    connect(&m_model, &AppModel::settingsChanged, this, &SettingsWindow::followTheme);
    selectSection(SettingsSection::general);
    restyle();
    followTheme();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::selectSection(SettingsSection section)
{
    m_selected = section;
    const int index = int(section);
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(int(i) == index);
    m_title->setText(SettingsSections::title(section));
    m_subtitle->setText(SettingsSections::subtitle(section));
    if (m_stack->currentIndex() != index)
        m_stack->setCurrentIndex(index);
}

SettingsSectionButton* SettingsWindow::sectionButton(SettingsSection section) const
{
    return m_buttons[size_t(section)];
}

QString SettingsWindow::headerTitle() const { return m_title->text(); }
QString SettingsWindow::headerSubtitle() const { return m_subtitle->text(); }

SettingsForm* SettingsWindow::currentForm() const
{
    return static_cast<SettingsForm*>(m_stack->currentWidget());
}

void SettingsWindow::fitToScreen()
{
    // Its own size where the screen's free area holds it with the window manager's
    // frame; less on a smaller screen, where each form scrolls.
    const QScreen* shown = screen();
    if (!shown)
        return;
    const QRect room = shown->availableGeometry();
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    // Until its own frame is known, the one the window manager put round another of our
    // windows is the best guess of it: sized without one, the title bar may stick out
    // of a small screen when the frame comes and Qt is not told.
    QSize likelyFrame = frame;
    if (frame.isEmpty())
        for (const QWidget* other : QApplication::topLevelWidgets())
            if (other != this && other->isVisible() && other->windowHandle()) {
                const QSize theirs = other->frameGeometry().size() - other->geometry().size();
                if (!theirs.isEmpty()) {
                    likelyFrame = theirs;
                    break;
                }
            }
    setFixedSize(QSize(contentWidth, contentHeight).boundedTo(room.size() - likelyFrame));
    if (frame.isEmpty()) {
        // A busy window manager may frame the window after it moved and activated it,
        // and then nothing tells: look again a little later, for a while.
        if (isVisible() && m_frameChecksLeft > 0) {
            --m_frameChecksLeft;
            QTimer::singleShot(50, this, &SettingsWindow::fitToScreen);
        }
        return;
    }
    // Placed before the frame was known, the title bar may stick out: all of it comes in.
    const QRect framed = Kit::movedInside(QRect(frameGeometry().topLeft(), size() + frame), room);
    if (framed.topLeft() != frameGeometry().topLeft())
        move(framed.topLeft());
}

void SettingsWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The frame is known only once the window manager has framed the window.
    if (isVisible())
        fitToScreen();
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_frameChecksLeft = 40;
    fitToScreen();
    if (QWindow* handle = windowHandle(); handle && !m_watchingScreen) {
        m_watchingScreen = true;
        connect(handle, &QWindow::screenChanged, this, &SettingsWindow::fitToScreen);
    }
    if (event->spontaneous())
        return;
    // Unsaved edits of the two texts give way to the stored values at each opening.
    m_intelligence->loadJargon();
    m_integrations->setBaseURLText(m_model.citavoBaseURLDescription());
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::followTheme()
{
    const auto wanted = m_model.settings().theme;
    if (wanted != m_theme.theme())
        m_theme.setTheme(wanted);
}

void SettingsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The window manager may frame the window without moving it: by the time it
    // activates the window, the frame is known.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        fitToScreen();
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}

void SettingsWindow::restyle()
{
    const Style::Palette p = Style::palette(ShellLook::isDark());
    m_styledDark = p.dark;
    auto rgba = [](const QColor& c, double opacity = 1) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(c.alphaF() * opacity * 255));
    };
    QString css;
    css += QStringLiteral("#settingsWindow { background: %1; }\n").arg(rgba(p.canvas));
    css += QStringLiteral("#settingsDivider { background: %1; }\n").arg(rgba(p.line));
    css += QStringLiteral("QGroupBox { background: %1; border: 1px solid %2; border-radius: 10px; margin-top: 22px;"
                          " padding-top: 4px; }\n")
               .arg(rgba(p.surface), rgba(p.line));
    css += QStringLiteral("QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
                          " top: 2px; color: %1; font-weight: 600; }\n")
               .arg(rgba(p.secondaryText));
    css += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }\n");
    // Buttons that remove a connection read in red.
    css += QStringLiteral("QPushButton[merivaneDestructive=\"true\"] { color: %1; }\n").arg(rgba(ShellLook::red()));
    css += QStringLiteral("#settingsFooter { color: %1; }\n").arg(rgba(ShellLook::tertiaryText(p)));
    setStyleSheet(css);
    if (auto* lock = findChild<QLabel*>(QStringLiteral("footerSymbol")))
        lock->setPixmap(Icons::tinted(QStringLiteral("lock.fill"), ShellLook::tertiaryText(p)).pixmap(11, 11));
    for (SettingsSectionButton* b : m_buttons)
        b->update();
}
