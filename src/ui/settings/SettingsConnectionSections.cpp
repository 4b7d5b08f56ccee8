// The calendar and integrations sections of the settings window: the sections
// whose controls reach other services through the model.
#include "SettingsSections.h"

#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/ViewKit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Lays the buttons out from the left at their own width, with a stretch taking up the rest of the
// line. The box comes back without a parent: the caller hands it to a form row, which takes it
// over.
QWidget* buttonRow(std::initializer_list<QWidget*> buttons)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // Adding a button to the layout makes it a child of the box, so hiding the box hides its
    // buttons with it.
    for (QWidget* b : buttons)
        row->addWidget(b);
    row->addStretch(1);
    return box;
}

// The provider of a calendar as a small tinted capsule.
class ProviderBadge : public QLabel {
public:
    ProviderBadge(const QString& text, bool blue, QWidget* parent = nullptr) : QLabel(parent), m_blue(blue)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
        setObjectName(QStringLiteral("providerBadge"));
        setFont(ListPage::font(10, QFont::Medium));
        setContentsMargins(7, 3, 7, 3);
        // The first colours are set here, since no palette change has to arrive before the badge
        // is first shown.
        restyle();
    }
    bool isBlue() const { return m_blue; }

protected:
    // The badge that is not blue takes its colour from the light or dark palette, so a change of
    // appearance has to rebuild the style sheet.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    // Uses one tint twice: opaque for the text and at alpha 26 of 255, about a tenth, for the
    // capsule behind it. Each arg() replaces both places that carry its number, so a tint of 10,
    // 20, 30 gives rgba(10, 20, 30, 255) and rgba(10, 20, 30, 26).
    void restyle()
    {
        const QColor tint = m_blue ? Style::blue() : Style::palette(ShellLook::isDark()).secondaryText;
        const QString css = QStringLiteral("color: rgba(%1, %2, %3, 255); background: rgba(%1, %2, %3, 26); "
                                           "border-radius: 8px;")
                                .arg(tint.red())
                                .arg(tint.green())
                                .arg(tint.blue());
        // Setting a style sheet can itself change the palette and lead back here through
        // changeEvent(). The second time round the text is equal, and the loop ends.
        if (styleSheet() != css)
            setStyleSheet(css);
    }
    bool m_blue;
};

} // namespace

// ---- Calendar ------------------------------------------------------------------------------

QString CalendarSettingsForm::authorizationText(int status)
{
    switch (status) {
    case 0: return QStringLiteral("Sin solicitar");
    case 1: return QStringLiteral("Restringido");
    case 2: return QStringLiteral("Denegado");
    // PermissionRow compares its detail with this exact word to hide its button and turn green.
    // Changing it here alone would leave a granted access looking as if it still had to be asked
    // for.
    case 3: return QStringLiteral("Permitido");
    case 4: return QStringLiteral("Solo escritura");
    // refresh() passes -1 when the model has no status to give, which ends up here.
    default: return QStringLiteral("Desconocido");
    }
}

QString CalendarSettingsForm::badgeText(CalendarOption::Provider provider)
{
    using P = CalendarOption::Provider;
    // There is no default label, so a compiler that warns about switches can point out a provider
    // added later. Until it has a case, it is shown as "Otro".
    switch (provider) {
    case P::google: return QStringLiteral("Google");
    case P::googleOAuth: return QStringLiteral("Google OAuth");
    case P::iCloud: return QStringLiteral("iCloud");
    case P::exchange: return QStringLiteral("Exchange");
    case P::calDAV: return QStringLiteral("Google / CalDAV");
    case P::local: return QStringLiteral("En mi equipo");
    case P::subscribed: return QStringLiteral("Suscripción");
    case P::birthdays: return QStringLiteral("Cumpleaños");
    case P::other: break;
    }
    return QStringLiteral("Otro");
}

