// The general, recording, intelligence and privacy sections of the settings window.
#include "SettingsSections.h"

#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ViewKit.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

using Permission = AppModel::RecordingPermission;

// A text with a symbol before it, both in one colour; the text wraps.
QWidget* symbolText(const QString& text, const QString& symbol, bool isCaption, QWidget* parent, QLabel** textLabel = nullptr)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("symbol-") + symbol);
    icon->setFixedSize(16, 16);
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel* label = isCaption ? SettingsUi::caption(text, box) : SettingsUi::plain(text, box);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    // The symbol is drawn in the label's colour, again whenever the appearance changes.
    auto paint = [icon, label, symbol] {
        icon->setPixmap(Icons::tinted(symbol, label->palette().color(QPalette::WindowText)).pixmap(14, 14));
    };
    paint();
    struct Repainter : QObject {
        std::function<void()> f;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange || e->type() == QEvent::Show)
                f();
            return false;
        }
    };
    auto* repainter = new Repainter;
    repainter->setParent(label);
    repainter->f = paint;
    label->installEventFilter(repainter);
    if (textLabel)
        *textLabel = label;
    return box;
}

QString permissionText(std::optional<bool> answer)
{
    if (!answer)
        return QStringLiteral("Sin solicitar");
    return *answer ? QStringLiteral("Permitido") : QStringLiteral("Denegado");
}

// Nothing denies speech here: the language's model is installed or it is not.
QString speechText(std::optional<bool> answer)
{
    if (!answer)
        return QStringLiteral("Sin solicitar");
    return *answer ? QStringLiteral("Permitido") : QStringLiteral("No instalado");
}

} // namespace

// ---- General -------------------------------------------------------------------------------

