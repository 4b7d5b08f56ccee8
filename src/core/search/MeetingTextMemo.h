#pragma once
// What the engines derive from a meeting's text alone (folded words, sentence
// indexes), kept per meeting so that searching as one types and asking the chat
// again do not fold the whole library every time. An entry is served only when
// every text that Meeting::searchableText is made of is equal to the text it was
// built from (the entry keeps those texts, so the common check is a pointer
// comparison: a shared QString cannot change without detaching), and only for
// the same folding locale. A changed meeting is therefore rebuilt, never served
// stale. Bounded by entry count and an approximate byte budget, least recently
// used out first. Thread-safe; building happens outside the lock.
#include "records/MeetingFields.h"

#include <array>

#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

// The inputs of Meeting::searchableText, field by field as MeetingFields lists
// them: each searched field's pieces (the meeting's own strings, so that checking
// them compares pointers; a participant's name, e-mail and company are three), the
// records whose text makes a derived piece (held apart: most meetings have none),
// and the transcript as the meeting keeps it, compressed: comparing it compares
// pointers, or bytes for a meeting read again, and never decompresses it.
struct MeetingTextSource {
    std::vector<QString> parts; // the searched fields' pieces in order, the transcript's left out
    CompactText transcript;
    std::array<quint32, MeetingFields::partsApart> pieceCounts{}; // per searched field, the transcript's left out
    std::array<std::shared_ptr<const void>, MeetingFields::derivedParts> records; // what each derived piece was made from

    static MeetingTextSource of(const Meeting& m)
    {
        MeetingTextSource s;
        // Counted first: a launch makes one per meeting and index, and growing the list
        // piece by piece cost each of them four more blocks.
        size_t pieces = 0;
        MeetingFields::forEachSearched([&](const auto& row) {
            if constexpr (!MeetingFields::isTranscript<MeetingFields::Row<decltype(row)>>)
                MeetingFields::forEachPiece(row.of(m), [&](const QString&) { ++pieces; }, [&](const auto&) { ++pieces; });
        });
        s.parts.reserve(pieces);
        size_t field = 0, derived = 0;
        MeetingFields::forEachSearched([&](const auto& row) {
            using R = MeetingFields::Row<decltype(row)>;
            if constexpr (MeetingFields::isTranscript<R>) {
                s.transcript = row.of(m);
            } else {
                const size_t before = s.parts.size();
                MeetingFields::forEachPiece(
                    row.of(m), [&](const QString& text) { s.parts.push_back(text); },
                    [&](const auto& record) {
                        s.parts.push_back(MeetingFields::textOf(record));
                        if (record)
                            s.records[derived] = std::make_shared<const std::remove_cvref_t<decltype(*record)>>(*record);
                        ++derived;
                    });
                s.pieceCounts[field++] = quint32(s.parts.size() - before);
            }
        });
        return s;
    }

    bool sameText(const MeetingTextSource& other) const
    {
        if (pieceCounts != other.pieceCounts || parts.size() != other.parts.size())
            return false;
        for (size_t i = 0; i < parts.size(); ++i) {
            const QString& a = parts[i];
            const QString& b = other.parts[i];
            if (a.size() != b.size())
                return false;
            if (a.constData() != b.constData() && a != b)
                return false;
        }
        return transcript == other.transcript;
    }

    static inline bool sameString(const QString& held, const QString& text)
    {
        return held.constData() == text.constData() ? held.size() == text.size() : held.isEmpty() && text.isEmpty();
    }

    // Whether the meeting's texts are the very ones held here (the same shared
    // strings, equal records), checked without building a source. False says
    // nothing: the texts may still be equal, which sameText tells.
    bool sharesTextWith(const Meeting& m) const
    {
        bool same = true;
        size_t i = 0, field = 0, derived = 0;
        MeetingFields::forEachSearched([&](const auto& row) {
            using R = MeetingFields::Row<decltype(row)>;
            if (!same)
                return;
            if constexpr (MeetingFields::isTranscript<R>) {
                same = transcript.sharesBytesWith(row.of(m));
            } else {
                const size_t end = i + pieceCounts[field++];
                MeetingFields::forEachPiece(
                    row.of(m),
                    [&](const QString& text) {
                        same = same && i < end && sameString(parts[i], text);
                        ++i;
                    },
                    [&](const auto& record) {
                        using Record = std::remove_cvref_t<decltype(*record)>;
                        const auto* held = static_cast<const Record*>(records[derived++].get());
                        same = same && i < end && bool(held) == record.has_value() && (!held || *held == *record);
                        ++i;
                    });
                same = same && i == end;
            }
        });
        return same;
    }