// Takes the whole option rather than its provider, because the answer comes from two questions put
// to the option; either one is enough for blue.
bool CalendarSettingsForm::badgeIsBlue(const CalendarOption& option)
{
    return option.supportsGoogleNativeSync() || option.isGoogleOAuth();
}

// Builds the controls once and leaves what varies to refresh(): the status text, the title of the
// connect button, the calendar rows and which rows are visible. The lambdas hold the model by
// reference, so it must outlive the form; the connections themselves end with the form, their
// context object.
CalendarSettingsForm::CalendarSettingsForm(AppModel& model, QWidget* parent) : SettingsForm(model, parent)
{
    QFormLayout* google = addGroup(QStringLiteral("Google OAuth"), QStringLiteral("googleGroup"));
    m_googleStatus = SettingsUi::plain(QString());
    m_googleStatus->setObjectName(QStringLiteral("googleStatus"));
    m_googleStatus->setProperty("merivaneRole", QStringLiteral("secondary"));
    SettingsUi::addLabelledRow(google, QStringLiteral("Google Calendar"), m_googleStatus);
    m_disconnect = SettingsUi::button(QStringLiteral("Desconectar OAuth"), QStringLiteral("googleDisconnect"));
    m_disconnect->setProperty("merivaneDestructive", true);
    connect(m_disconnect, &QPushButton::clicked, this, [&model] { model.disconnectGoogleCalendar(); });
    m_connect = SettingsUi::button(QString(), QStringLiteral("googleConnect"));
    connect(m_connect, &QPushButton::clicked, this, [&model] { model.connectGoogleCalendar(); });
    QPushButton* refreshButton = SettingsUi::button(QStringLiteral("Actualizar calendarios"), QStringLiteral("refreshCalendars"));
    connect(refreshButton, &QPushButton::clicked, this, [&model] { model.refreshCalendar(); });
    // The first two buttons share one place: refresh() shows "Desconectar OAuth" while connected
    // and the connect button otherwise.
    google->addRow(buttonRow({m_disconnect, m_connect, refreshButton}));
    google->addRow(SettingsUi::caption(QStringLiteral(
        "La conexión directa usa únicamente permisos de lectura. Los tokens se guardan en el llavero del sistema y los "
        "eventos se consultan desde este equipo.")));

    QFormLayout* desktop = addGroup(QStringLiteral("Calendarios del escritorio"), QStringLiteral("desktopCalendarsGroup"));
    m_access = new PermissionRow(QStringLiteral("Calendarios del escritorio"), QStringLiteral("calendar"),
                                 [&model] { model.requestCalendarAccess(); });
    m_access->setObjectName(QStringLiteral("calendarAccessRow"));
    desktop->addRow(m_access);
    QPushButton* account = SettingsUi::button(QStringLiteral("Añadir cuenta en el escritorio…"), QStringLiteral("addAccount"));
    connect(account, &QPushButton::clicked, this, [&model] { model.openGoogleCalendarAccountSettings(); });
    desktop->addRow(account);
    desktop->addRow(SettingsUi::caption(QStringLiteral(
        "Esta alternativa usa los calendarios del escritorio y las cuentas ya sincronizadas en el escritorio; no crea "
        "tokens propios de Merivane.")));

    m_visible = addGroup(QStringLiteral("Calendarios visibles"), QStringLiteral("visibleCalendarsGroup"));
    // addGroup() lays its form out directly on the group box, so the parent widget is the whole
    // box with its title, which rebuildCalendars() needs besides the form.
    m_visibleGroup = m_visible->parentWidget();

    m_recommendation = addGroup(QStringLiteral("Detección y recomendación"), QStringLiteral("recommendationGroup"));
    auto* recommend = new SettingsSwitch(QStringLiteral("Recomendar comenzar a grabar al detectar una reunión"));
    recommend->setObjectName(QStringLiteral("recommendationsSwitch"));
    // A toggle that changes the settings comes back as settingsChanged, which updates this switch
    // and also runs refresh(), where the rows that depend on it are shown or hidden.
    SettingsUi::bindSwitch(
        model, recommend, [&model] { return model.settings().meetingRecommendationsEnabled; },
        [&model](bool on) { model.setMeetingRecommendationsEnabled(on); });
    m_recommendation->addRow(recommend);
    auto* lead = Kit::dropDown();
    lead->setObjectName(QStringLiteral("leadTimePicker"));
    // The type is spelled out because it cannot be deduced from a braced list. A stored value
    // outside the list, such as 3, leaves the box without a selection and is not overwritten. The
    // narrowing to int loses nothing, as the values on offer run from 0 to 10.
    SettingsUi::bindChoice<qint64>(
        model, lead,
        {{QStringLiteral("Al comenzar"), 0},
         {QStringLiteral("1 minuto antes"), 1},
         {QStringLiteral("2 minutos antes"), 2},
         {QStringLiteral("5 minutos antes"), 5},
         {QStringLiteral("10 minutos antes"), 10}},
        [&model] { return model.settings().meetingRecommendationLeadMinutes; },
        [&model](const qint64& minutes) { model.setMeetingRecommendationLeadMinutes(int(minutes)); });
    SettingsUi::addLabelledRow(m_recommendation, QStringLiteral("Anticipación"), lead);
    // The field stands for its row: the form layout finds the row, label included, from this
    // widget.
    m_leadRow = lead;
    auto* notify = new SettingsSwitch(QStringLiteral("Mostrar también una notificación accionable"));
    notify->setObjectName(QStringLiteral("notifySwitch"));
    SettingsUi::bindSwitch(
        model, notify, [&model] { return model.settings().notifyBeforeMeetings; },
        [&model](bool on) { model.setNotificationsEnabled(on); });
    m_recommendation->addRow(notify);
    m_notifyRow = notify;
    m_recommendationCaption = SettingsUi::caption(QStringLiteral(
        "La notificación permite «Comenzar a grabar» o «Ahora no». Nunca se graba automáticamente."));
    m_recommendationCaption->setObjectName(QStringLiteral("recommendationCaption"));
    m_recommendation->addRow(m_recommendationCaption);

    QFormLayout* events = addGroup(QStringLiteral("Eventos visibles"), QStringLiteral("eventsGroup"));
    auto* withoutParticipants = new SettingsSwitch(QStringLiteral("Incluir eventos sin asistentes ni enlace de videollamada"));
    withoutParticipants->setObjectName(QStringLiteral("eventsWithoutParticipantsSwitch"));
    const SettingBinding<bool> binding = settingBinding(model, &AppSettings::showEventsWithoutParticipants);
    // The setting is written before the calendar is refreshed, so the refresh starts with the new
    // value in place. The binding is captured by copy because the local one is gone when the user
    // toggles.
    SettingsUi::bindSwitch(model, withoutParticipants, binding.read, [&model, binding](bool on) {
        binding.write(on);
        model.refreshCalendar();
    });
    events->addRow(withoutParticipants);
    events->addRow(SettingsUi::caption(QStringLiteral(
        "Los eventos personales pueden mostrarse en Inicio, pero solo los que tengan asistentes o enlace de "
        "videollamada generan una recomendación.")));
    // Takes up the spare height, so the groups stay together at the top of a tall window.
    addStretch();

    // Each of these signals runs the whole refresh(), which may therefore be called often and must
    // stay cheap when nothing has changed.
    refreshOn(&AppModel::googleOAuthConfiguredChanged, &AppModel::googleOAuthConnectedChanged,
              &AppModel::isGoogleOAuthConnectingChanged, &AppModel::calendarOptionsChanged,
              &AppModel::calendarEventsChanged, &AppModel::settingsChanged,
              &AppModel::calendarAuthorizationStatusChanged);
    // Comes last because refresh() touches the widgets made above. Called from a constructor, it
    // runs this class's version.
    refresh();
}