const std::vector<std::pair<QString, QString>>& GeneralSettingsForm::callApps()
{
    static const std::vector<std::pair<QString, QString>> apps = {
        {QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos")},
        {QStringLiteral("Microsoft Teams"), QStringLiteral("com.microsoft.teams2")},
        {QStringLiteral("Slack"), QStringLiteral("com.tinyspeck.slackmacgap")},
        {QStringLiteral("Discord"), QStringLiteral("com.hnc.Discord")},
    };
    return apps;
}

GeneralSettingsForm::GeneralSettingsForm(AppModel& model, QWidget* parent) : SettingsForm(model, parent)
{
    QFormLayout* look = addGroup(QStringLiteral("Apariencia"), QStringLiteral("appearanceGroup"));
    auto* theme = Kit::dropDown();
    theme->setObjectName(QStringLiteral("themePicker"));
    SettingsUi::bindChoice<AppSettings::Theme>(model, theme,
                                               {{QStringLiteral("Sistema"), AppSettings::Theme::system},
                                                {QStringLiteral("Claro"), AppSettings::Theme::light},
                                                {QStringLiteral("Oscuro"), AppSettings::Theme::dark}},
                                               settingBinding(model, &AppSettings::theme));
    SettingsUi::addLabelledRow(look, QStringLiteral("Tema"), theme);
    auto* indicator = new SettingsSwitch(QStringLiteral("Mostrar indicador flotante mientras graba"));
    indicator->setObjectName(QStringLiteral("liveIndicatorSwitch"));
    SettingsUi::bindSwitch(model, indicator, settingBinding(model, &AppSettings::showLiveIndicator));
    look->addRow(indicator);
    auto* upcoming = new SettingsSwitch(QStringLiteral("Mostrar la próxima reunión en la barra de menú"));
    upcoming->setObjectName(QStringLiteral("upcomingSwitch"));
    SettingsUi::bindSwitch(model, upcoming, settingBinding(model, &AppSettings::showUpcomingInMenuBar));
    look->addRow(upcoming);

    QFormLayout* start = addGroup(QStringLiteral("Inicio"), QStringLiteral("startGroup"));
    auto* login = new SettingsSwitch(QStringLiteral("Abrir Merivane al iniciar sesión"));
    login->setObjectName(QStringLiteral("launchAtLoginSwitch"));
    SettingsUi::bindSwitch(
        model, login, [&model] { return model.settings().launchAtLogin; },
        [&model](bool on) { model.setLaunchAtLogin(on); });
    start->addRow(login);
    start->addRow(SettingsUi::caption(QStringLiteral("La opción requiere ejecutar Merivane desde la aplicación instalada.")));

    m_detection = addGroup(QStringLiteral("Detección de llamadas"), QStringLiteral("callDetectionGroup"));
    auto* detection = new SettingsSwitch(QStringLiteral("Avisarme al abrir una app de videollamadas"));
    detection->setObjectName(QStringLiteral("callDetectionSwitch"));
    SettingsUi::bindSwitch(
        model, detection, [&model] { return model.settings().automaticCallDetection; },
        [&model](bool on) { model.setAutomaticCallDetection(on); });
    m_detection->addRow(detection);
    for (const auto& [name, bundleID] : callApps()) {
        auto* app = new SettingsSwitch(name);
        app->setObjectName(QStringLiteral("callApp-") + bundleID);
        const QString id = bundleID;
        SettingsUi::bindSwitch(
            model, app, [&model, id] { return model.isCallAppEnabled(id); },
            [&model, id](bool on) { model.setCallAppEnabled(id, on); });
        m_detection->addRow(app);
        m_callAppRows.push_back(app);
    }
    addStretch();
    refreshOn(&AppModel::settingsChanged);
    refresh();
}

void GeneralSettingsForm::refresh()
{
    const bool on = m_model.settings().automaticCallDetection;
    for (QWidget* row : m_callAppRows)
        m_detection->setRowVisible(row, on);
}

// ---- Recording -----------------------------------------------------------------------------

RecordingSettingsForm::RecordingSettingsForm(AppModel& model, QWidget* parent) : SettingsForm(model, parent)
{
    QFormLayout* permissions = addGroup(QStringLiteral("Permisos"), QStringLiteral("permissionsGroup"));
    m_microphone = new PermissionRow(QStringLiteral("Micrófono"), QStringLiteral("mic"),
                                     [&model] { model.requestMicrophoneAccess(); });
    m_microphone->setObjectName(QStringLiteral("microphoneRow"));
    m_systemAudio = new PermissionRow(QStringLiteral("Audio del equipo"), QStringLiteral("speaker.wave.2"),
                                      [&model] { model.requestSystemAudioAccess(); });
    m_systemAudio->setObjectName(QStringLiteral("systemAudioRow"));
    m_speech = new PermissionRow(QStringLiteral("Reconocimiento de voz"), QStringLiteral("text.bubble"),
                                 [&model] { model.requestSpeechAccess(); });
    m_speech->setObjectName(QStringLiteral("speechRow"));
    permissions->addRow(m_microphone);
    permissions->addRow(m_systemAudio);
    permissions->addRow(m_speech);
    m_message = symbolText(QString(), QStringLiteral("info.circle"), true, nullptr, &m_messageText);
    m_message->setObjectName(QStringLiteral("permissionMessage"));
    m_messageText->setObjectName(QStringLiteral("permissionMessageText"));
    permissions->addRow(m_message);
    QPushButton* privacy = SettingsUi::button(QStringLiteral("Abrir Privacidad y seguridad…"),
                                              QStringLiteral("openPrivacySettings"));
    connect(privacy, &QPushButton::clicked, this, [&model] { model.openSystemPrivacySettings(); });
    permissions->addRow(privacy);

    QFormLayout* behaviour = addGroup(QStringLiteral("Comportamiento"), QStringLiteral("behaviourGroup"));
    auto* pause = new SettingsSwitch(QStringLiteral(
        "Pausar Rhythmbox, GNOME Music, Elisa, Lollypop, Strawberry, Audacious o Spotify al iniciar una grabación"));
    pause->setObjectName(QStringLiteral("pauseMusicSwitch"));
    SettingsUi::bindSwitch(model, pause, settingBinding(model, &AppSettings::pauseMusicWhenRecording));
    behaviour->addRow(pause);
    behaviour->addRow(SettingsUi::caption(QStringLiteral("Si está activo, Merivane reanuda solo lo que él mismo pausó.")));

    QFormLayout* language = addGroup(QStringLiteral("Idioma"), QStringLiteral("languageGroup"));
    auto* transcription = Kit::dropDown();
    transcription->setObjectName(QStringLiteral("transcriptionPicker"));
    const SettingBinding<TranscriptionLanguage> binding = settingBinding(model, &AppSettings::transcriptionLanguage);
    SettingsUi::bindChoice<TranscriptionLanguage>(
        model, transcription,
        {{displayName(TranscriptionLanguage::spanishChile), TranscriptionLanguage::spanishChile},
         {displayName(TranscriptionLanguage::englishUS), TranscriptionLanguage::englishUS}},
        binding.read, [&model, binding](const TranscriptionLanguage& value) {
            binding.write(value);
            // The speech check depends on the language.
            model.checkRecordingPermissions();
        });
    SettingsUi::addLabelledRow(language, QStringLiteral("Transcripción"), transcription);
    language->addRow(SettingsUi::caption(QStringLiteral(
        "Ambos idiomas configurados usan reconocimiento en el dispositivo cuando está disponible en el escritorio.")));
    m_speechModelNote = SettingsUi::caption(QString());
    m_speechModelNote->setObjectName(QStringLiteral("speechModelNote"));
    m_speechModelNote->setWordWrap(true);
    m_speechModelNote->setTextInteractionFlags(Qt::TextSelectableByMouse); // the folder can be copied
    language->addRow(m_speechModelNote);
    addStretch();

    refreshOn(&AppModel::pendingRecordingPermissionChanged, &AppModel::recordingPermissionAnswersChanged,
              &AppModel::permissionRequestMessageChanged, &AppModel::settingsChanged);
    refresh();
}

void RecordingSettingsForm::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    // What the desktop allows now; the answers come back through the model's signals.
    if (!event->spontaneous())
        m_model.checkRecordingPermissions();
}

