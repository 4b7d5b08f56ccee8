// Interim definitions of two intelligence operations that processing uses; the
// intelligence actions' own file replaces this one.
#include "AppModel.h"

#include <algorithm>

QCoro::Task<> AppModel::refreshAIUsage()
{
    if (!m_accessToken) {
        setAiUsage(std::nullopt);
        co_return;
    }
    QPointer<AppModel> self(this);
    auto usage = co_await m_services.cloudAI->usage(m_accessToken);
    if (self && usage)
        setAiUsage(*usage);
}

std::optional<NoteTemplate> AppModel::templateFor(const Meeting& meeting) const
{
    if (meeting.templateID) {
        const auto it = std::find_if(m_templates.begin(), m_templates.end(),
                                     [&](const NoteTemplate& t) { return t.id == *meeting.templateID; });
        if (it == m_templates.end())
            return std::nullopt;
        return *it;
    }
    if (m_templates.empty())
        return std::nullopt;
    return m_templates.front();
}