void CalendarSettingsForm::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    // The access state is not announced by anyone: read it whenever the section shows.
    refresh();
}

// Reads everything again from the model and keeps no state of its own but the list of calendars
// last shown, so it may run at any time after construction and in any order of signals.
void CalendarSettingsForm::refresh()
{
    const bool connected = m_model.googleOAuthConnected();
    const bool connecting = m_model.isGoogleOAuthConnecting();
    m_googleStatus->setText(m_model.googleCalendarConnectionDescription());
    m_disconnect->setVisible(connected);
    m_connect->setVisible(!connected);
    m_connect->setText(connecting ? QStringLiteral("Esperando a Google…") : QStringLiteral("Conectar con Google…"));
    // Blocks a second attempt while one is under way, and the first one when OAuth is not
    // configured. While waiting, the button stays visible but disabled, with the text "Esperando a
    // Google…".
    m_connect->setEnabled(m_model.googleOAuthConfigured() && !connecting);

    const std::optional<CalendarAuthorizationStatus> access = m_model.calendarAuthorizationStatus();
    // -1 lies outside the statuses that authorizationText() knows, so a missing value reads
    // "Desconocido".
    const int status = access ? int(*access) : -1;
    // The action stays on offer for a state such as "Denegado"; the row hides it only when access
    // is granted.
    m_access->setState(authorizationText(status), QStringLiteral("Dar acceso"), false);

    // Rebuilding deletes the switches. A click on one of them can change the settings and bring
    // control here from inside that switch's own signal, so an unchanged list must leave the rows
    // alone.
    if (m_shownOptions != m_model.calendarOptions())
        rebuildCalendars();

    const bool recommending = m_model.settings().meetingRecommendationsEnabled;
    // Hiding goes through the form rather than the widget, so that the label "Anticipación"
    // disappears along with its field.
    for (QWidget* row : {m_leadRow, m_notifyRow, m_recommendationCaption})
        m_recommendation->setRowVisible(row, recommending);
}

