#include "SharedLanguageModel.h"

#include <pocketsphinx.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <malloc.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int mostHistory = 4; // the library's longest n-gram is 5 words

// The trie's header: where its tables are, then the scoring cache of the last history.
struct TrieHeader {
    uint8* tables;
    size_t tablesSize;
    void* unigrams;
    void* middleBegin;
    void* middleEnd;
    void* longest;
    void* quantizer;
    float backoffCache[mostHistory + 1];
    uint32 historyCache[mostHistory];
};

// The model's header (common to all model kinds) followed by the trie model's own field.
struct ModelHeader {
    int references;
    uint32* counts;
    int32 allocatedWords;
    int32 words;
    uint8 order;
    uint8 classCount;
    uint8 writableWords;
    uint8 flags;
    logmath_t* logmath;
    float32 languageWeight;
    int32 logInsertionPenalty;
    int32 logZero;
    char** wordStrings;
    void* wordIds;
    int32* scratchWords;
    void* classes;
    const void* functions;
    TrieHeader* trie;
};

ModelHeader* headerOf(ngram_model_t* model) { return reinterpret_cast<ModelHeader*>(model); }

// Whether `model`'s header holds what the library's interface says it does.
bool laidOutAsExpected(ngram_model_t* model, logmath_t* logmath)
{
    if (malloc_usable_size(model) < sizeof(ModelHeader))
        return false;
    ModelHeader* h = headerOf(model);
    const uint32* counts = ngram_model_get_counts(model);
    const int order = ngram_model_get_size(model);
    if (h->references != 1 || h->counts != counts || h->order != order || order < 1 || order > mostHistory + 1
        || h->logmath != logmath || h->words < 1 || uint32(h->words) != counts[0] || h->classCount != 0
        || h->classes != nullptr || h->functions == nullptr || h->wordStrings == nullptr || h->wordIds == nullptr)
        return false;
    for (int32 wid : {0, h->words / 2, h->words - 1})
        if (h->wordStrings[wid] != ngram_word(model, wid))
            return false;
    if (!h->trie || malloc_usable_size(h->trie) < sizeof(TrieHeader) || !h->trie->unigrams
        || (order > 1 && (!h->trie->tables || h->trie->tablesSize == 0))
        || static_cast<char*>(h->trie->middleEnd) < static_cast<char*>(h->trie->middleBegin))
        return false;
    // The reference count is where it is thought to be.
    ngram_model_retain(model);
    const bool counted = h->references == 2;
    return ngram_model_free(model) == 1 && counted;
}

} // namespace

struct SharedLanguageModel::View::Headers {
    ModelHeader model;
    TrieHeader trie;
    std::vector<int32> scratch;
};

std::shared_ptr<SharedLanguageModel> SharedLanguageModel::read(cmd_ln_t* config, const QString& path)
{
    // The same log base and tables as a decoder made with `config` uses.
    logmath_t* logmath = logmath_init(double(cmd_ln_float32_r(config, "-logbase")), 0,
                                      cmd_ln_boolean_r(config, "-bestpath"));
    if (!logmath)
        return nullptr;
    ngram_model_t* model = ngram_model_read(config, path.toUtf8().constData(), NGRAM_AUTO, logmath);
    if (!model || !laidOutAsExpected(model, logmath)) {
        if (model)
            ngram_model_free(model);
        logmath_free(logmath);
        return nullptr;
    }
    std::shared_ptr<SharedLanguageModel> shared(new SharedLanguageModel(model, logmath));
    return shared->viewsScoreAsTheModel() ? shared : nullptr;
}

SharedLanguageModel::~SharedLanguageModel()
{
    ngram_model_free(m_model);
    logmath_free(m_logmath);
}

std::unique_ptr<SharedLanguageModel::View> SharedLanguageModel::newView() const
{
    std::unique_ptr<View> view(new View);
    view->m_tables = shared_from_this();
    view->m_headers = std::make_unique<View::Headers>();
    View::Headers& h = *view->m_headers;
    std::memcpy(&h.model, m_model, sizeof h.model);
    std::memcpy(&h.trie, headerOf(m_model)->trie, sizeof h.trie);
    // The view's own caches, scratch and reference: the tables, words and counts are shared.
    std::fill(std::begin(h.trie.historyCache), std::end(h.trie.historyCache), uint32(-1));
    std::fill(std::begin(h.trie.backoffCache), std::end(h.trie.backoffCache), 0.f);
    h.scratch.assign(size_t(h.model.order), 0);
    h.model.scratchWords = h.scratch.data();
    h.model.trie = &h.trie;
    h.model.references = 1; // the view's own; never released to the library, which would free the tables
    return view;
}

SharedLanguageModel::View::~View()
{
    // A decoder still holding the view would read freed memory: it is left alone instead.
    if (m_headers && m_headers->model.references != 1)
        (void)m_headers.release();
}

ngram_model_t* SharedLanguageModel::View::model() const
{
    return reinterpret_cast<ngram_model_t*>(&m_headers->model);
}

// Every score of two views used in turn equals the model's for the same words: the views share
// no cache and read the same tables.
bool SharedLanguageModel::viewsScoreAsTheModel() const
{
    const int32 words = headerOf(m_model)->words;
    std::vector<int32> frequent;
    for (const char* w : {"<s>", "the", "of", "and", "to", "a", "in", "i", "you", "it", "is", "that"}) {
        const int32 wid = ngram_wid(m_model, w);
        if (wid != ngram_unknown_wid(m_model))
            frequent.push_back(wid);
    }
    uint32 state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    auto word = [&](bool oftenFrequent) {
        if (oftenFrequent && !frequent.empty() && next() % 2)
            return frequent[next() % frequent.size()];
        return int32(next() % uint32(words));
    };
    constexpr int lookups = 3000;
    std::vector<std::array<int32, 3>> asked(lookups);
    std::vector<int32> expected(lookups), expectedUsed(lookups);
    for (int i = 0; i < lookups; ++i) {
        // Runs of the same history, as a decoder asks, so the caches are used and replaced.
        asked[size_t(i)] = i % 4 && i > 0 ? std::array<int32, 3>{asked[size_t(i - 1)][0], asked[size_t(i - 1)][1], word(false)}
                                          : std::array<int32, 3>{word(true), word(true), word(false)};
        const auto& a = asked[size_t(i)];
        expected[size_t(i)] = ngram_tg_score(m_model, a[2], a[1], a[0], &expectedUsed[size_t(i)]);
    }
    auto first = newView(), second = newView();
    for (int i = 0; i < lookups; ++i) {
        const int j = lookups - 1 - i;
        int32 used = 0;
        const auto& a = asked[size_t(i)];
        if (ngram_tg_score(first->model(), a[2], a[1], a[0], &used) != expected[size_t(i)] || used != expectedUsed[size_t(i)])
            return false;
        const auto& b = asked[size_t(j)];
        if (ngram_tg_score(second->model(), b[2], b[1], b[0], &used) != expected[size_t(j)] || used != expectedUsed[size_t(j)])
            return false;
    }
    return true;
}
