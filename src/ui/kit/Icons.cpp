/*
 * Turns symbol names into icons, taking a bundled SVG drawing first and a desktop theme icon only
 * where no drawing exists. A drawing is recoloured as text, rasterised at several sizes and kept
 * in a cache by symbol and colour. The icons handed out for bundled symbols hold no pixels: their
 * engine reads the application palette at each paint and asks the cache for that colour, which is
 * how they follow a switch between light and dark. Resources have to be registered before a
 * drawing is looked up, so the functions that touch them do that first.
 */
#include "Icons.h"

#include "Style.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

// Stays outside the namespaces below: Q_INIT_RESOURCE declares an external function, which would
// get the wrong scope inside one. The static local makes repeated calls cost nothing.
static void initSymbolResources()
{
    // The drawings live in this static library; its resources must be registered by hand.
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {
const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("appointment-soon")},
        {QStringLiteral("calendar.badge.plus"), QStringLiteral("appointment-new")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("security-high")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more")},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("gear"), QStringLiteral("preferences-system")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("globe.americas"), QStringLiteral("applications-internet")},
        {QStringLiteral("gobackward.10"), QStringLiteral("media-seek-backward")},
        {QStringLiteral("goforward.10"), QStringLiteral("media-seek-forward")},
        {QStringLiteral("house"), QStringLiteral("go-home")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information")},
        {QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("link.badge.plus"), QStringLiteral("insert-link")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent")},
        {QStringLiteral("lock.shield"), QStringLiteral("security-high")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
        {QStringLiteral("pause.circle.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("person"), QStringLiteral("avatar-default")},
        {QStringLiteral("person.2"), QStringLiteral("system-users")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("record.circle"), QStringLiteral("media-record")},
        {QStringLiteral("record.circle.fill"), QStringLiteral("media-record")},
        {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("security-medium")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("speaker.fill"), QStringLiteral("audio-volume-low")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-import")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-new")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("star"), QStringLiteral("non-starred")},
        {QStringLiteral("star.fill"), QStringLiteral("starred")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("video"), QStringLiteral("camera-video")},
        {QStringLiteral("waveform.and.mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("waveform.badge.mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("xmark.circle"), QStringLiteral("window-close")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
    };
    return names;
}

QString bundledPath(const QString& symbol)
{
    return QStringLiteral(":/symbols/%1.svg").arg(symbol);
}

// The drawings are black on transparent; white parts are cut-outs and stay white.
QByteArray bundledDrawing(const QString& symbol, const QColor& color)
{
    initSymbolResources();
    QFile file(bundledPath(symbol));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // The colour goes in as text: for pure red, "#000000" becomes "#ff0000". Only that exact
    // spelling is replaced, so a drawing that writes black as "#000" or "black" would keep it.
    svg.replace("#000000", color.name(QColor::HexRgb).toLatin1());
    if (color.alpha() < 255) {
        // HexRgb drops the alpha, so it goes on the root element instead: an alpha of 128 gives
        // opacity="0.502". This fades the whole drawing, white parts included.
        svg.replace("<svg ", QStringLiteral("<svg opacity=\"%1\" ").arg(color.alphaF(), 0, 'f', 3).toLatin1());
    }
    return svg;
}

// Empty or unreadable SVG ends as a null icon, so a failed read in bundledDrawing() needs no check
// of its own.
QIcon renderedIcon(const QByteArray& svg)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QIcon icon;
    // Each size is rendered from the vector, so small icons aren't scaled down from a large one.
    // The target is square, and a drawing that isn't would be stretched to fit.
    for (int size : {16, 22, 24, 32, 48, 64, 96}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // The painter has to let go of the pixmap before the icon takes its copy.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
// A bundled symbol drawn in the application's text colour of the moment, so an
// icon made once follows a switch between light and dark.
class PaletteSymbolEngine final : public QIconEngine {
public:
    explicit PaletteSymbolEngine(QString symbol, bool selectable = false)
        : m_symbol(std::move(symbol))
        , m_selectable(selectable)
    {
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The device's ratio keeps the symbol sharp on dense screens: a 16 by 16 rect at ratio 2
        // asks for 32 by 32 pixels, drawn back into the same rect.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = current(state).pixmap(rect.size(), ratio, mode, state);
        painter->drawPixmap(rect, pm);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return current(state).pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return current(state).pixmap(size, scale, mode, state);
    }
    // QIcon clones its engine when a shared icon is about to change, so the copy must carry both
    // fields or it would lose its colouring.
    QIconEngine* clone() const override { return new PaletteSymbolEngine(m_symbol, m_selectable); }
    QString key() const override { return QStringLiteral("merivane-symbol"); }

private:
    QIcon current(QIcon::State state) const
    {
        // Read at every call and never stored in the engine; keeping the colour or the icon here
        // would freeze it in the appearance it was first drawn in.
        const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
        if (!m_selectable)
            return Icons::tinted(m_symbol, text);
        // Window lightness runs from 0 to 255, and below 128 counts as dark. Only the selectable
        // form looks at the state; the plain one has the same colour on and off.
        const Style::Palette p = Style::palette(QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
        return Icons::tinted(m_symbol, state == QIcon::On ? Style::blueText(p) : p.secondaryText);
    }
    QString m_symbol;
    bool m_selectable;
};
} // namespace

QString Icons::themeName(const QString& symbol)
{
    return themeNames().value(symbol);
}

bool Icons::hasBundled(const QString& symbol)
{
    // Without this the lookup could miss a drawing that is there, and icon() would wrongly turn to
    // the theme.
    initSymbolResources();
    return QFile::exists(bundledPath(symbol));
}

QIcon Icons::icon(const QString& symbol)
{
    // The bundled drawings first: themes draw some symbols as something else
    // (a letter for a chat, a square for a lock) or not at all at small sizes.
    if (hasBundled(symbol))
        return QIcon(new PaletteSymbolEngine(symbol));
    // Asking the theme first means a name it lacks ends in a null icon, which callers can test
    // with isNull().
    const QString name = themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return {};
}

QIcon Icons::selectable(const QString& symbol)
{
    // A theme icon can't be recoloured here, so without a drawing the chip gets the same icon
    // whether on or off.
    if (!hasBundled(symbol))
        return icon(symbol);
    return QIcon(new PaletteSymbolEngine(symbol, true));
}

QIcon Icons::tinted(const QString& symbol, const QColor& color)
{
    static QHash<QString, QIcon> cache;
    // The alpha is part of the key, so opaque and faded versions stay apart: "star|#ff0000ff" is
    // opaque blue. Entries are never dropped, and a palette change simply adds new ones. The cache
    // has no lock, so call this from the GUI thread, where pixmaps belong anyway.
    const QString key = symbol + QLatin1Char('|') + color.name(QColor::HexArgb);
    const auto it = cache.constFind(key);
    if (it != cache.cend())
        return *it;
    // A symbol without a drawing gives a null icon, and that is cached too.
    const QIcon icon = renderedIcon(bundledDrawing(symbol, color));
    cache.insert(key, icon);
    return icon;
}

QIcon Icons::applicationIcon()
{
    // The built-in copy is rendered in its own colours, without tinting or caching, so each call
    // that gets that far reads and draws it again.
    if (QIcon::hasThemeIcon(QStringLiteral("cl.varnel.Merivane")))
        return QIcon::fromTheme(QStringLiteral("cl.varnel.Merivane"));
    initSymbolResources();
    QFile file(QStringLiteral(":/app/merivane.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return renderedIcon(file.readAll());
}