void CalendarSettingsForm::rebuildCalendars()
{
    // The copy is taken first: the rows are built from it, and the next refresh() compares the
    // model with it.
    m_shownOptions = m_model.calendarOptions();
    // removeRow() deletes the widgets of the row, and the bindings go too, since each is connected
    // with its switch as context. The rows below move up, so index 0 is the right one until none
    // is left.
    while (m_visible->rowCount() > 0)
        m_visible->removeRow(0);
    for (const CalendarOption& option : m_shownOptions) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("calendarRow-") + option.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        // Titles come from the calendars themselves, so they are shown as plain text and markup in
        // them is not interpreted.
        QLabel* title = SettingsUi::plain(option.title, row);
        title->setObjectName(QStringLiteral("calendarTitle"));
        names->addWidget(title);
        QLabel* source = SettingsUi::caption(option.sourceTitle, row);
        source->setObjectName(QStringLiteral("calendarSource"));
        names->addWidget(source);
        // The stretch gives the names the free width and pushes the badge and the switch to the
        // right edge.
        line->addLayout(names, 1);
        line->addWidget(new ProviderBadge(badgeText(option.provider), badgeIsBlue(option), row));
        auto* toggle = new SettingsSwitch(QString(), row);
        toggle->setObjectName(QStringLiteral("calendar-") + option.id);
        toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Overrides the expanding policy a switch starts with, which would compete with the names
        // for width. The 46 pixels hold the 32 of the track and leave 13 at its left and 1 at its
        // right.
        toggle->setFixedWidth(46);
        // The switch has no text of its own, so a screen reader needs the calendar's title from
        // here.
        toggle->setAccessibleName(option.title);
        // The lambdas outlive this loop, and the list that `option` refers to is replaced by the
        // next rebuild, so they keep their own copy of the id. The model reference is fine to
        // capture: it refers to the model, not to a local object.
        const QString id = option.id;
        AppModel& model = m_model;
        SettingsUi::bindSwitch(
            model, toggle,
            [&model, id] {
                const AppSettings& s = model.settings();
                // Until the user has made a selection every calendar counts as on, even though the
                // list of ids may be empty. Once there is one, only the listed ids are on: with
                // "a" selected, "a" shows on and "b" off.
                return !s.hasCustomCalendarSelection || s.selectedCalendarIDs.contains(id);
            },
            [&model, id](bool on) { model.setCalendarEnabled(id, on); });
        line->addWidget(toggle);
        m_visible->addRow(row);
    }
    m_visibleGroup->setVisible(!m_shownOptions.empty());
}