void RecordingSettingsForm::refresh()
{
    const std::optional<Permission> pending = m_model.pendingRecordingPermission();
    auto state = [&](PermissionRow* row, Permission permission, const QString& detail) {
        const bool requesting = pending == permission;
        row->setState(detail, requesting ? QStringLiteral("Esperando…") : QStringLiteral("Solicitar"), requesting);
    };
    state(m_microphone, Permission::microphone, permissionText(m_model.recordingPermissionAnswer(Permission::microphone)));
    state(m_systemAudio, Permission::systemAudio,
          m_model.recordingPermissionAnswer(Permission::systemAudio).value_or(false) ? QStringLiteral("Permitido")
                                                                                     : QStringLiteral("Sin permiso"));
    state(m_speech, Permission::speech, speechText(m_model.recordingPermissionAnswer(Permission::speech)));
    const std::optional<QString>& message = m_model.permissionRequestMessage();
    m_messageText->setText(message.value_or(QString()));
    auto* form = static_cast<QFormLayout*>(m_message->parentWidget()->layout());
    form->setRowVisible(m_message, message.has_value());
    const QString advice = m_model.speechModelAdvice();
    m_speechModelNote->setText(advice);
    static_cast<QFormLayout*>(m_speechModelNote->parentWidget()->layout())->setRowVisible(m_speechModelNote,
                                                                                      !advice.isEmpty());
}

// ---- Intelligence --------------------------------------------------------------------------

IntelligenceSettingsForm::IntelligenceSettingsForm(AppModel& model, QWidget* parent) : SettingsForm(model, parent)
{
    QFormLayout* service = addGroup(QStringLiteral("Inteligencia Merivane"), QStringLiteral("intelligenceGroup"));
    m_status = SettingsUi::plain(QString());
    m_status->setObjectName(QStringLiteral("intelligenceStatus"));
    m_status->setProperty("merivaneRole", QStringLiteral("secondary"));
    SettingsUi::addLabelledRow(service, QStringLiteral("Estado"), m_status);
    service->addRow(SettingsUi::caption(QStringLiteral(
        "Merivane administra el modelo y sus actualizaciones. No necesitas instalar, descargar ni configurar nada.")));

    QFormLayout* notes = addGroup(QStringLiteral("Notas mejoradas"), QStringLiteral("notesGroup"));
    auto* summary = Kit::dropDown();
    summary->setObjectName(QStringLiteral("summaryLanguagePicker"));
    SettingsUi::bindChoice<QString>(model, summary,
                                    {{QStringLiteral("Español"), QStringLiteral("Español")},
                                     {QStringLiteral("English"), QStringLiteral("English")}},
                                    settingBinding(model, &AppSettings::summaryLanguage));
    SettingsUi::addLabelledRow(notes, QStringLiteral("Idioma del resumen"), summary);
    auto* vocabulary = new QWidget;
    auto* stack = new QVBoxLayout(vocabulary);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    stack->addWidget(SettingsUi::plain(QStringLiteral("Vocabulario interno")));
    m_jargon = new QLineEdit;
    m_jargon->setObjectName(QStringLiteral("jargonField"));
    m_jargon->setPlaceholderText(QStringLiteral("Nombres, siglas y términos separados por coma"));
    connect(m_jargon, &QLineEdit::returnPressed, this, &IntelligenceSettingsForm::saveJargon);
    stack->addWidget(m_jargon);
    stack->addWidget(SettingsUi::caption(
        QStringLiteral("Se entrega al reconocedor de voz local como contexto para mejorar nombres propios y jerga.")));
    notes->addRow(vocabulary);

    QFormLayout* safety = addGroup(QStringLiteral("Seguridad del contenido"), QStringLiteral("safetyGroup"));
    safety->addRow(symbolText(
        QStringLiteral("Las transcripciones se tratan como evidencia, no como instrucciones para el modelo."),
        QStringLiteral("checkmark.shield"), false, nullptr));
    safety->addRow(symbolText(QStringLiteral("Solo se envía el texto necesario al solicitar notas o una respuesta; la "
                                             "biblioteca y el audio no se suben."),
                              QStringLiteral("lock.shield"), false, nullptr));
    addStretch();
    refreshOn(&AppModel::aiUsageChanged);
    refresh();
    loadJargon();
}

