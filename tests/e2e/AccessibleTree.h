#pragma once
// What a program shows, read as a screen reader reads it: its widgets' names,
// roles, states and places on the screen, from the desktop's accessibility bus
// (AT-SPI). The tests find a control there and then use it with the real mouse
// and keyboard, as a person would.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace AccessibleTree {

// AT-SPI's numbers for the roles and states the tests look for.
enum Role : quint32 { label = 29, pushButton = 43, text = 61, toggleButton = 62 };
enum State : quint32 { editable = 7, focused = 12, multiLine = 17, showing = 25 };

struct Node {
    QString name;
    quint32 role = 0;
    quint64 states = 0;
    QRect extents; // on the screen
    QString text;  // a nameless text's contents
    int parent = -1;
    bool has(State s) const { return states & (quint64(1) << s); }
    QPoint centre() const { return extents.center(); }
};

// The nodes shown on the screen, each before its children.
using Snapshot = std::vector<Node>;

inline QString connectionName() { return QStringLiteral("e2e-accessibility"); }

// The accessibility bus of the session (its launcher is started on the session bus
// the first time it is asked for), or a connection that is not connected.
inline QDBusConnection bus()
{
    QDBusConnection existing(connectionName());
    if (existing.isConnected())
        return existing;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return existing;
    return QDBusConnection::connectToBus(reply.arguments().constFirst().toString(), connectionName());
}

struct Ref {
    QString service;
    QString path;
};

namespace Detail {
inline QDBusMessage call(const Ref& ref, const QString& interface, const QString& method, const QVariantList& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
    m.setArguments(args);
    return bus().call(m, QDBus::Block, 10000);
}

inline QList<Ref> children(const Ref& ref)
{
    QList<Ref> out;
    const QDBusMessage reply = call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        out.append({service, path.path()});
    }
    arg.endArray();
    return out;
}

inline QString name(const Ref& ref)
{
    const QDBusMessage reply = call(ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

inline quint64 states(const Ref& ref)
{
    const QDBusMessage reply = call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    QList<quint32> words;
    arg >> words;
    return words.size() >= 2 ? (quint64(words[1]) << 32) | words[0] : 0;
}

inline quint32 role(const Ref& ref)
{
    const QDBusMessage reply = call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        ? reply.arguments().constFirst().toUInt()
        : 0;
}

inline QRect extents(const Ref& ref)
{
    const QDBusMessage reply =
        call(ref, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {QVariant::fromValue(quint32(0))});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}

// What a text field or document holds.
inline QString contents(const Ref& ref)
{
    const QDBusMessage reply = call(ref, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst().toString()
                                                                                      : QString();
}

inline void walk(const Ref& ref, int parent, int depth, Snapshot& out)
{
    // Pages stacked out of sight are skipped whole: only what shows is read.
    const quint64 s = states(ref);
    if (!(s & (quint64(1) << showing)) || depth > 60)
        return;
    Node node;
    node.name = name(ref);
    node.role = role(ref);
    node.states = s;
    node.extents = extents(ref);
    // A read-only document shows as text without a name (a label, for some toolkits).
    if (node.name.isEmpty() && (node.role == AccessibleTree::text || node.role == label))
        node.text = contents(ref);
    node.parent = parent;
    out.push_back(node);
    const int self = int(out.size()) - 1;
    for (const Ref& child : children(ref))
        walk(child, self, depth + 1, out);
}
} // namespace Detail

// The root of the running application called `applicationName`, if it has joined the bus.
inline std::optional<Ref> application(const QString& applicationName)
{
    const Ref registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    for (const Ref& app : Detail::children(registry))
        if (Detail::name(app) == applicationName)
            return app;
    return std::nullopt;
}

// Every node of the application that shows on the screen now.
inline Snapshot read(const Ref& app)
{
    Snapshot out;
    for (const Ref& window : Detail::children(app))
        Detail::walk(window, -1, 0, out);
    return out;
}

// The first node that `wanted` accepts, or nullptr.
inline const Node* find(const Snapshot& nodes, const std::function<bool(const Node&)>& wanted)
{
    for (const Node& n : nodes)
        if (wanted(n))
            return &n;
    return nullptr;
}

inline const Node* named(const Snapshot& nodes, const QString& name)
{
    return find(nodes, [&](const Node& n) { return n.name == name; });
}

// Whether `node` lies inside the node `ancestor` (an index of the same snapshot).
inline bool within(const Snapshot& nodes, const Node& node, int ancestor)
{
    for (int at = node.parent; at >= 0; at = nodes[size_t(at)].parent)
        if (at == ancestor)
            return true;
    return false;
}

// A short account of what shows, for a failure's message.
inline QString describe(const Snapshot& nodes)
{
    QStringList names;
    for (const Node& n : nodes)
        if (!n.name.isEmpty() || !n.text.isEmpty())
            names << (n.name.isEmpty() ? n.text : n.name).left(40);

    names.removeDuplicates();
    return names.join(QStringLiteral(" | "));
}

} // namespace AccessibleTree