// ---- Integrations --------------------------------------------------------------------------

QUrl IntegrationsSettingsForm::developersPage()
{
    // The web application lives on the same host as the API.
    QUrl page = AppModel::defaultCitavoBaseURL();
    // setPath() replaces whatever path the API address has and keeps its scheme, host and port.
    // The page is derived from the default address, not from the one typed into the form.
    page.setPath(QStringLiteral("/app/settings/developers"));
    return page;
}

// Creates the rows for both situations at once: server, check and disconnect for a stored key;
// key, address and connect for none. refresh() then shows one set or the other, so nothing is
// built or deleted when the connection changes.
IntegrationsSettingsForm::IntegrationsSettingsForm(AppModel& model, QWidget* parent) : SettingsForm(model, parent)
{
    m_form = addGroup(QStringLiteral("Citavo CRM"), QStringLiteral("citavoGroup"));
    m_status = SettingsUi::plain(QString());
    m_status->setObjectName(QStringLiteral("citavoStatus"));
    m_status->setProperty("merivaneRole", QStringLiteral("secondary"));
    SettingsUi::addLabelledRow(m_form, QStringLiteral("Estado"), m_status);

    m_server = SettingsUi::plain(QString());
    m_server->setObjectName(QStringLiteral("citavoServer"));
    m_server->setProperty("merivaneRole", QStringLiteral("secondary"));
    m_server->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsUi::addLabelledRow(m_form, QStringLiteral("Servidor"), m_server);
    m_check = SettingsUi::button(QString(), QStringLiteral("citavoCheck"));
    connect(m_check, &QPushButton::clicked, this, [&model] { model.refreshCitavoConnection(); });
    QPushButton* disconnect = SettingsUi::button(QStringLiteral("Desconectar"), QStringLiteral("citavoDisconnect"));
    disconnect->setProperty("merivaneDestructive", true);
    connect(disconnect, &QPushButton::clicked, this, [this, &model] {
        model.disconnectCitavo();
        // The typed key is never kept once the user lets it go.
        m_key->clear();
    });
    // Both buttons sit in one box so that a single row can be shown or hidden for the two.
    m_storedButtons = buttonRow({m_check, disconnect});
    m_form->addRow(m_storedButtons);

    m_key = new QLineEdit;
    m_key->setObjectName(QStringLiteral("citavoKey"));
    m_key->setEchoMode(QLineEdit::Password);
    // The hint is put together from the prefix constant of the credentials, so the two cannot
    // drift apart.
    m_key->setPlaceholderText(QStringLiteral("API key ") + QString::fromLatin1(CitavoCredentials::liveKeyPrefix)
                              + QStringLiteral("…"));
    // Asks input methods not to store or predict the key. The call replaces the whole set of
    // flags, so the one for hidden text has to be named again after the echo mode.
    m_key->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_form->addRow(m_key);
    m_base = new QLineEdit;
    m_base->setObjectName(QStringLiteral("citavoBaseURL"));
    // Only a starting value: refresh() does not write to this field, so what the user types
    // survives the signals of the model.
    m_base->setText(AppModel::defaultCitavoBaseURL().toString());
    SettingsUi::addLabelledRow(m_form, QStringLiteral("Servidor API"), m_base);
    m_connect = SettingsUi::button(QString(), QStringLiteral("citavoConnect"));
    // Both fields are read at the moment of the click, not when the connection is made.
    connect(m_connect, &QPushButton::clicked, this, [this, &model] { model.connectCitavo(m_key->text(), m_base->text()); });
    m_form->addRow(m_connect);
    // Typing changes nothing in the model, so no model signal would enable the connect button; the
    // field has to call refresh() itself. Clearing the key on disconnect comes through here as
    // well.
    connect(m_key, &QLineEdit::textChanged, this, [this] { refresh(); });

    QPushButton* link = SettingsUi::button(QStringLiteral("Crear una API key en Citavo…"), QStringLiteral("citavoDevelopersLink"));
    // An invalid QVariant removes the dynamic property altogether instead of leaving it with an
    // empty value.
    link->setProperty("merivaneButton", QVariant());
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; background: transparent; color: rgb(%1, %2, %3); }")
                            .arg(Style::blue().red())
                            .arg(Style::blue().green())
                            .arg(Style::blue().blue()));
    // Bare text: the ring lies just around it.
    Style::ringFocusOf(link, link, 5, 3);
    connect(link, &QPushButton::clicked, this, [&model] { model.openLink(developersPage()); });
    m_form->addRow(link);
    m_form->addRow(SettingsUi::caption(QStringLiteral(
        "Crea la clave con bookings:read, bookings:write y crm.meetings:write. Se guarda únicamente en el llavero del "
        "sistema de este equipo.")));

    QFormLayout* shared = addGroup(QStringLiteral("Qué se comparte"), QStringLiteral("sharedGroup"));
    shared->addRow(new PrivacyStateRow(QStringLiteral("Resumen y resultado comercial"), QStringLiteral("Solo al confirmar"),
                                       QStringLiteral("checkmark.circle")));
    shared->addRow(new PrivacyStateRow(QStringLiteral("Audio y transcripción completa"), QStringLiteral("Nunca"),
                                       QStringLiteral("lock.shield")));
    shared->addRow(SettingsUi::caption(QStringLiteral(
        "Merivane busca la cita por hora y participante. Antes de escribir en el CRM te muestra cuál reserva encontró.")));
    addStretch();

    refreshOn(&AppModel::citavoCredentialsConfiguredChanged, &AppModel::citavoAccountChanged,
              &AppModel::isCitavoConnectingChanged, &AppModel::citavoBaseURLDescriptionChanged);
    refresh();
}