    // How many of the parts are those of the fields before the transcript.
    size_t piecesBefore() const
    {
        size_t n = 0;
        for (size_t f = 0; f < MeetingFields::partsBeforeTranscript; ++f)
            n += pieceCounts[f];
        return n;
    }

    // The text once: the transcript comes along only when asked (it is decompressed).
    // `scratch`: the calling thread's room, when it reads many.
    std::vector<QString> texts(bool withTranscript, TextScratch* scratch = nullptr) const
    {
        std::vector<QString> out = parts;
        if (withTranscript)
            out.push_back(transcript.toString(scratch));
        return out;
    }

    qsizetype bytes() const
    {
        qsizetype n = transcript.heldBytes();
        for (const QString& p : parts)
            n += p.size() * qsizetype(sizeof(QChar));
        return n;
    }
};

template <typename Data>
class MeetingTextMemo {
public:
    // `Data` provides `qsizetype bytes() const`.
    MeetingTextMemo(size_t maxEntries, qsizetype maxBytes)
        : m_maxEntries(maxEntries)
        , m_maxBytes(maxBytes)
    {
    }

    // The data for this meeting's current text under `localeKey`, built by
    // `build` (from the meeting) when there is none or it is out of date.
    std::shared_ptr<const Data> get(const Meeting& meeting, const QString& localeKey,
                                    const std::function<Data(const Meeting&)>& build)
    {
        MeetingTextSource source = MeetingTextSource::of(meeting);
        const Key key{meeting.id, localeKey};
        std::shared_ptr<const Entry> found;
        {
            QMutexLocker lock(&m_mutex);
            if (const auto it = m_index.find(key); it != m_index.end()) {
                m_order.splice(m_order.begin(), m_order, it->second);
                found = *it->second;
            }
        }
        if (found && found->source.sameText(source))
            return found->data;

        auto data = std::make_shared<const Data>(build(meeting));
        const qsizetype bytes = source.bytes() + data->bytes() + 256;
        if (bytes > m_maxBytes)
            return data; // too large to keep; still correct for this call
        auto entry = std::make_shared<const Entry>(Entry{key, std::move(source), data, bytes});

        QMutexLocker lock(&m_mutex);
        if (const auto it = m_index.find(key); it != m_index.end()) {
            m_bytes -= (*it->second)->bytes;
            m_order.erase(it->second);
            m_index.erase(it);
        }
        m_order.push_front(entry);
        m_index.emplace(key, m_order.begin());
        m_bytes += bytes;
        while (!m_order.empty() && (m_order.size() > m_maxEntries || m_bytes > m_maxBytes)) {
            const auto& last = m_order.back();
            m_bytes -= last->bytes;
            m_index.erase(last->key);
            m_order.pop_back();
        }
        return data;
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_index.clear();
        m_order.clear();
        m_bytes = 0;
    }

    size_t size() const
    {
        QMutexLocker lock(&m_mutex);
        return m_order.size();
    }

private:
    struct Key {
        QUuid id;
        QString locale;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept { return qHashMulti(0, k.id, k.locale); }
    };
    struct Entry {
        Key key;
        MeetingTextSource source;
        std::shared_ptr<const Data> data;
        qsizetype bytes;
    };
    using Order = std::list<std::shared_ptr<const Entry>>;

    mutable QMutex m_mutex;
    const size_t m_maxEntries;
    const qsizetype m_maxBytes;
    qsizetype m_bytes = 0;
    Order m_order; // most recently used first
    std::unordered_map<Key, typename Order::iterator, KeyHash> m_index;
};
