#pragma once
// A pocketsphinx language model read once and searched by several decoders at the same time.
//
// The trie model of the system's library keeps its big tables read-only once read, but
// caches the history it scored last inside the model: one model searched from two threads
// would mix their scores. Each decoder is therefore given a view: its own copy of the
// model's header and of the trie's header (where that cache lives), pointing at the one copy
// of the tables. Those headers are the library's, not part of its interface: read() checks
// them against what the interface reports and that views score exactly as the model does,
// and gives none when anything differs (the caller then reads a model per decoder).
#include <QString>

#include <memory>

typedef struct cmd_ln_s cmd_ln_t;
typedef struct logmath_s logmath_t;
typedef struct ngram_model_s ngram_model_t;

class SharedLanguageModel : public std::enable_shared_from_this<SharedLanguageModel> {
public:
    // The model at `path` with the weights a decoder with `config` gives it; none when the
    // file cannot be read or the library's headers are not laid out as this build expects.
    static std::shared_ptr<SharedLanguageModel> read(cmd_ln_t* config, const QString& path);
    ~SharedLanguageModel();
    SharedLanguageModel(const SharedLanguageModel&) = delete;
    SharedLanguageModel& operator=(const SharedLanguageModel&) = delete;

    // The model itself: only to look its words up, never to score while views are in use.
    ngram_model_t* model() const { return m_model; }

    // One decoder's model. The decoder takes its own reference to it (ps_set_lm) and must be
    // freed before the view.
    class View {
    public:
        ~View();
        View(const View&) = delete;
        View& operator=(const View&) = delete;
        ngram_model_t* model() const;

    private:
        friend class SharedLanguageModel;
        View() = default;
        std::shared_ptr<const SharedLanguageModel> m_tables;
        struct Headers;
        std::unique_ptr<Headers> m_headers;
    };
    std::unique_ptr<View> newView() const;

private:
    SharedLanguageModel(ngram_model_t* model, logmath_t* logmath) : m_model(model), m_logmath(logmath) {}
    bool viewsScoreAsTheModel() const;

    ngram_model_t* m_model;
    logmath_t* m_logmath;
};