// Only fills the field. Nothing is sent until the user presses the connect button.
void IntegrationsSettingsForm::setBaseURLText(const QString& text)
{
    m_base->setText(text);
}

void IntegrationsSettingsForm::refresh()
{
    const bool stored = m_model.citavoCredentialsConfigured();
    const bool connecting = m_model.isCitavoConnecting();
    m_status->setText(m_model.citavoConnectionDescription());
    // The first two rows and the last three are exact opposites. Hiding the server row through the
    // form hides its label "Servidor" too.
    m_form->setRowVisible(m_server, stored);
    m_form->setRowVisible(m_storedButtons, stored);
    m_form->setRowVisible(m_key, !stored);
    m_form->setRowVisible(m_base, !stored);
    m_form->setRowVisible(m_connect, !stored);
    // Without a stored key the row is hidden, so the text it may still hold is not seen.
    if (stored)
        m_server->setText(m_model.citavoBaseURLDescription());
    m_check->setText(connecting ? QStringLiteral("Comprobando…") : QStringLiteral("Comprobar conexión"));
    m_check->setEnabled(!connecting);
    m_connect->setText(connecting ? QStringLiteral("Conectando…") : QStringLiteral("Conectar Citavo"));
    // A key of spaces alone counts as empty: "   " trims to nothing and the button stays disabled.
    // The trimming serves this test only and leaves the field as typed.
    m_connect->setEnabled(!connecting && !m_key->text().trimmed().isEmpty());
}