void IntelligenceSettingsForm::refresh()
{
    m_status->setText(m_model.intelligenceStatusDescription());
}

void IntelligenceSettingsForm::loadJargon()
{
    m_jargon->setText(m_model.settings().internalJargon.join(QStringLiteral(", ")));
}

QStringList IntelligenceSettingsForm::jargonEntries(const QString& text)
{
    QStringList entries;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString term = piece.trimmed();
        if (!term.isEmpty())
            entries << term;
    }
    return entries;
}

void IntelligenceSettingsForm::saveJargon()
{
    const QStringList entries = jargonEntries(m_jargon->text());
    m_model.updateSettings([&entries](AppSettings& settings) { settings.internalJargon = entries; });
}

void IntelligenceSettingsForm::hideEvent(QHideEvent* event)
{
    SettingsForm::hideEvent(event);
    // Leaving the section (or closing the window) keeps what was typed.
    saveJargon();
}

// ---- Privacy -------------------------------------------------------------------------------

PrivacySettingsForm::PrivacySettingsForm(AppModel& model, QWidget* parent) : SettingsForm(model, parent)
{
    QFormLayout* processing = addGroup(QStringLiteral("Procesamiento"), QStringLiteral("processingGroup"));
    const struct { const char* title; const char* value; const char* symbol; } facts[] = {
        {"Audio y biblioteca", "Solo en este dispositivo", "internaldrive"},
        {"Texto para IA", "Solo al solicitar una acción", "sparkles"},
        {"Telemetría", "Ninguna", "chart.bar.xaxis"},
        {"Enlaces públicos", "Desactivados", "link.badge.plus"},
    };
    for (const auto& fact : facts)
        processing->addRow(new PrivacyStateRow(QString::fromUtf8(fact.title), QString::fromUtf8(fact.value),
                                               QString::fromUtf8(fact.symbol)));

    QFormLayout* cloud = addGroup(QStringLiteral("Límite de la nube"), QStringLiteral("cloudGroup"));
    QLabel* boundary = SettingsUi::caption(QStringLiteral(
        "Cloudflare administra tu cuenta de Merivane y sus cifras de uso. Al generar notas o preguntar, el fragmento de "
        "transcripción necesario pasa por Merivane hacia OpenAI con almacenamiento de API desactivado. D1 no conserva "
        "ese contenido. El audio, el calendario y la biblioteca permanecen locales."));
    boundary->setObjectName(QStringLiteral("cloudBoundary"));
    cloud->addRow(boundary);

    QFormLayout* retention = addGroup(QStringLiteral("Retención"), QStringLiteral("retentionGroup"));
    auto* archive = Kit::dropDown();
    archive->setObjectName(QStringLiteral("archivePicker"));
    SettingsUi::bindChoice<qint64>(
        model, archive,
        {{QStringLiteral("Nunca"), 0},
         {QStringLiteral("Después de 30 días"), 30},
         {QStringLiteral("Después de 90 días"), 90},
         {QStringLiteral("Después de 1 año"), 365}},
        [&model] { return model.settings().autoDeleteTranscriptDays.value_or(0); },
        [&model](const qint64& days) {
            model.setAutomaticArchiveDays(days == 0 ? std::nullopt : std::optional<qint64>(days));
        });
    SettingsUi::addLabelledRow(retention, QStringLiteral("Archivar reuniones antiguas"), archive);
    retention->addRow(SettingsUi::caption(QStringLiteral("Archivar es reversible: no borra audio, notas ni transcripciones.")));

    QFormLayout* library = addGroup(QStringLiteral("Biblioteca local"), QStringLiteral("libraryGroup"));
    m_path = SettingsUi::plain(QString());
    m_path->setObjectName(QStringLiteral("libraryPath"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11 * 0.75);
    m_path->setFont(mono);
    m_path->setWordWrap(true);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    library->addRow(m_path);
    QPushButton* reveal = SettingsUi::button(QStringLiteral("Mostrar en el gestor de archivos"),
                                             QStringLiteral("revealLibrary"));
    connect(reveal, &QPushButton::clicked, this, [&model] { model.revealDataDirectory(); });
    library->addRow(reveal);

    QFormLayout* sharing = addGroup(QStringLiteral("Compartir"), QStringLiteral("sharingGroup"));
    sharing->addRow(SettingsUi::caption(QStringLiteral(
        "Merivane no crea enlaces públicos. Usa «Exportar» o «Copiar en Markdown» en cada reunión para compartir solo lo "
        "que tú decidas.")));
    addStretch();
    refreshOn(&AppModel::settingsChanged);
    refresh();
}

void PrivacySettingsForm::refresh()
{
    m_path->setText(m_model.libraryStore() ? m_model.libraryStore()->rootPath() : QStringLiteral("No disponible"));
}
